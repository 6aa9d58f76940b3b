// The scene controller: one load per name, the gate following its table, the
// unloads and their exceptions, the single instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene/scene_manager.h"
#include "scenes/scene_controller.h"
#include "scenes_fixture.h"

namespace amble::testing {
namespace {

using Names = std::vector<std::string>;

class SceneControllerTest : public ScenesFixture {};

// What each frame showed: the gate, the table, the scenes the controller holds.
struct FrameView {
  bool gate;
  size_t pending;
  Names loaded;
};

TEST_F(SceneControllerTest, TwoScenesLoadedAtStartHoldTheGateUntilBothEntriesAreGone) {
  SceneController& c = makeController({"Square", "Street"});
  std::vector<FrameView> frames;
  for (int i = 0; i < 8; ++i) {
    streamFrames(1);
    frames.push_back({gateUp(), c.asyncOperations.size(), loadedSorted()});
  }
  // Frame 1: both loads start at its end; frame 2 raises the gate.
  EXPECT_EQ(frames[0].pending, 2u);
  EXPECT_FALSE(frames[0].gate);
  EXPECT_TRUE(frames[1].gate);
  // The entries go one frame end after the scenes arrived, the gate the frame after.
  size_t arrived = 0, cleared = 0, fell = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!arrived && frames[i].loaded == Names{"Square", "Street"}) arrived = i + 1;
    if (!cleared && frames[i].pending == 0) cleared = i + 1;
    if (!fell && i > 0 && !frames[i].gate) fell = i + 1;
  }
  ASSERT_TRUE(arrived && cleared && fell) << "the scenes arrive and the gate falls within 8 frames";
  EXPECT_EQ(cleared, arrived + 1) << "an entry stays to the frame end after its scene arrived";
  EXPECT_EQ(fell, cleared + 1) << "the gate falls in the frame after the table empties";
  for (size_t i = 1; i + 1 < fell; ++i) EXPECT_TRUE(frames[i].gate) << "frame " << i + 1;
  Names held;
  for (const auto& l : c.fullyLoadedScenes) held.push_back(l.name);
  EXPECT_EQ(held, (Names{"Square", "Street"})) << "in order of completion";
  EXPECT_EQ(settings().pendingSceneLoads, 0);
  EXPECT_EQ(scenes->backgroundLoadingPriority(), engine::LoadingPriority::low);
}

TEST_F(SceneControllerTest, OneLoadPerNameWhetherAskedInOneFrameOrWhileItIsPending) {
  // A square of eight objects made one step a frame: it arrives over many frames.
  std::string objects;
  for (int i = 0; i < 8; ++i) {
    objects += std::string(i ? "," : "") + R"({"id": "o)" + std::to_string(i) + R"(", "name": "Stone"})";
  }
  content.write("scenes/Square.json", R"({"objects": [)" + objects + "]}");
  scenes->setObjectsPerFrame(1);
  SceneController& c = makeController();
  c.LoadLevel("Square");
  c.LoadLevel("Square");
  w.frames(1);  // both requests at this frame's end: one load
  ASSERT_EQ(c.asyncOperations.size(), 1u);
  auto first = c.asyncOperations.at("Square").operation;
  // Later frames, while the scene is still being made: the table stops them.
  for (int i = 0; i < 6; ++i) {
    c.LoadLevel("Square");
    w.frames(1);
    ASSERT_EQ(c.asyncOperations.size(), 1u) << "frame " << i + 2;
    EXPECT_EQ(c.asyncOperations.at("Square").operation, first) << "no second load was started";
    EXPECT_TRUE(gateUp());
  }
  streamFrames(20);
  EXPECT_EQ(loaded(), Names{"Square"}) << "the scene came once";
  EXPECT_TRUE(c.asyncOperations.empty());
  EXPECT_FALSE(gateUp());
  EXPECT_EQ(c.fullyLoadedScenes.size(), 1u);
  // Asked again once it is in: dropped without an entry.
  c.LoadLevel("Square");
  w.frames(1);
  EXPECT_TRUE(c.asyncOperations.empty());
  EXPECT_EQ(loaded(), Names{"Square"});
}

