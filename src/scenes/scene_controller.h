#pragma once
// The one component that adds scenes to the running game (additively, in the
// background) and takes them away. Its table of pending loads, one entry per
// scene name, holds the loading gate up; the scenes it has finished loading
// are listed in the order they arrived. It makes itself the single instance
// and survives scene loads.
//
// A name stays in the table from the frame end its load starts until one frame
// end after the load has completed, and a second request for a name in the
// table starts no second load. A load with activation held back does not
// count for the gate until its activation is allowed (nothing completes it
// before). A pending scene that an unload does not keep is unloaded as soon as
// it arrives, unless it is asked for again first.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "scenes/scene_list.h"

namespace engine {
class SceneLoadOperation;
class SceneManager;
}  // namespace engine

namespace amble {

class SceneController final : public engine::Component {
 public:
  static engine::Handle<SceneController> S;

  engine::AssetRef<SceneControllerSettingsObject> settings;  // the scene lists; set in the scene

  struct PendingLoad {
    std::shared_ptr<engine::SceneLoadOperation> operation;
    bool unwanted = false;  // an unload did not keep it: it goes again once it is in
  };
  std::map<std::string, PendingLoad> asyncOperations;  // by exact scene name

  struct LoadedScene {
    std::string name;
    uint32_t id = 0;  // the world's scene id
  };
  std::vector<LoadedScene> fullyLoadedScenes;  // in order of completion

  void LoadLevel(std::string sceneName) { LoadLevel(std::move(sceneName), true); }
  void LoadLevel(std::string sceneName, bool allowSceneActivation);
  // Unloads at the end of the frame every loaded scene that is neither
  // persistent nor named in `exceptions` (exact case), the controller's own
  // and others alike.
  void UnloadLevels();
  void UnloadLevels(std::vector<std::string> exceptions);
  // `name` is in the settings' scene list, ignoring case.
  bool SceneExists(const std::string& name) const;

  // Loads in the table that hold the gate up (activation allowed).
  int pendingLoads() const;

  static void describe(engine::Describe<SceneController>& d);

 protected:
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  engine::Routine ILoadLevel(std::string sceneName, bool allowSceneActivation);
  engine::Routine SetLoadedScene(std::string sceneName, std::shared_ptr<engine::SceneLoadOperation> operation);
  engine::Routine IUnloadLevels(std::vector<std::string> exceptions);
  void unloadAllBut(const std::vector<std::string>& exceptions);
  bool isPersistent(const std::string& name) const;
  engine::SceneManager* scenes() const;
  // Writes the gate's count of pending loads into the settings manager.
  void publishPending() const;
  std::vector<std::string> pendingNames() const;
  std::vector<std::string> loadedNames() const;
  void unload(const std::string& name);
  bool unloading(const std::string& name) const;

  // Unloads asked for and not yet done: a scene on its way out counts as not loaded.
  std::map<std::string, std::shared_ptr<engine::SceneLoadOperation>> unloads_;
};

}  // namespace amble
