// Scene trigger volumes: walking into one makes the loaded scenes what is
// visible from there, also back and forth across one boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenes/scene_trigger.h"
#include "scenes_fixture.h"

namespace amble::testing {
namespace {

using engine::GameObject;
using engine::Vector3;
using Names = std::vector<std::string>;

class SceneTriggerTest : public ScenesFixture {
 protected:
  SceneTriggerTest() { makeController(); }

  // A 4 m volume at `at`, in the world scene unless another is named.
  AdditiveSceneTrigger& makeTrigger(const std::string& name, Vector3 at, Names visible) {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject(name);
    go.transform().setPosition(at);
    auto& volume = go.addComponent<engine::BoxCollider>();
    volume.isTrigger = true;
    volume.size = Vector3(4);
    auto& trigger = go.addComponent<AdditiveSceneTrigger>();
    trigger.visibleScenes = std::move(visible);
    return trigger;
  }
  void walkTo(AIComponent& player, Vector3 p) {
    player.transform().setPosition(p);
    streamFrames(10);
  }
};

TEST_F(SceneTriggerTest, EnteringLoadsWhatIsVisibleAndUnloadsTheRest) {
  makeTrigger("Square side", {0, 0, 0}, {"Square", "Street"});
  makeTrigger("School side", {10, 0, 0}, {"Street", "School"});
  ASSERT_TRUE(scenes->loadSceneNow("Room").ok());  // loaded by someone else
  AIComponent& player = makePlayer({-10, 0, 0});
  streamFrames(3);
  EXPECT_EQ(loadedSorted(), Names{"Room"}) << "outside both volumes";

  walkTo(player, {0, 0, 0});
  EXPECT_EQ(loadedSorted(), (Names{"Square", "Street"}));
  walkTo(player, {10, 0, 0});
  EXPECT_EQ(loadedSorted(), (Names{"School", "Street"}));
  EXPECT_NE(w->sceneByName("World"), nullptr) << "the persistent world scene and the volumes in it stay";
  EXPECT_FALSE(gateUp());
}

TEST_F(SceneTriggerTest, BackAndForthAcrossOneBoundaryEndsWithTheLastSidesScenes) {
  // Two volumes that touch: each step across leaves one and enters the other.
  makeTrigger("West", {-2, 0, 0}, {"Square"});
  makeTrigger("East", {2, 0, 0}, {"Street"});
  AIComponent& player = makePlayer({-10, 0, 0});
  streamFrames(2);
  struct Step {
    float x;
    int frames;  // how long the player stays before crossing again
    Names expected;
  };
  // Quick crossings, some while the other side's load is still on its way;
  // a stay of 12 frames lets everything settle.
  const Step steps[] = {{-2, 1, {}}, {2, 12, {"Street"}}, {-2, 1, {}}, {2, 1, {}}, {-2, 12, {"Square"}},
                        {2, 2, {}},  {-2, 1, {}},         {2, 3, {}},  {-2, 12, {"Square"}}, {2, 1, {}}};
  for (const Step& s : steps) {
    player.transform().setPosition({s.x, 0, 0});
    streamFrames(s.frames);
    if (s.frames >= 12) {
      EXPECT_EQ(loadedSorted(), s.expected) << "after settling at x " << s.x;
    }
  }
  streamFrames(12);
  EXPECT_EQ(loadedSorted(), Names{"Street"});
  EXPECT_TRUE(SceneController::S->asyncOperations.empty());
  EXPECT_FALSE(gateUp());
}

TEST_F(SceneTriggerTest, OnlyThePlayerTriggersAndTheListIsMadeOnce) {
  AdditiveSceneTrigger& t = makeTrigger("Gate", {0, 0, 0}, {"square", "Nowhere", "Street"});
  GameObject& stranger = w->createObject("Stranger");
  stranger.tag = "NPC";
  stranger.addComponent<engine::CharacterController>();
  stranger.transform().setPosition({0, 0, 0});
  streamFrames(5);
  EXPECT_FALSE(t.visibleSceneNamesPopulated) << "a collider without the tag changes nothing";
  EXPECT_EQ(loadedSorted(), Names{});

  AIComponent& player = makePlayer({0, 0, 0});
  streamFrames(10);
  // The settings' spelling of "square", the unknown name reported and left out, the own scene last.
  EXPECT_EQ(t.visibleSceneNames, (Names{"Square", "Street", "World"}));
  EXPECT_TRUE(logs.contains("\"Nowhere\" is not a scene of the project"));
  EXPECT_EQ(loadedSorted(), (Names{"Square", "Street"}));

  logs.clear();
  t.visibleScenes = {"School"};  // not read again: the list was made
  walkTo(player, {0, 0, 20});
  walkTo(player, {0, 0, 0});
  EXPECT_EQ(t.visibleSceneNames, (Names{"Square", "Street", "World"}));
  EXPECT_FALSE(logs.contains("Nowhere"));
  EXPECT_EQ(loadedSorted(), (Names{"Square", "Street"}));
}

TEST_F(SceneTriggerTest, AnEmptyListKeepsOnlyThePersistentScenesAndTheTriggersOwn) {
  ASSERT_TRUE(scenes->loadSceneNow("Room").ok());
  ASSERT_TRUE(scenes->loadSceneNow("Square").ok());
  // A volume that lives in the Room scene.
  engine::Scene& room = *w->sceneByName("Room");
  GameObject& go = w->createObjectInScene("Room door", room);
  auto& volume = go.addComponent<engine::BoxCollider>();
  volume.isTrigger = true;
  volume.size = Vector3(2);
  auto& t = go.addComponent<AdditiveSceneTrigger>();
  AIComponent& player = makePlayer({0, 0, 10});
  streamFrames(2);
  walkTo(player, {0, 0, 0});
  EXPECT_EQ(t.visibleSceneNames, Names{"Room"});
  EXPECT_EQ(loadedSorted(), Names{"Room"});
  EXPECT_NE(w->sceneByName("World"), nullptr);
}

}  // namespace
}  // namespace amble::testing
