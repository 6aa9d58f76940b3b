/*
 * Registers the two flowchart scene components and the flowchart asset loader with the engine,
 * after first registering the resource types that come from their own module.
 */
#include "platform/flowchart/flowchart_types.h"

#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart.h"
#include "platform/resources/resources_types.h"

namespace engine {

void registerFlowchartTypes() {
  registerResourcesTypes();
  registerComponent<Flowchart>("Flowchart");
  registerComponent<Character>("Character");
  registerAssetLoader(flowchartLoader());
}

}  // namespace engine
