#pragma once
// The animation phase of the frame (after update and routines, before
// lateUpdate). For each animator that is enabled on an active object and not
// culled, in the order they became live:
//   1. the first transition whose conditions hold fires (a jump, or a cross-fade),
//   2. the state's time advances by dt x animator speed x state speed,
//   3. the bones take the clip's local rotations (cross-fades slerp between poses;
//      bones the clip leaves out return to where they were before animation),
//   4. clip events whose time was passed call their operation on every component
//      of the animator's object, in time order, each once per pass,
//   5. the frame's root motion is worked out and, with applyRootMotion, applied,
//   6. onAnimatorMove() runs on every enabled component of the object.
// Anything else (disabled, inactive, culled, no controller) moves and calls nothing.
//
// Steps 1 to 3 run for all animators at once in a parallel pass, which also
// works out each one's events and root motion; steps 4 to 6 then run animator
// by animator on the frame's thread. So every animator is posed before any
// handler runs, and an event handler that changes another animator is seen by
// that one from the next frame on. A bone is set on a worker thread when its
// animator alone sets it and the move needs only a mark for the transforms'
// change log (nothing watched on or below it, such as a renderer or collider);
// any other bone is set on the frame's thread between the two passes. A
// character carried by another (an animator below another's object) is
// animated on the frame's thread right after the parallel pass, in order.
//
// Culling: an animator set to cullCompletely rests while `visible` is false or
// while it is further than cullDistance from the focus (the player, set each
// frame by the game). A resting animator costs its culling test and nothing
// more: its time stands still, its bones keep their pose and its root motion
// reads zero; it goes on from there when it is seen again.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/world.h"
#include "platform/math/math.h"

namespace engine {

class Animator;
class AnimatorController;
namespace detail {
struct AnimatorPlayback;
}

class AnimationSystem final : public WorldModule {
 public:
  float cullDistance = 60;  // metres from the focus

  void setFocus(Vector3 point);
  void clearFocus();

  void animate(World& world, float dt) override;

  // Scratch for calling onAnimatorMove, kept to save the allocations.
  struct Receivers {
    std::vector<Component*> pointers;
    std::vector<Handle<Component>> handles;
  };

 private:
  struct Posing {  // by index into live_; playback null when it was not posed
    detail::AnimatorPlayback* playback = nullptr;
    const AnimatorController* controller = nullptr;
    uint64_t stateSerial = 0;
    bool carried = false;  // below another animator: animated after the pass
  };
  bool rests(const Animator& a) const;
  std::optional<Vector3> focus_;
  std::vector<Handle<Animator>> live_;  // this frame's, kept to save the allocation
  std::vector<Posing> posing_;
  Receivers receivers_;
};

}  // namespace engine
