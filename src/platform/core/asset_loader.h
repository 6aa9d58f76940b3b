#pragma once
// How asset kinds are read from files. Each facility registers the loaders of
// its kinds in its registration function; the resource system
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

// A kind registered again keeps its first loader.
void registerAssetLoader(AssetLoader loader);
const std::vector<AssetLoader>& assetLoaders();

// A loader of T's kind from a reader that returns T itself.
template <class T, class Read>
AssetLoader typedAssetLoader(std::vector<std::string> extensions, Read read) {
  return {std::string(T::kAssetKind), std::move(extensions),
          [read](const std::filesystem::path& file, std::string_view resourcePath) -> Result<std::shared_ptr<Asset>> {
            Result<std::shared_ptr<T>> asset = read(file, resourcePath);
            if (!asset) return fail(asset.error());
            return std::shared_ptr<Asset>(std::move(asset).value());
          }};
}

// For loaders an executable defines in its own sources (tests): a static line
// there is safe. Libraries register theirs in their registration function.
struct RegisterAssetLoader {
#ifdef AMBLE_LIBRARY_SOURCE
  // Inside a library a static line would be lost in a static build.
  explicit RegisterAssetLoader(AssetLoader loader) = delete;
#else
  explicit RegisterAssetLoader(AssetLoader loader) { registerAssetLoader(std::move(loader)); }
#endif
};

}  // namespace engine
