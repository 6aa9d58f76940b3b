#pragma once
// Scene loading: the world module that reads scene files (content/scenes/<name>.json)
// and makes their objects.
//
// - Single mode replaces every loaded scene; objects marked to survive scene
//   loads stay. It resets time().sceneLoadedAt and makes the new scene active.
// - Additive background loads read and check the file on a worker thread; the
//   rest runs on the main thread in the scene-change phase of later frames,
//   within one main-thread time budget per frame (the background priority):
//   the objects are made, all inactive until the last one has its fields; the
//   roots are let go one at a time in file order (Awake and OnEnable of each
//   root's tree); the facilities take what woke (physics its scenery, see
//   integration.h). Only then does the scene join: it is listed as loaded,
//   the operation completes and its components start in the next frame. A
//   half-integrated scene's woken objects are found, get messages and run the
//   routines they start, but get no Start and no per-frame calls, and its
//   scenery is hit by casts only once physics has taken it. The parsed file
//   is freed on the worker. With allowSceneActivation false a load waits at
//   progress 0.9 with nothing made, and does not complete until the flag is set.
// - A load that fails makes nothing: the world stays as it was, the error is
//   logged once, returned (now-forms) or left in the operation (background forms).
//
// Scene names are plain file names (letters, digits, spaces, "_-."), never paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/routine.h"
#include "platform/core/world.h"

namespace engine {

struct SceneData;

enum class LoadSceneMode { single, additive };

// How much of each frame background loads may take for making objects.
enum class LoadingPriority { low, belowNormal, normal, high };

// A scene load or unload in progress; routines wait for it with waitFor(op).
class SceneLoadOperation final : public AsyncOperation {
 public:
  const std::string& sceneName() const { return sceneName_; }
  // Done, but nothing was loaded (or unloaded): error() says why.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // The loaded scene once done; null before, after a failure and once it is unloaded.
  Scene* scene() const;

 private:
  friend class SceneManager;
  World* world_ = nullptr;
  std::string sceneName_;
  uint32_t sceneId_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Callbacks for other facilities (navigation builds a navmesh per scene).
template <class... Args>
class CallbackList {
 public:
  using Id = uint64_t;
  Id add(std::function<void(Args...)> callback) {
    entries_.emplace_back(++next_, std::move(callback));
    return next_;
  }
  void remove(Id id) { std::erase_if(entries_, [id](const auto& e) { return e.first == id; }); }
  // Calls those added before the call began; a callback may add or remove others.
  void operator()(Args... args) const {
    auto snapshot = entries_;
    for (auto& [id, fn] : snapshot) {
      if (std::any_of(entries_.begin(), entries_.end(), [id = id](const auto& e) { return e.first == id; })) fn(args...);
    }
  }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<Id, std::function<void(Args...)>>> entries_;
  Id next_ = 0;
};

class SceneManager final : public WorldModule {
 public:
  explicit SceneManager(World& world);
  ~SceneManager() override;
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // The world's scene manager, added the first time it is asked for. Ask once
  // when the world is made: modules must not be added while the world steps them.
  static SceneManager& of(World& world);

  // The build list, content/scenes/build.json ({"scenes": ["StartMenu", "World"]}):
  // a scene's position is its build index. Read on first use.
  const std::vector<std::string>& buildList();
  int buildIndexOf(std::string_view name);  // -1 when not listed

  // Now, on the calling thread. Single mode destroys the loaded scenes: not
  // from inside a component's callback (use loadScene, which waits for the
  // frame's end).
  Result<Scene*> loadSceneNow(std::string_view name, LoadSceneMode mode = LoadSceneMode::additive);
  Result<Scene*> loadSceneNow(int buildIndex, LoadSceneMode mode = LoadSceneMode::single);
  Status unloadSceneNow(std::string_view name);

  // Replaces the loaded scenes by the build list's scene at the end of this frame.
  std::shared_ptr<SceneLoadOperation> loadScene(int buildIndex);
  // Loads in the background (see above).
  std::shared_ptr<SceneLoadOperation> loadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::additive,
                                                     bool allowSceneActivation = true);
  // Unloads the first loaded scene of that name at the end of this frame. A
  // scene still being made is dropped, and its load fails.
  std::shared_ptr<SceneLoadOperation> unloadSceneAsync(std::string_view name);

