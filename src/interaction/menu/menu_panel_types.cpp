/*
 * Registers the menu panel's component types after those of the interaction, scenes and player
 * controllers libraries, giving executables a single entry point.
 */
#include "interaction/menu/menu_panel_types.h"

#include "interaction/interaction_types.h"
#include "interaction/menu/clamp_indicator.h"
#include "interaction/menu/player_ui.h"
#include "interaction/menu/settings_panel.h"
#include "interaction/menu/show_ui.h"
#include "interaction/menu/ticket.h"
#include "platform/core/reflect_registry.h"
#include "player/controllers/controllers_types.h"
#include "scenes/scenes_types.h"

namespace amble {

void registerMenuPanelTypes() {
  registerInteractionTypes();
  // registerInteractionTypes has already called this one, so scene registration runs twice here
  // and has to tolerate the repeat.
  registerScenesTypes();
  registerPlayerControllersTypes();
  engine::registerComponent<PlayerUI>("PlayerUI");
  engine::registerComponent<MenuUITransform>("MenuUITransform");
  engine::registerComponent<TransformSynctoUI>("TransformSynctoUI");
  engine::registerComponent<ScrollViewButton>("ScrollViewButton");
  engine::registerComponent<ClampIndicatorUI>("ClampIndicatorUI");
  // The registered name leaves out the VR namespace, as it does for ShowUI below.
  engine::registerComponent<VR::ticketbuy>("ticketbuy");
  engine::registerComponent<SettingsPanel>("SettingsPanel");
  engine::registerComponent<VR::ShowUI>("ShowUI");
}

}  // namespace amble
