/*
 * Turns one TrueType file into what text drawing needs: metrics per em and a single alpha atlas
 * holding a fixed set of characters. Font::load reads the file, has checkTrueType vet it, then
 * bakes the glyphs; the raw bytes stay in Impl because kerning is looked up in them later.
 * Font::layout decodes UTF-8, splits and wraps lines, and emits one quad per visible glyph,
 * scaling the per-em values by the font size. When no font file loads, defaultFont hands out a
 * Font with an empty Impl, and advance, kerning and layout each cope with that state.
 */
#include "platform/ui/font.h"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <unordered_map>

#include "platform/core/asset_loader.h"
#include "platform/core/log.h"
#include "platform/ui/font_check.h"

namespace engine {

namespace {

constexpr float kBakeEm = 48;  // atlas pixels per em; smaller text samples the mipmaps
constexpr int kAtlasSize = 1024;
constexpr uintmax_t kMaxFontBytes = 32u << 20;

// Latin-1 and the punctuation that game texts use.
std::vector<int> atlasCodepoints() {
  std::vector<int> cps;
  for (int c = 32; c < 127; ++c) cps.push_back(c);
  for (int c = 160; c < 256; ++c) cps.push_back(c);
  for (int c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122, 0x2190, 0x2192})
    cps.push_back(c);
  return cps;
}

// Decodes one UTF-8 sequence at s[i], advancing i; bad bytes read as U+FFFD.
uint32_t nextCodepoint(std::string_view s, size_t& i) {
  // The cast to unsigned char matters: a plain char may be signed, and bytes from 0x80 up would
  // then widen to huge values.
  auto byte = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
  uint32_t c = byte(i);
  // Counts the continuation bytes from the lead byte's top bits. A stray continuation byte, or a
  // lead of 0xF8 and up, gives -1 and is consumed alone as one U+FFFD.
  int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  if (extra <= 0) {
    ++i;
    return extra == 0 ? c : 0xFFFD;
  }
  // Keeps only the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, so
  // cp goes 0x2, 0x82, 0x20AC.
  uint32_t cp = c & (0x3Fu >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + size_t(k) >= s.size() || (byte(i + size_t(k)) >> 6) != 0x2) {
      // Skips the lead and the good continuation bytes but not the byte that broke the sequence,
      // so E2 82 41 reads as U+FFFD and then 'A'.
      i += size_t(k);
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + size_t(k)) & 0x3F);
  }
  i += size_t(extra) + 1;
  return cp;
}

std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(nextCodepoint(s, i));
  return out;
}

std::filesystem::path& configuredPath() {
  static std::filesystem::path p;
  return p;
}

}  // namespace

struct Font::Impl {
  // info points into these bytes, so they must not be resized or freed once stbtt_InitFont has
  // run.
  std::vector<unsigned char> ttf;
  stbtt_fontinfo info{};
  float emScale = 0;  // font units to ems
  std::unordered_map<uint32_t, stbtt_packedchar> glyphs;
  // Characters outside the atlas borrow the glyph of '?'. Null comes back only when '?' is absent
  // too, as in the fallback font.
  const stbtt_packedchar* glyph(uint32_t cp) const {
    auto it = glyphs.find(cp);
    if (it == glyphs.end()) it = glyphs.find('?');
    return it == glyphs.end() ? nullptr : &it->second;
  }
};

Font::Font() : impl_(std::make_unique<Impl>()) {}
Font::~Font() = default;

