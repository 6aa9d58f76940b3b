#pragma once
// Keeps the agents' bodies in step with their movement: hides agents that are
// far away or behind the camera, and drives each visible one's animator from
// its body flags (the player) or its navigation movement (everybody else). A
// townsperson that no camera drew in the last frame rests its animator.
//
// The townspeople's own work (reading their navigation, smoothing their
// movement, setting their animators' parameters and culling) runs for all of
// them at once on worker threads, each touching only its own agent; what
// switches components or moves objects (culling on and off, the player, a
// body put back on its navigation agent) follows on the frame's thread, in
// the agents' order.
#include <cstdint>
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
  // What is left for the frame's thread, per agent.
  enum Work : uint8_t {
    kCullOn = 1,
    kCullOff = 2,
    kPlayer = 4,
    kGait = 8,      // the gait by name: the animator lacks a parameter, which is logged
    kPutBody = 16,  // unseen: the body goes to its navigation agent
  };
  static void animatePlayer(AIComponent& agent);
  // Both on worker threads: they return the work left for the frame's thread.
  static uint8_t animateTownsperson(AIComponent& agent, float dt);
  // seenKnown: whether the renderers' flags tell if a camera drew it last frame.
  static uint8_t restUnseen(AIComponent& agent, bool seenKnown);
  static void setGait(AIComponent& agent);

  std::vector<engine::Handle<AIComponent>> visiting_;  // this frame's agents, kept to save the allocation
  std::vector<uint8_t> work_;                          // per agent in visiting_
};

}  // namespace amble
