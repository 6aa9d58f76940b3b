/*
 * Walks the parts of a TrueType file that the rasteriser will follow and stops at the first one
 * that does not hold together. Checker::run goes from the table directory to the head, maxp and
 * hhea tables, whose glyph count and index format the glyph checks depend on, and then to the
 * outlines, character map and kerning. Table reads go through Bytes, which refuses any read beyond
 * its range. A refusal is thrown as Refused from however deep the walk is, and checkTrueType turns
 * it into a failed Status.
 */
#include "platform/ui/font_check.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine {
namespace {

// Composite glyphs nest this deep at most, and expand to this many outline
// points at most: enough for any real typeface, and it keeps a hostile one
// from recursing for ever or multiplying its outlines.
constexpr int kMaxCompositeDepth = 16;
constexpr uint64_t kMaxGlyphVertices = 1u << 20;

struct Refused {
  std::string what;
};

// Being noreturn, it lets checks stand as plain statements: code after a refusal can rely on the
// condition having held.
[[noreturn]] void refuse(std::string what) { throw Refused{std::move(what)}; }

// Bytes [begin, end) of the file, read big-endian; every read is bounds-checked.
class Bytes {
 public:
  // Does not check the range itself: begin and end must already lie in order within the file, as
  // table() and part() make sure. The name is kept as a pointer, so it has to outlive the object.
  Bytes(std::span<const uint8_t> file, uint64_t begin, uint64_t end, const char* name)
      : file_(file), begin_(begin), end_(end), name_(name) {}
  uint64_t size() const { return end_ - begin_; }
  // Offsets are relative to the start of this range.
  void need(uint64_t at, uint64_t count) const {
    // Written as a subtraction after the first test so that neither side can wrap, which at +
    // count could. With size 10, at 8 and count 4, 4 exceeds the 2 bytes left.
    if (at > size() || count > size() - at) refuse(std::string("the ") + name_ + " table is cut short");
  }
  uint16_t u16(uint64_t at) const {
    need(at, 2);
    const uint8_t* p = file_.data() + begin_ + at;
    return uint16_t(p[0] << 8 | p[1]);
  }
  int16_t s16(uint64_t at) const { return int16_t(u16(at)); }
  uint32_t u32(uint64_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
  uint8_t u8(uint64_t at) const {
    need(at, 1);
    return file_[begin_ + at];
  }
  // A narrower range whose own offsets start at 0, so reads through it cannot stray into the bytes
  // that follow it.
  Bytes part(uint64_t at, uint64_t count, const char* name) const {
    need(at, count);
    return Bytes(file_, begin_ + at, begin_ + at + count, name);
  }

 private:
  std::span<const uint8_t> file_;
  uint64_t begin_, end_;
  const char* name_;
};

class Checker {
 public:
  explicit Checker(std::span<const uint8_t> file) : file_(file), whole_(file, 0, file.size(), "font header") {}

