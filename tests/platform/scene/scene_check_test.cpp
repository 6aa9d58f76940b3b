// Checking a long scene file: its objects are checked side by side, yet the
// problem reported is the one a read from the top meets first.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/scene/scene_data.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/scene_fixture.h"

namespace engine::scenetest {
namespace {

using testing::LogCapture;
using Names = std::vector<std::string>;

constexpr size_t kLong = 600;

// `count` plain objects "o0", "o1", ..., one a line (object i on line i + 2),
// some of them replaced by the given text.
std::string longScene(const std::map<size_t, std::string>& replaced, size_t count = kLong) {
  std::string s = "{ \"objects\": [\n";
  for (size_t i = 0; i < count; ++i) {
    auto it = replaced.find(i);
    // A replacement is put in as it is. It must carry its own id and hold no newline, or the line
    // numbers expected further down would shift.
    s += it != replaced.end() ? it->second : "{ \"id\": \"o" + std::to_string(i) + "\" }";
    // The last object gets no comma, so the list stays well-formed JSON and the fault under test
    // is the one found.
    s += i + 1 < count ? ",\n" : "\n";
  }
  return s + "] }\n";
}

// Text for object `i` with one Everything component. `i` should match the key it is stored under
// in the map, since the expected messages name both id and line. `extra` goes straight after the
// id and so must begin with its own comma, as in `, "parent": "o0"`.
std::string everything(size_t i, const std::string& fields, const std::string& extra = "") {
  return "{ \"id\": \"o" + std::to_string(i) + "\"" + extra +
         ", \"components\": [ { \"type\": \"Everything\", \"fields\": { " + fields + " } } ] }";
}

TEST(SceneCheck, ALongFileReportsTheProblemMetFirstFromTheTop) {
  struct Case {
    const char* name;
    std::map<size_t, std::string> replaced;
    std::string expected;
  };
  const Case cases[] = {
      {"the first of two bad objects",
       {{150, R"({ "id": "o150", "colour": 1 })"}, {400, R"({ "id": "o400", "layer": 99 })"}},
       "scenes/Long.json:152: object \"o150\": unknown key \"colour\""},
      {"a bad object before a later one with no id",
       {{40, R"({ "id": "o40", "active": 1 })"}, {560, R"({ "name": "Nameless" })"}},
       "scenes/Long.json:42: object \"o40\": \"active\" must be true or false"},
      {"a repeated id before a later object with no id",
       {{300, R"({ "id": "o10" })"}, {500, R"({ "name": "Nameless" })"}},
       "scenes/Long.json:302: object \"o10\": the id is used twice (first on line 12)"},
      {"an object with no id before a repeated id",
       {{200, R"({ "name": "Nameless" })"}, {300, R"({ "id": "o10" })"}},
       "scenes/Long.json:202: object number 201: needs an \"id\" (a string, unique in the file)"},
      {"a repeated id is told before the rest of its object",
       {{300, R"({ "id": "o10", "colour": 1 })"}},
       "scenes/Long.json:302: object \"o10\": the id is used twice (first on line 12)"},
      {"a bad name is told before the id is found repeated",
       {{300, R"({ "id": "o10", "name": 5 })"}},
       "scenes/Long.json:302: object \"o10\": \"name\" must be a string"},
      {"a repeated id is told before a bad object after it",
       {{120, R"({ "id": "o3" })"}, {121, R"({ "id": "o121", "colour": 1 })"}},
       "scenes/Long.json:122: object \"o3\": the id is used twice (first on line 5)"},
      {"a missing parent after a bad value: the tree comes first",
       {{100, everything(100, R"("f": "fast")")}, {450, R"({ "id": "o450", "parent": "nobody" })"}},
       "scenes/Long.json:452: object \"o450\": parent \"nobody\" does not exist"},
      {"values are checked in tree order: a child listed last comes right after its parent",
       {{300, everything(300, R"("f": "slow")")}, {kLong - 1, everything(kLong - 1, R"("f": "fast")", R"(, "parent": "o0")")}},
       "scenes/Long.json:601: object \"o599\", component Everything, field \"f\": expected a number, got the string "
       "\"fast\""},
      {"references reach ids further down, and a missing one is told where it is",
       {{10, everything(10, R"("object": {"ref": "o590"})")}, {400, everything(400, R"("object": {"ref": "ghost"})")},
        {500, everything(500, R"("object": {"ref": "phantom"})")}},
       "scenes/Long.json:402: object \"o400\", component Everything, field \"object\": no object has the id \"ghost\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is parsed from memory. The path given here is what the messages start with.
    auto data = parseSceneText(longScene(c.replaced), "scenes/Long.json");
    ASSERT_FALSE(data.ok());
    // The whole message is compared, so a second problem tacked on to the first would fail the row
    // too.
    EXPECT_EQ(data.error(), c.expected);
  }
}

// Tree order puts a child right after its parent: o0, o590, o1, o2 and so on. Four fields name
// assets but just two paths are listed, each kept with the object that names it first in that
// order, so Audio/click belongs to o590 although o20 stands higher in the file.
TEST(SceneCheck, ALongFileChecksWholeWithItsAssetsInTheOrderTheyAreFirstNamed) {
  // o590 names its asset before o20 in tree order: it is o0's child.
  auto data = parseSceneText(longScene({{20, everything(20, R"("sound": {"asset": "Audio/click"})")},
                                        {300, everything(300, R"("prefab": {"asset": "templates/Bulb"})")},
                                        {400, everything(400, R"("sound": {"asset": "Audio/click"})")},
                                        {590, everything(590, R"("sound": {"asset": "Audio/click"})", R"(, "parent": "o0")")}}),
                             "scenes/Long.json");
  ASSERT_TRUE(data.ok()) << data.error();
  const SceneData& d = *data.value();
  ASSERT_EQ(d.objects.size(), kLong);
  EXPECT_EQ(d.objects[1].id, "o590");
  // The parent is an index into `objects`, here that of o0.
  EXPECT_EQ(d.objects[1].parent, 0);
  EXPECT_EQ(d.objects[2].id, "o1");
  ASSERT_EQ(d.assetUses.size(), 2u);
  EXPECT_EQ(d.assetUses[0].path, "Audio/click");
  // This index also counts in tree order: o590 sits at 1, not at 590.
  EXPECT_EQ(d.assetUses[0].object, 1u);
  EXPECT_EQ(d.assetUses[1].path, "templates/Bulb");
  // o590 has moved ahead of it, so o300 is at index 301. Looking the id up through the index
  // spares the test that sum.
  EXPECT_EQ(d.objects[d.assetUses[1].object].id, "o300");
  // `byId` must agree with the reordered list for each object. An id left out makes `at` throw,
  // which fails the test.
  for (size_t i = 0; i < kLong; ++i) EXPECT_EQ(d.byId.at(d.objects[i].id), i);
}

class LongSceneAssets : public SceneFixture {};

// Goes through the manager, because the missing resource is reported by a load. o200 and o500 name
// the same one, and the message must point at o200.
TEST_F(LongSceneAssets, AMissingAssetIsNamedWhereItIsFirstUsed) {
  write("scenes/Long.json", longScene({{200, everything(200, R"("sound": {"asset": "Audio/clack"})")},
                                       {500, everything(500, R"("sound": {"asset": "Audio/clack"})")}}));
  LogCapture log;
  auto r = scenes->loadSceneNow("Long");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "scenes/Long.json:202: object \"o200\", component Everything, field \"sound\": Resource \"Audio/clack\" "
            "(testsound) not found");
  // Two uses of one missing asset still give a single log line.
  EXPECT_EQ(log.lines, Names{r.error()});
  EXPECT_TRUE(sceneNames().empty());
}

}  // namespace
}  // namespace engine::scenetest
