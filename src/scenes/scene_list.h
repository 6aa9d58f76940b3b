#pragma once
// The scene lists of the project, one data asset: every scene that may be
// streamed, those loaded at start and those never unloaded. The game's own is
// content/Settings/SceneControllerSettings.json:
//
//   {"type": "SceneControllerSettingsObject",
//    "scenes": ["World", "Square", ...], "loadAtStartScenes": ["Square"], "persistentScenes": ["World"]}
//
// Names in loadAtStartScenes and persistentScenes are compared by exact case;
// only SceneExists ignores it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/resources/data_asset.h"

namespace amble {

struct SceneControllerSettingsObject final : engine::DataAsset {
  std::vector<std::string> scenes;             // every scene name that may be streamed
  std::vector<std::string> loadAtStartScenes;  // loaded by the scene controller as it starts, in order
  std::vector<std::string> persistentScenes;   // never unloaded by the controller

  // The entry of `scenes` that equals `name` ignoring case, or null.
  const std::string* findScene(std::string_view name) const;

  static void describe(engine::Describe<SceneControllerSettingsObject>& d);
};

// The game's scene lists, loaded from the resources the first time they are
// asked for (and kept in the resources' cache).
class ProjectSceneList {
 public:
  static constexpr const char* kResourcePath = "Settings/SceneControllerSettings";

  // Null (the error logged by the resources) when the asset is missing or bad.
  static std::shared_ptr<SceneControllerSettingsObject> settings();
  // `sceneName` is one of the project's scenes, ignoring case.
  static bool SceneExists(std::string_view sceneName);
  // Replaces the scene list unless it already equals `newSceneList` name for
  // name (then false, nothing changed).
  static bool SetSceneList(std::vector<std::string> newSceneList);

  ProjectSceneList() = delete;
};

// Ordinal comparison ignoring case (ASCII letters), as scene names are matched.
bool sameSceneName(std::string_view a, std::string_view b);

}  // namespace amble