  // Fully loaded scenes in load order (the world's list less those being made).
  std::vector<Scene*> loadedScenes() const;

  // Main-thread time per frame for making the objects of background loads:
  // low 0.5 ms, belowNormal 1 ms, normal 2 ms, high: no limit (a whole scene
  // in one frame).
  void setBackgroundLoadingPriority(LoadingPriority priority);
  LoadingPriority backgroundLoadingPriority() const { return priority_; }
  // The same budget in seconds (0: no limit), read on the world's clock (a
  // manual clock stands still within a frame: no limit). The frame's work
  // stops when it is spent (after one step at least); a finished scene joins
  // the world in a frame that has not spent half of it yet.
  void setIntegrationBudget(double seconds) { budgetSeconds_ = seconds; }
  double integrationBudget() const { return budgetSeconds_; }
  // A cap on steps per frame as well (0: none), for runs that must not depend
  // on the machine's speed. Each object counts twice (made, filled in), each
  // root once more as it wakes, and each item of the facilities' work once.
  void setObjectsPerFrame(size_t steps) { objectsPerFrame_ = steps; }
  size_t objectsPerFrame() const { return objectsPerFrame_; }
  // Main-thread seconds the last scene-change phase spent on background loads.
  double lastIntegrationSeconds() const { return lastIntegrationSeconds_; }

  // The id an object had in its scene file; empty for objects made otherwise.
  std::string objectId(const GameObject& object) const;

  CallbackList<Scene&> sceneLoaded;     // the scene's objects exist and are awake
  CallbackList<Scene&> sceneUnloading;  // just before the scene's objects are destroyed

  // Waits until every background read and parse has finished (tests, headless runs).
  void finishBackgroundWork();

  // Makes a scene from data already read and checked (benchmarks; the loads
  // above read the file first).
  Result<Scene*> instantiateScene(std::shared_ptr<SceneData> data, std::string name, LoadSceneMode mode);

  void sceneChanges(World& world) override;
  void shutdown(World& world) override;

 private:
  struct Load;
  struct Request;
  class Worker;

  Result<std::filesystem::path> sceneFile(std::string_view name) const;
  Result<std::string> nameAt(int buildIndex);
  Result<Scene*> loadNow(std::string name, LoadSceneMode mode);
  std::shared_ptr<SceneLoadOperation> newOperation(std::string name);
  void failOperation(SceneLoadOperation& op, std::string error);
  void finishOperation(SceneLoadOperation& op, Scene* scene);

  // Staging: the objects are made in a scene that is not yet marked loaded,
  // under roots held inactive; activation lets the roots go and runs the callbacks.
  void beginStaging(Load& load);
  Result<bool> advance(Load& load, size_t budget, Clock* clock, double deadline);
  Status beginWaking(Load& load);
  // False until every root is let go (or the scene went meanwhile).
  bool wake(Load& load, const WorkBudget& budget, size_t& done);
  Result<Scene*> join(Load& load);
  Result<Scene*> activate(Load& load);  // all of it now
  void dropStaging(Load& load);
  void retire(Load& load);
  Scene* findScene(uint32_t id) const;
  void unloadScene(Scene& scene);
  void unloadAllExcept(uint32_t keep);
  Status unloadByName(std::string_view name);

  World& world_;
  std::unique_ptr<Worker> worker_;
  std::vector<std::unique_ptr<Load>> loads_;  // background loads, in start order
  std::vector<Request> requests_;             // deferred to the scene-change phase
  std::vector<std::string> buildList_;
  bool buildListRead_ = false;
  LoadingPriority priority_ = LoadingPriority::normal;
  double budgetSeconds_ = 0.002;
  size_t objectsPerFrame_ = 0;
  double lastIntegrationSeconds_ = 0;
  uint64_t nextOrder_ = 0;
  // Per scene id: the file's id of each object it made, listed as they are
  // made (a push each, inside the frame's budget) and indexed on first lookup.
  struct FileIds {
    std::vector<std::pair<Handle<GameObject>, std::string>> made;
    mutable std::unordered_map<Handle<GameObject>, size_t> index;
    const std::string* find(Handle<GameObject> object) const;
  };
  std::unordered_map<uint32_t, FileIds> ids_;
};

}  // namespace engine
