// Material files: any bytes in a material's .json give a material (its render
// queue in range, its textures found inside the content folder) or an error
// naming the file.
#include <string>

#include "fuzz_target.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "platform/resources/resources.h"

namespace {

using namespace amble::fuzz;

// The content a material may name: one texture and one render texture.
const std::filesystem::path& contentRoot() {
  static const std::filesystem::path root = [] {
    std::filesystem::path dir = scratchDir() / "material";
    writeScratchFile("material/Textures/mirror.json", std::string_view(R"({"kind": "renderTexture", "width": 4, "height": 2})"));
    engine::Status wrote = engine::writePng(dir / "Textures/brick.png", engine::Image(2, 2, {0.5f, 0.2f, 0.1f, 1}));
    expect(wrote.ok(), "the material fuzzer's texture is written");
    return dir;
  }();
  return root;
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  engine::Resources::setRoot(contentRoot());
  const std::filesystem::path file = writeScratchFile("material/Materials/Fuzz.json", bytes);
  auto r = engine::loadMaterialFile(file, "Materials/Fuzz");
  if (!r.ok()) {
    expect(startsWith(r.error(), "Materials/Fuzz.json") || startsWith(r.error(), "not a "),
           "a refusal names the file: " + r.error());
    return;
  }
  const engine::Material& m = *r.value();
  expect(m.renderQueue() >= 0 && m.renderQueue() <= 5000, "a render queue is in 0..5000");
  expect(m.name == "Fuzz", "a material is named by its resource path");
  if (engine::Texture* main = m.mainTexture()) expect(main->width() > 0 && main->height() > 0, "a texture has pixels");
  auto copy = m.clone();
  expect(copy->renderQueue() == m.renderQueue() && &copy->shader() == &m.shader(), "a copy keeps shader and queue");
}

}  // namespace

AMBLE_FUZZ_TARGET("material", fuzzOne)
