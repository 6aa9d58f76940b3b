/*
 * Checks that a menu panel is placed in front of the head while the viewer is on, returns to its
 * screen layout when the viewer goes off, and clicks the pointed button while a button is held.
 * Each menu button writes its name to the shared journal, so the journal's order and length show
 * which clicks happened. Tests switch the viewer on and then run a frame before they read the
 * panel's placement or target. Simulated time is advanced in steps of 0.9 and 0.2 seconds to land
 * on either side of the one-second click lock.
 */
#include <cmath>
#include <string>
#include <vector>

#include "interaction/viewer_panel.h"
#include "interaction_fixture.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;

// A screen menu like the start menu's: "Start" in the middle and "Quit"
// 120 units below it, each 320 × 64, on a canvas carrying a ViewerPanel. The
// pointer systems are not attached: the panel clicks by itself.
class ViewerPanelTest : public PointerFixture {
 protected:
  ViewerPanelTest() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& canvasObject = w->createObject("Menu");
    canvas = &canvasObject.addComponent<engine::Canvas>();
    panel = &canvasObject.addComponent<ViewerPanel>();
    start = &button(canvasObject, "Start", 0);
    quit = &button(canvasObject, "Quit", -120);
  }
  engine::Button& button(engine::GameObject& parent, const std::string& name, float y) {
    engine::GameObject& go = w->createObject(name, &parent.transform());
    auto& area = go.addComponent<engine::RectLayout>();
    area.anchoredPosition = {0, y};
    area.sizeDelta = {320, 64};
    go.addComponent<engine::UiImage>();
    auto& b = go.addComponent<engine::Button>();
    // The name is captured by copy because the listener runs long after this parameter is gone.
    b.onClick.addListener([this, name] { journal.push_back("click " + name); });
    return b;
  }
  // The device is loaded before XR is enabled, and switching off only disables it. A failed ASSERT
  // here leaves this helper, not the calling test.
  void viewer(bool on) {
    if (on) {
      ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
    }
    ASSERT_TRUE(xr->setEnabled(on).ok());
  }
  // The head pitched up by `degrees` (negative looks down), yawed by `yaw`.
  static engine::Quaternion look(float pitchUp, float yaw = 0) { return engine::euler(-pitchUp, yaw, 0); }

  engine::Canvas* canvas = nullptr;
  ViewerPanel* panel = nullptr;
  engine::Button* start = nullptr;
  engine::Button* quit = nullptr;
};

TEST_F(ViewerPanelTest, FlatPlayKeepsTheScreenLayoutAndTheButtonClicksNothing) {
  script->holdButton(true);
  // Longer than the one-second click period, so a panel that clicked in flat play would have left
  // an entry.
  w.seconds(1.5);
  EXPECT_FALSE(panel->placedInWorld());
  EXPECT_EQ(canvas->renderMode, engine::RenderMode::screenSpaceOverlay);
  EXPECT_EQ(panel->pointed(), nullptr);
  EXPECT_EQ(journal, Labels{});
}

