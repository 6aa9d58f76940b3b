/*
 * Registers the diagnostics components after the scene and UI types they build on. The debug menu
 * is registered as plain "DebugMenu", without its VR namespace.
 */
#include "tools/diagnostics/diagnostics_types.h"

#include "platform/core/reflect_registry.h"
#include "platform/ui/ui_types.h"
#include "scenes/scenes_types.h"
#include "tools/diagnostics/crashes.h"
#include "tools/diagnostics/debug_menu.h"
#include "tools/diagnostics/fps_canvas.h"

namespace amble {

void registerDiagnosticsTypes() {
  registerScenesTypes();
  engine::registerUiTypes();
  engine::registerComponent<Crashes>("Crashes");
  engine::registerComponent<VR::DebugMenu>("DebugMenu");
  engine::registerComponent<FPScanv>("FPScanv");
}

}  // namespace amble
