/*
 * Registers the frame's component types by name, after pulling in the registrations of the world,
 * UI and flowchart layers, so one call covers them all.
 */
#include "frame/frame_types.h"

#include "frame/advert_card.h"
#include "frame/flowchart_synchornizer.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "frame/start_menu.h"
#include "frame/systems_container.h"
#include "platform/core/reflect_registry.h"
#include "platform/flowchart/flowchart_types.h"
#include "platform/ui/ui_types.h"
#include "world/world_types.h"

namespace amble {

void registerFrameTypes() {
  registerWorldTypes();
  engine::registerUiTypes();
  engine::registerFlowchartTypes();
  // The string is the name a type is registered under. It has to match what refers to the type by
  // name, unusual spellings such as SystemContainter included.
  engine::registerComponent<Managers>("Managers");
  engine::registerComponent<SystemContainter>("SystemContainter");
  engine::registerComponent<GameSettingsManager>("GameSettingsManager");
  engine::registerComponent<GameSettingsSystem>("GameSettingsSystem");
  engine::registerComponent<FlowchartSynchornizer>("FlowchartSynchornizer");
  engine::registerComponent<AdvertCard>("AdvertCard");
  engine::registerComponent<StartMenu>("StartMenu");
  engine::registerComponent<ads>("ads");
}

}  // namespace amble
