#pragma once
// The per-frame pointer systems. SystemContainter attaches them by name, in
// the order GraphicRaycasterSystem, ObjectActivateSystem,
// PhysicsRaycasterSystem, so the activation may act on last frame's ray hit:
//   PhysicsRaycasterSystem: the 2 m ray along the head camera's forward axis;
//   GraphicRaycasterSystem: the interface pointer at the centre of the eye
//     image; selects and, while the button is held, clicks buttons within 2.5 m
//     of the camera rig;
//   ObjectActivateSystem: names the pointed activatable object on the HUD, sets
//     the HUD pointer state and activates the object while the button is held.
// Both clicks share RaycastComponent::ActivatingTimer: +1 s per click, no click
// while it is above zero. A frame missing an instance they need skips that work.
#include "platform/core/component.h"
#include "platform/math/math.h"

namespace engine {
class Button;
}  // namespace engine

namespace amble {

// A held button clicks `button` when the lock is open (<= 0), with the click
// sound, and closes the lock for a second. Returns whether it clicked.
bool clickUnderLock(engine::Button& button, bool held, float& lock, const char* context);

class PhysicsRaycasterSystem final : public engine::Component {
 public:
  static constexpr float kReach = 2.0f;  // metres

 protected:
  void update() override;
};

class GraphicRaycasterSystem final : public engine::Component {
 public:
  static constexpr float kReach = 2.5f;  // metres from the camera rig

 protected:
  void update() override;
};

class ObjectActivateSystem final : public engine::Component {
 protected:
  void update() override;
};

// Shows PlayerHUDComponent::S's pointerState on its pointer image. Nothing in
// the game steps it: the pointer keeps the look the scene gives it.
class PointerSystem {
 public:
  static constexpr engine::Color kActive{1, 0.92f, 0.016f, 1};  // yellow: something to activate
  static constexpr engine::Color kIdle{1, 1, 1, 1};

  void Step();
};

}  // namespace amble
