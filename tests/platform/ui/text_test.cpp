// Text layout on the default font (DejaVu Sans): lines, alignment, wrapping.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ui_fixture.h"

namespace engine::testing {
namespace {

// Gives the tests a label with known numbers, 400 × 100 at size 20, and no font of its own. Tests
// change its public fields and ask for layout() again, with no frame between.
class UiText : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test uses label while it is
    // still null.
    ASSERT_TRUE(Font::defaultFont()->hasGlyphs()) << "needs DejaVu Sans (package fonts-dejavu-core)";
    GameObject& hud = screenCanvas("HUD");
    label = &element(hud, "Label", {0, 0}, {400, 100}).addComponent<Text>();  // own rect (-200, -50) .. (200, 50)
    label->fontSize = 20;
  }
  Text* label = nullptr;
};

TEST_F(UiText, LineBreaksMakeMoreLinesEachOneLineHeightLower) {
  label->text = "oa";
  TextLayout one = label->layout();
  // Two letters to a line put the first glyph of line n at index 2n, and line breaks make no
  // glyphs, hence six. All lines begin with "o", so they share the same bearings and can be
  // compared directly.
  label->text = "oa\nob\noc";
  TextLayout three = label->layout();
  EXPECT_EQ(one.lineCount(), 1);
  ASSERT_EQ(three.lineCount(), 3);
  EXPECT_NEAR(three.height, 3 * one.height, 1e-3f);
  ASSERT_EQ(three.glyphs.size(), 6u);
  for (int line = 0; line < 3; ++line) {
    const GlyphQuad& first = three.glyphs[size_t(line) * 2];
    EXPECT_EQ(first.codepoint, uint32_t('o'));
    EXPECT_EQ(first.line, line);
    // y grows upwards, so lower lines have smaller values.
    EXPECT_NEAR(first.min.y, three.glyphs[0].min.y - float(line) * three.lineHeight, 1e-3f) << line;
    EXPECT_NEAR(first.min.x, three.glyphs[0].min.x, 1e-3f) << "each line starts at the left edge";
  }
  // The spacing multiplies the height of all the lines, the last included: three lines at 2 are
  // six line heights.
  label->lineSpacing = 2;
  EXPECT_NEAR(label->layout().height, 2 * three.height, 1e-3f);
  label->text = "";
  EXPECT_EQ(label->layout().lineCount(), 0);
}

TEST_F(UiText, AlignmentShiftsTheTextInsideItsRectangle) {
  label->text = "Hello";
  label->alignment = TextAnchor::upperLeft;
  TextLayout base = label->layout();
  ASSERT_FALSE(base.glyphs.empty());
  // The room left around the text, which alignment shares out. If the word were 50 wide, 350 would
  // be spare and centring would move it right by 175.
  const float spareX = 400 - base.lineWidths[0], spareY = 100 - base.height;
  // Without spare room all nine anchors would give the same place, and the comparisons below would
  // show nothing.
  ASSERT_GT(spareX, 0);
  ASSERT_GT(spareY, 0);
  struct Case {
    TextAnchor anchor;
    float right, down;  // fractions of the spare width and height
  };
  const Case cases[] = {
      {TextAnchor::upperLeft, 0, 0},      {TextAnchor::upperCenter, 0.5f, 0},   {TextAnchor::upperRight, 1, 0},
      {TextAnchor::middleLeft, 0, 0.5f},  {TextAnchor::middleCenter, 0.5f, 0.5f}, {TextAnchor::middleRight, 1, 0.5f},
      {TextAnchor::lowerLeft, 0, 1},      {TextAnchor::lowerCenter, 0.5f, 1},   {TextAnchor::lowerRight, 1, 1},
  };
  for (const Case& c : cases) {
    label->alignment = c.anchor;
    TextLayout t = label->layout();
    ASSERT_EQ(t.glyphs.size(), base.glyphs.size());
    EXPECT_NEAR(t.glyphs[0].min.x - base.glyphs[0].min.x, c.right * spareX, 1e-3f) << int(c.anchor);
    // Operands swapped compared with x: moving down makes y smaller, and down is counted as
    // positive.
    EXPECT_NEAR(base.glyphs[0].min.y - t.glyphs[0].min.y, c.down * spareY, 1e-3f) << int(c.anchor);
  }
  // Upper left starts at the rectangle's left and top edges (give or take a bearing).
  EXPECT_NEAR(base.glyphs[0].min.x, -200, 3);
  EXPECT_LT(base.glyphs[0].max.y, 50);
  // Together with the check above, this puts the top of the "H" inside the first line's height.
  EXPECT_GT(base.glyphs[0].max.y, 50 - base.lineHeight);
}

