/*
 * Calls one registration function per library, first those of the engine, then those of the game,
 * and last the demo scenes' own. Nothing is returned or checked here. Each call pairs with a types
 * header included above, so a new library needs both its header and its call.
 */
#include "app/game_types.h"

#include "agents/events/street_events_types.h"
#include "appearance/appearance_types.h"
#include "interaction/menu/menu_panel_types.h"
#include "platform/anim/anim_types.h"
#include "platform/audio/audio_types.h"
#include "platform/dialogue/dialogue_types.h"
#include "platform/flowchart/flowchart_types.h"
#include "platform/nav/nav_types.h"
#include "platform/physics/physics_types.h"
#include "platform/render/render_types.h"
#include "platform/resources/resources_types.h"
#include "platform/scene/scene_types.h"
#include "platform/ui/ui_types.h"
#include "player/controllers/controllers_types.h"
#include "player/movement/player_types.h"
#include "scenes/scenes_types.h"
#include "tools/diagnostics/diagnostics_types.h"
#include "tools/mesh/mesh_tools_types.h"

namespace amble {

// Runs before any scene loads. A library left out of this list still links, but its components
// stay unknown to the content that names them.
void registerGameTypes() {
  engine::registerResourcesTypes();
  engine::registerSceneTypes();
  engine::registerAnimTypes();
  engine::registerAudioTypes();
  engine::registerRenderTypes();
  engine::registerPhysicsTypes();
  engine::registerNavTypes();
  engine::registerFlowchartTypes();
  engine::registerUiTypes();
  engine::registerDialogueTypes();
  registerPlayerTypes();
  registerPlayerControllersTypes();
  registerScenesTypes();
  registerAppearanceTypes();
  registerMenuPanelTypes();
  registerDiagnosticsTypes();
  registerStreetEventsTypes();
  registerMeshToolsTypes();
  registerDemoComponents();
}

}  // namespace amble