  void run() {
    if (file_.size() < 12) refuse("too short to be a font (" + std::to_string(file_.size()) + " bytes)");
    const uint32_t version = whole_.u32(0);
    if (version == 0x74746366) refuse("a font collection (.ttc); give one font of it");
    if (version == 0x4F54544F) refuse("CFF outlines (OpenType .otf) are not supported; give a TrueType font");
    if (version != 0x00010000 && version != 0x74727565) refuse("not a TrueType font");
    tableCount_ = whole_.u16(4);
    whole_.need(12, uint64_t(tableCount_) * 16);
    // Directory records are 16 bytes after a 12-byte header, with the offset at byte 8 and the
    // length at byte 12. Record 2 thus starts at 44 and has them at 52 and 56.
    for (uint32_t i = 0; i < tableCount_; ++i) {
      const uint64_t offset = whole_.u32(12 + 16ull * i + 8), length = whole_.u32(12 + 16ull * i + 12);
      if (offset > file_.size() || length > file_.size() - offset) refuse("a table lies outside the file (cut short?)");
    }

    Bytes head = table("head", true), maxp = table("maxp", true), hhea = table("hhea", true);
    head.need(0, 54);
    // Font::load scales by one over this number, so zero would make every metric infinite or
    // undefined.
    if (head.u16(18) == 0) refuse("the head table gives 0 units per em");
    const uint16_t locFormat = head.u16(50);
    if (locFormat > 1) refuse("the head table names an unknown glyph index format");
    maxp.need(0, 6);
    glyphCount_ = maxp.u16(4);
    if (glyphCount_ == 0) refuse("the font has no glyphs");
    hhea.need(0, 36);
    const uint16_t longMetrics = hhea.u16(34);
    if (longMetrics == 0 || longMetrics > glyphCount_) refuse("the hhea table's metric count does not fit the glyphs");
    // The first longMetrics glyphs have 4 bytes each and the rest 2. With 100 glyphs and 3 long
    // metrics that is 12 + 194 = 206 bytes; the test above keeps the subtraction from going
    // negative.
    table("hmtx", true).need(0, 4ull * longMetrics + 2ull * (glyphCount_ - longMetrics));

    checkGlyphs(table("loca", true), table("glyf", true), locFormat);
    checkCharacterMap(table("cmap", true));
    checkKerning();
    checkPairPositioning();
  }

  uint16_t glyphCount() const { return glyphCount_; }

 private:
  // The first table of that tag, as the rasteriser finds it; an offset of 0 reads as absent there too.
  Bytes table(const char* tag, bool required) const {
    for (uint32_t i = 0; i < tableCount_; ++i) {
      const uint64_t record = 12 + 16ull * i;
      bool same = true;
      for (int k = 0; k < 4; ++k) same = same && whole_.u8(record + uint64_t(k)) == uint8_t(tag[k]);
      if (!same) continue;
      const uint64_t offset = whole_.u32(record + 8), length = whole_.u32(record + 12);
      // Stops instead of trying later records, so a second table with the same tag is not used.
      if (offset == 0) break;
      if (offset > file_.size() || length > file_.size() - offset)
        refuse(std::string("the ") + tag + " table lies outside the file (the file may be cut short)");
      return Bytes(file_, offset, offset + length, tag);
    }
    if (required) refuse(std::string("no ") + tag + " table (the file may be cut short)");
    return Bytes(file_, 0, 0, tag);
  }

  // Lets optional tables be skipped without a refusal. It must use the same rule as table(): the
  // first record of the tag decides, and offset 0 means absent.
  bool hasRecord(const char* tag) const {
    for (uint32_t i = 0; i < tableCount_; ++i) {
      const uint64_t record = 12 + 16ull * i;
      bool same = true;
      for (int k = 0; k < 4; ++k) same = same && whole_.u8(record + uint64_t(k)) == uint8_t(tag[k]);
      if (same) return whole_.u32(record + 8) != 0;
    }
    return false;
  }

  void checkGlyphs(const Bytes& loca, const Bytes& glyf, uint16_t locFormat) {
    const uint64_t entry = locFormat == 0 ? 2 : 4;
    // There is one entry more than there are glyphs, because glyph g ends where entry g + 1
    // begins.
    loca.need(0, entry * (uint64_t(glyphCount_) + 1));
    // The short format stores half the byte offset: an entry of 100 means byte 200.
    auto at = [&](uint32_t i) -> uint64_t { return locFormat == 0 ? uint64_t(loca.u16(2ull * i)) * 2 : loca.u32(4ull * i); };
    starts_.resize(glyphCount_);
    lengths_.resize(glyphCount_);
    for (uint32_t g = 0; g < glyphCount_; ++g) {
      const uint64_t from = at(g), to = at(g + 1);
      // Testing to < from first keeps the length below from wrapping. Equal offsets are allowed
      // and mean a glyph without an outline.
      if (to < from || to > glyf.size()) refuse("glyph " + std::to_string(g) + " lies outside the glyf table");
      starts_[g] = from;
      lengths_[g] = to - from;
    }
    vertices_.assign(glyphCount_, 0);
    extents_.assign(glyphCount_, 0);
    state_.assign(glyphCount_, State::unvisited);
    // Visits every glyph, not only those the atlas uses. The three arrays must be filled before
    // this, since a composite can reach any glyph number.
    for (uint32_t g = 0; g < glyphCount_; ++g) vertexCount(glyf, g, 0);
  }