Result<std::shared_ptr<Font>> Font::load(const std::filesystem::path& file) {
  std::error_code ec;
  // The size is taken before opening, so the limit applies before any memory is set aside for the
  // contents.
  uintmax_t bytes = std::filesystem::file_size(file, ec);
  if (ec) return fail("font " + file.string() + ": cannot read it (" + ec.message() + ")");
  if (bytes > kMaxFontBytes) return fail("font " + file.string() + ": larger than 32 MB");
  std::ifstream in(file, std::ios::binary);
  std::shared_ptr<Font> font(new Font());
  Impl& d = *font->impl_;
  d.ttf.resize(size_t(bytes));
  if (!in.read(reinterpret_cast<char*>(d.ttf.data()), std::streamsize(bytes)))
    return fail("font " + file.string() + ": cannot read it");
  // The rasteriser trusts the file's offsets: check them all first.
  if (Status ok = checkTrueType(d.ttf); !ok) return fail("font " + file.string() + ": " + ok.error());
  int offset = stbtt_GetFontOffsetForIndex(d.ttf.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&d.info, d.ttf.data(), offset))
    return fail("font " + file.string() + ": not a TrueType font");
  std::vector<int> cps = atlasCodepoints();
  // checkTrueType bounds the character map's tables but not the glyph numbers they yield, so each
  // baked character's glyph is checked here before packing.
  for (int cp : cps) {
    int g = stbtt_FindGlyphIndex(&d.info, cp);
    if (g < 0 || g >= d.info.numGlyphs)
      return fail("font " + file.string() + ": character " + std::to_string(cp) + " maps to glyph " +
                  std::to_string(g) + " of " + std::to_string(d.info.numGlyphs));
  }
  // One em maps to 1, so with 2048 units per em an ascent of 1536 becomes 0.75.
  d.emScale = stbtt_ScaleForMappingEmToPixels(&d.info, 1.f);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&d.info, &ascent, &descent, &gap);
  font->ascent_ = float(ascent) * d.emScale;
  font->descent_ = float(descent) * d.emScale;
  font->lineGap_ = float(gap) * d.emScale;

  std::vector<stbtt_packedchar> packed(cps.size());
  std::vector<unsigned char> coverage(size_t(kAtlasSize) * kAtlasSize);
  stbtt_pack_context pack;
  // The 2 leaves a gap of two pixels between glyphs, which keeps filtered samples from picking up
  // a neighbour.
  if (!stbtt_PackBegin(&pack, coverage.data(), kAtlasSize, kAtlasSize, 0, 2, nullptr))
    return fail("font " + file.string() + ": cannot start the glyph atlas");
  stbtt_pack_range range{};
  // STBTT_POINT_SIZE makes the size count pixels per em instead of ascent to descent; advance()
  // and layout() divide by kBakeEm on that basis.
  range.font_size = STBTT_POINT_SIZE(kBakeEm);
  range.array_of_unicode_codepoints = cps.data();
  range.num_chars = int(cps.size());
  range.chardata_for_range = packed.data();
  int ok = stbtt_PackFontRanges(&pack, d.ttf.data(), offset, &range, 1);
  stbtt_PackEnd(&pack);
  // Not fatal: a glyph that did not fit keeps an empty box, which layout() skips.
  if (!ok) log("font " + file.string() + ": some glyphs did not fit the atlas");
  for (size_t i = 0; i < cps.size(); ++i) d.glyphs[uint32_t(cps[i])] = packed[i];

  Image img(kAtlasSize, kAtlasSize, {1, 1, 1, 0});
  for (size_t i = 0; i < coverage.size(); ++i) img.rgba[i * 4 + 3] = coverage[i];
  font->atlas_ = std::make_shared<Texture>(std::move(img));
  font->atlas_->wrap = WrapMode::clamp;
  font->path = file.stem().string();
  font->name = font->path;
  return font;
}

std::shared_ptr<Font> Font::defaultFont() {
  static std::shared_ptr<Font> cached;
  static std::filesystem::path cachedFrom;
  static bool loaded = false;
  // The result is kept per configured path, failure included, so a missing font is neither
  // searched for nor logged again until the path changes.
  if (loaded && cachedFrom == configuredPath()) return cached;
  loaded = true;
  cachedFrom = configuredPath();
  std::vector<std::filesystem::path> tries;
  if (!configuredPath().empty()) tries.push_back(configuredPath());
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/TTF/DejaVuSans.ttf"})
    tries.emplace_back(p);
  std::string reasons;
  for (const auto& p : tries) {
    auto f = Font::load(p);
    if (f) {
      cached = std::move(f).value();
      return cached;
    }
    reasons += (reasons.empty() ? "" : "; ") + f.error();
  }
  log("ui: no font to draw text with (" + reasons + "); texts lay out but show nothing");
  cached.reset(new Font());
  return cached;
}

void Font::setDefaultFontPath(std::filesystem::path file) { configuredPath() = std::move(file); }

float Font::advance(uint32_t cp) const {
  if (const stbtt_packedchar* g = impl_->glyph(cp)) return g->xadvance / kBakeEm;
  return 0.5f;
}

float Font::kerning(uint32_t left, uint32_t right) const {
  if (impl_->ttf.empty()) return 0;
  // Any character can come here; one the font maps to a glyph it lacks kerns as glyph 0.
  auto glyph = [&](uint32_t cp) {
    // decode() can yield values up to 0x1FFFFF from four-byte sequences, hence the upper limit
    // before the look-up.
    int g = cp > 0x10FFFF ? 0 : stbtt_FindGlyphIndex(&impl_->info, int(cp));
    return g < 0 || g >= impl_->info.numGlyphs ? 0 : g;
  };
  return float(stbtt_GetGlyphKernAdvance(&impl_->info, glyph(left), glyph(right))) * impl_->emScale;
}

float Font::measure(std::string_view line) const {
  std::vector<uint32_t> cps = decode(line);
  float w = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    w += advance(cps[i]);
    if (i + 1 < cps.size()) w += kerning(cps[i], cps[i + 1]);
  }
  return w;
}

