#pragma once
// Assets loaded from content/ by path: textures, materials, clips, templates...
// Each kind derives from Asset and names itself with a static kAssetKind.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Asset {
 public:
  virtual ~Asset() = default;
  virtual std::string_view kind() const = 0;
  std::string path;  // resource path without extension, "Audio/click"
  std::string name;  // last part of the path
};

// A reference to an asset as a field value: the path as written in the data and
// the loaded asset (empty when missing).
template <class T>
struct AssetRef {
  std::string path;
  std::shared_ptr<T> asset;

  T* get() const { return asset.get(); }
  T* operator->() const { return asset.get(); }
  explicit operator bool() const { return bool(asset); }
};

}  // namespace engine