TEST_F(ViewerPanelTest, TheViewerPlacesThePanelInFrontOfTheHeadFacingIt) {
  struct Case {
    const char* name;
    engine::Vector3 head;
    float pitchUp, yaw;
  };
  const Case cases[] = {
      {"straight ahead", {0, 0, 0}, 0, 0},
      {"turned and raised", {0, 0.4f, 0}, 10, 70},
      {"looking back and down", {0, -0.2f, 0}, -20, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The head is posed before the viewer goes on, because the panel takes its place from the pose
    // it finds then and does not follow later turns.
    camera->transform().setLocalPosition(c.head);
    turnHead(look(c.pitchUp, c.yaw));
    viewer(true);
    w.frames(1);
    ASSERT_TRUE(panel->placedInWorld());
    EXPECT_EQ(canvas->renderMode, engine::RenderMode::worldSpace);
    const engine::Transform& eye = camera->transform();
    const engine::Vector3 expected = eye.position() + eye.forward() * panel->distance;
    EXPECT_LT(engine::distance(panel->transform().position(), expected), 1e-4f);
    EXPECT_GT(glm::dot(panel->transform().forward(), eye.forward()), 0.9999f) << "faces the head";
    EXPECT_EQ(panel->pointed(), start) << "the pointer rests on the middle of the panel";
    EXPECT_EQ(events->currentSelectedGameObject(), &start->gameObject());

    // Turning the head leaves the panel where it is; the pointer moves over it.
    const engine::Vector3 placed = panel->transform().position();
    // The angle from the middle of the panel down to "Quit": 120 canvas units count as 0.12 in the
    // world, so at a distance of 1 it would be atan(0.12), about 6.8 degrees.
    const float down = std::atan(0.12f / panel->distance) * 180 / 3.14159265f;
    turnHead(look(c.pitchUp - down, c.yaw));
    w.frames(1);
    EXPECT_EQ(panel->transform().position(), placed);
    EXPECT_EQ(panel->pointed(), quit);
    turnHead(look(c.pitchUp + 30, c.yaw));
    w.frames(1);
    EXPECT_EQ(panel->pointed(), nullptr) << "above the panel";
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);

    // Each case ends flat, so the next one has to place the panel afresh from its own head pose.
    viewer(false);
    w.frames(1);
    EXPECT_FALSE(panel->placedInWorld());
    EXPECT_EQ(canvas->renderMode, engine::RenderMode::screenSpaceOverlay);
    EXPECT_EQ(panel->transform().localScale(), engine::Vector3(1)) << "the screen layout is back";
    EXPECT_EQ(panel->transform().localPosition(), engine::Vector3(0));
    // A quaternion and its negative are the same rotation, so only the size of w is compared; 1
    // means no rotation.
    EXPECT_GT(std::abs(panel->transform().localRotation().w), 0.99999f);
  }
  EXPECT_EQ(journal, Labels{}) << "nothing clicks without the button";
}

TEST_F(ViewerPanelTest, HoldingTheButtonClicksThePointedButtonOncePerSecond) {
  viewer(true);
  w.frames(1);
  ASSERT_EQ(panel->pointed(), start);
  const size_t clicks = clicksPlayed();
  script->holdButton(true);
  // One click has come by 0.9 seconds and the second only by 1.1, so a held button repeats at the
  // lock's pace and not once per frame.
  w.seconds(0.9);
  EXPECT_EQ(journal, Labels{"click Start"});
  EXPECT_EQ(clicksPlayed(), clicks + 1) << "with the click sound";
  w.seconds(0.2);
  EXPECT_EQ(journal, (Labels{"click Start", "click Start"}));

  // The lock holds across buttons: turning to "Quit" right after a click waits it out.
  script->holdButton(false);
  // Released for longer than the lock, so the next hold can click "Start" within its first frame,
  // before the head turns.
  w.seconds(1.5);
  journal.clear();
  script->holdButton(true);
  w.frames(1);
  turnHead(look(-std::atan(0.12f / panel->distance) * 180 / 3.14159265f));
  w.seconds(0.9);
  EXPECT_EQ(journal, Labels{"click Start"});
  w.seconds(0.2);
  EXPECT_EQ(journal, (Labels{"click Start", "click Quit"}));
}

TEST_F(ViewerPanelTest, WithThePointerSystemsInTheTownOneHoldClicksOnce) {
  attachSystems();
  viewer(true);
  w.frames(1);
  script->holdButton(true);
  // The hold is given both through the script and through the fixture's helper; together they must
  // still make one click.
  holdButton(true);
  w.seconds(0.9);
  EXPECT_EQ(journal, Labels{"click Start"});
}

TEST_F(ViewerPanelTest, FacingTheCameraAgainBringsThePanelInFrontOfTheHeadAndDoesNothingFlat) {
  panel->faceCamera();
  EXPECT_FALSE(panel->placedInWorld());
  viewer(true);
  w.frames(1);
  turnHead(look(0, 120));
  w.frames(1);
  panel->faceCamera();
  const engine::Transform& eye = camera->transform();
  // No frame runs after faceCamera, so the move must happen inside the call itself.
  EXPECT_LT(engine::distance(panel->transform().position(), eye.position() + eye.forward() * panel->distance), 1e-4f);

  // The press that brought it up clicks nothing: the lock's second comes first.
  turnHead(look(0, 0));
  w.frames(1);
  panel->faceCamera();
  script->holdButton(true);
  w.seconds(0.9);
  EXPECT_EQ(journal, Labels{});
  w.seconds(0.2);
  EXPECT_EQ(journal, Labels{"click Start"});
}

}  // namespace
}  // namespace amble::testing
