#pragma once
// Fonts: a TrueType file rasterised once (stb_truetype) into a glyph atlas,
// with the metrics that text layout needs. Latin-1 and common punctuation are
// in the atlas; other characters draw as '?'.
//
// Resource kind "font", from .ttf files. The default font is DejaVu Sans at its
// installed path (package fonts-dejavu-core) unless setDefaultFontPath names
// another file; without any font file, text still lays out with fixed advances
// (and draws nothing), and the problem is logged once.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/result.h"
#include "platform/render/texture.h"
#include "platform/ui/rect_layout.h"

namespace engine {

struct GlyphQuad {
  uint32_t codepoint = 0;
  int line = 0;
  Vector2 min{0}, max{0};    // element space, +y up
  Vector2 uvMin{0}, uvMax{0};  // atlas, v from the top row
};

struct TextLayout {
  std::vector<GlyphQuad> glyphs;  // spaces and line breaks give none
  std::vector<float> lineWidths;  // canvas units, one per line
  int lineCount() const { return int(lineWidths.size()); }
  float lineHeight = 0;           // canvas units, line spacing included
  float width = 0, height = 0;    // of the whole text block
};

enum class TextAnchor {
  upperLeft, upperCenter, upperRight,
  middleLeft, middleCenter, middleRight,
  lowerLeft, lowerCenter, lowerRight,
};

struct TextSettings {
  float fontSize = 14;  // canvas units per em
  TextAnchor alignment = TextAnchor::upperLeft;
  float lineSpacing = 1;
  bool wrap = true;
};

class Font final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "font";
  std::string_view kind() const override { return kAssetKind; }

  static Result<std::shared_ptr<Font>> load(const std::filesystem::path& file);
  static std::shared_ptr<Font> defaultFont();
  // Takes effect for the next defaultFont() call.
  static void setDefaultFontPath(std::filesystem::path file);

  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // White glyph coverage in alpha; null for the fallback font.
  const std::shared_ptr<Texture>& atlas() const { return atlas_; }
  bool hasGlyphs() const { return atlas_ != nullptr; }

  // Metrics per em of size 1.
  float ascent() const { return ascent_; }
  float descent() const { return descent_; }  // negative
  float lineGap() const { return lineGap_; }
  float advance(uint32_t codepoint) const;
  float kerning(uint32_t left, uint32_t right) const;

  // Places `text` (UTF-8) in `rect`.
  TextLayout layout(std::string_view text, const UiRect& rect, const TextSettings& settings) const;
  // The width of one line at size 1.
  float measure(std::string_view line) const;

 private:
  struct Impl;
  Font();
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<Texture> atlas_;
  float ascent_ = 0.8f, descent_ = -0.2f, lineGap_ = 0;
};

}  // namespace engine
