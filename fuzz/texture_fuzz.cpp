// Textures: any bytes in a .png give an image of 1..8192 pixels a side whose
// pixels fill it exactly, or an error naming the file.
#include <string>

#include "fuzz_target.h"
#include "platform/render/texture.h"

namespace {

using namespace amble::fuzz;

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const std::filesystem::path file = writeScratchFile("texture/Fuzz.png", bytes);
  auto r = engine::loadTextureFile(file, "Textures/Fuzz");
  if (!r.ok()) {
    expect(startsWith(r.error(), file.string()), "a refusal names the file: " + r.error());
    return;
  }
  const engine::Texture& t = *r.value();
  expect(t.width() >= 1 && t.width() <= 8192 && t.height() >= 1 && t.height() <= 8192, "a texture is 1..8192 a side");
  expect(t.image().rgba.size() == size_t(t.width()) * size_t(t.height()) * 4, "the pixels fill the image");
  expect(t.name == "Fuzz", "a texture is named by its resource path");
  (void)t.image().pixel(t.width() - 1, t.height() - 1);
}

}  // namespace

AMBLE_FUZZ_TARGET("texture", fuzzOne)