  enum class State : uint8_t { unvisited, visiting, done };

  // The outline points that glyph g expands to, checking it on the way.
  uint64_t vertexCount(const Bytes& glyf, uint32_t g, int depth) {
    // A depth-first walk with remembered results. A part shared by many composites is checked
    // once, and meeting a glyph still marked visiting means a loop: if 5 uses 7 and 7 uses 5, the
    // walk is refused on its return to 5.
    if (state_[g] == State::done) return vertices_[g];
    if (state_[g] == State::visiting) refuse("glyph " + std::to_string(g) + " is made of itself");
    if (depth > kMaxCompositeDepth) refuse("glyph " + std::to_string(g) + " nests composite glyphs too deep");
    state_[g] = State::visiting;
    uint64_t count = 0;
    if (lengths_[g] > 0) {
      const Bytes glyph = glyf.part(starts_[g], lengths_[g], "glyf");
      glyph.need(0, 10);
      // The rasteriser sizes the glyph's bitmap from this box.
      if (glyph.s16(2) > glyph.s16(6) || glyph.s16(4) > glyph.s16(8))
        refuse("glyph " + std::to_string(g) + " has a bounding box with its corners swapped");
      // The sign picks the kind: positive is a simple outline, negative a composite, and zero adds
      // no points.
      const int16_t contours = glyph.s16(0);
      if (contours > 0) count = simpleGlyph(glyph, g, uint32_t(contours));
      else if (contours < 0) count = compositeGlyph(glyf, glyph, g, depth);
    }
    if (count > kMaxGlyphVertices) refuse("glyph " + std::to_string(g) + " has too many outline points");
    state_[g] = State::done;
    vertices_[g] = count;
    return count;
  }

  // Needs contours of at least 1, which vertexCount ensures. Returns the points plus two per
  // contour, as room for the vertices that open and close each one: 4 points in 1 contour count as
  // 6.
  uint64_t simpleGlyph(const Bytes& glyph, uint32_t g, uint32_t contours) {
    const std::string which = "glyph " + std::to_string(g);
    std::vector<uint32_t> ends(contours);
    for (uint32_t c = 0; c < contours; ++c) {
      ends[c] = glyph.u16(10 + 2ull * c);
      // Strictly rising ends give each contour at least one point and make the last end the
      // highest index. Ends 3 and 7 mean points 0 to 3 and 4 to 7.
      if (c > 0 && ends[c] <= ends[c - 1]) refuse(which + ": its contours' end points are out of order");
    }
    const uint64_t points = uint64_t(ends.back()) + 1;
    uint64_t at = 10 + 2ull * contours;
    at += 2 + glyph.u16(at);  // instructions
    std::vector<uint8_t> flags(points);
    // Flags are run-length coded: bit 8 says the next byte holds how many more points share the
    // flag. A run that goes past the last point is cut off there.
    for (uint64_t i = 0; i < points;) {
      const uint8_t f = glyph.u8(at++);
      uint64_t repeat = 1;
      if (f & 8) repeat += glyph.u8(at++);
      for (uint64_t r = 0; r < repeat && i < points; ++r) flags[i++] = f;
    }
    // A coordinate takes 1 byte if its short bit is set, none if it repeats the previous value,
    // and otherwise 2. A flag of 2 therefore needs 1 byte for x and 2 for y.
    uint64_t coordinates = 0;
    for (uint8_t f : flags) {
      coordinates += (f & 2) ? 1 : (f & 16) ? 0 : 2;
      coordinates += (f & 4) ? 1 : (f & 32) ? 0 : 2;
    }
    glyph.need(at, coordinates);
    // The farthest a point lies from the origin, read as the rasteriser reads it.
    float extent = 0;
    // All x values come before all y values, so the y data starts only after the x sizes have been
    // added up.
    const uint64_t xAt = at;
    uint64_t yAt = at;
    for (uint8_t f : flags) yAt += (f & 2) ? 1 : (f & 16) ? 0 : 2;
    for (int axis = 0; axis < 2; ++axis) {
      const uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
      uint64_t p = axis == 0 ? xAt : yAt;
      int32_t v = 0;
      for (uint8_t f : flags) {
        // Coordinates are stored as differences. For a one-byte value, the bit that otherwise
        // means "unchanged" gives the sign: set is positive.
        if (f & shortBit) v += (f & sameBit) ? glyph.u8(p) : -int32_t(glyph.u8(p));
        else if (!(f & sameBit)) v += glyph.s16(p);
        p += (f & shortBit) ? 1 : (f & sameBit) ? 0 : 2;
        // The running sum is cut to 16 bits before measuring, so 32770 counts as -32766.
        extent = std::max(extent, std::abs(float(int16_t(uint16_t(uint32_t(v) & 0xFFFF)))));
      }
    }
    extents_[g] = extent;
    // A contour that starts off the curve needs a second point to start from.
    uint32_t first = 0;
    // first is the contour's opening point and equals end when the contour has just one.
    for (uint32_t end : ends) {
      if (end == first && !(flags[first] & 1)) refuse(which + ": a contour is a single off-curve point");
      first = end + 1;
    }
    return points + 2ull * contours;
  }

