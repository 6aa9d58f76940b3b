// The event system's raycast: what is hit under a screen point, and in which order.
#include <cmath>
#include <functional>

#include "ui_fixture.h"

namespace engine::testing {
namespace {

using UiRaycast = UiFixture;
using Names = std::vector<std::string>;

// The middle of the 1280 × 720 screen. Elements at (0, 0) on a screen canvas lie under it, and so
// does whatever is straight ahead of the camera.
const Vector2 kCentre{640, 360};

// Screen canvases come first, by falling sortingOrder (5, 0, -1), then world canvases, the nearer
// one (2 m) before the farther (3 m). Within a canvas a child comes before its parent and a later
// sibling before an earlier one. That is why Label precedes Front, and Front precedes Back.
TEST_F(UiRaycast, FrontMostComesFirstAcrossElementsAndCanvases) {
  GameObject& hud = screenCanvas("HUD", 0);
  image(hud, "Back", {0, 0}, {300, 300});
  GameObject& front = image(hud, "Front", {0, 0}, {100, 100});
  element(front, "Label", {0, 0}, {80, 20}).addComponent<Text>().text = "Open";
  GameObject& popups = screenCanvas("Popups", 5);
  image(popups, "Popup", {0, 0}, {50, 50});
  GameObject& under = screenCanvas("Under", -1);
  image(under, "Shade", {0, 0}, {1280, 720});
  GameObject& panel = worldCanvas("Panel", {0, 0, 2});
  image(panel, "WorldButton", {0, 0}, {40, 40});  // 0.4 m square
  GameObject& far = worldCanvas("FarPanel", {0, 0, 3});
  image(far, "FarButton", {0, 0}, {40, 40});

  struct Case {
    const char* name;
    Vector2 point;
    Names hits;
  };
  // The point 120 to the right is past Front's half width of 50 and still within Back's 150. The
  // corner is covered by Shade alone.
  const Case cases[] = {
      {"centre", kCentre, {"Popup", "Label", "Front", "Back", "Shade", "WorldButton", "FarButton"}},
      {"beside the front image", {640 + 120, 360}, {"Back", "Shade"}},
      {"corner of the screen", {5, 5}, {"Shade"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hitNames(c.point), c.hits) << c.name;

  // A world canvas's sortingOrder still does not put it over screen canvases,
  // but it does order it among world canvases.
  far.getComponent<Canvas>()->sortingOrder = 10;
  // At equal sortingOrder the distance decided; now 10 beats 0, so the farther panel comes first.
  EXPECT_EQ(hitNames(kCentre), (Names{"Popup", "Label", "Front", "Back", "Shade", "FarButton", "WorldButton"}));

  // Later siblings are drawn later, so they are in front.
  front.transform().setSiblingIndex(0);
  // Thirty to the right is past the popup's half width of 25 but within the label's 40, so this
  // shows the order inside the HUD alone. Label moves behind Back together with its parent.
  EXPECT_EQ(hitNames({640 + 30, 360}), (Names{"Back", "Label", "Front", "Shade", "FarButton", "WorldButton"}));
}

TEST_F(UiRaycast, OnlyActiveEnabledRaycastTargetsOfEnabledCanvasesAreHit) {
  // The three levels a change can act on: the canvas, the holder between, and the graphic itself.
  struct Parts {
    GameObject* canvas;
    GameObject* target;
    GameObject* holder;
  };
  struct Case {
    const char* name;
    // Makes one change to freshly built objects. The raycast follows at once without a frame, so
    // it must see the change directly.
    std::function<void(Parts&)> change;
    bool hit;
  };
  // A canvas added to the holder becomes the nearest one above the target. Disabling it hides the
  // target even though the outer canvas is still enabled. Moving by 400 takes a target with a half
  // width of 50 well off the centre.
  const Case cases[] = {
      {"as built", [](Parts&) {}, true},
      {"raycastTarget off", [](Parts& p) { p.target->getComponent<Graphic>()->raycastTarget = false; }, false},
      {"graphic disabled", [](Parts& p) { p.target->getComponent<Graphic>()->setEnabled(false); }, false},
      {"object inactive", [](Parts& p) { p.target->setActive(false); }, false},
      {"parent inactive", [](Parts& p) { p.holder->setActive(false); }, false},
      {"canvas disabled", [](Parts& p) { p.canvas->getComponent<Canvas>()->setEnabled(false); }, false},
      {"canvas object inactive", [](Parts& p) { p.canvas->setActive(false); }, false},
      {"nested canvas disabled", [](Parts& p) { p.holder->addComponent<Canvas>().setEnabled(false); }, false},
      {"nested canvas enabled", [](Parts& p) { p.holder->addComponent<Canvas>(); }, true},
      {"moved away", [](Parts& p) { p.target->getComponent<RectLayout>()->anchoredPosition = {400, 0}; }, false},
      {"zero size", [](Parts& p) { p.target->getComponent<RectLayout>()->sizeDelta = {0, 0}; }, false},
      {"turned to face away", [](Parts& p) { p.target->transform().setLocalEulerAngles({0, 180, 0}); }, false},
  };
  for (const Case& c : cases) {
    GameObject& canvas = screenCanvas(std::string("Canvas ") + c.name);
    GameObject& holder = element(canvas, "Holder", {0, 0}, {200, 200});
    GameObject& target = image(holder, "Target", {0, 0}, {100, 100});
    // It covers the centre and is a later sibling of the holder, so it would come first if it
    // counted, or hide the target if it blocked.
    element(canvas, "Plain", {0, 0}, {500, 500});  // laid out, but no graphic: never hit
    Parts parts{&canvas, &target, &holder};
    c.change(parts);
    EXPECT_EQ(hitNames(kCentre), c.hit ? Names{"Target"} : Names{}) << c.name;
    // Removed at once, because a canvas left over would add its target to the hits of the next
    // row.
    world->destroyImmediate(canvas);
  }
}

TEST_F(UiRaycast, AWorldCanvasIsHitAlongTheCameraRay) {
  struct Case {
    const char* name;
    Vector3 position;
    Vector3 euler;
    // Differs from position where the canvas should be missed: the ray goes straight ahead while
    // the canvas is behind or to the side. The one to the side reaches from x = 1.5 to 2.5 m, so
    // the axis passes it by.
    Vector3 aimAt;   // the world point under the screen point
    bool hit;
  };
  const Case cases[] = {
      {"2.4 m ahead", {0, 0, 2.4f}, {0, 0, 0}, {0, 0, 2.4f}, true},
      {"off the axis", {0, 0, 2.4f}, {0, 0, 0}, {0.3f, 0.2f, 2.4f}, true},
      {"turned a little", {0, 0, 2.4f}, {0, 30, 0}, {0, 0, 2.4f}, true},
      {"facing away", {0, 0, 2.4f}, {0, 180, 0}, {0, 0, 2.4f}, false},
      {"behind the camera", {0, 0, -2.4f}, {0, 0, 0}, {0, 0, 2.4f}, false},
      {"to the side", {2, 0, 2.4f}, {0, 0, 0}, {0, 0, 2.4f}, false},
      {"beyond the far plane", {0, 0, 1200}, {0, 0, 0}, {0, 0, 1200}, false},
  };
  for (const Case& c : cases) {
    // 100 units at 0.01 make a canvas one metre wide. The one at 1200 m gets a scale of 10 and is
    // 1000 m wide, so it cannot be missed for being small, only for its distance.
    GameObject& canvas = worldCanvas(c.name, c.position, c.euler, {100, 100}, c.position.z > 100 ? 10.f : 0.01f);
    GameObject& button = image(canvas, "Button", {0, 0}, {0, 0});
    button.getComponent<RectLayout>()->stretchToParent();
    Vector2 point = worldToScreenPoint(camera, c.aimAt);
    std::vector<RaycastResult> hits = events->raycastAll(point);
    // Fatal on purpose: the checks below read hits[0].
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u) << c.name;
    if (c.hit) {
      EXPECT_EQ(hits[0].gameObject, &button) << c.name;
      EXPECT_EQ(hits[0].canvas, canvas.getComponent<Canvas>()) << c.name;
      // The camera stands at the world origin here, so the length of the hit position is its
      // distance from the camera.
      EXPECT_NEAR(hits[0].distance, length(hits[0].worldPosition), 1e-3f) << c.name;
      EXPECT_EQ(hits[0].screenPosition, point);
      if (c.euler.y == 0) {
        EXPECT_TRUE(approx(hits[0].worldPosition, c.aimAt, 2e-3f)) << c.name;
      }
    }
    world->destroyImmediate(canvas);
  }
}

TEST_F(UiRaycast, TheDistanceOfAWorldHitIsMeasuredFromTheCamera) {
  GameObject& canvas = worldCanvas("Menu", {0, 0, 2.4f});
  image(canvas, "Close", {0, 0}, {40, 20});
  auto hits = events->raycastAll(kCentre);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].distance, 2.4f, 1e-4f);

