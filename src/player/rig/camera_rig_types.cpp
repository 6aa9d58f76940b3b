/*
 * Registers the camera rig's enum and components by name, after the agents' types.
 */
#include "player/rig/camera_rig_types.h"

#include "agents/agents_types.h"
#include "platform/core/reflect_registry.h"
#include "player/rig/camera_keys.h"
#include "player/rig/smart_camera.h"

namespace amble {

void registerCameraRigTypes() {
  registerAgentsTypes();
  // These numbers repeat the enumerators' values in eHeadState and must change with them.
  engine::registerEnum<eHeadState>("eHeadState", {{"turnL", 0}, {"turnR", 1}, {"stay", 2}});
  engine::registerComponent<SmartCameraComponent>("SmartCameraComponent");
  engine::registerComponent<CameraRecenterKeys>("CameraRecenterKeys");
}

}  // namespace amble