  // Goes through the parts, adding up their points and bounding where their placement can put
  // them. A list that never clears the "more" bit runs off the end of the glyph and is refused by
  // the next read.
  uint64_t compositeGlyph(const Bytes& glyf, const Bytes& glyph, uint32_t g, int depth) {
    const std::string which = "glyph " + std::to_string(g);
    uint64_t at = 10, count = 0;
    float extent = 0;
    for (bool more = true; more;) {
      const uint16_t flags = glyph.u16(at), part = glyph.u16(at + 2);
      at += 4;
      if (!(flags & 2)) refuse(which + ": a part placed by matching points is not supported");
      // Placement and the 2x2 matrix [a c; b d] in 2.14 fixed point, as the rasteriser reads them.
      float dx = 0, dy = 0, a = 1, b = 0, c = 0, d = 1;
      // Bit 1 selects 16-bit offsets; without it they are two signed bytes.
      if (flags & 1) {
        dx = glyph.s16(at), dy = glyph.s16(at + 2);
        at += 4;
      } else {
        dx = int8_t(glyph.u8(at)), dy = int8_t(glyph.u8(at + 1));
        at += 2;
      }
      // 16384 stands for 1, so a stored 24576 reads as 1.5.
      auto f2dot14 = [&](uint64_t o) { return float(glyph.s16(o)) / 16384.f; };
      if (flags & 8) {
        a = d = f2dot14(at);
        at += 2;
      } else if (flags & 64) {
        a = f2dot14(at), d = f2dot14(at + 2);
        at += 4;
      } else if (flags & 128) {
        a = f2dot14(at), b = f2dot14(at + 2), c = f2dot14(at + 4), d = f2dot14(at + 6);
        at += 8;
      }
      glyph.need(0, at);
      // Must come before the recursion, which indexes the per-glyph arrays with part.
      if (part >= glyphCount_) refuse(which + ": a part names glyph " + std::to_string(part) + " of " +
                                      std::to_string(glyphCount_));
      // Also fills extents_[part], which is read below, so this call has to come first.
      count += vertexCount(glyf, part, depth + 1);
      if (count > kMaxGlyphVertices) refuse(which + " has too many outline points");
      // Each part's points come out as 16-bit numbers again: they must fit.
      const float e = extents_[part], m = std::sqrt(a * a + b * b), n = std::sqrt(c * c + d * d);
      extent = std::max({extent, m * ((std::abs(a) + std::abs(c)) * e + std::abs(dx)),
                         n * ((std::abs(b) + std::abs(d)) * e + std::abs(dy))});
      // The negated test also refuses NaN, for which every comparison is false.
      if (!(extent < 32767)) refuse(which + ": its parts are placed beyond the font's coordinate range");
      more = flags & 32;
    }
    extents_[g] = extent;
    return count;
  }