  // Moved back by 0.2 m, so the same canvas is 2.4 + 0.2 = 2.6 m away. A distance taken from the
  // origin would still be 2.4.
  camera->transform().setPosition({0, 0, -0.2f});
  hits = events->raycastAll(kCentre);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].distance, 2.6f, 1e-4f);

  // In stereo the camera's image is the eye image: its centre is straight ahead.
  StereoSettings stereo;
  stereo.enabled = true;
  stereo.eyeWidth = 640;
  stereo.eyeHeight = 720;
  render->setStereo(stereo);
  // The middle of the eye image is (320, 360), no longer (640, 360).
  hits = events->raycastAll({float(stereo.eyeWidth / 2), float(stereo.eyeHeight / 2)});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].distance, 2.6f, 1e-4f);
  // x = 900 would be on the 1280 wide screen, but it is past the eye image's 640.
  EXPECT_TRUE(events->raycastAll({900, 360}).empty()) << "beyond the eye image";
}

TEST_F(UiRaycast, AWorldCanvasUsesItsOwnEventCameraAndOnlyItsImage) {
  GameObject& side = world->createObject("Side Camera");
  Camera& sideCam = side.addComponent<Camera>();
  // The rectangle is in fractions of the screen: pixels 0 to 640 across and the full height, so
  // its middle is (320, 360).
  sideCam.rect = {0, 0, 0.5f, 1};  // the left half of the screen
  side.transform().setPosition({10, 0, 0});
  GameObject& canvas = worldCanvas("Sign", {10, 0, 2});
  image(canvas, "Arrow", {0, 0}, {100, 100});
  // worldCamera is not set yet, so the main camera is used, and the sign is 10 m to its side.
  EXPECT_TRUE(hitNames({320, 360}).empty()) << "the main camera does not look at it";

  canvas.getComponent<Canvas>()->worldCamera = &sideCam;
  EXPECT_EQ(hitNames({320, 360}), Names{"Arrow"}) << "centre of the side camera's half";
  // (960, 360) is the middle of the right half, which the side camera does not draw to.
  EXPECT_TRUE(hitNames({960, 360}).empty()) << "outside the event camera's image";

  canvas.getComponent<Canvas>()->worldCamera = nullptr;
  // With worldCamera null the canvas falls back on the main camera, and that is now off. The side
  // camera is still enabled but does not step in.
  camera->setEnabled(false);  // no main camera, no event camera
  EXPECT_TRUE(hitNames({320, 360}).empty());
}

