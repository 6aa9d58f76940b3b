/*
 * Tests the bridge that ties a scene's flowchart to the persistent registry. Coins go from the
 * registry into the flowchart when the bridge is made, and changes in the flowchart come back to
 * the registry. The bridge also switches day and night objects with the lighting, lets the game
 * clock run while it exists, and offers travel and loading commands to dialogues. The first bridge
 * holds the shared instance S; a later one removes itself.
 */
#include <string>
#include <vector>

#include "frame_fixture.h"

namespace amble::testing {
namespace {

class BridgeTest : public FrameFixture {
 protected:
  BridgeTest() {
    // The registry has run a frame before a test makes a bridge, and the log lines of that start
    // are dropped.
    makeRegistry();
    w.frames(1);
    logs.clear();
  }
  // A bridge with one day-only and one night-only object.
  FlowchartSynchornizer& makeBridgeWithObjects() {
    dayOnly = &w->createObject("Market stall");
    nightOnly = &w->createObject("Street lamp glow");
    FlowchartSynchornizer& b = makeBridge();
    // makeBridge() has already activated the bridge here, so tests run a frame before they expect
    // the lists to be applied.
    b.NightDisableObjects = {dayOnly};
    b.NightEnableObjects = {nightOnly};
    return b;
  }
  engine::Handle<engine::GameObject> dayOnly, nightOnly;
};

TEST_F(BridgeTest, TheFlowchartStartsWithTheRecordsCoins) {
  registry().playerManager.setCoins(40);
  FlowchartSynchornizer& bridge = makeBridge();
  EXPECT_EQ(FlowchartSynchornizer::S.get(), &bridge);
  // No frame has run since makeBridge(), so the coins must be copied during activation.
  EXPECT_EQ(bridge.flow->getIntegerVariable("Coins"), 40);
  EXPECT_EQ(settings().sceneFlow.get(), bridge.flow.get());
}

TEST_F(BridgeTest, ADialogueChangeIsReadAndSaved) {
  registry().playerManager.setCoins(40);
  FlowchartSynchornizer& bridge = makeBridge();
  w.frames(1);
  ASSERT_TRUE(bridge.flow->executeBlock("Earn"));
  w.frames(1);
  EXPECT_EQ(registry().playerManager.Coins(), 45);
  registry().SaveLoadManager.SaveCharacter();
  EXPECT_EQ(store->getInt("Money"), 45);
}

TEST_F(BridgeTest, NightOnlyAndDayOnlyObjectsFollowTheLighting) {
  // The night is set before the bridge exists, so it has to pick up the current lighting on its
  // own. The later changes must take effect inside SetLight(), as no frame runs before the checks.
  clock().Date = {2007, 6, 1, 23, 0, 0};
  clock().SetLight();
  makeBridgeWithObjects();
  w.frames(1);
  EXPECT_FALSE(dayOnly->activeSelf());
  EXPECT_TRUE(nightOnly->activeSelf());
  clock().Date = {2007, 6, 1, 12, 0, 0};
  clock().SetLight();
  EXPECT_TRUE(dayOnly->activeSelf());
  EXPECT_FALSE(nightOnly->activeSelf());
  clock().Date = {2007, 6, 1, 21, 0, 0};  // dusk counts as night
  clock().SetLight();
  EXPECT_FALSE(dayOnly->activeSelf());
  EXPECT_TRUE(nightOnly->activeSelf());
}

TEST_F(BridgeTest, TheClockRunsOnlyWhileABridgeExists) {
  clock().Date = {2007, 6, 1, 10, 0, 0};
  w.seconds(5);
  EXPECT_EQ(clock().Date, (DateTime{2007, 6, 1, 10, 0, 0}));
  FlowchartSynchornizer& bridge = makeBridge();
  w.seconds(5);
  EXPECT_GE(clock().Date.minute, 9);
  w->destroy(bridge.gameObject());
  w.frames(1);
  DateTime stopped = clock().Date;
  w.seconds(5);
  EXPECT_EQ(clock().Date, stopped);
}

TEST_F(BridgeTest, ADuplicateBridgeGoesWithoutTakingTheCoins) {
  registry().playerManager.setCoins(12);
  FlowchartSynchornizer& first = makeBridgeWithObjects();
  w.frames(1);
  FlowchartSynchornizer& second = makeBridge(kFlowchart, "Bridge 2");
  // A handle rather than a reference, because the duplicate's flowchart is gone after the next
  // frame and the handle then tests false.
  engine::Handle<engine::Flowchart> secondFlow = second.flow;
  EXPECT_EQ(secondFlow->getIntegerVariable("Coins"), 12);
  EXPECT_EQ(settings().sceneFlow.get(), first.flow.get());
  w.frames(1);
  EXPECT_FALSE(secondFlow);
  EXPECT_EQ(FlowchartSynchornizer::S.get(), &first);
  first.flow->setIntegerVariable("Coins", 20);
  EXPECT_EQ(registry().playerManager.Coins(), 20);  // still the first flowchart's
}

TEST_F(BridgeTest, TheFlowchartsCommands) {
  FlowchartSynchornizer& bridge = makeBridge();
  w.frames(1);
  bridge.LoadLevel(1);  // no portals listening: nothing happens
  EXPECT_FALSE(settings()._isLoading);
  // The portals' travel, as it will listen: the number is read off the bridge.
  std::vector<int> teleports;
  // The message carries no number, so travelLevel must be set before it is sent. Seeing 4 and then
  // 2 also shows that delivery happens within the call.
  w->messages().subscribe(FlowchartSynchornizer::kLoadLevelMessage, [&] {
    teleports.push_back(FlowchartSynchornizer::S->travelLevel);
  });
  bridge.LoadLevel(4);
  bridge.LoadLevel(2);
  EXPECT_EQ(teleports, (std::vector<int>{4, 2}));
  // The argument is in seconds: loading is still on at once and off after 2.1 s.
  bridge.TurnLoading(2);
  EXPECT_TRUE(settings()._isLoading);
  w.seconds(2.1);
  EXPECT_FALSE(settings()._isLoading);
}

TEST_F(BridgeTest, AFlowchartCallsTurnLoadingByName) {
  FlowchartSynchornizer& bridge = makeBridge(R"({"kind": "flowchart",
    "variables": {"Coins": 0},
    "blocks": [{"name": "Nap", "commands": [
      {"command": "call", "object": "Bridge", "component": "FlowchartSynchornizer",
       "operation": "TurnLoading", "argument": 1}]}]})");
  w.frames(1);
  ASSERT_TRUE(bridge.flow->executeBlock("Nap"));
  w.frames(1);
  EXPECT_TRUE(settings()._isLoading);
  w.seconds(1.1);
  EXPECT_FALSE(settings()._isLoading);
}

}  // namespace
}  // namespace amble::testing
