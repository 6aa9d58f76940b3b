/*
 * Registers the interaction components and their enums with the engine's reflection under fixed
 * text names. The types of the camera rig and scenes libraries are registered first, so one call
 * covers this library and those two. It has to run before content that uses these types is loaded.
 */
#include "interaction/interaction_types.h"

#include "interaction/activatable.h"
#include "interaction/context_menu.h"
#include "interaction/dialogue_component.h"
#include "interaction/door.h"
#include "interaction/player_hud.h"
#include "interaction/pointer_systems.h"
#include "interaction/raycast.h"
#include "interaction/viewer_panel.h"
#include "interaction/world_objects.h"
#include "platform/core/reflect_registry.h"
#include "player/rig/camera_rig_types.h"
#include "scenes/scenes_types.h"

namespace amble {

void registerInteractionTypes() {
  registerCameraRigTypes();
  registerScenesTypes();
  // The name and number pairs are written by hand, not derived from the enum, so a new or
  // renumbered enumerator has to be repeated here. The same goes for carsType below.
  engine::registerEnum<PlayerHUDComponent::ePointerState>(
      "ePointerState", {{"lArrow", 0}, {"rArrow", 1}, {"activeCircle", 2}, {"nonactiveCircle", 3}});
  // The string is independent of the C++ identifier: renaming a class leaves its registered name
  // as it was until the string is changed too.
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
  engine::registerEnum<carsType>("carsType", {{"car", 0}, {"bike", 1}, {"hoverboard", 2}});
  engine::registerComponent<opendoor>("opendoor");
  engine::registerComponent<doorportal>("doorportal");
  engine::registerComponent<lightswitcher>("lightswitcher");
  engine::registerComponent<iSleepEvent>("iSleepEvent");
  engine::registerComponent<DialogueComponent>("DialogueComponent");
  engine::registerComponent<CarComponent>("CarComponent");
  engine::registerComponent<PlayerOpenDoor>("PlayerOpenDoor");
}

}  // namespace amble