  // The subtable the rasteriser picks (the last Unicode one) and every part of it a look-up can reach.
  void checkCharacterMap(const Bytes& cmap) {
    const uint16_t count = cmap.u16(2);
    cmap.need(4, 8ull * count);
    uint64_t chosen = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t record = 4 + 8ull * i;
      const uint16_t platform = cmap.u16(record), encoding = cmap.u16(record + 2);
      // No break here: a later match replaces an earlier one, and that is what makes the last one
      // count.
      if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = cmap.u32(record + 4);
    }
    if (chosen == 0) refuse("no Unicode character map");
    const uint64_t s = chosen;
    const uint16_t format = cmap.u16(s);
    switch (format) {
      case 0: {
        const uint16_t bytes = cmap.u16(s + 2);
        // The glyph bytes start at 6, so a shorter length leaves no entry to look up.
        if (bytes > 6) cmap.need(s, bytes);
        break;
      }
      case 6:
        cmap.need(s, 10 + 2ull * cmap.u16(s + 8));
        break;
      case 4: {
        const uint32_t segments = cmap.u16(s + 6) >> 1;
        if (segments == 0) refuse("the character map has no segments");
        // Four arrays of 2 bytes per segment, plus 16 bytes for the header and the padding word
        // between the arrays.
        cmap.need(s, 16 + 8ull * segments);
        // The look-up's binary search steps by these stored fields, so they must agree with the
        // segment count or it would leave the arrays. For 10 segments, power is 8 and log2 is 3,
        // so the fields must be 16, 3 and 4.
        uint32_t power = 1, log2 = 0;
        while (power * 2 <= segments) {
          power *= 2;
          ++log2;
        }
        if (cmap.u16(s + 8) != 2 * power || cmap.u16(s + 10) != log2 || cmap.u16(s + 12) != 2 * segments - 2 * power)
          refuse("the character map's search fields do not match its segments");
        for (uint32_t i = 0; i < segments; ++i) {
          const uint16_t end = cmap.u16(s + 14 + 2ull * i), start = cmap.u16(s + 16 + 2ull * segments + 2ull * i);
          const uint64_t rangeAt = s + 16 + 6ull * segments + 2ull * i;
          const uint16_t rangeOffset = cmap.u16(rangeAt);
          // The offset counts from its own position in the file, not from the subtable's start.
          // Checking the segment's last character is enough, as it reaches farthest: for 65 to 90
          // that is 50 bytes past the first entry.
          if (rangeOffset != 0 && start <= end) cmap.need(rangeAt + rangeOffset + 2ull * (end - start), 2);
        }
        break;
      }
      case 12:
      case 13:
        cmap.need(s, 16);
        // The group count is 32 bits wide, so the product is formed in 64 bits.
        cmap.need(s + 16, 12ull * cmap.u32(s + 12));
        break;
      default:
        refuse("character map format " + std::to_string(format) + " is not supported");
    }
  }

  void checkKerning() const {
    if (!hasRecord("kern")) return;
    const Bytes kern = table("kern", true);
    kern.need(0, 4);
    if (kern.u16(2) == 0) return;
    kern.need(0, 12);
    // Only the first subtable is examined, and only when its coverage field is 1. Its pairs start
    // at byte 18 and take 6 bytes each.
    if (kern.u16(8) == 1) kern.need(18, 6ull * kern.u16(10));
  }

  // Pair kerning: only the lookups and formats the rasteriser reads.
  void checkPairPositioning() const {
    if (!hasRecord("GPOS")) return;
    const Bytes gpos = table("GPOS", true);
    if (gpos.u16(0) != 1 || gpos.u16(2) != 0) return;
    const uint64_t list = gpos.u16(8);
    const uint16_t lookups = gpos.u16(list);
    for (uint32_t i = 0; i < lookups; ++i) {
      // Offsets nest: a lookup's counts from the list, and a subtable's from its lookup.
      const uint64_t lookup = list + gpos.u16(list + 2 + 2ull * i);
      const uint16_t type = gpos.u16(lookup), subtables = gpos.u16(lookup + 4);
      if (type != 2) continue;
      for (uint32_t k = 0; k < subtables; ++k) checkPairSubtable(gpos, lookup + gpos.u16(lookup + 6 + 2ull * k));
    }
  }

