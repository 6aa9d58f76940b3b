#pragma once
// Assets loaded by path from the content root: "Audio/click" names a file
// without its extension, "skybox/" a folder. The loader is picked from
// assetLoaders() by the wanted kind and the file's extension; loaders of data
// kinds share ".json" and answer "not a ..." for files that are not theirs.
// Loaded assets are cached by path and kind: a second load returns the same
// object. Paths never leave the root (no absolute paths, no "..", no links out).
//
// Safe from any thread; loads run one at a time, and a loader may load other
// assets from inside its own load (templates load the assets they name).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/result.h"

namespace engine {

class Resources {
 public:
  // The content root: $AMBLE_CONTENT when set, else "content" in the working directory.
  static std::filesystem::path root();
  // Changes the root and empties the cache.
  static void setRoot(std::filesystem::path root);
  static void clearCache();

  // One asset, or empty (with one log line) when it is missing, of another kind or bad.
  static std::shared_ptr<Asset> load(std::string_view path, std::string_view kind);
  template <class T>
  static std::shared_ptr<T> load(std::string_view path);

  // Every asset of that kind directly inside a folder, in name order. Files of
  // other kinds are passed over; a bad file is logged and left out.
  static std::vector<std::shared_ptr<Asset>> loadAll(std::string_view folder, std::string_view kind);
  template <class T>
  static std::vector<std::shared_ptr<T>> loadAll(std::string_view folder);

  // As load, but gives the error back instead of logging it, for callers that
  // report in their own words (a scene naming the field that wanted the asset).
  static Result<std::shared_ptr<Asset>> tryLoad(std::string_view path, std::string_view kind);

  // A file inside the root by its relative name with extension ("scenes/Town.json").
  static Result<std::filesystem::path> resolveFile(std::string_view relative);

 private:
  static void logWrongClass(std::string_view path, std::string_view kind);
};

// A resource path is relative, made of '/'-separated names of letters, digits,
// spaces and "_-.()", none of them "." or ".."; at most 256 characters.
// `folder` allows a trailing '/' and the empty path (the root itself).
Status checkResourcePath(std::string_view path, bool folder = false);

template <class T>
std::shared_ptr<T> Resources::load(std::string_view path) {
  std::shared_ptr<Asset> a = load(path, T::kAssetKind);
  auto typed = std::dynamic_pointer_cast<T>(a);
  if (a && !typed) logWrongClass(path, T::kAssetKind);
  return typed;
}

template <class T>
std::vector<std::shared_ptr<T>> Resources::loadAll(std::string_view folder) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& a : loadAll(folder, T::kAssetKind)) {
    if (auto typed = std::dynamic_pointer_cast<T>(a)) out.push_back(std::move(typed));
  }
  return out;
}

}  // namespace engine
