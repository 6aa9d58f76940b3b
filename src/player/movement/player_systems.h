#pragma once
// The three per-frame systems that keep the player, its body and the camera
// rig in step in the main play mode. SystemContainter attaches them by name:
//   PlayerMovementSystem (update): copies where the player stands into the
//     player record and walks it straight ahead while the button is held;
//   LazyBodySynchroniaztionSystem (update): turns the body towards the head
//     camera's heading when the late system asked for it the frame before;
//   LazyCameraHeadSystem (lateUpdate): turns the calibration rig by the
//     head-look input, measures the head's turn from the body, drives the
//     comfort vignette from it, asks the body to follow, turns the neck with the
//     camera and places the rig at the head.
// Each skips its work in a frame in which something it needs is missing: the
// player character or its body, the rig, the pointer state or the settings.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"
#include "player/movement/fall_recovery.h"

namespace amble {

class AIComponent;
class SmartCameraComponent;

class PlayerMovementSystem final : public engine::Component {
 public:
  // A gravity step is a simple move at (0, -kGravityStep × Δt, 0) metres per
  // second; the controller drops the vertical part for its own gravity.
  static constexpr float kGravityStep = 9.7f;

 protected:
  void update() override;

 private:
  FallRecovery fallRecovery_;
};

class LazyBodySynchroniaztionSystem final : public engine::Component {
 protected:
  void update() override;
};

class LazyCameraHeadSystem final : public engine::Component {
 public:
  engine::Handle<SmartCameraComponent> cameraComponent;  // SmartCameraComponent::S, renewed every run
  engine::Handle<AIComponent> player;                    // AIComponent::playerCharacter, renewed every run
  // Metres from the head bone to the rig along the main camera's right, up and forward.
  engine::Vector3 afterTranslate{0, 0.015f, 0.15f};

  // Head-to-body yaw gap above which a walking body turns, degrees.
  static constexpr float kWalkingFollowAngle = 2;
  static constexpr float kWalkingSyncSpeed = 45;
  static constexpr float kStandingSyncSpeed = 10;

  static void describe(engine::Describe<LazyCameraHeadSystem>& d);

 protected:
  void lateUpdate() override;

 private:
  float standingHeight_ = 0;  // metres of the head above the feet when last standing
  bool haveStandingHeight_ = false;
};

}  // namespace amble