TEST_F(SceneControllerTest, LoadedNamesAreExactCaseWhileSceneExistsIgnoresCase) {
  SceneController& c = makeController({"Square"});
  streamFrames(6);
  ASSERT_EQ(loaded(), Names{"Square"});
  struct Case {
    const char* name;
    bool exists;
  };
  for (const Case& k : {Case{"Square", true}, Case{"square", true}, Case{"SQUARE", true}, Case{"Ghost", true},
                        Case{"Squares", false}, Case{"", false}, Case{"StartMenu", false}}) {
    EXPECT_EQ(c.SceneExists(k.name), k.exists) << k.name;
    EXPECT_EQ(ProjectSceneList::SceneExists(k.name), k.exists) << k.name;
  }
  // "square" is not the loaded "Square": its load starts, and fails (there is no such file).
  logs.clear();
  c.LoadLevel("square");
  streamFrames(3);
  EXPECT_TRUE(logs.contains("\"square\"")) << "the scene manager reports the missing scene";
  EXPECT_TRUE(c.asyncOperations.empty()) << "a failed load leaves no entry";
  EXPECT_FALSE(gateUp());
  EXPECT_EQ(loaded(), Names{"Square"});
}

TEST_F(SceneControllerTest, AMissingSceneLeavesNoEntryAndNoGate) {
  SceneController& c = makeController({"Ghost"});
  streamFrames(4);
  EXPECT_TRUE(logs.contains("Ghost"));
  EXPECT_TRUE(c.asyncOperations.empty());
  EXPECT_FALSE(gateUp());
  EXPECT_TRUE(c.fullyLoadedScenes.empty());
}

TEST_F(SceneControllerTest, UnloadsKeepPersistentScenesAndExceptionsAndTakeEveryOtherScene) {
  SceneController& c = makeController({"Square", "Street", "School"});
  // A scene the controller did not load itself, loaded directly.
  ASSERT_TRUE(scenes->loadSceneNow("Room").ok());
  streamFrames(6);
  ASSERT_EQ(loadedSorted(), (Names{"Room", "School", "Square", "Street"}));

  c.UnloadLevels({"Street", "world"});  // "world" is not "World": exact case only
  EXPECT_EQ(loadedSorted().size(), 4u) << "nothing before the frame's end";
  streamFrames(1);
  EXPECT_EQ(loadedSorted(), (Names{"Street"})) << "the exception stays";
  EXPECT_NE(w->sceneByName("World"), nullptr) << "the persistent World stays";
  ASSERT_EQ(c.fullyLoadedScenes.size(), 1u);
  EXPECT_EQ(c.fullyLoadedScenes[0].name, "Street");
  EXPECT_NE(w->find("Managers"), nullptr) << "the survivors stay";
  EXPECT_NE(w->find("SceneController"), nullptr);
  EXPECT_FALSE(gateUp()) << "unloads never raise the gate";

  c.UnloadLevels();  // at once, only the persistent scenes kept
  streamFrames(1);
  EXPECT_EQ(loaded(), Names{});
  EXPECT_NE(w->sceneByName("World"), nullptr);
  EXPECT_TRUE(c.fullyLoadedScenes.empty());
}

TEST_F(SceneControllerTest, AHeldBackLoadNeverHoldsTheGateUntilItsActivationIsAllowed) {
  SceneController& c = makeController();
  c.LoadLevel("Held", false);
  streamFrames(6);
  ASSERT_EQ(c.asyncOperations.count("Held"), 1u) << "held back, it does not complete";
  EXPECT_FALSE(gateUp());
  EXPECT_EQ(c.pendingLoads(), 0);
  EXPECT_EQ(loaded(), Names{}) << "nothing of it is in the world";

  c.asyncOperations.at("Held").operation->allowSceneActivation = true;
  streamFrames(2);
  EXPECT_TRUE(gateUp()) << "allowed, it counts";
  streamFrames(6);
  EXPECT_EQ(loaded(), Names{"Held"});
  EXPECT_TRUE(c.asyncOperations.empty());
  EXPECT_FALSE(gateUp());
}

