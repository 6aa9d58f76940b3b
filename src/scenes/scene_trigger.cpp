/*
 * Turns the player's entry into a trigger volume into load and unload requests for the scene
 * controller. The same list of names serves both: each name is loaded, and the whole list is then
 * passed as the exceptions to the unload. Both requests wait for the end of the frame, and a name
 * that is already loaded or pending costs no second load.
 */
#include "scenes/scene_trigger.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/scene.h"
#include "platform/physics/colliders.h"
#include "scenes/scene_controller.h"
#include "scenes/scene_list.h"

namespace amble {

void AdditiveSceneTrigger::PopulateVisibleSceneNames() {
  visibleSceneNames.clear();
  // Keeps the first of equal names, so "square" and "Square" in visibleScenes, both spelled
  // "Square" by the project, give one entry.
  auto add = [this](const std::string& name) {
    if (std::find(visibleSceneNames.begin(), visibleSceneNames.end(), name) == visibleSceneNames.end()) {
      visibleSceneNames.push_back(name);
    }
  };
  std::shared_ptr<SceneControllerSettingsObject> project = ProjectSceneList::settings();
  for (const std::string& name : visibleScenes) {
    const std::string* spelled = project ? project->findScene(name) : nullptr;
    if (spelled) {
      add(*spelled);
    } else {
      engine::log("AdditiveSceneTrigger " + gameObject().name + ": \"" + name + "\" is not a scene of the project");
    }
  }
  // Without its own scene in the list, the unload could take away the scene the trigger stands in.
  if (const engine::Scene* own = gameObject().scene()) add(own->name);
  visibleSceneNamesPopulated = true;
}

void AdditiveSceneTrigger::onTriggerEnter(engine::Collider& other) {
  if (!other.gameObject().compareTag(kPlayerTag)) return;
  // An empty list is computed again on each entry, even when the flag is set.
  if (!visibleSceneNamesPopulated || visibleSceneNames.empty()) PopulateVisibleSceneNames();
  SceneController* controller = SceneController::S.get();
  if (!controller) return;
  for (const std::string& name : visibleSceneNames) controller->LoadLevel(name);
  controller->UnloadLevels(visibleSceneNames);
}

void AdditiveSceneTrigger::describe(engine::Describe<AdditiveSceneTrigger>& d) {
  d.field("visibleScenes", &AdditiveSceneTrigger::visibleScenes)
      .field("visibleSceneNames", &AdditiveSceneTrigger::visibleSceneNames)
      .field("visibleSceneNamesPopulated", &AdditiveSceneTrigger::visibleSceneNamesPopulated)
      .op("PopulateVisibleSceneNames", &AdditiveSceneTrigger::PopulateVisibleSceneNames);
}

}  // namespace amble
