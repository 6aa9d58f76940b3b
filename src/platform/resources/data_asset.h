#pragma once
// Data assets: records of a reflected type kept as JSON files in content/,
// loaded by path like any other asset. A file names its type and sets fields:
//
//   // content/SceneControllerSettings.json
//   { "type": "SceneControllerSettingsObject", "scenes": ["Town", "School"] }
//
//   struct SceneControllerSettingsObject : engine::DataAsset {
//     std::vector<std::string> scenes;
//     static void describe(engine::Describe<SceneControllerSettingsObject>& d) { d.field("scenes", ...); }
//   };
//   static const engine::RegisterDataAsset<SceneControllerSettingsObject> reg("SceneControllerSettingsObject");
//
//   auto settings = engine::Resources::load<SceneControllerSettingsObject>("SceneControllerSettings");
//
// Fields left out keep the values the type starts with. Asset references in
// the fields load through Resources; object references are not allowed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/asset.h"
#include "platform/core/reflect_registry.h"

namespace engine {

class DataAsset : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "data";
  std::string_view kind() const override { return kAssetKind; }
};

struct DataAssetType {
  std::string name;
  std::type_index type = typeid(void);
  const TypeDesc* desc = nullptr;
  std::function<std::shared_ptr<DataAsset>()> create;
  void* (*self)(DataAsset*) = nullptr;  // to the registered class, where the fields are
};

void registerDataAssetType(DataAssetType type);
const DataAssetType* findDataAssetType(std::string_view name);
const DataAssetType* findDataAssetType(std::type_index type);

template <class T>
struct RegisterDataAsset {
  explicit RegisterDataAsset(std::string name) {
    static_assert(std::is_base_of_v<DataAsset, T>, "RegisterDataAsset<T> needs T to derive from engine::DataAsset");
    static_assert(detail::Describable<T>, "a data asset type needs static void describe(engine::Describe<T>&)");
    DataAssetType t;
    t.name = std::move(name);
    t.type = typeid(T);
    t.desc = &typeDescOf<T>();
    t.create = [] { return std::shared_ptr<DataAsset>(std::make_shared<T>()); };
    t.self = [](DataAsset* a) -> void* { return static_cast<T*>(a); };
    registerDataAssetType(std::move(t));
  }
};

// The asset in its file's form: {"type": ..., every field}. Empty for an unregistered type.
nlohmann::json writeDataAsset(const DataAsset& asset);

}  // namespace engine
