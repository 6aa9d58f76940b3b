/*
 * Checks how an on-screen marker is held inside the visible area and what it follows. The first
 * test passes viewport points straight to the static place(), for the flat screen and for one eye
 * image, without an indicator object. The later tests hang a real indicator on the HUD and run
 * frames, so the same clamping shows in its local position.
 */
#include "interaction/menu/clamp_indicator.h"

#include "menu_fixture.h"

namespace amble::testing {
namespace {

// On the PointerFixture's 1920 × 1080 screen, with its head camera at the
// origin looking along +z.
class ClampIndicatorTest : public MenuFixture {
 protected:
  // Returns void because the ASSERT macros need it; a failed one leaves this helper, not the test
  // that called it.
  void viewer(bool on) {
    if (on) {
      ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
    }
    ASSERT_TRUE(xr->setEnabled(on).ok());
  }
};

TEST_F(ClampIndicatorTest, PlacementKeepsTheBandsOfTheScreenOrTheEyeImage) {
  struct Case {
    const char* name;
    bool viewer;
    engine::Vector3 viewport;
    engine::Vector2 screen;
    float margin;
  };
  // Flat: 1920 × 1080. The viewer's eye image: 960 × 1080.
  const Case cases[] = {
      {"close in front: the middle half of the width", false, {0.1f, 0.5f, 1}, {480, 540}, 480},
      {"depth 2: the whole width", false, {0.97f, 0.5f, 2}, {0.97f * 1920, 540}, 0},
      // (0.5 − 0.25 z) goes negative beyond depth 2: the margin stays at zero,
      // so a far target off to the side keeps the element at the edge.
      {"far and off to the left", false, {-0.5f, 0.5f, 3}, {0, 540}, 0},
      {"far and off to the right", false, {1.6f, 0.5f, 8}, {1920, 540}, 0},
      {"behind: centre column, the height flipped", false, {0.1f, 0.3f, -2}, {960, 270}, 960},
      {"behind, low: flipped up into the band", false, {0.9f, -0.6f, -1}, {960, 648}, 960},
      {"flat top band", false, {0.5f, 0.95f, 4}, {960, 810}, 0},
      {"flat bottom band", false, {0.5f, 0.05f, 4}, {960, 270}, 0},
      {"viewer bottom band", true, {0.5f, 0.1f, 4}, {480, 378}, 0},
      {"viewer top band", true, {0.5f, 0.99f, 4}, {480, 756}, 0},
      {"viewer close in front", true, {0.9f, 0.5f, 1}, {720, 540}, 240},
  };
  // The margin is (0.5 − 0.25 z) of the width, kept between zero and half the width: at z = 1 it
  // is 0.25 × 1920 = 480, so x = 192 moves in to 480. Behind the camera the height changes sign:
  // 0.3 gives −324, raised to the band's lower edge at 270, and −0.6 gives 648.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer(c.viewer);
    // Read after the switch above, so the eye texture's size belongs to the mode of this case.
    const engine::Vector2 size = c.viewer ? engine::Vector2(float(xr->eyeTextureWidth()), float(xr->eyeTextureHeight()))
                                          : engine::Vector2(1920, 1080);
    const auto p = ClampIndicatorUI::place(c.viewport, *camera, size, c.viewer);
    EXPECT_NEAR(p.screen.x, c.screen.x, 0.01f);
    EXPECT_NEAR(p.screen.y, c.screen.y, 0.01f);
    EXPECT_NEAR(p.margin, c.margin, 0.01f);
  }
}

class ClampIndicatorOnHudTest : public ClampIndicatorTest {
 protected:
  ClampIndicatorOnHudTest() {
    engine::World::ActivationBatch batch(*w);
    hud->gameObject().addComponent<engine::Canvas>();
    engine::GameObject& go = w->createObject("Indicator");
    // A roll that Start has to undo: if it were kept, w would be cos 15° ≈ 0.966 and the rotation
    // check would fail.
    go.transform().setEulerAngles({0, 0, 30});
    go.addComponent<engine::RectLayout>();
    indicator = &go.addComponent<ClampIndicatorUI>();
    indicator->distanceLabel = &child<engine::Text>(go, "Distance");
  }
  ClampIndicatorUI* indicator = nullptr;
};

TEST_F(ClampIndicatorOnHudTest, StartHangsItUnderTheHudAndSwitchesTheDistanceLabelOff) {
  w.frames(1);
  EXPECT_EQ(indicator->transform().parent(), &hud->transform());
  EXPECT_FALSE(indicator->distanceLabel->enabled());
  const engine::Quaternion r = indicator->transform().localRotation();
  EXPECT_NEAR(std::abs(r.w), 1, 1e-6f);
}

TEST_F(ClampIndicatorOnHudTest, WithoutATalkingCharacterItFollowsItselfAndCanHideMeanwhile) {
  auto& mark = indicator->gameObject().addComponent<engine::Text>();
  w.frames(2);
  EXPECT_EQ(indicator->target.get(), &indicator->transform());
  EXPECT_TRUE(mark.enabled());
  indicator->showOnlyWhileTalking = true;
  w.frames(1);
  EXPECT_FALSE(mark.enabled());
  // A menu panel counts as talking in this mode, so the graphic hidden above comes back.
  indicator->menudialogue = true;
  makeMenuPanel();
  w.frames(2);
  EXPECT_TRUE(mark.enabled());
}

TEST_F(ClampIndicatorOnHudTest, MenuDialogueFollowsTheMenuPanelAndHoldsTheBand) {
  indicator->menudialogue = true;
  PlayerUI& menu = makeMenuPanel();
  menu.transform().setPosition({0, 0.1f, 1});  // the followed point is 0.1 m lower: the centre of the view
  w.frames(2);
  EXPECT_EQ(indicator->target.get(), &menu.transform());
  EXPECT_NEAR(indicator->transform().localPosition().x, 0, 0.5f);
  EXPECT_NEAR(indicator->transform().localPosition().y, 0, 0.5f);
  // Close and far to the right: held inside the middle half of the width.
  menu.transform().setPosition({0.9f, 0.1f, 1});
  w.frames(1);
  EXPECT_NEAR(indicator->margin, 480, 0.01f);
  // Local x counts from the middle of the screen: the right limit is 1920 − 480 = 1440, less the
  // half width 960, which leaves 480.
  EXPECT_NEAR(indicator->transform().localPosition().x, 1920 - 480 - 960, 0.5f);
}

}  // namespace
}  // namespace amble::testing
