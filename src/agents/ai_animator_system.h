#pragma once
// Keeps the agents' bodies in step with their movement: hides agents that are
// far away or behind the camera, and drives each visible one's animator from
// its body flags (the player) or its navigation movement (everybody else). A
// townsperson that no camera drew in the last frame rests its animator.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"

namespace amble {

class AIComponent;

class AIAnimatorSystem final : public engine::Component {
 public:
  static constexpr float kAlwaysCulled = 30;      // metres from the player
  static constexpr float kNeverCulled = 3;        // metres from the player
  static constexpr float kBehindCamera = 0.1f;    // cameraDot above which a farther agent is hidden
  static constexpr float kSmoothing = 0.15f;      // seconds, of the movement direction
  static constexpr float kTiny = 0.00001f;        // seconds of frame time, and length of a zero direction
  static constexpr float kMovingSpeed = 0.5f;     // smoothed speed above which a townsperson moves
  static constexpr float kRunningSpeed = 2.5f;    // navigation speed from which movement shows as running
  static constexpr float kPlayerNoGait = 50;      // navigation speed from which the player shows neither gait

  // The culling rule alone: whether an agent this far from the player, with
  // this camera test, is hidden. NaN tests hide nothing.
  static bool culls(float distance, float cameraDot);

 protected:
  void update() override;

 private:
  void animatePlayer(AIComponent& agent);
  void animateTownsperson(AIComponent& agent, float dt);
  // seenKnown: whether the renderers' flags tell if a camera drew it last frame.
  void restUnseen(AIComponent& agent, bool seenKnown);

  std::vector<engine::Handle<AIComponent>> visiting_;  // this frame's agents, kept to save the allocation
};

}  // namespace amble
