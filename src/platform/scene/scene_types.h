#pragma once
// Registers this library's component types, enum names and asset loaders (and
// those of the libraries below it). Executables call it once before loading
// content; a second call changes nothing.
#include "platform/core/asset_loader.h"

namespace engine {

void registerSceneTypes();

// The loaders of asset kinds whose readers live in their own files.
AssetLoader templateLoader();

}  // namespace engine
