/*
 * Drives the loading gate, which while it is up shows the alert text, sets the vignette to full
 * coverage and tells the menu panel by a bus message. Timed requests hold it up through a count,
 * and pending scene loads do so through the settings system, which looks at them once a frame. The
 * tests start one or both, let time pass and compare against the two complete states in expectUp
 * and expectDown. Others cover the input values that the same system records and the stepwise
 * switch to the viewer.
 */
#include <string>

#include "frame_fixture.h"
#include "platform/render/vignette.h"
#include "platform/ui/graphic.h"

namespace amble::testing {
namespace {

// The HUD's alert and the camera rig's vignette, stood in for by plain ones and
// handed to the gate as their owners do; the menu panel's side is the gate's
// two bus messages, recorded in order.
class GateTest : public FrameFixture {
 protected:
  GateTest() {
    makeRegistry();
    engine::GameObject& hud = w->createObject("HUD");
    engine::GameObject& alertObject = w->createObject("alertText", &hud.transform());
    alert = &alertObject.addComponent<engine::Text>();
    // The alert starts hidden, as it is while the gate is down, so that a rise has something to
    // change.
    alertObject.setActive(false);
    engine::GameObject& rig = w->createObject("Camera");
    vignette = &rig.addComponent<engine::ComfortVignette>();
    // gateViews is static and not part of one manager, so each test hands in its own views here.
    GameSettingsManager::gateViews.hudAlertText = alert;
    GameSettingsManager::gateViews.cameraVignette = vignette;
    for (const char* message : {GameSettingsManager::kLoadingOnMessage, GameSettingsManager::kLoadingOffMessage}) {
      w->messages().subscribe(message, [this, message] { panelHeard.push_back(message); });
    }
    w.frames(1);
  }
  void expectUp() {
    EXPECT_TRUE(settings()._isLoading);
    EXPECT_TRUE(alert->gameObject().activeSelf());
    EXPECT_EQ(alert->text, "Loading");
    EXPECT_EQ(vignette->coverage, 1);
    EXPECT_EQ(vignette->feather, 0);
    EXPECT_EQ(vignette->forcedStrength, 1);
    // Calling back() on an empty vector is undefined, so the check must stop here. ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_FALSE(panelHeard.empty());
    EXPECT_EQ(panelHeard.back(), "LOADINGON");
  }
  void expectDown() {
    EXPECT_FALSE(settings()._isLoading);
    EXPECT_FALSE(alert->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(vignette->coverage, 0.8f);
    EXPECT_FLOAT_EQ(vignette->feather, 0.1f);
    EXPECT_FLOAT_EQ(vignette->forcedStrength, 0.2f);
    // A gate that has not yet been raised has sent no message, so an empty list also counts as
    // down.
    if (!panelHeard.empty()) {
      EXPECT_EQ(panelHeard.back(), "LOADINGOFF");
    }
  }
  // Attaches the per-frame settings system, as the world's container does.
  void attachSystem() { w->createObject("Systems").addComponent<GameSettingsSystem>(); }
  void setPending(int loads) { settings().pendingSceneLoads = loads; }

  engine::Handle<engine::Text> alert;
  engine::Handle<engine::ComfortVignette> vignette;
  std::vector<std::string> panelHeard;
};

TEST_F(GateTest, ATimedRequestRaisesTheGateAtOnceAndItFallsAfterItsTime) {
  settings().tLoading(3);
  expectUp();
  EXPECT_EQ(settings().loadingModules(), 1);
  // 2.9 s and then 3.1 s lie just either side of the 3 s asked for, which leaves room for the
  // length of a frame.
  w.seconds(2.9);
  expectUp();
  w.seconds(0.2);
  expectDown();
  EXPECT_EQ(settings().loadingModules(), 0);
}

// The first request runs from 0 to 1 s, the second from 0.5 to 3.5 s. At 1.1 s the count is 1, at
// 3.4 s the gate is still up, and at 3.6 s it is down.
TEST_F(GateTest, OverlappingRequestsHoldTheGateUntilTheLastEnds) {
  settings().tLoading(1);
  w.seconds(0.5);
  settings().tLoading(3);
  EXPECT_EQ(settings().loadingModules(), 2);
  w.seconds(0.6);  // the first has ended
  EXPECT_EQ(settings().loadingModules(), 1);
  expectUp();
  w.seconds(2.3);  // 3.4 s in
  expectUp();
  w.seconds(0.2);
  expectDown();
}

TEST_F(GateTest, PendingSceneLoadsHoldTheGateThroughTheSystem) {
  attachSystem();
  w.frames(1);
  setPending(1);
  // Setting the number does nothing by itself; the system acts on it in the next frame.
  expectDown();
  w.frames(1);
  expectUp();
  settings().tLoading(1);
  w.seconds(1.1);
  expectUp();  // the request is over, the load is not
  setPending(0);
  w.frames(1);
  expectDown();
}

// The loads end after 1 s, but the request lasts until 3 s, so the gate must wait for the later of
// the two.
TEST_F(GateTest, ARequestOutlastedByALoadAndTheOtherWayRound) {
  attachSystem();
  setPending(2);
  settings().tLoading(3);
  w.seconds(1);
  setPending(0);
  w.frames(1);
  expectUp();
  w.seconds(2.1);
  expectDown();
}

TEST_F(GateTest, TheMenuPanelHearsEachRiseAndFallOnce) {
  attachSystem();
  settings().tLoading(1);
  w.seconds(0.5);
  // This request ends at 1.5 s and the load is still pending at 2.5 s. The reasons overlap without
  // a gap, so the panel hears a single LOADINGON.
  settings().tLoading(1);  // already up
  setPending(1);
  w.seconds(2);
  EXPECT_EQ(panelHeard, (std::vector<std::string>{"LOADINGON"}));
  setPending(0);
  w.frames(2);
  EXPECT_EQ(panelHeard, (std::vector<std::string>{"LOADINGON", "LOADINGOFF"}));
  settings().tLoading(0);
  w.frames(1);
  EXPECT_EQ(panelHeard, (std::vector<std::string>{"LOADINGON", "LOADINGOFF", "LOADINGON", "LOADINGOFF"}));
}

// With both views destroyed their handles are empty, and the gate must skip them and still keep
// its count and flag.
TEST_F(GateTest, WithNothingToActOnTheGateStillCounts) {
  w->destroyImmediate(alert->gameObject());
  w->destroyImmediate(vignette->gameObject());
  settings().tLoading(1);
  EXPECT_TRUE(settings()._isLoading);
  w.seconds(1.1);
  EXPECT_FALSE(settings()._isLoading);
}

// Even a request of no length goes up at once and waits for a frame, so a rise and a fall both
// take place.
TEST_F(GateTest, AZeroSecondRequestFallsAtTheNextFrame) {
  settings().tLoading(0);
  expectUp();
  w.frames(1);
  expectDown();
}

TEST_F(GateTest, RaisingARaisedGateOrLoweringALoweredOneChangesNothing) {
  settings().setLoadingModules(0);
  // The odd value is a marker. If the gate applied its lowered state again, coverage would return
  // to 0.8; further down, a second rise would turn 0.5 into 1.
  vignette->coverage = 0.3f;
  settings().setLoadingModules(0);
  EXPECT_FLOAT_EQ(vignette->coverage, 0.3f);
  settings().tLoading(5);
  vignette->coverage = 0.5f;
  settings().tLoading(5);
  settings().setLoadingModules(settings().loadingModules());
  EXPECT_FLOAT_EQ(vignette->coverage, 0.5f);
}

TEST_F(GateTest, TheSystemRecordsTheButtonAndTheHeadLookAxis) {
  attachSystem();
  script->holdButton(true);
  ASSERT_TRUE(script->setAxis("Horizontal", 0.5f).ok());
  w.frames(1);
  EXPECT_TRUE(settings().isButtonPushing);
  // The axis is recorded at ten times its value: 0.5 gives 5 and -1 gives -10.
  EXPECT_FLOAT_EQ(settings().headLook.x, 5);
  script->holdButton(false);
  ASSERT_TRUE(script->setAxis("Horizontal", -1).ok());
  w.frames(1);
  EXPECT_FALSE(settings().isButtonPushing);
  EXPECT_FLOAT_EQ(settings().headLook.x, -10);
}

TEST_F(GateTest, TheSystemSkipsItsWorkWithoutTheRegistry) {
  engine::testing::TestWorld bare;
  bare->createObject("Systems").addComponent<GameSettingsSystem>();
  // Managers::instance is shared by all worlds, so the fixture's registry has to go before the
  // bare world really runs without one.
  w->destroy(registry().gameObject());
  w.frames(1);
  ASSERT_FALSE(Managers::instance);
  bare.frames(3);
  SUCCEED();
}

TEST_F(GateTest, SwitchingToTheViewerRunsItsStepsFrameByFrame) {
  // Starting from a zoom of 2 makes the last step visible, which sets it back to 1.
  xr->setFieldOfViewZoom(2);
  settings().VRon();  // runs to its first wait: one frame
  EXPECT_EQ(xr->loadedDeviceName(), "");
  w.frames(1);
  EXPECT_EQ(xr->loadedDeviceName(), "cardboard");
  EXPECT_FALSE(xr->enabled());
  // Loading the device and enabling it are separate frames. The frame that enables it also sets
  // the resolution scale, and the frame rate and zoom follow one frame later.
  w.frames(1);
  EXPECT_TRUE(xr->enabled());
  EXPECT_FLOAT_EQ(xr->eyeTextureResolutionScale(), 0.5f);
  EXPECT_EQ(xr->vSyncCount(), 1);
  EXPECT_FLOAT_EQ(xr->fieldOfViewZoom(), 2);
  w.frames(1);
  EXPECT_EQ(xr->vSyncCount(), 0);
  EXPECT_EQ(xr->targetFrameRate(), 60);
  EXPECT_FLOAT_EQ(xr->fieldOfViewZoom(), 1);
}

}  // namespace
}  // namespace amble::testing
