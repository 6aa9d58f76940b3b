#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_SCENE
#error "platform/scene/scene_data.h is internal to platform_scene: include its public headers"
#endif
// The checked content of a scene or template file, ready to be made into
// objects: made off the main thread from the parsed document (it touches no
// world), then its assets are loaded on the main thread, then TreeBuilder
// creates the objects. Private to platform/scene.
#include <cstddef>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/asset.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/result.h"
#include "platform/math/math.h"
#include "platform/resources/json_file.h"
#include "platform/scene/scene_file.h"

namespace engine {

// A field's value read on the loader thread, so that making the object only
// moves it in. Only for types whose file form sets every part of the value
// (no records, which keep what the file leaves out; no references or assets).
class ReadValue {
 public:
  ReadValue() = default;
  explicit ReadValue(const TypeDesc& type) : type_(&type), value_(type.make()) {}
  ReadValue(ReadValue&& o) noexcept : type_(o.type_), value_(std::exchange(o.value_, nullptr)) {}
  ReadValue& operator=(ReadValue&& o) noexcept {
    std::swap(type_, o.type_);
    std::swap(value_, o.value_);
    return *this;
  }
  ~ReadValue() {
    if (value_) type_->destroy(value_);
  }
  void* get() const { return value_; }

 private:
  const TypeDesc* type_ = nullptr;
  void* value_ = nullptr;
};

struct SceneComponentData {
  const ComponentType* type = nullptr;
  bool enabled = true;
  size_t fileIndex = 0;  // position in the object's "components"
  std::vector<std::pair<const FieldDesc*, const nlohmann::json*>> fields;  // values point into the document
  std::vector<ReadValue> values;  // one per field once checked; empty where the document is read while building
  // One per field once checked: for a plain object reference, the index of
  // the object it names (kNoObject: null); kReadWhileBuilding for the rest.
  static constexpr int kNoObject = -1, kReadWhileBuilding = -2;
  std::vector<int> objects;
};

struct SceneObjectData {
  std::string id;
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  int parent = -1;  // index into SceneData::objects
  Vector3 position{0};
  Quaternion rotation = identityRotation();
  Vector3 scale{1};
  std::vector<SceneComponentData> components;
  size_t fileIndex = 0;  // position in the file's "objects"
};

// Where an asset was first asked for, to name the field if it does not load.
struct AssetUse {
  std::string path;
  std::string kind;
  size_t object = 0;
  std::string component;
  std::string field;
  std::string pointer;
};

// Lookups by a string_view, without building a string for each.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

struct SceneData {
  std::string file;  // as messages name it, "scenes/Town.json"
  std::string text;  // for line numbers of errors found after checking
  nlohmann::json document;
  std::vector<SceneObjectData> objects;  // parents before children, siblings in file order
  std::unordered_map<std::string, size_t, IdHash, std::equal_to<>> byId;
  std::vector<AssetUse> assetUses;  // one per path and kind
  std::unordered_map<std::string, std::shared_ptr<Asset>> assets;  // "kind\npath", once resolved

  // "file:line: object "id" ("name")[, component T][, field "f"]" for messages.
  std::string where(size_t object, std::string_view component = {}, std::string_view field = {},
                    std::string_view pointer = {}) const;
  // JSON pointer of an object, or of one of its components' values.
  std::string objectPointer(size_t object) const;
  std::string fieldPointer(size_t object, size_t component, std::string_view field) const;
  size_t rootCount() const;
};

// Checks a parsed scene or template file: its shape, ids, parents, component
// types, field names and every value (references by id). Touches no world, so
// it may run on any thread.
Result<std::shared_ptr<SceneData>> checkSceneFile(JsonFile file, SceneFileKind kind);

}  // namespace engine
