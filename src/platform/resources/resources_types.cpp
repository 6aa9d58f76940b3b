/*
 * Hands the data asset loader to the asset loader registry.
 */
#include "platform/resources/resources_types.h"

#include "platform/core/asset_loader.h"
#include "platform/resources/data_asset.h"

namespace engine {

void registerResourcesTypes() {
  registerAssetLoader(dataAssetLoader());
}

}  // namespace engine
