// Fonts: any bytes in a .ttf give a font whose metrics are numbers and whose
// text lays out inside the atlas, or an error naming the file; the rasteriser
// never reads past the file.
#include <cmath>
#include <string>

#include "fuzz_target.h"
#include "platform/ui/font.h"

namespace {

using namespace amble::fuzz;

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const std::filesystem::path file = writeScratchFile("font/Fuzz.ttf", bytes);
  auto r = engine::Font::load(file);
  if (!r.ok()) {
    expect(startsWith(r.error(), "font " + file.string() + ": "), "a refusal names the file: " + r.error());
    return;
  }
  const engine::Font& f = *r.value();
  expect(f.hasGlyphs(), "a loaded font has its atlas");
  expect(std::isfinite(f.ascent()) && std::isfinite(f.descent()) && std::isfinite(f.lineGap()), "metrics are numbers");
  // Characters inside and outside the atlas, a bad byte, and pairs to kern.
  const std::string text = "AB Ovo\xC3\xA9\n\xF0\x9F\x98\x80 \xE2\x82\xAC\xFF?";
  engine::TextSettings s;
  s.fontSize = 20;
  engine::TextLayout layout = f.layout(text, {0, 0, 120, 80}, s);
  for (const engine::GlyphQuad& q : layout.glyphs) {
    expect(q.uvMin.x >= 0 && q.uvMax.x <= 1 && q.uvMin.y >= 0 && q.uvMax.y <= 1,
           "a glyph samples inside the atlas: U+" + std::to_string(q.codepoint) + " at " + std::to_string(q.uvMin.x) +
               ", " + std::to_string(q.uvMin.y) + " to " + std::to_string(q.uvMax.x) + ", " + std::to_string(q.uvMax.y));
  }
  (void)f.kerning(0x10FFFF, 'A');
  (void)f.kerning(0xFFFFFFFF, 0);
}

}  // namespace

AMBLE_FUZZ_TARGET("font", fuzzOne)
