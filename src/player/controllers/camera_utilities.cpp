/*
 * Small scene helpers that hang on the camera or near it. Two of them drive their own transform
 * afresh in each update, one from the clock and one from the mouse and keys; the crosshair copies
 * a rotation once at start, and the menu only broadcasts a message for others to act on.
 */
#include "player/controllers/camera_utilities.h"

#include <cmath>

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/math.h"
#include "platform/physics/character_controller.h"

namespace amble {

engine::Handle<CameraMenu> CameraMenu::S;

void CameraMenu::onEnable() {
  // The first one enabled takes S. Enabling that same one again passes both tests and changes
  // nothing.
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

void CameraMenu::Recenter(engine::GameObject*) { world().messages().broadcast("CAMERARECENTER"); }

void CameraMenu::describe(engine::Describe<CameraMenu>& d) { d.op("Recenter", &CameraMenu::Recenter); }

void CameraMovement::update() {
  const double t = world().time().realtimeSinceStartup;
  // The position depends on the time alone, so no error builds up. A lap takes 8π, about 25.1
  // seconds, in which the yaw turns 14.5 × 25.1, about 364 degrees, so the view drifts by some 4
  // degrees a lap.
  const float s = float(std::sin(0.25 * t)), c = float(std::cos(0.25 * t));
  transform().setPositionAndRotation({15 * c, 2 * s + 6, 25 * s}, engine::euler(0, float(-14.5 * t - 90), 0));
}

namespace {

// Into (−180, 180].
float wrap(float degrees) {
  // One turn is added or taken, which is enough for inputs in (−540, 540]. For example 190 becomes
  // −170, and −180 becomes 180.
  if (degrees <= -180) return degrees + 360;
  if (degrees > 180) return degrees - 360;
  return degrees;
}

}  // namespace

void DemoMouseLook::start() {
  cc = getComponent<engine::CharacterController>();
  // Taking the angles from the placed object keeps the first update from snapping the view to
  // zero.
  const engine::Vector3 e = transform().eulerAngles();
  mouseX = e.y;
  mouseY = e.x;
  mouseZ = e.z;
}

void DemoMouseLook::update() {
  const engine::Input* input = world().module<engine::Input>();
  if (!input) return;
  const float dt = world().time().deltaTime;
  if (input->getButtonDown(engine::InputButton::Fire1)) moveForward = !moveForward;
  if (moveForward) {
    if (engine::CharacterController* c = cc.get()) c->simpleMove(transform().forward() * moveSpeed);
  }
  const float mx = input->getAxis(engine::InputAxis::MouseX), my = input->getAxis(engine::InputAxis::MouseY);
  if (input->getKey(engine::KeyCode::LeftAlt) || input->getKey(engine::KeyCode::RightAlt)) {
    mouseX = wrap(mouseX + kYawPerUnit * mx);
    mouseY = wrap(mouseY + kPitchPerUnit * my);
  }
  if (input->getKey(engine::KeyCode::LeftControl) || input->getKey(engine::KeyCode::RightControl)) {
    mouseZ = wrap(mouseZ + kYawPerUnit * mx);
  } else {
    // The share is below 1 for any frame time, so the roll never overshoots level: a frame of
    // 0.025 s closes 0.025 / 0.125, a fifth of it, and a frame of no length changes nothing.
    mouseZ = engine::lerp(mouseZ, 0, dt / (dt + kRollEase));
  }
  transform().setRotation(engine::euler(mouseY, mouseX, mouseZ));
}

void DemoMouseLook::describe(engine::Describe<DemoMouseLook>& d) {
  d.field("moveSpeed", &DemoMouseLook::moveSpeed)
      .field("cc", &DemoMouseLook::cc)
      .field("mouseX", &DemoMouseLook::mouseX)
      .field("mouseY", &DemoMouseLook::mouseY)
      .field("mouseZ", &DemoMouseLook::mouseZ)
      .field("moveForward", &DemoMouseLook::moveForward);
}

namespace VR {

void crosshair::start() {
  engine::Animator* anim = gameObject().getComponentInParent<engine::Animator>();
  Head = anim ? anim->getBoneTransform(engine::HumanBodyBones::Head) : nullptr;
  if (Head) transform().setRotation(Head->rotation());
}

void crosshair::describe(engine::Describe<crosshair>& d) { d.field("Head", &crosshair::Head); }

}  // namespace VR

}  // namespace amble
