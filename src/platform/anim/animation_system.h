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
#include "platform/core/world.h"

namespace engine {

class Animator;

class AnimationSystem final : public WorldModule {
 public:
  void animate(World& world, float dt) override;
  // One animator's update by dt seconds of game time, steps 1 to 6 above.
  static void update(Animator& animator, float dt);
};

}  // namespace engine
