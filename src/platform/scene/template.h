#pragma once
// Templates: object trees kept as files under content/templates/ (the scene
// file format, with exactly one root object) and set in fields as
// AssetRef<Template>, {"asset": "templates/Bench"}. Copies are made with
// instantiate() (platform/scene/instantiate.h).
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/asset.h"

namespace engine {

struct SceneData;

class Template final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "template";
  explicit Template(std::shared_ptr<const SceneData> data) : data_(std::move(data)) {}
  std::string_view kind() const override { return kAssetKind; }

  size_t objectCount() const;
  const std::string& rootName() const;
  const std::shared_ptr<const SceneData>& data() const { return data_; }

 private:
  std::shared_ptr<const SceneData> data_;
};

}  // namespace engine
