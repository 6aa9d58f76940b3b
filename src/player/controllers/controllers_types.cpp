/*
 * Enters this folder's component classes in the engine's type registry under fixed text names,
 * after the frame types have been registered.
 */
#include "player/controllers/controllers_types.h"

#include "frame/frame_types.h"
#include "platform/core/reflect_registry.h"
#include "player/controllers/camera_utilities.h"
#include "player/controllers/player_controller.h"
#include "player/controllers/vr_character_controller.h"
#include "player/controllers/vr_player_controller.h"

namespace amble {

void registerPlayerControllersTypes() {
  registerFrameTypes();
  // Each name is the bare class name. The VR namespace is left out, so VR::crosshair becomes plain
  // "crosshair", and names must differ across both namespaces.
  engine::registerComponent<VR::headniv>("headniv");
  engine::registerComponent<VR::PlayerController>("PlayerController");
  engine::registerComponent<VR::VRPlayerController>("VRPlayerController");
  engine::registerComponent<VR::VRPlayerControllerNew>("VRPlayerControllerNew");
  engine::registerComponent<VR_character_controller>("VR_character_controller");
  engine::registerComponent<CameraMenu>("CameraMenu");
  engine::registerComponent<CameraMovement>("CameraMovement");
  engine::registerComponent<DemoMouseLook>("DemoMouseLook");
  engine::registerComponent<VR::crosshair>("crosshair");
}

}  // namespace amble