TEST_F(UiText, LongLinesBreakBetweenWordsToFitTheWidth) {
  label->getComponent<RectLayout>()->sizeDelta = {120, 100};
  label->text = "the quick brown fox jumps over the lazy dog";
  TextLayout wrapped = label->layout();
  EXPECT_GT(wrapped.lineCount(), 2);
  // A line width has to fit the rectangle exactly, without a tolerance. Only a single word too
  // long for the line may go over, and this text has none.
  for (float w : wrapped.lineWidths) EXPECT_LE(w, 120.f);
  label->wrap = false;
  TextLayout one = label->layout();
  EXPECT_EQ(one.lineCount(), 1);
  EXPECT_GT(one.lineWidths[0], 120.f);
  // Wrapping moves letters but neither drops nor repeats them. Spaces have no quads, so it does
  // not matter at which of them a line was broken.
  EXPECT_EQ(one.glyphs.size(), wrapped.glyphs.size()) << "the same letters, spaces draw nothing";

  label->wrap = true;
  label->text = "Supercalifragilistic";
  EXPECT_EQ(label->layout().lineCount(), 1) << "a word wider than the rectangle stays whole";
}

TEST_F(UiText, SizesScaleAndCharactersDecode) {
  const Font& f = *label->usedFont();
  TextSettings s;
  s.fontSize = 14;
  // Only widths are compared here, so a rectangle without size will do.
  TextLayout small = f.layout("Ambletown", {0, 0, 0, 0}, s);
  s.fontSize = 28;
  TextLayout big = f.layout("Ambletown", {0, 0, 0, 0}, s);
  EXPECT_NEAR(big.width, 2 * small.width, 1e-3f);
  // measure() answers for a font size of 1, so it is multiplied by the size, 14.
  EXPECT_NEAR(f.measure("Ambletown") * 14, small.width, 1e-3f);

  // Five bytes make four glyphs: C3 A9 is one character, 3 × 64 + 41 = 233 = 0xE9.
  TextLayout accented = f.layout("caf\xC3\xA9", {0, 0, 0, 0}, s);  // "café"
  ASSERT_EQ(accented.glyphs.size(), 4u);
  EXPECT_EQ(accented.glyphs[3].codepoint, 0xE9u);
  // The byte FF cannot occur in UTF-8.
  EXPECT_NEAR(f.layout("\xFF", {0, 0, 0, 0}, s).width, f.layout("?", {0, 0, 0, 0}, s).width, 1e-4f)
      << "a bad byte shows as '?'";
  // E2 announces three bytes and only two are there. The fragment counts as one bad character, so
  // its width is that of one "?", not two.
  EXPECT_NEAR(f.layout("\xE2\x82", {0, 0, 0, 0}, s).width, f.layout("?", {0, 0, 0, 0}, s).width, 1e-4f)
      << "a cut-off sequence too";
  EXPECT_GT(f.ascent(), 0);
  // Measured upwards from the baseline, so the part below it is negative.
  EXPECT_LT(f.descent(), 0);
}

TEST(UiFont, BadFilesAreErrors) {
  auto missing = Font::load("/nonexistent/font.ttf");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot read"), std::string::npos) << missing.error();

  std::filesystem::path junk = std::filesystem::path(::testing::TempDir()) / "ui-junk.ttf";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the font is loaded. It is long enough not to be refused as too short, so its content is what
  // gets judged.
  std::ofstream(junk) << "not a font at all";
  auto bad = Font::load(junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("not a TrueType font"), std::string::npos) << bad.error();
  std::filesystem::remove(junk);
}