TEST_F(SceneControllerTest, APendingSceneThatAnUnloadDoesNotKeepGoesOnceItIsIn) {
  SceneController& c = makeController();
  c.LoadLevel("School");
  w.frames(1);
  ASSERT_EQ(c.asyncOperations.count("School"), 1u);
  c.UnloadLevels({"Street"});
  streamFrames(8);
  EXPECT_EQ(loaded(), Names{}) << "it arrived and was unloaded";
  EXPECT_TRUE(c.fullyLoadedScenes.empty());
  EXPECT_TRUE(c.asyncOperations.empty());
  EXPECT_FALSE(gateUp());

  // Given up on and then asked for again while still pending: it stays.
  c.LoadLevel("School");
  w.frames(1);
  c.UnloadLevels({});
  w.frames(1);
  c.LoadLevel("School");
  streamFrames(8);
  EXPECT_EQ(loaded(), Names{"School"});
  ASSERT_EQ(c.fullyLoadedScenes.size(), 1u);
}

TEST_F(SceneControllerTest, ASceneOnItsWayOutCanBeAskedForAgainInTheSameFrame) {
  SceneController& c = makeController({"Square"});
  streamFrames(6);
  ASSERT_EQ(loaded(), Names{"Square"});
  c.UnloadLevels({});
  c.LoadLevel("Square");  // both act at this frame's end, the unload first
  streamFrames(8);
  EXPECT_EQ(loaded(), Names{"Square"}) << "the later request wins";
  EXPECT_EQ(c.fullyLoadedScenes.size(), 1u);
}

TEST_F(SceneControllerTest, TheFirstControllerIsTheOneAndSurvivesSceneLoads) {
  SceneController& first = makeController();
  EXPECT_EQ(SceneController::S.get(), &first);
  makeController({}, "Second");
  w.frames(1);
  EXPECT_EQ(SceneController::S.get(), &first);
  EXPECT_EQ(w->find("Second"), nullptr) << "a second controller destroys its object";
  ASSERT_TRUE(scenes->loadSceneNow(1).ok());  // a single load replaces the scenes
  w.frames(1);
  EXPECT_EQ(SceneController::S.get(), &first);
  // The gate forgets the table of a controller that is gone.
  first.LoadLevel("Square");
  w.frames(1);
  EXPECT_EQ(settings().pendingSceneLoads, 1);
  w->destroy(first.gameObject());
  w.frames(2);
  EXPECT_EQ(settings().pendingSceneLoads, 0);
  EXPECT_FALSE(gateUp());
}

}  // namespace
}  // namespace amble::testing

namespace amble::testing {
namespace {

TEST_F(SceneControllerTest, AControllerInASceneFileReadsItsListsAndLoadsAtStart) {
  content.write("Settings/SceneControllerSettings.json", R"({"type": "SceneControllerSettingsObject",
    "scenes": ["World", "Square", "Street"], "loadAtStartScenes": ["Street"], "persistentScenes": ["World", "Hub"]})");
  content.write("scenes/Hub.json", R"({"objects": [{"id": "c", "name": "SceneController", "components": [
    {"type": "SceneController", "fields": {"settings": {"asset": "Settings/SceneControllerSettings"}}}]}]})");
  ASSERT_TRUE(scenes->loadSceneNow("Hub").ok());
  SceneController* c = SceneController::S.get();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->settings);
  EXPECT_EQ(c->settings->persistentScenes, (std::vector<std::string>{"World", "Hub"}));
  streamFrames(8);
  EXPECT_EQ(loaded(), (std::vector<std::string>{"Hub", "Street"}));
  c->UnloadLevels();
  streamFrames(1);
  EXPECT_EQ(loaded(), std::vector<std::string>{"Hub"}) << "Hub is persistent";
}

}  // namespace
}  // namespace amble::testing
