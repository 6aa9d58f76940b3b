/*
 * Looks scene names up in the project's settings asset and edits its list. The lookups go through
 * sameSceneName, and the project-wide calls fetch the asset through settings() each time, so they
 * share the one object the resources keep.
 */
#include "scenes/scene_list.h"

#include <algorithm>

#include "platform/core/reflect_registry.h"
#include "platform/resources/resources.h"

namespace amble {

// The sizes are compared first because std::equal is given no end for `b`. "Square" and "SQUARE"
// match; letters outside A to Z must be identical.
bool sameSceneName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The result points into `scenes`, so it must not be kept across a change of that list.
const std::string* SceneControllerSettingsObject::findScene(std::string_view name) const {
  auto it = std::find_if(scenes.begin(), scenes.end(), [&](const std::string& s) { return sameSceneName(s, name); });
  return it == scenes.end() ? nullptr : &*it;
}

void SceneControllerSettingsObject::describe(engine::Describe<SceneControllerSettingsObject>& d) {
  d.field("scenes", &SceneControllerSettingsObject::scenes)
      .field("loadAtStartScenes", &SceneControllerSettingsObject::loadAtStartScenes)
      .field("persistentScenes", &SceneControllerSettingsObject::persistentScenes);
}

std::shared_ptr<SceneControllerSettingsObject> ProjectSceneList::settings() {
  return engine::Resources::load<SceneControllerSettingsObject>(kResourcePath);
}

bool ProjectSceneList::SceneExists(std::string_view sceneName) {
  auto s = settings();
  return s && s->findScene(sceneName);
}

bool ProjectSceneList::SetSceneList(std::vector<std::string> newSceneList) {
  auto s = settings();
  if (!s || s->scenes == newSceneList) return false;
  s->scenes = std::move(newSceneList);
  return true;
}

}  // namespace amble
