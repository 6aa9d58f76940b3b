/*
 * Checks reading JSON text into a document: comments are allowed, nesting and size are capped, and
 * errors carry the name the caller passed. Text goes through parseJsonText directly, or through
 * readJsonFile when it is on disk, with JsonLimits setting the size cap and when lists are parsed
 * in parts. Parsing in parts is held to the whole parse by running both on the same texts. The
 * last test turns JSON pointers into line numbers, by a scan and by an index built once.
 */
#include "platform/resources/json_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace engine {
namespace {

TEST(JsonFile, AllowsCommentsAndLeavesBracketsInStringsAlone) {
  // The first comment leaves a "[" and a "{" open and the block comment closes brackets nobody
  // opened, so a scan that counted either would lose its place. The escaped quote must not end the
  // string.
  auto r = parseJsonText(R"(// a comment with a "quote" and [ brackets {
    {
      /* a block comment ] } */
      "text": "[[[[ not // a comment ]]]] \" still the string",
      "n": 3 // trailing
    })",
                         "a.json");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->value["text"], "[[[[ not // a comment ]]]] \" still the string");
  EXPECT_EQ(r->value["n"], 3);
  EXPECT_EQ(r->file, "a.json");
}

TEST(JsonFile, RefusesDeepNestingBeforeParsing) {
  // Far deeper than any parser's stack could take if it walked it recursively.
  std::string deep(1'000'000, '[');
  auto r = parseJsonText(deep, "deep.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "deep.json:1: nested deeper than 64 levels");

  std::string lines = "{\n\"a\":\n" + std::string(70, '[') + std::string(70, ']') + "}";
  r = parseJsonText(lines, "lines.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "lines.json:3: nested deeper than 64 levels");

  // The limit is inclusive: exactly 64 levels still parse.
  std::string justDeepEnough = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(parseJsonText(justDeepEnough, "ok.json").ok());
  // Brackets inside strings and comments are not nesting.
  std::string quoted = "[\"" + std::string(1000, '[') + "\" /* " + std::string(1000, '{') + " */]";
  EXPECT_TRUE(parseJsonText(quoted, "quoted.json").ok());
}

TEST(JsonFile, RefusesFilesOverTheSizeCap) {
  JsonLimits small;
  small.maxBytes = 16;
  auto r = parseJsonText(R"({"text": "longer than sixteen bytes"})", "big.json", small);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("big.json: file is too big"), std::string::npos) << r.error();

  auto file = std::filesystem::temp_directory_path() / "json-file-test-big.json";
  // The temporary stream closes at the end of this statement, so all 37 bytes are on disk before
  // the read.
  std::ofstream(file) << R"({"text": "longer than sixteen bytes"})";
  r = readJsonFile(file, "big.json", small);
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would leave
  // the file behind.
  std::filesystem::remove(file);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("file is too big (37 bytes, at most 16)"), std::string::npos) << r.error();

  r = readJsonFile("/nonexistent/nothing.json", "nothing.json");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("nothing.json: cannot read the file"), std::string::npos) << r.error();
}

