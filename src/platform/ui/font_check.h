#pragma once
// The glyph rasteriser (stb_truetype) trusts every offset and count in a font
// file. checkTrueType() walks what it will read — the table directory, cmap,
// head, hhea, hmtx, maxp, loca, glyf, kern and the pair kerning of GPOS — and
// refuses a file where any of it lies outside the file or contradicts itself,
// so a damaged or hostile font gives an error rather than a crash.
#include <cstdint>
#include <span>

#include "platform/core/result.h"

namespace engine {

// The error says what is wrong, without the file's name.
Status checkTrueType(std::span<const uint8_t> file);

}  // namespace engine
