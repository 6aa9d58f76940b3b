#pragma once
// The world: every object, scene, routine and engine facility, and the frame.
//
// One World::step(dt):
//   input → fixed steps (0.02 s, accumulated; components' fixedUpdate, then
//   facilities: physics and trigger callbacks) → start of new components →
//   update → routines → animation ("animator moved") → lateUpdate → rendering
//   → end-of-frame routines → destruction → pending scene changes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/integration.h"
#include "platform/core/message_bus.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/core/time.h"

namespace engine {

// An engine facility stepped by the world (physics, navigation, animation,
// rendering, input, scene streaming). Each hook runs in its phase of the frame.
class WorldModule {
 public:
  virtual ~WorldModule() = default;
  virtual void input(World&) {}
  virtual void fixedStep(World&, float /*dt*/) {}
  virtual void animate(World&, float /*dt*/) {}
  virtual void render(World&) {}
  virtual void sceneChanges(World&) {}
  // Work held for scenes still joining the world (see integration.h): how
  // many items are left, and one slice of them; returns the items done.
  virtual size_t pendingIntegration() const { return 0; }
  virtual size_t integrate(World&, const WorkBudget&) { return 0; }
  // Called before the world destroys every remaining object at shutdown.
  virtual void shutdown(World&) {}
};

// Where the frame thread's time goes, summed over the steps since it was
// handed to World::setProfile: each phase by component type, each facility
// hook by facility, and the loop's own parts. For benchmarks and tools; while
// no profile is set the loop pays one test per phase and hook.
class FrameProfile {
 public:
  struct Part {
    std::string name;  // "update AIAnimatorSystem", "animate AnimationSystem", "routines"
    double seconds = 0;
    uint64_t calls = 0;
    double cpuSeconds = 0;  // the frame thread's CPU time in it, when asked for
  };
  std::vector<Part> parts;  // in the order first met
  // Also the frame thread's CPU time per part, so that waits show as wall time
  // without CPU time. Costs two clock reads of the kernel per call.
  bool cpuPerPart = false;
  int frames = 0;
  double wallSeconds = 0;       // whole steps
  double threadCpuSeconds = 0;  // the frame thread's CPU time during the steps

  // Seconds per frame of the part, 0 if it never ran.
  double perFrame(std::string_view name) const;
  void clear() {
    const bool cpu = cpuPerPart;
    *this = FrameProfile{};
    cpuPerPart = cpu;
  }

 private:
  friend class World;
  // One part per (kind of call, type), found without building its name.
  struct Key {
    int kind;
    const std::type_info* type;
    friend bool operator==(const Key&, const Key&) = default;
  };
  size_t partFor(int kind, const std::type_info& type);
  std::vector<Key> keys_;  // parallel to parts
};

class World {
 public:
  explicit World(std::unique_ptr<Clock> realClock = nullptr);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world being stepped (or the last one made); one world at a time runs.
  static World* current();

  // Objects. A new object joins the active scene (or its parent's scene).
  GameObject& createObject(std::string name = "GameObject", Transform* parent = nullptr);
  GameObject& createObjectInScene(std::string name, Scene& scene);
  // Room for this many more objects, so that a loader making them over
  // several frames never pays for the lists growing in one of them.
  void reserveObjects(size_t more);
  // Takes effect at the end of the frame: onDisable, then onDestroy, children too.
  void destroy(GameObject& object);
  void destroy(Component& component);
  // Right now: for unloading scenes and shutdown, never from inside callbacks of the object.
  void destroyImmediate(GameObject& object);
  void dontDestroyOnLoad(GameObject& object);