TextLayout Font::layout(std::string_view text, const UiRect& rect, const TextSettings& s) const {
  TextLayout out;
  if (text.empty()) return out;
  const float k = s.fontSize;
  // Width of cps[from, to) in canvas units. Kerning counts only between pairs inside the range,
  // which matches how the pen moves below.
  auto width = [&](const std::vector<uint32_t>& cps, size_t from, size_t to) {
    float w = 0;
    for (size_t i = from; i < to; ++i) {
      w += advance(cps[i]);
      if (i + 1 < to) w += kerning(cps[i], cps[i + 1]);
    }
    return w * k;
  };

  // Lines at "\n", then greedy breaks at spaces where a line is too wide.
  std::vector<std::vector<uint32_t>> lines;
  std::vector<uint32_t> all = decode(text);
  std::vector<uint32_t> cur;
  for (uint32_t c : all) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // Pushed even when empty, so "a\n" has two lines.
  lines.push_back(std::move(cur));
  if (s.wrap && rect.width > 0) {
    std::vector<std::vector<uint32_t>> wrapped;
    for (auto& line : lines) {
      size_t start = 0;
      // At 5 units a character without kerning, "aa bb cc" in a width of 28 breaks at index 5 (25
      // units fit), giving "aa bb" and then "cc"; the space at the break is dropped.
      while (start < line.size() && width(line, start, line.size()) > rect.width) {
        size_t brk = std::string_view::npos;
        // Starting one past start keeps a leading space from producing an empty line.
        for (size_t i = start + 1; i < line.size(); ++i) {
          if (line[i] != ' ') continue;
          if (width(line, start, i) > rect.width) break;
          brk = i;
        }
        if (brk == std::string_view::npos) break;  // one word wider than the rectangle stays whole
        wrapped.emplace_back(line.begin() + std::ptrdiff_t(start), line.begin() + std::ptrdiff_t(brk));
        start = brk + 1;
      }
      wrapped.emplace_back(line.begin() + std::ptrdiff_t(start), line.end());
    }
    lines = std::move(wrapped);
  }

  // descent_ is negative, so subtracting it adds to the height.
  out.lineHeight = (ascent_ - descent_ + lineGap_) * k * s.lineSpacing;
  out.height = out.lineHeight * float(lines.size());
  for (const auto& line : lines) {
    out.lineWidths.push_back(width(line, 0, line.size()));
    out.width = std::max(out.width, out.lineWidths.back());
  }

  // Relies on TextAnchor listing three columns per row: lowerCenter is 7, so row 2 and column 1.
  int row = int(s.alignment) / 3, column = int(s.alignment) % 3;
  float top = row == 0 ? rect.max().y : row == 1 ? rect.center().y + out.height * 0.5f : rect.min().y + out.height;
  float atlasW = atlas_ ? float(atlas_->width()) : 1.f, atlasH = atlas_ ? float(atlas_->height()) : 1.f;
  for (size_t li = 0; li < lines.size(); ++li) {
    const auto& line = lines[li];
    float lw = out.lineWidths[li];
    float pen = column == 0 ? rect.min().x : column == 1 ? rect.center().x - lw * 0.5f : rect.max().x - lw;
    float baseline = top - float(li) * out.lineHeight - ascent_ * k;
    for (size_t i = 0; i < line.size(); ++i) {
      const stbtt_packedchar* g = impl_->glyph(line[i]);
      if (g && g->x1 > g->x0 && g->y1 > g->y0) {
        GlyphQuad q;
        q.codepoint = line[i];
        q.line = int(li);
        float f = k / kBakeEm;
        // stb's offsets grow downwards and element space upwards, so yoff2, the glyph's bottom
        // edge, gives min.y. The atlas v also runs downwards: uvMin.y belongs to the glyph's top,
        // at max.y.
        q.min = {pen + g->xoff * f, baseline - g->yoff2 * f};
        q.max = {pen + g->xoff2 * f, baseline - g->yoff * f};
        q.uvMin = {float(g->x0) / atlasW, float(g->y0) / atlasH};
        q.uvMax = {float(g->x1) / atlasW, float(g->y1) / atlasH};
        out.glyphs.push_back(q);
      }
      pen += advance(line[i]) * k;
      if (i + 1 < line.size()) pen += kerning(line[i], line[i + 1]) * k;
    }
  }
  return out;
}

AssetLoader fontLoader() {
  return typedAssetLoader<Font>({".ttf"}, [](const std::filesystem::path& f, std::string_view p) -> Result<std::shared_ptr<Font>> {
    auto font = Font::load(f);
    if (!font) return font;
    font.value()->path = std::string(p);
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes
    // the name.
    font.value()->name = font.value()->path.substr(font.value()->path.find_last_of('/') + 1);
    return font;
  });
}

}  // namespace engine
