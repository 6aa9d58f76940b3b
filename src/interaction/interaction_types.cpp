#include "interaction/interaction_types.h"

#include "interaction/activatable.h"
#include "interaction/context_menu.h"
#include "interaction/door.h"
#include "interaction/player_hud.h"
#include "interaction/pointer_systems.h"
#include "interaction/raycast.h"
#include "interaction/viewer_panel.h"
#include "platform/core/reflect_registry.h"
#include "player/rig/camera_rig_types.h"

namespace amble {

void registerInteractionTypes() {
  registerCameraRigTypes();
  engine::registerEnum<PlayerHUDComponent::ePointerState>(
      "ePointerState", {{"lArrow", 0}, {"rArrow", 1}, {"activeCircle", 2}, {"nonactiveCircle", 3}});
  engine::registerComponent<EventComponent>("EventComponent");
  engine::registerComponent<ActivatableComponent>("ActivatableComponent");
  engine::registerComponent<Door>("Door");
  engine::registerComponent<RaycastComponent>("RaycastComponent");
  engine::registerComponent<PlayerHUDComponent>("PlayerHUDComponent");
  engine::registerComponent<ContextMenuUI>("ContextMenuUI");
  engine::registerComponent<ClampContextUI>("ClampContextUI");
  engine::registerComponent<PhysicsRaycasterSystem>("PhysicsRaycasterSystem");
  engine::registerComponent<GraphicRaycasterSystem>("GraphicRaycasterSystem");
  engine::registerComponent<ObjectActivateSystem>("ObjectActivateSystem");
  engine::registerComponent<ViewerPanel>("ViewerPanel");
}

}  // namespace amble