  // Active objects only unless asked; `path` may name a root or "Root/Child/...".
  GameObject* find(std::string_view path, bool includeInactive = false) const;
  std::vector<GameObject*> findWithTag(std::string_view tag) const;
  std::span<GameObject* const> objects() const { return objectList_; }
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const {
    for (GameObject* o : objectList_) {
      if (!includeInactive && !o->activeInHierarchy()) continue;
      if (T* t = o->getComponent<T>()) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (GameObject* o : objectList_) {
      if (!includeInactive && !o->activeInHierarchy()) continue;
      for (T* t : o->getComponents<T>()) out.push_back(t);
    }
    return out;
  }

  // Scenes. The persistent scene holds the objects that survive single-mode loads.
  Scene& createScene(std::string name, int buildIndex = -1, std::string path = {});
  Scene* activeScene() const { return activeScene_; }
  void setActiveScene(Scene& scene) { activeScene_ = &scene; }
  Scene& persistentScene();
  std::vector<Scene*> loadedScenes() const;  // load order, without the persistent scene
  Scene* sceneByName(std::string_view name) const;
  std::vector<GameObject*> rootsOf(const Scene& scene) const;
  // Destroys every object of the scene now and forgets the scene.
  void unloadSceneNow(Scene& scene);
  // A scene that is not loaded is still joining: its components wake and are
  // enabled, but their Start (and so every per-frame call) waits until it is
  // marked loaded, and facilities may hold their work for it (integration.h).
  void markLoaded(Scene& scene);

  // The facilities' integration work, summed, and one slice of it, each
  // facility in turn while the budget lasts; returns the items done.
  size_t pendingIntegration() const;
  size_t integrate(const WorkBudget& budget);

  // Defers awake/onEnable of everything created while it lives, so that a
  // loader can create objects and set their fields before any callback runs.
  class ActivationBatch {
   public:
    explicit ActivationBatch(World& w) : w_(w) { ++w_.batchDepth_; }
    ~ActivationBatch();
    ActivationBatch(const ActivationBatch&) = delete;
    ActivationBatch& operator=(const ActivationBatch&) = delete;

   private:
    World& w_;
  };

  void step(float dt);
  // Times every step into `profile` until set to null (FrameProfile above).
  void setProfile(FrameProfile* profile) { profile_ = profile; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  MessageBus& messages() { return bus_; }
  RoutineScheduler& routines() { return routines_; }
  TransformChangeLog& transformChanges() { return transformChanges_; }
  bool inFrame() const { return inFrame_; }
  // The real-time clock it was given: manual in tests and scripted runs, so
  // that work measured by it repeats frame for frame.
  Clock& clock() { return *clock_; }
  // Grows whenever objects or components are deleted: raw pointers to them
  // taken while it held one value are still good while it does.
  uint64_t deletions() const { return deletions_; }

  template <class M, class... Args>
  M& addModule(Args&&... args) {
    auto m = std::make_unique<M>(std::forward<Args>(args)...);
    M& ref = *m;
    moduleIndex_[std::type_index(typeid(M))] = m.get();
    modules_.push_back(std::move(m));
    return ref;
  }
  template <class M>
  M* module() const {
    auto it = moduleIndex_.find(std::type_index(typeid(M)));
    return it == moduleIndex_.end() ? nullptr : static_cast<M*>(it->second);
  }

  // Called by GameObject/Component when their state changes.
  void refreshActivation(GameObject& object);
  void componentAttached(Component& component);

 private:
  friend class GameObject;
  friend class Transform;
  friend class Component;
  void apply(Component& c);
  void runStarts();
  // The per-frame phases. A started component is in the list of every phase
  // it may have work in, in creation order; entries of destroyed components
  // are null until the end of the next pass over that list.
  enum Phase { kFixedUpdatePhase, kUpdatePhase, kLateUpdatePhase, kPhaseCount };
  struct PhaseEntry {
    uint64_t order;
    Component* component;
  };
  struct PhaseList {
    std::vector<PhaseEntry> entries;
    size_t holes = 0;
  };
  template <Phase P, bool Timed>
  void runPhase();
  template <Phase P>
  void runPhase() {
    if (profile_) {
      runPhase<P, true>();
    } else {
      runPhase<P, false>();
    }
  }
  // A facility hook or a part of the loop, timed into the profile if one is set.
  template <class Hook>
  void timed(int kind, const std::type_info& type, const Hook& hook);
  template <class Hook>
  void eachModule(int kind, const Hook& hook);
  void joinPhases(Component& c);
  void leavePhases(Component& c);
  void processDestruction();
  void destroyTree(GameObject& root);
  void disableForDestruction(Component& c);
  void collectTree(GameObject& root, std::vector<GameObject*>& out);
  void forget(const std::vector<GameObject*>& dead);
  // While a batch is open, destroyed trees are collected and forgotten in one
  // pass when it closes: unloading or tearing down n objects stays linear.
  void beginForgetBatch() { ++forgetDepth_; }
  void endForgetBatch();

  std::unique_ptr<Clock> clock_;
  double clockStart_ = 0;
  Time time_;
  double fixedAccumulator_ = 0;
  MessageBus bus_;
  RoutineScheduler routines_;

  TransformChangeLog transformChanges_;  // outlives the objects, whose transforms leave it
  std::vector<std::unique_ptr<GameObject>> owned_;
  std::vector<GameObject*> objectList_;
  PhaseList phases_[kPhaseCount];
  uint64_t nextOrder_ = 1;
  uint64_t deletions_ = 0;
  std::vector<Handle<Component>> pendingStart_;
  std::vector<Handle<Component>> heldStart_;  // of scenes still joining
  std::vector<Handle<Component>> pendingActivation_;
  std::vector<Handle<GameObject>> pendingDestroy_;
  std::vector<Handle<Component>> pendingComponentDestroy_;
  int batchDepth_ = 0;
  int forgetDepth_ = 0;
  std::vector<GameObject*> forgetLater_;
  bool inFrame_ = false;

  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* activeScene_ = nullptr;
  Scene* persistent_ = nullptr;
  uint32_t nextSceneId_ = 1;

  FrameProfile* profile_ = nullptr;
  std::vector<std::unique_ptr<WorldModule>> modules_;
  std::unordered_map<std::type_index, WorldModule*> moduleIndex_;
};

}  // namespace engine
