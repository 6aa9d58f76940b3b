/*
 * Streams scenes in and out through routines that share two tables, asyncOperations for loads
 * under way and unloads_ for unloads under way. A load request waits for the frame end, checks
 * both tables, enters its operation, waits for it and then either lists the scene in
 * fullyLoadedScenes or unloads it again. An unload request does not cancel a load under way but
 * marks its entry, and the load's own routine acts on that mark. Changes to the load table are
 * followed by publishPending, which passes the count to the settings manager.
 */
#include "scenes/scene_controller.h"

#include <algorithm>

#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/scene.h"
#include "platform/core/world.h"
#include "platform/scene/scene_manager.h"
#include "scenes/portal.h"

namespace amble {

engine::Handle<SceneController> SceneController::S;

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The first instance takes S and outlives scene changes; a later one destroys its own object. The
// other methods compare S with this, so a duplicate neither loads the start scenes nor touches the
// gate.
void SceneController::awake() {
  if (!S) {
    world().dontDestroyOnLoad(gameObject());
    S = this;
  } else if (S.get() != this) {
    world().destroy(gameObject());
  }
}

void SceneController::start() {
  if (S.get() != this) return;
  // Outside the world's module passes: the dialogue's travel listens there.
  PortalRegistry::of(world());
  engine::SceneManager* manager = scenes();
  if (!manager) {
    engine::log("SceneController: the world loads no scenes");
    return;
  }
  manager->setBackgroundLoadingPriority(engine::LoadingPriority::low);
  if (!settings) {
    engine::log("SceneController: no scene list settings (\"" + settings.path + "\")");
    return;
  }
  for (const std::string& name : settings->loadAtStartScenes) LoadLevel(name);
}

void SceneController::update() { publishPending(); }

// The table is emptied before publishing, so the gate is left with a count of 0 and not with loads
// this controller no longer follows.
void SceneController::onDestroy() {
  if (S.get() != this) return;
  asyncOperations.clear();
  publishPending();
}

engine::SceneManager* SceneController::scenes() const { return world().module<engine::SceneManager>(); }

void SceneController::LoadLevel(std::string sceneName, bool allowSceneActivation) {
  startRoutine(ILoadLevel(std::move(sceneName), allowSceneActivation));
}

// The name is taken by value because the routine runs on after the caller's string may have
// changed or gone.
engine::Routine SceneController::ILoadLevel(std::string sceneName, bool allowSceneActivation) {
  co_await engine::waitEndOfFrame();
  // One load per name: a load in the table is not started again, and one an
  // unload gave up on is wanted again.
  if (auto pending = asyncOperations.find(sceneName); pending != asyncOperations.end()) {
    pending->second.unwanted = false;
    co_return;
  }
  // A scene on its way out can still be among the loaded scenes. Without this test a request for
  // it would end here as already loaded, and the scene would then vanish.
  if (!unloading(sceneName)) {
    for (engine::Scene* s : world().loadedScenes()) {
      if (s->name == sceneName) co_return;
    }
  }
  engine::SceneManager* manager = scenes();
  if (!manager) co_return;
  std::shared_ptr<engine::SceneLoadOperation> op =
      manager->loadSceneAsync(sceneName, engine::LoadSceneMode::additive, allowSceneActivation);
  if (op->isDone()) co_return;  // failed at once; the scene manager has said why
  // Entered before the wait, so that a second request for the name finds it and an unload can mark
  // it.
  asyncOperations[sceneName] = PendingLoad{op, false};
  publishPending();
  co_await engine::waitFor(op);
  co_await SetLoadedScene(std::move(sceneName), std::move(op));
}

engine::Routine SceneController::SetLoadedScene(std::string sceneName, std::shared_ptr<engine::SceneLoadOperation> op) {
  if (op->failed()) {
    asyncOperations.erase(sceneName);
    publishPending();
    co_return;
  }
  co_await engine::waitEndOfFrame();
  // Looked up only after the wait, so a request or an unload made during that last frame still
  // counts.
  auto entry = asyncOperations.find(sceneName);
  const bool unwanted = entry != asyncOperations.end() && entry->second.unwanted;
  if (entry != asyncOperations.end()) asyncOperations.erase(entry);
  publishPending();
  engine::Scene* scene = op->scene();
  if (!scene) co_return;  // gone again already
  if (unwanted) {
    unload(sceneName);
    co_return;
  }
  fullyLoadedScenes.push_back({sceneName, scene->id});
}

void SceneController::UnloadLevels() { unloadAllBut({}); }

void SceneController::UnloadLevels(std::vector<std::string> exceptions) {
  startRoutine(IUnloadLevels(std::move(exceptions)));
}

engine::Routine SceneController::IUnloadLevels(std::vector<std::string> exceptions) {
  co_await engine::waitEndOfFrame();
  unloadAllBut(exceptions);
}

bool SceneController::isPersistent(const std::string& name) const {
  return settings && listed(settings->persistentScenes, name);
}

// Names are gathered first and unloaded after the walk, so the world's list is not walked while
// scenes are being unloaded. With World persistent, Square and Harbour loaded and Square as the
// exception, only Harbour is unloaded.
void SceneController::unloadAllBut(const std::vector<std::string>& exceptions) {
  std::vector<std::string> names;
  for (const engine::Scene* s : world().loadedScenes()) {
    if (s->persistent || isPersistent(s->name) || listed(exceptions, s->name) || unloading(s->name)) continue;
    // Still arriving: it goes once it is in, unless asked for again.
    if (auto pending = asyncOperations.find(s->name); pending != asyncOperations.end()) continue;
    names.push_back(s->name);
  }
  // This only sets the mark; a new LoadLevel for the name is what clears it.
  for (auto& [name, pending] : asyncOperations) {
    if (!isPersistent(name) && !listed(exceptions, name)) pending.unwanted = true;
  }
  for (const std::string& name : names) unload(name);
}

// `name` must not refer into fullyLoadedScenes, whose matching entries are erased before it is
// used again. Finished unloads are dropped here too, which keeps the table from growing.
void SceneController::unload(const std::string& name) {
  std::erase_if(fullyLoadedScenes, [&](const LoadedScene& l) { return l.name == name; });
  std::erase_if(unloads_, [](const auto& u) { return u.second->isDone(); });
  if (engine::SceneManager* manager = scenes()) unloads_[name] = manager->unloadSceneAsync(name);
}

// A finished unload may stay in the table until the next one is asked for, so being listed is not
// enough.
bool SceneController::unloading(const std::string& name) const {
  auto it = unloads_.find(name);
  return it != unloads_.end() && !it->second->isDone();
}

bool SceneController::SceneExists(const std::string& name) const { return settings && settings->findScene(name); }

// Reads the activation flag from the operations each time, as it can change during a load; update
// republishes for that reason. Three entries with one held back give 2.
int SceneController::pendingLoads() const {
  return int(std::count_if(asyncOperations.begin(), asyncOperations.end(),
                           [](const auto& entry) { return entry.second.operation->allowSceneActivation; }));
}

void SceneController::publishPending() const {
  if (S.get() != this) return;
  Managers* registry = Managers::instance.get();
  if (GameSettingsManager* gate = registry ? registry->GameSettingsManager.get() : nullptr) {
    gate->pendingSceneLoads = pendingLoads();
  }
}

std::vector<std::string> SceneController::pendingNames() const {
  std::vector<std::string> out;
  for (const auto& entry : asyncOperations) out.push_back(entry.first);
  return out;
}

std::vector<std::string> SceneController::loadedNames() const {
  std::vector<std::string> out;
  for (const LoadedScene& l : fullyLoadedScenes) out.push_back(l.name);
  return out;
}

// The casts pick one overload each: LoadLevel with activation allowed, and UnloadLevels without
// exceptions.
void SceneController::describe(engine::Describe<SceneController>& d) {
  d.field("settings", &SceneController::settings)
      .reading("asyncOperations", &SceneController::pendingNames)
      .reading("fullyLoadedScenes", &SceneController::loadedNames)
      .reading("pendingLoads", &SceneController::pendingLoads)
      .op("LoadLevel", static_cast<void (SceneController::*)(std::string)>(&SceneController::LoadLevel))
      .op("UnloadLevels", static_cast<void (SceneController::*)()>(&SceneController::UnloadLevels));
}

}  // namespace amble
