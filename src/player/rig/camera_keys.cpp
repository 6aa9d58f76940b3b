/*
 * Polls two configurable keys each frame: a press of one is broadcast to whoever listens, a press
 * of the other calls the single camera rig directly.
 */
#include "player/rig/camera_keys.h"

#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/input/key_code.h"
#include "player/rig/smart_camera.h"
#include "platform/core/reflect_registry.h"

namespace amble {

namespace {

bool pressed(const engine::Input& input, const std::string& name) {
  // A name that maps to no key code counts as not pressed, so a mistyped setting merely disables
  // its control.
  std::optional<engine::KeyCode> key = engine::keyCodeFromName(name);
  return key && input.getKeyDown(*key);
}

}  // namespace

void CameraRecenterKeys::update() {
  const engine::Input* input = world().module<engine::Input>();
  if (!input) return;
  if (pressed(*input, recenterKey)) world().messages().broadcast("CAMERARECENTER");
  if (pressed(*input, calibrationKey)) {
    if (SmartCameraComponent* rig = SmartCameraComponent::S.get()) rig->DriftCalibarion();
  }
}

void CameraRecenterKeys::describe(engine::Describe<CameraRecenterKeys>& d) {
  d.field("recenterKey", &CameraRecenterKeys::recenterKey).field("calibrationKey", &CameraRecenterKeys::calibrationKey);
}

}  // namespace amble
