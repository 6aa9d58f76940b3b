#pragma once
// Components: the game's behaviour lives in subclasses that override the
// callbacks below. The world calls them; game code never calls them directly.
#include <cstdint>
#include <string>

#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace engine {

class GameObject;
class Transform;
class World;
class Collider;
struct ControllerColliderHit;
struct ComponentType;

class Component : public Object {
 public:
  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  World& world() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  // The registered type of this component, or null for unregistered types.
  const ComponentType* type() const;
  const std::string& name() const;

  RoutineId startRoutine(Routine routine);
  void stopRoutine(RoutineId id);
  void stopAllRoutines();

  template <class T>
  T* getComponent() const;

 protected:
  Component() = default;

  // Lifecycle, in the order the world calls them.
  virtual void awake() {}      // once, when created on (or first placed on) an active object
  virtual void onEnable() {}   // each time it becomes enabled and active
  virtual void start() {}      // once, before its first frame
  virtual void fixedUpdate() { wantsFixedUpdate_ = false; }  // each physics step
  virtual void update() { wantsUpdate_ = false; }            // each frame
  virtual void lateUpdate() { wantsLateUpdate_ = false; }    // each frame, after all update work
  virtual void onDisable() {}  // each time it stops being enabled and active
  virtual void onDestroy() {}  // once, when destroyed (only if it was ever awake)

 public:
  // Physics, character controller and animation events; called by those facilities.
  virtual void onTriggerEnter(Collider&) {}
  virtual void onTriggerExit(Collider&) {}
  virtual void onControllerColliderHit(const ControllerColliderHit&) {}
  virtual void onAnimatorMove() {}

 private:
  friend class World;
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool live_ = false;  // onEnable called and not yet matched by onDisable
  bool started_ = false;
  bool startQueued_ = false;
  bool destroyRequested_ = false;
  bool destroyed_ = false;  // onDestroy has run (or was skipped for a never-awoken one)
  // Cleared by the base callbacks: a component whose first call lands there
  // has no work in that phase and leaves the world's list for it.
  bool wantsUpdate_ = true;
  bool wantsLateUpdate_ = true;
  bool wantsFixedUpdate_ = true;
  uint64_t order_ = 0;  // creation order, the order of the per-frame calls
};

}  // namespace engine
