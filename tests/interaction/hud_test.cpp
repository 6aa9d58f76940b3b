/*
 * Checks what the HUD shows over time: the clock text, the debug readouts, the loading slider and
 * alert, panels shown briefly, and the placement of the texts in the viewer. The tests build a HUD
 * with makeHud(), step the test world by frames or seconds and read the elements between steps,
 * with durations chosen to fall just before or after a change is due. The static handle S refers
 * to the one HUD in use: a second HUD must not take it over, and it is empty once the HUD is
 * destroyed.
 */
#include <string>

#include "frame/game_settings.h"
#include "interaction_fixture.h"
#include "platform/render/camera.h"
#include "world/culture.h"
#include "world/time_manager.h"

namespace amble::testing {
namespace {

using State = PlayerHUDComponent::ePointerState;
static_assert(sizeof(State) == 4);
static_assert(int(State::lArrow) == 0 && int(State::rArrow) == 1 && int(State::activeCircle) == 2 &&
              int(State::nonactiveCircle) == 3);

class HudTest : public InteractionFixture {};

TEST_F(HudTest, BecomesTheSingleInstanceAndHidesItsTextsAndSlider) {
  // No frame is run before the checks: the HUD has to be set up by the time makeHud() returns.
  PlayerHUDComponent& hud = makeHud();
  EXPECT_EQ(PlayerHUDComponent::S.get(), &hud);
  EXPECT_EQ(hud.pointerState, State::nonactiveCircle);
  EXPECT_FALSE(hud.contextText->gameObject().activeSelf());
  EXPECT_FALSE(hud.alertText->gameObject().activeSelf());
  EXPECT_FALSE(hud.sliderLoading->gameObject().activeSelf());
  EXPECT_EQ(hud.FramesPerSec(), 0);
}

TEST_F(HudTest, ASecondHudDestroysItsOwnObjectAndTheFirstStays) {
  PlayerHUDComponent& first = makeHud();
  engine::Handle<engine::GameObject> second = &makeHud(true, "HUD2").gameObject();
  w.frames(1);
  EXPECT_FALSE(second);
  EXPECT_EQ(PlayerHUDComponent::S.get(), &first);
  w->destroy(first.gameObject());
  w.frames(1);
  EXPECT_FALSE(PlayerHUDComponent::S) << "a destroyed HUD counts as absent";
}

TEST_F(HudTest, TheClockTextFollowsTheDateOnceASecond) {
  PlayerHUDComponent& hud = makeHud();
  clock().setEnabled(false);  // hold the date still: only the readout moves
  clock().Date = DateTime{2007, 6, 1, 22, 30, 0};
  w.frames(1);
  EXPECT_EQ(hud.time->text, Culture::current().shortTime(DateTime{2007, 6, 1, 22, 30, 0}));
  // Within the second the text holds, even when the date jumps.
  clock().Date = DateTime{2007, 6, 2, 4, 30, 0};
  w.seconds(0.5);
  EXPECT_EQ(hud.time->text, Culture::current().shortTime(DateTime{2007, 6, 1, 22, 30, 0}));
  // 0.5 + 0.6 = 1.1 s since the readout, just past the one-second refresh.
  w.seconds(0.6);
  EXPECT_EQ(hud.time->text, Culture::current().shortTime(DateTime{2007, 6, 2, 4, 30, 0}));
  // Guards the test itself: the two dates must differ when formatted, or the check above would
  // pass on an unchanged text.
  EXPECT_NE(hud.time->text, Culture::current().shortTime(DateTime{2007, 6, 1, 22, 30, 0}));
}

TEST_F(HudTest, DebugModeMeasuresTheFrameRateAndShowsTheFieldOfView) {
  settings().isDebug = true;
  engine::GameObject& cam = w->createObject("Camera");
  cam.tag = "MainCamera";
  cam.addComponent<engine::Camera>().fieldOfView = 75;
  PlayerHUDComponent& hud = makeHud();
  hud.fps->gameObject().setActive(false);
  hud.fov->gameObject().setActive(false);
  // 30 frames in the half second.
  w.frames(1, 1.0f / 60);
  EXPECT_TRUE(hud.fps->gameObject().activeSelf());
  EXPECT_TRUE(hud.fov->gameObject().activeSelf());
  EXPECT_EQ(hud.fov->text, "75");
  // 31 frames of 1/60 s are about 0.517 s, enough to pass the half-second mark; 30 frames in 0.5 s
  // give 60 per second.
  w.frames(31, 1.0f / 60);
  EXPECT_EQ(hud.FramesPerSec(), 60);
  EXPECT_EQ(hud.fps->text, "60 fps");
}

TEST_F(HudTest, WithoutDebugModeTheReadoutsStayHiddenAndTheRateZero) {
  PlayerHUDComponent& hud = makeHud();
  w.seconds(2);
  EXPECT_FALSE(hud.fps->gameObject().activeSelf());
  EXPECT_FALSE(hud.fov->gameObject().activeSelf());
  EXPECT_EQ(hud.FramesPerSec(), 0);
  EXPECT_TRUE(hud.fps->text.empty());
}

TEST_F(HudTest, MissingOptionalTextsAreSkipped) {
  settings().isDebug = true;
  // The time, fps and fov texts stay unset, so the HUD must check for them before writing, and
  // with nowhere to show it the frame rate stays 0 even in debug mode.
  PlayerHUDComponent& hud = makeHud(/*optional=*/false);
  w.seconds(2);
  EXPECT_EQ(hud.FramesPerSec(), 0);
  EXPECT_EQ(PlayerHUDComponent::S.get(), &hud);
}

TEST_F(HudTest, FadeOutSliderCountsDownFromFullAndHides) {
  PlayerHUDComponent& hud = makeHud();
  w.frames(1);
  hud.FadeOutSlider(2);
  engine::Slider& slider = *hud.sliderLoading;
  EXPECT_TRUE(slider.gameObject().activeSelf());
  EXPECT_EQ(slider.maxValue(), 2);
  // Full, less the last frame's duration that the first pass takes off at once.
  EXPECT_NEAR(slider.value(), 2, engine::testing::TestWorld::kDt + 1e-4);
  w.seconds(1);
  // The slider counts the seconds left: 2 - 1 = 1 here, and after 2.1 s it stops at 0 instead of
  // going below.
  EXPECT_NEAR(slider.value(), 1, 0.05);
  EXPECT_TRUE(slider.gameObject().activeSelf());
  w.seconds(1.1);
  EXPECT_EQ(slider.value(), 0);
  EXPECT_FALSE(slider.gameObject().activeSelf());
}

TEST_F(HudTest, FadeOutUIShowsForOneSecond) {
  PlayerHUDComponent& hud = makeHud();
  w.frames(1);
  engine::GameObject& panel = w->createObject("Panel");
  panel.setActive(false);
  hud.FadeOutUI(&panel);
  EXPECT_TRUE(panel.activeSelf());
  // 0.9 s and then 1.1 s in all, either side of the one second. The panel was hidden beforehand,
  // so it is FadeOutUI that shows it.
  w.seconds(0.9);
  EXPECT_TRUE(panel.activeSelf());
  w.seconds(0.2);
  EXPECT_FALSE(panel.activeSelf());
  hud.FadeOutUI(nullptr);  // nothing to show
}

TEST_F(HudTest, TheLoadingGateShowsAndHidesTheAlert) {
  PlayerHUDComponent& hud = makeHud();
  w.frames(1);
  // The flag and the alert change within the call itself; the end comes with time, after 1 s.
  settings().tLoading(1);
  EXPECT_TRUE(settings()._isLoading);
  EXPECT_TRUE(hud.alertText->gameObject().activeSelf());
  EXPECT_EQ(hud.alertText->text, "Loading");
  w.seconds(1.1);
  EXPECT_FALSE(settings()._isLoading);
  EXPECT_FALSE(hud.alertText->gameObject().activeSelf());
}

TEST_F(HudTest, TheGateRunsWithoutAHud) {
  PlayerHUDComponent& hud = makeHud();
  w->destroy(hud.gameObject());
  w.frames(1);
  settings().tLoading(1);
  EXPECT_TRUE(settings()._isLoading);
  w.seconds(1.1);
  EXPECT_FALSE(settings()._isLoading);
}

}  // namespace
}  // namespace amble::testing

