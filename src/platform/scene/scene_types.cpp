/*
 * Registers the resources library's types, then adds the asset loader for templates.
 */
#include "platform/scene/scene_types.h"

#include "platform/core/asset_loader.h"
#include "platform/resources/resources_types.h"

namespace engine {

void registerSceneTypes() {
  registerResourcesTypes();
  registerAssetLoader(templateLoader());
}

}  // namespace engine
