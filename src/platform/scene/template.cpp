#include "platform/scene/template.h"

#include "platform/core/asset_loader.h"
#include "platform/scene/scene_data.h"

namespace engine {
namespace {

Result<std::shared_ptr<Asset>> loadTemplate(const std::filesystem::path& file, std::string_view resourcePath) {
  std::string display = std::string(resourcePath) + file.extension().string();
  Result<JsonFile> doc = readJsonFile(file, display);
  if (!doc.ok()) return fail(doc.error());
  const nlohmann::json& v = doc->value;
  // Data assets share the extension; they name a "type".
  if (!v.is_object() || !v.contains("objects") || v.contains("type")) return fail("not a template: " + display);
  Result<std::shared_ptr<SceneData>> data = checkSceneFile(std::move(doc).value(), SceneFileKind::templateFile);
  if (!data.ok()) return fail(data.error());
  // Assets it names (other templates too) load now, so a copy never waits or fails on one.
  if (Status ok = resolveSceneAssets(*data.value()); !ok) return fail(ok.error());
  return std::shared_ptr<Asset>(std::make_shared<Template>(std::move(data).value()));
}

}  // namespace

AssetLoader templateLoader() { return {std::string(Template::kAssetKind), {".json"}, &loadTemplate}; }

size_t Template::objectCount() const { return data_->objects.size(); }

const std::string& Template::rootName() const { return data_->objects.front().name; }

}  // namespace engine