  void checkPairSubtable(const Bytes& gpos, uint64_t t) const {
    const uint16_t format = gpos.u16(t);
    const uint64_t coverage = t + gpos.u16(t + 2);
    int64_t maxIndex = -1;  // the largest index the coverage table can give
    switch (gpos.u16(coverage)) {
      case 1: {
        const uint16_t n = gpos.u16(coverage + 2);
        gpos.need(coverage + 4, 2ull * n);
        // In a plain list, a glyph's index is its position, so n glyphs give 0 to n - 1.
        maxIndex = int64_t(n) - 1;
        break;
      }
      case 2: {
        const uint16_t n = gpos.u16(coverage + 2);
        gpos.need(coverage + 4, 6ull * n);
        for (uint32_t r = 0; r < n; ++r) {
          const uint64_t range = coverage + 4 + 6ull * r;
          const uint16_t start = gpos.u16(range), end = gpos.u16(range + 2);
          // Indexes run on from the range's first one: glyphs 40 to 49 starting at index 10 reach
          // 19. A range with start after end holds no glyph and is passed over.
          if (start <= end) maxIndex = std::max<int64_t>(maxIndex, int64_t(gpos.u16(range + 4)) + (end - start));
        }
        break;
      }
      default:
        return;  // covers nothing
    }
    if (maxIndex < 0) return;
    if (format != 1 && format != 2) return;
    // Past this point each pair carries a single 16-bit value, which the 4-byte and 2-byte record
    // sizes below depend on.
    if (gpos.u16(t + 4) != 4 || gpos.u16(t + 6) != 0) return;  // value formats it does not read
    if (format == 1) {
      const uint16_t sets = gpos.u16(t + 8);
      // The coverage index selects the pair set, so a highest index of 19 needs at least 20 sets.
      if (maxIndex >= sets) refuse("the GPOS kerning covers more glyphs than it has pair sets for");
      gpos.need(t + 10, 2ull * sets);
      for (uint32_t s = 0; s < sets; ++s) {
        const uint64_t set = t + gpos.u16(t + 10 + 2ull * s);
        gpos.need(set + 2, 4ull * gpos.u16(set));
      }
    } else {
      // Both class definitions, for the left and the right glyph, which come as an array of
      // classes or as 6-byte ranges.
      for (uint64_t field : {t + 8, t + 10}) {
        const uint64_t def = t + gpos.u16(field);
        const uint16_t defFormat = gpos.u16(def);
        if (defFormat == 1) gpos.need(def + 6, 2ull * gpos.u16(def + 4));
        else if (defFormat == 2) gpos.need(def + 4, 6ull * gpos.u16(def + 2));
      }
      // One 16-bit value for each combination of left and right class. Starting with 2ull keeps
      // the product in 64 bits.
      gpos.need(t + 16, 2ull * gpos.u16(t + 12) * gpos.u16(t + 14));
    }
  }

  // Borrowed, not copied: the file's bytes must stay alive while the Checker runs.
  std::span<const uint8_t> file_;
  Bytes whole_;
  uint32_t tableCount_ = 0;
  uint16_t glyphCount_ = 0;
  // starts_ counts from the beginning of the glyf table. Entries of vertices_ and extents_ are
  // final only once the glyph's state_ is done.
  std::vector<uint64_t> starts_, lengths_, vertices_;
  std::vector<float> extents_;  // the farthest point of each glyph from its origin
  std::vector<State> state_;
};

}  // namespace

// Reports only the first problem found. Exceptions other than Refused, such as running out of
// memory, pass through to the caller.
Status checkTrueType(std::span<const uint8_t> file) {
  try {
    Checker(file).run();
  } catch (const Refused& r) {
    return fail(r.what);
  }
  return {};
}

}  // namespace engine
