#pragma once
// How asset kinds are read from files. Each facility registers the loaders of
// its kinds with one static line next to its asset class; the resource system
// (platform/resources) finds files under content/ and picks a loader by extension.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/result.h"

namespace engine {

struct AssetLoader {
  std::string kind;                     // "texture", "material", "clip", ...
  std::vector<std::string> extensions;  // ".png"; data kinds may share ".json" and tell by content
  // file: the file on disk; resourcePath: "Audio/click". A loader that does not
  // recognise a file of a shared extension returns an error starting "not a ".
  std::function<Result<std::shared_ptr<Asset>>(const std::filesystem::path& file, std::string_view resourcePath)> load;
};

void registerAssetLoader(AssetLoader loader);
const std::vector<AssetLoader>& assetLoaders();

struct RegisterAssetLoader {
  explicit RegisterAssetLoader(AssetLoader loader) { registerAssetLoader(std::move(loader)); }
};

}  // namespace engine
