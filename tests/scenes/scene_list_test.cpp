// The project's scene lists: the data asset, SceneExists ignoring case, SetSceneList.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "scenes_fixture.h"

namespace amble::testing {
namespace {

using Names = std::vector<std::string>;

// Adds nothing to ScenesFixture. gtest builds a new fixture for each test, and its constructor
// writes the settings asset whose seven names, "World" first, these tests count on.
class SceneListTest : public ScenesFixture {};

TEST_F(SceneListTest, TheAssetCarriesItsThreeLists) {
  auto lists = ProjectSceneList::settings();
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->scenes, (Names{"World", "Square", "Street", "School", "Room", "Held", "Ghost"}));
  EXPECT_EQ(lists->loadAtStartScenes, Names{});
  EXPECT_EQ(lists->persistentScenes, Names{"World"});
  EXPECT_EQ(ProjectSceneList::settings(), lists) << "loaded once and kept";
}

TEST_F(SceneListTest, SceneExistsIgnoresCaseButNotOtherDifferences) {
  struct Case {
    const char* name;
    bool exists;
  };
  // "Ghost" is expected to exist although the fixture writes no file for it: the answer comes from
  // the list, not from the content folder. "Square " fails on its trailing space alone.
  const Case cases[] = {{"Square", true},  {"square", true},   {"sQuArE", true}, {"Ghost", true},
                        {"Squar", false},  {"Square ", false}, {"", false},      {"Menu", false}};
  for (const Case& c : cases) EXPECT_EQ(ProjectSceneList::SceneExists(c.name), c.exists) << '"' << c.name << '"';
  // "Menu" has a scene file, but it is no scene of the project's lists.
  EXPECT_TRUE(scenes->loadSceneNow("Menu").ok());
}

// The steps build on each other: each accepted list is the one the next call is compared with.
TEST_F(SceneListTest, SetSceneListReplacesOnlyADifferentList) {
  Names same = ProjectSceneList::settings()->scenes;
  EXPECT_FALSE(ProjectSceneList::SetSceneList(same));
  Names reordered = same;
  std::swap(reordered[0], reordered[1]);
  EXPECT_TRUE(ProjectSceneList::SetSceneList(reordered));
  EXPECT_EQ(ProjectSceneList::settings()->scenes, reordered);
  Names recased = reordered;
  // After the swap entry 0 is "Square", so this changes nothing but its case.
  recased[0] = "square";
  EXPECT_TRUE(ProjectSceneList::SetSceneList(recased)) << "names compare by exact case here";
  EXPECT_TRUE(ProjectSceneList::SetSceneList({"Only"}));
  EXPECT_TRUE(ProjectSceneList::SceneExists("only"));
  EXPECT_FALSE(ProjectSceneList::SceneExists("Square"));
}

TEST_F(SceneListTest, WithoutTheAssetNoSceneExists) {
  // Moves the root away from the folder holding the fixture's asset, so the lookup finds none.
  engine::Resources::setRoot(makeTempDir("amble-no-lists"));
  EXPECT_FALSE(ProjectSceneList::SceneExists("World"));
  EXPECT_FALSE(ProjectSceneList::SetSceneList({"World"}));
  EXPECT_TRUE(logs.contains("SceneControllerSettings"));
}

// Uses no fixture, so the lists come from AMBLE_TEST_CONTENT instead of the small folder made for
// the other tests.
TEST(GameSceneList, TheWorldIsAPersistentSceneOfTheProject) {
  engine::testing::LogCapture logs;
  engine::Resources::setRoot(AMBLE_TEST_CONTENT);
  auto lists = ProjectSceneList::settings();
  ASSERT_TRUE(lists) << ::testing::PrintToString(logs.lines);
  EXPECT_TRUE(ProjectSceneList::SceneExists("World"));
  EXPECT_EQ(std::count(lists->persistentScenes.begin(), lists->persistentScenes.end(), "World"), 1);
  for (const std::string& name : lists->loadAtStartScenes) {
    // The result is tested before it is dereferenced; the comparison then rejects an entry such as
    // "square" where the list has "Square".
    EXPECT_TRUE(lists->findScene(name) && *lists->findScene(name) == name) << name << " is listed, in the same case";
  }
}

}  // namespace
}  // namespace amble::testing