TEST(JsonFile, MalformedTextNamesTheLine) {
  struct Case {
    const char* name;
    const char* text;
    // Compared as a prefix, so the parser's wording after it is left open.
    const char* start;
  } cases[] = {
      {"missing value", "{\n\"a\": 1,\n\"b\":\n}", "bad.json:4: malformed JSON: syntax error"},
      {"unclosed string", "{\n\"a\": \"never closed\n}", "bad.json:2: malformed JSON"},
      {"bad literal", "[\ntrue,\nfalsy]", "bad.json:3: malformed JSON"},
      {"empty", "", "bad.json:1: malformed JSON"},
      {"two values", "{} {}", "bad.json:1: malformed JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseJsonText(c.text, "bad.json");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.start, 0), 0u) << r.error();
  }
}

// Large files have their long top-level lists parsed an element at a time:
// the document is the one a whole parse gives, and a fault anywhere is named
// as the whole parse names it.
TEST(JsonFile, ALongListParsedInPartsGivesTheWholeParsesDocumentAndErrors) {
  // Gives each element its own line: list("1", 2) is "[", "1,", "1" and "]" on four lines. Element
  // i, counted from 0, is on line i + 2, which the expected line numbers below rely on.
  auto list = [](const std::string& element, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",\n" : "\n") + element;
    return s + "\n]";
  };
  // Each element has brackets, commas, escaped quotes and a comment marker in a string, and a "]"
  // in a comment, so splitting at the wrong character would cut an element apart.
  const std::string objects = list(R"({"id": "o", "n": [1, 2.5, -3e2], "s": "a, [b] {c} \"d\" // e"} /* note, ] */)", 300);
  JsonLimits inParts;
  // Zero lets even these short texts be parsed in parts; the largest size_t keeps the other run
  // whole.
  inParts.partsFrom = 0;
  JsonLimits whole;
  whole.partsFrom = std::numeric_limits<size_t>::max();
  struct Case {
    const char* what;
    std::string text;
  } good[] = {
      {"one long list", "{\"objects\": " + objects + "}"},
      {"other members around it", "// head\n{\"a\": {\"b\": [1, {}]}, \"objects\": " + objects + ", \"c\": \"x\", \"d\": null}"},
      {"a repeated key keeps its last value", "{\"objects\": " + objects + ", \"objects\": [1, 2]}"},
      {"short lists only", "{\"a\": [1, 2, 3], \"b\": []}"},
      {"not an object at the top", objects},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.what);
    auto parts = parseJsonText(c.text, "big.json", inParts);
    auto one = parseJsonText(c.text, "big.json", whole);
    ASSERT_TRUE(parts.ok()) << parts.error();
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(parts.value().value, one.value().value);
    EXPECT_EQ(parts.value().text, c.text);
  }
  // The last text stops inside a key: an element with its separator takes 11 characters, so 45 of
  // them fill 495 and the cut at 500 falls in the 46th.
  const std::string bad[] = {
      "{\"objects\": " + list("{\"id\": 1}", 299) + ",\n{\"id\": tru}\n]}",   // a bad element, late in the list
      "{\"objects\": " + list("{\"id\": 1}", 300).insert(3, ",") + "}",           // an empty element
      "{\"objects\": " + list("{\"id\": 1}", 300) + ",}",                          // a trailing comma after it
      "{\"objects\": " + list("{\"id\": 1}", 300) + "} []",                        // a second value
      "{\"objects\": " + list("{\"id\": 1}", 300).substr(0, 500),                  // cut short
  };
  for (const std::string& text : bad) {
    // Subtracting the array from the element's address gives its index, which works because text
    // is a reference and not a copy.
    SCOPED_TRACE(std::to_string(&text - bad));
    auto parts = parseJsonText(text, "bad.json", inParts);
    auto one = parseJsonText(text, "bad.json", whole);
    ASSERT_FALSE(parts.ok());
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(parts.error(), one.error());
  }
  // The scan that finds the parts checks the nesting too: too deep is told
  // first, where it starts, whether the rest is well formed or not.
  const std::string deep = "{\"deep\": " + std::string(70, '[') + std::string(70, ']') + "}";
  const std::string open = list("{\"id\": 1}", 299).substr(0, list("{\"id\": 1}", 299).size() - 2);  // no "]" yet
  const std::string tooDeep[] = {
      "{\"objects\": " + open + ",\n" + deep + "\n]}",                                   // deep late in the list
      "{\"a\": " + std::string(65, '[') + std::string(65, ']') + ",\n\"objects\": " + list("1", 300) + "}",
      "{\"objects\": " + open + ",\n" + deep + ",\n{\"id\": tru}\n]}",                 // and a bad element after it
      "{\"objects\": " + open + ",\n" + deep,                                             // cut short after it
  };
  for (const std::string& text : tooDeep) {
    SCOPED_TRACE(std::to_string(&text - tooDeep));
    auto parts = parseJsonText(text, "deep.json", inParts);
    auto one = parseJsonText(text, "deep.json", whole);
    ASSERT_FALSE(parts.ok());
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(parts.error(), one.error());
    EXPECT_NE(parts.error().find(": nested deeper than 64 levels"), std::string::npos) << parts.error();
  }
  EXPECT_EQ(parseJsonText(tooDeep[0], "deep.json", inParts).error(), "deep.json:301: nested deeper than 64 levels");
  EXPECT_EQ(parseJsonText(tooDeep[1], "deep.json", inParts).error(), "deep.json:1: nested deeper than 64 levels");
}

TEST(JsonFile, FindsTheLineOfAPointer) {
  const std::string text = R"({
  "objects": [
    { "id": "a",
      // a comment between key and value
      "name":
        "A" },
    {
      "id": "b", "a/b": [1,
        2, [3,
          4]] }
  ],
  "tail": {}
})";
  struct Case {
    const char* pointer;
    size_t line;
  } cases[] = {
      {"", 1},           {"/objects", 2},        {"/objects/0", 3},       {"/objects/0/id", 3},
      {"/objects/0/name", 6}, {"/objects/1", 7},  {"/objects/1/id", 8},   {"/objects/1/a~1b", 8},
      {"/objects/1/a~1b/1", 9}, {"/objects/1/a~1b/2/1", 10}, {"/tail", 12}, {"/objects/2", 0},
      {"/nothing", 0},   {"/objects/0/id/x", 0},
  };
  // The one-pass index knows objects and lists, and agrees with the scan on them.
  const JsonLines lines(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(lineOfPointer(text, c.pointer), c.line);
    const std::string p = c.pointer;
    // The index answers 0 for plain values such as "/objects/0/id", even though the scan finds
    // their line.
    const bool container = p.empty() || p == "/objects" || p == "/objects/0" || p == "/objects/1" ||
                           p == "/objects/1/a~1b" || p == "/objects/1/a~1b/2" || p == "/tail";
    EXPECT_EQ(lines.lineOf(p), container ? c.line : 0u);
  }
  EXPECT_EQ(lines.lineOf("/objects/1/a~1b/2"), 9u);
  EXPECT_EQ(lines.lineOf("/objects/1/a/b"), 0u) << "keys are escaped as in pointers";
}

}  // namespace
}  // namespace engine
