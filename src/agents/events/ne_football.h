#pragma once
// A football game: the players chase the ball, deciding often near the player
// and seldom far away; the ball that leaves the pitch comes back to its middle.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace amble {

class AIComponent;

// On the pitch's object, beside the pitch's trigger volume.
class NEFootball final : public engine::Component {
 public:
  engine::Handle<engine::GameObject> ball;
  std::vector<engine::Handle<AIComponent>> footballplayers;  // filled in the scene

  static constexpr float kSpeed = 8;          // metres per second
  static constexpr float kAcceleration = 10;  // metres per second squared
  static constexpr float kNearDistance = 30;  // metres from the player
  static constexpr float kNearStep = 0.5f;    // seconds between decisions near the player
  static constexpr float kFarStep = 5;        // seconds between decisions farther away

  // Makes the agent a footballer: its speed and acceleration.
  void Plug(AIComponent& agent);
  // One decision: a path to the ball, and the time of the next decision,
  // counted from this one's (an agent that lags decides every frame until it
  // has caught up with the clock).
  void Step(AIComponent& agent);

  static void describe(engine::Describe<NEFootball>& d);

  void onTriggerExit(engine::Collider& other) override;

 protected:
  void start() override;
  void update() override;
};

}  // namespace amble