namespace amble::testing {
namespace {

// The HUD as the world scene lays it out: a screen canvas with the clock in
// the top right corner and the alert above the middle.
TEST_F(HudTest, InTheViewerTheTextsKeepToTheMiddleOfEachEyeImageAndGoBackForFlatPlay) {
  render->window().setSize(1920, 1080);
  PlayerHUDComponent& hud = makeHud();
  hud.gameObject().addComponent<engine::Canvas>();
  auto& clockArea = hud.time->gameObject().addComponent<engine::RectLayout>();
  // Anchors and pivot sit in the top right corner: on a 1920 × 1080 canvas the clock spans x from
  // 1920 - 24 - 240 = 1656 to 1896 and y from 1080 - 20 - 44 = 1016 to 1060.
  clockArea.anchorMin = clockArea.anchorMax = clockArea.pivot = {1, 1};
  clockArea.anchoredPosition = {-24, -20};
  clockArea.sizeDelta = {240, 44};
  auto& alertArea = hud.alertText->gameObject().addComponent<engine::RectLayout>();
  alertArea.anchoredPosition = {0, 120};
  alertArea.sizeDelta = {300, 60};
  w.frames(1);
  EXPECT_FALSE(hud.textsCentred());

  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  w.frames(1);
  ASSERT_TRUE(hud.textsCentred());
  const float width = float(xr->eyeTextureWidth()), height = float(xr->eyeTextureHeight());
  // What the central part leaves over is split into equal margins: a part of 0.5, say, would give
  // (1 - 0.5) / 2 = 0.25, so the corners would have to lie between 25% and 75% of the eye image.
  const float margin = (1 - PlayerHUDComponent::kViewerCentralPart) / 2;
  for (engine::RectLayout* area : {&clockArea, &alertArea}) {
    SCOPED_TRACE(area->gameObject().name);
    for (const engine::Vector3& corner : area->worldCorners()) {
      EXPECT_GE(corner.x, margin * width);
      EXPECT_LE(corner.x, (1 - margin) * width);
      EXPECT_GE(corner.y, margin * height);
      EXPECT_LE(corner.y, (1 - margin) * height);
    }
  }

  ASSERT_TRUE(xr->setEnabled(false).ok());
  w.frames(1);
  EXPECT_FALSE(hud.textsCentred());
  // The flat layout must come back exactly, which needs the original anchors and offsets kept from
  // before the move.
  EXPECT_EQ(clockArea.anchorMin, engine::Vector2(1, 1));
  EXPECT_EQ(clockArea.anchoredPosition, engine::Vector2(-24, -20));
  EXPECT_EQ(alertArea.anchoredPosition, engine::Vector2(0, 120));
}

}  // namespace
}  // namespace amble::testing