// A damaged font file is refused with its name before the rasteriser reads
// past its end: every cut of a real font, and real fonts with one field broken.
class UiFontFile : public ::testing::Test {
 protected:
  static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  void SetUp() override {
    // Read as raw bytes. If the file is missing the string stays empty, and the size check below
    // reports it.
    std::ifstream in(kDejaVu, std::ios::binary);
    font_.assign(std::istreambuf_iterator<char>(in), {});
    // The cuts below also need this size: n - 100000 would wrap around for a smaller font.
    ASSERT_GT(font_.size(), 100000u) << "needs DejaVu Sans (package fonts-dejavu-core)";
  }
  void TearDown() override { std::filesystem::remove(file_); }
  // Writes the bytes over the test's own file and loads it. An empty string means success,
  // anything else is the error. The temporary stream has written and closed the file before the
  // load starts.
  std::string load(const std::string& bytes) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
    auto f = Font::load(file_);
    return f.ok() ? std::string() : f.error();
  }
  // Where a table starts, from the font's own directory.
  size_t table(const char* tag) const {
    // Font numbers are stored high byte first: 01 02 is 258. The step through uint8_t matters
    // where char is signed, as bytes from 0x80 up would otherwise turn negative.
    auto u16 = [&](size_t at) { return size_t(uint8_t(font_[at])) << 8 | uint8_t(font_[at + 1]); };
    // The table count is at byte 4 and the records start at byte 12, 16 bytes each. A record opens
    // with its four-letter tag and holds the table's offset in bytes 8 to 11, read here as two
    // halves.
    for (size_t i = 0; i < u16(4); ++i) {
      size_t record = 12 + 16 * i;
      if (font_.compare(record, 4, tag) == 0) return u16(record + 8) << 16 | u16(record + 10);
    }
    // Marks the test as failed but does not stop it; the caller goes on with offset 0.
    ADD_FAILURE() << "no " << tag << " table";
    return 0;
  }
  // Overwrites two bytes in the font's own order, high byte first. The string does not grow, so at
  // + 1 must lie inside it.
  static void put16(std::string& bytes, size_t at, uint16_t v) {
    bytes[at] = char(v >> 8);
    bytes[at + 1] = char(v & 0xFF);
  }

  // The undamaged font. Tests damage copies of it, so each case starts from good bytes.
  std::string font_;
  // ctest runs each test in a process of its own, side by side.
  std::filesystem::path file_ = std::filesystem::path(::testing::TempDir()) /
                                (std::string("ui-damaged-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ttf");
};

// The baseline for the tests below: a refusal there only means something if the whole file loads.
TEST_F(UiFontFile, ARealFontLoads) { EXPECT_EQ(load(font_), ""); }

TEST_F(UiFontFile, EveryCutIsRefusedNamingTheFile) {
  const size_t n = font_.size();
  // The cuts run from nothing, through the 12-byte header (11 is one short, 12 has no records
  // after it) and the directory, to a file lacking only its last byte.
  for (size_t length : {size_t(0), size_t(1), size_t(11), size_t(12), size_t(100), size_t(331), size_t(2000),
                        n / 4, n / 2, n - 100000, n - 1000, n - 1}) {
    std::string error = load(font_.substr(0, length));
    ASSERT_FALSE(error.empty()) << length << " bytes loaded";
    // rfind from position 0 can only match at the very start, so this asks whether the message
    // begins with the file's name.
    EXPECT_EQ(error.rfind("font " + file_.string() + ": ", 0), 0u) << error;
  }
  EXPECT_NE(load("").find("too short to be a font"), std::string::npos);
}

TEST_F(UiFontFile, BrokenFieldsAreRefused) {
  const size_t maxp = table("maxp"), hhea = table("hhea"), head = table("head"), cmap = table("cmap"),
               gpos = table("GPOS");
  struct Case {
    const char* name;
    // A byte offset in the whole file: the table's start plus the field's place within the table.
    size_t at;
    uint16_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"more glyphs than the tables hold", maxp + 4, 0xFFFF, "table is cut short"},
      {"no glyphs", maxp + 4, 0, "no glyphs"},
      {"no metrics", hhea + 34, 0, "metric count"},
      {"zero units per em", head + 18, 0, "units per em"},
      {"unknown index format", head + 50, 7, "glyph index format"},
      {"character map records past its end", cmap + 2, 0xFFFF, "cmap table is cut short"},
      {"kerning lookups past the table", gpos + 8, 0xFFF0, "GPOS table is cut short"},
      {"a collection", 0, 0x7474, "font collection"},
  };
  for (const Case& c : cases) {
    std::string bytes = font_;
    put16(bytes, c.at, c.value);
    // The mark of a collection is four bytes, "ttcf", while a case holds only two. The first half,
    // "tt", comes from the table and "cf" is added here.
    if (c.at == 0) put16(bytes, 2, 0x6366);
    std::string error = load(bytes);
    // The reason is compared too: a font refused for some other fault would not show that this
    // field is checked.
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace engine::testing
