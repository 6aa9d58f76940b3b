/*
 * Keeps a table of data asset types and uses it to turn JSON files into objects and objects back
 * into JSON. Loading finds the type by the name in the file, creates an instance and reads the
 * fields into it; writing starts from the object's runtime type instead. A type has to be
 * registered before either can work.
 */
#include "platform/resources/data_asset.h"

#include <cassert>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/core/asset_loader.h"
#include "platform/resources/json_file.h"
#include "platform/resources/value_json.h"

namespace engine {
namespace {

using json = nlohmann::json;

struct Registry {
  // std::less<> allows lookup by string_view without building a string. Map nodes stay in place,
  // so record pointers handed out survive later registrations.
  std::map<std::string, DataAssetType, std::less<>> byName;
  std::map<std::type_index, std::string> byType;
};

Registry& registry() {
  // Built on first use, so static registration objects in other source files can run in whatever
  // order.
  static Registry r;
  return r;
}

Result<std::shared_ptr<Asset>> loadDataAsset(const std::filesystem::path& file, std::string_view resourcePath) {
  // Path "SceneControllerSettings" with a .json file shows as "SceneControllerSettings.json" in
  // messages.
  std::string display = std::string(resourcePath) + file.extension().string();
  Result<JsonFile> doc = readJsonFile(file, display);
  if (!doc.ok()) return fail(doc.error());
  json& j = doc->value;
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return fail("not a data asset: " + display);
  const std::string typeName = j["type"].get<std::string>();
  const DataAssetType* type = findDataAssetType(typeName);
  if (!type) {
    return fail(fileAndLine(display, lineOfPointer(doc->text, "/type")) + ": unknown data asset type \"" + typeName + "\"");
  }
  std::shared_ptr<DataAsset> asset = type->create();
  // The key names the type and is no field, so it goes before the fields are read; doc->text still
  // has it, so line numbers hold.
  j.erase("type");
  ValueResolver resolver;  // assets through Resources; no objects to refer to
  if (auto bad = readValue(*type->desc, j, type->self(asset.get()), resolver)) {
    return fail(fileAndLine(display, lineOfPointer(doc->text, bad->pointer)) + ": " + type->name +
                (bad->field.empty() ? "" : ", field \"" + bad->field + "\"") + ": " + bad->problem);
  }
  return std::shared_ptr<Asset>(std::move(asset));
}

}  // namespace

AssetLoader dataAssetLoader() { return {"data", {".json"}, &loadDataAsset}; }

void registerDataAssetType(DataAssetType type) {
  Registry& r = registry();
  assert(!r.byName.count(type.name) && "two data asset types registered under one name");
  assert(!type.desc->field("type") && "a data asset type cannot have a field named \"type\": its files use that key");
  r.byType[type.type] = type.name;
  // Copied first, because the record holding the name is moved in the same call.
  std::string name = type.name;
  r.byName.emplace(std::move(name), std::move(type));
}

const DataAssetType* findDataAssetType(std::string_view name) {
  Registry& r = registry();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : &it->second;
}

const DataAssetType* findDataAssetType(std::type_index type) {
  Registry& r = registry();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : findDataAssetType(it->second);
}

json writeDataAsset(const DataAsset& asset) {
  // typeid on the reference gives the most derived class, which is the key used at registration.
  const DataAssetType* type = findDataAssetType(std::type_index(typeid(asset)));
  if (!type) return nullptr;
  json out = writeValue(*type->desc, type->self(const_cast<DataAsset*>(&asset)), nullptr);
  out["type"] = type->name;
  return out;
}

}  // namespace engine
