/*
 * Registers the two dialog views as components under their names, after the flowchart, UI and
 * scene types that the views' code works with.
 */
#include "platform/dialogue/dialogue_types.h"

#include "platform/core/reflect_registry.h"
#include "platform/dialogue/dialog_views.h"
#include "platform/flowchart/flowchart_types.h"
#include "platform/scene/scene_types.h"
#include "platform/ui/ui_types.h"

namespace engine {

void registerDialogueTypes() {
  registerFlowchartTypes();
  registerUiTypes();
  registerSceneTypes();
  registerComponent<SayDialogView>("SayDialogView");
  registerComponent<MenuDialogView>("MenuDialogView");
}

}  // namespace engine
