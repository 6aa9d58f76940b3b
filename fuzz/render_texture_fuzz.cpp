// Render textures: any bytes in a render texture's .json give one of 1..8192
// pixels a side or an error; files of other kinds are passed over as "not a".
#include <string>

#include "fuzz_target.h"
#include "platform/render/texture.h"
#include "platform/resources/resources.h"

namespace {

using namespace amble::fuzz;

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  engine::Resources::setRoot(scratchDir() / "rendertexture");
  writeScratchFile("rendertexture/Fuzz.json", bytes);
  auto r = engine::Resources::tryLoad("Fuzz", engine::RenderTexture::kAssetKind);
  if (!r.ok()) {
    expect(!r.error().empty(), "a refusal says why");
    return;
  }
  auto* t = dynamic_cast<engine::RenderTexture*>(r.value().get());
  expect(t != nullptr, "a render texture loads as one");
  if (!t) return;
  expect(t->width() >= 1 && t->width() <= 8192 && t->height() >= 1 && t->height() <= 8192,
         "a render texture is 1..8192 a side");
}

}  // namespace

AMBLE_FUZZ_TARGET("render_texture", fuzzOne)
