/*
 * Keeps one table of 32 slots that maps layer numbers to names and answers lookups both ways. Each
 * lookup fetches the table through table(), which builds it with readTable() on first use and
 * again once the content root differs from the one it was built for. A bad settings file leaves
 * its message in the table, so layerFromName() returns that error, nameToLayer() gives -1 and
 * layerToName() gives an empty string.
 */
#include "platform/resources/layer_names.h"

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"

namespace engine {
namespace {

constexpr const char* kLayersFile = "Settings/Layers.json";

struct LayerTable {
  std::filesystem::path root;
  // An empty string marks a number that has no name.
  std::array<std::string, 32> names;
  std::string error;  // the file is bad: every name lookup says so
};

LayerTable readTable(std::filesystem::path root) {
  LayerTable t;
  t.root = std::move(root);
  t.names[0] = "Default";
  t.names[1] = "TransparentFX";
  t.names[2] = "Ignore Raycast";
  t.names[4] = "Water";
  t.names[5] = "UI";
  Result<std::filesystem::path> file = Resources::resolveFile(kLayersFile);
  std::error_code ec;
  if (!file.ok() || !std::filesystem::exists(file.value(), ec)) return t;  // the engine's names only
  Result<JsonFile> read = readJsonFile(file.value(), kLayersFile, JsonLimits{size_t(1) << 16, 8});
  if (!read.ok()) {
    t.error = read.error();
    return t;
  }
  const nlohmann::json& v = read->value;
  if (!v.is_object() || !v.contains("layers") || !v["layers"].is_object()) {
    t.error = std::string(kLayersFile) + ": needs \"layers\", an object of names and layer numbers";
    return t;
  }
  for (const auto& [name, layer] : v["layers"].items()) {
    // The type test stands before get<int64_t>(), which throws for a value that is not a number.
    if (name.empty() || !layer.is_number_integer() || layer.get<int64_t>() < 0 || layer.get<int64_t>() > 31) {
      t.error = fileAndLine(kLayersFile, lineOfPointer(read->text, "/layers")) + ": layer \"" + name +
                "\" must be a whole number from 0 to 31, got " + describeJson(layer);
      return t;
    }
    std::string& slot = t.names[size_t(layer.get<int>())];
    // A slot may be named again only with the same name: {"Water": 4} passes, {"Sky": 4} fails
    // because slot 4 already holds "Water".
    if (!slot.empty() && slot != name) {
      t.error = std::string(kLayersFile) + ": layer " + std::to_string(layer.get<int>()) + " is named both \"" + slot +
                "\" and \"" + name + "\"";
      return t;
    }
    slot = name;
  }
  return t;
}

// The table of the current content root, read again when the root changes.
std::shared_ptr<const LayerTable> table() {
  static std::mutex mutex;
  static std::shared_ptr<const LayerTable> current;
  std::filesystem::path root = Resources::root();
  std::lock_guard lock(mutex);
  if (!current || current->root != root) current = std::make_shared<LayerTable>(readTable(std::move(root)));
  // The shared pointer keeps a caller's table alive while another thread replaces it after a root
  // change.
  return current;
}

}  // namespace

Result<int> layerFromName(std::string_view name) {
  std::shared_ptr<const LayerTable> t = table();
  if (!t->error.empty()) return fail(t->error);
  for (size_t i = 0; i < t->names.size(); ++i) {
    // Without the empty test, an empty name would match the first unnamed slot.
    if (!t->names[i].empty() && t->names[i] == name) return int(i);
  }
  return fail("no layer is named \"" + std::string(name) + "\" (the project's layers are named in " + kLayersFile + ")");
}

int nameToLayer(std::string_view name) {
  Result<int> layer = layerFromName(name);
  return layer.ok() ? layer.value() : -1;
}

std::string layerToName(int layer) {
  if (layer < 0 || layer > 31) return {};
  std::shared_ptr<const LayerTable> t = table();
  return t->error.empty() ? t->names[size_t(layer)] : std::string();
}

}  // namespace engine