TEST_F(UiRaycast, AScrollViewClipsWhatIsHitToItsViewport) {
  GameObject& canvas = screenCanvas("HUD");
  GameObject& view = image(canvas, "View", {0, 0}, {200, 100});
  ScrollRect& scroll = view.addComponent<ScrollRect>();
  GameObject& content = element(view, "Content", {0, 0}, {200, 300});
  scroll.content = content.getComponent<RectLayout>();
  RectLayout& cl = *content.getComponent<RectLayout>();
  // The content is pinned to the viewport's top edge and stretched across it, with its pivot on
  // its own top edge, so it hangs down from there.
  cl.anchorMin = {0, 1};
  cl.anchorMax = {1, 1};
  cl.pivot = {0.5f, 1};
  // sizeDelta adds to the span of the anchors, so it is set again after they change. Across, 0
  // keeps the view's 200, where the old 200 would make 400. Down, the anchors span nothing, and
  // 300 is the full height.
  cl.sizeDelta = {0, 300};
  // Rows 100 high, from the top of the content.
  for (int i = 0; i < 3; ++i) image(content, "Row" + std::to_string(i), {0, 100 - 100.f * float(i)}, {200, 100});

  EXPECT_EQ(hitNames(kCentre), (Names{"Row0", "View"})) << "the top row shows";
  // The viewport reaches 50 below the centre. Row1 lies at 80 below, from 50 to 150, and would be
  // hit there if it were not clipped.
  EXPECT_EQ(hitNames({640, 360 - 80}), Names{}) << "below the viewport: rows there are clipped";
  // 1 is the top and 0 the bottom. The content is 300 high in a viewport of 100, which leaves 200
  // to scroll. 0 moves it up by 200 and brings Row2 to the centre, and 0.5 moves it by 100 and
  // brings Row1.
  scroll.setVerticalNormalizedPosition(0);
  EXPECT_EQ(hitNames(kCentre), (Names{"Row2", "View"})) << "scrolled to the bottom";
  scroll.setVerticalNormalizedPosition(0.5f);
  EXPECT_EQ(hitNames(kCentre), (Names{"Row1", "View"}));
}

TEST_F(UiRaycast, AReusedResultListIsEmptiedFirst) {
  GameObject& canvas = screenCanvas("HUD");
  image(canvas, "Button", {0, 0}, {100, 100});
  std::vector<RaycastResult> results;
  PointerEventData pointer{kCentre};
  events->raycastAll(pointer, results);
  // Cast twice into the same list: appending would leave two results.
  events->raycastAll(pointer, results);
  EXPECT_EQ(results.size(), 1u);
  // The list must also be emptied when nothing is hit, or the button from before would seem to be
  // under the new point.
  pointer.position = {0, 0};
  events->raycastAll(pointer, results);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(EventSystem::current(), events);
}

}  // namespace
}  // namespace engine::testing
