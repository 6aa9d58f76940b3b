// Rectangle layout, the transform it drives, and screen-point conversions.
#include <cmath>

#include "ui_fixture.h"

namespace engine::testing {
namespace {

using UiLayout = UiFixture;

// Compares per axis with an absolute tolerance, so eps is in the same units as the points.
void expectNear(Vector2 got, Vector2 want, float eps, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, eps) << what;
  EXPECT_NEAR(got.y, want.y, eps) << what;
}

// The size is the anchors' span of the parent plus sizeDelta, and the rectangle starts at minus
// pivot times size. The pivot sits at its own fraction between the anchors, moved by position. For
// the bar, the anchors span 400 by 0, so the size is 400 × 40. Pivot (0.5, 0) gives a rectangle
// from (-200, 0), and the pivot lands at (0, 0) + (0, 5).
TEST_F(UiLayout, AnchorsPivotAndSizePlaceTheRectangleInItsParent) {
  struct Case {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, position, sizeDelta;
    UiRect rect;           // own space
    Vector2 localPosition;  // the pivot in the parent's space
  };
  // The parent is 400 × 200, centred on its own origin.
  const Case cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {-50, -25, 100, 50}, {0, 0}},
      {"moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {30, -20}, {100, 50}, {-50, -25, 100, 50}, {30, -20}},
      {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-200, -100, 400, 200}, {0, 0}},
      {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {-190, -95, 380, 190}, {0, 0}},
      {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {10, -10}, {50, 20}, {0, -20, 50, 20}, {-190, 90}},
      {"bottom-right corner", {1, 0}, {1, 0}, {1, 0}, {0, 0}, {30, 30}, {-30, 0, 30, 30}, {200, -100}},
      {"bar along the middle", {0, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0, 5}, {0, 40}, {-200, 0, 400, 40}, {0, 5}},
      {"right half", {0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-100, -100, 200, 200}, {100, 0}},
  };
  GameObject& canvas = screenCanvas("HUD");
  GameObject& panel = element(canvas, "Panel", {0, 0}, {400, 200});
  for (const Case& c : cases) {
    GameObject& o = element(panel, c.name, c.position, c.sizeDelta);
    // The anchors and the pivot are set after the element was made, so the layout has to follow
    // changed fields without a frame being run.
    RectLayout& l = *o.getComponent<RectLayout>();
    l.anchorMin = c.anchorMin;
    l.anchorMax = c.anchorMax;
    l.pivot = c.pivot;
    // Asked before the transform is read: rect() also brings the transform up to date with the
    // fields.
    EXPECT_EQ(l.rect(), c.rect) << c.name;
    Vector3 p = o.transform().localPosition();
    expectNear({p.x, p.y}, c.localPosition, 1e-4f, c.name);
  }
}

TEST_F(UiLayout, CodeMayMoveAnElementThroughItsTransformOrItsAnchoredPosition) {
  GameObject& canvas = screenCanvas("HUD");
  GameObject& box = element(canvas, "Box", {10, 20}, {50, 50});
  RectLayout& l = *box.getComponent<RectLayout>();
  l.anchorMin = l.anchorMax = {1, 1};  // reference point: the canvas's top-right corner (640, 360)
  // Called for its effect, not its result: it carries the fields over to the transform. The
  // expected position is the reference point plus the anchored position, (640 + 10, 360 + 20).
  l.rect();
  EXPECT_TRUE(approx(box.transform().localPosition(), {650, 380, 0}));

  // The new anchored position is the distance from the reference point: 600 - 640 = -40 and 300 -
  // 360 = -60. Anchors and size stay as they were.
  box.transform().setLocalPosition({600, 300, 7});  // moved by code: layout reads it back
  l.rect();
  expectNear(l.anchoredPosition, {-40, -60}, 1e-4f, "read back");
  EXPECT_TRUE(approx(box.transform().localPosition(), {600, 300, 7})) << "z is left alone";

  // Whichever side was changed since the last layout wins: above it was the transform, here it is
  // the field. The z of 7 has no counterpart in the layout and must survive both directions.
  l.anchoredPosition = {0, 0};  // moved through the layout: the transform follows
  l.rect();
  EXPECT_TRUE(approx(box.transform().localPosition(), {640, 360, 7}));

  // Re-parenting keeps the world placement, and the layout keeps what that gives.
  GameObject& panel = element(canvas, "Panel", {100, 0}, {200, 200});
  // The panel is laid out before it becomes the parent. Keeping the world placement depends on the
  // panel's transform, which has to be in its final place by then.
  panel.getComponent<RectLayout>()->rect();
  box.transform().setParent(&panel.transform());
  l.rect();
  // Transform positions count from the middle of the canvas here: the box on the top-right corner
  // is at (640, 360). worldCorners(), in the next test, answers in screen pixels from the
  // lower-left corner instead.
  EXPECT_TRUE(approx(box.transform().position(), {640, 360, 7}));
  // The panel's top-right corner is at (100 + 100, 0 + 100) on the canvas. The box at (640, 360)
  // is therefore (440, 260) away from it.
  expectNear(l.anchoredPosition, {540 - 100, 360 - 100}, 1e-3f, "after re-parenting: from the panel's top-right corner");
}

TEST_F(UiLayout, ScreenCanvasesCoverTheScreenOverTheirScaleFactor) {
  GameObject& canvas = screenCanvas("HUD");
  GameObject& full = element(canvas, "Full", {0, 0}, {0, 0});
  full.getComponent<RectLayout>()->stretchToParent();
  // Corner 0 is the lower left and corner 2 the upper right, in pixels.
  auto corners = full.getComponent<RectLayout>()->worldCorners();
  EXPECT_TRUE(approx(corners[0], {0, 0, 0}));
  EXPECT_TRUE(approx(corners[2], {1280, 720, 0}));

  canvas.getComponent<Canvas>()->scaleFactor = 2;
  // 1280 × 720 pixels over a factor of 2 leave 640 × 360 canvas units, centred on the pivot. The
  // corners, being pixels, do not change.
  EXPECT_EQ(full.getComponent<RectLayout>()->rect(), (UiRect{-320, -180, 640, 360}));
  corners = full.getComponent<RectLayout>()->worldCorners();
  EXPECT_TRUE(approx(corners[2], {1280, 720, 0})) << "still the whole screen";

  StereoSettings stereo;
  stereo.enabled = true;
  stereo.eyeWidth = 800;
  stereo.eyeHeight = 600;
  render->setStereo(stereo);
  // The factor of 2 still holds: an eye image of 800 × 600 becomes 400 × 300 units.
  EXPECT_EQ(full.getComponent<RectLayout>()->rect(), (UiRect{-200, -150, 400, 300})) << "the eye image in stereo";
}

TEST_F(UiLayout, ScreenPointsConvertIntoAnElementOnAScreenCanvas) {
  GameObject& canvas = screenCanvas("HUD");
  GameObject& box = element(canvas, "Box", {100, 50}, {200, 100});  // centre at (740, 410)
  GameObject& scaled = element(canvas, "Scaled", {0, 0}, {10, 10});
  // Screen distances are divided by the scale on the way into the element. (648, 366) is (8, 6)
  // from the centre, which gives (4, 3), and that is inside the half size of 5.
  scaled.transform().setLocalScale({2, 2, 1});
  struct Case {
    const char* name;
    GameObject* element;
    Vector2 screen;
    Vector2 local;
    bool inside;
  };
  const Case cases[] = {
      {"centre", &box, {740, 410}, {0, 0}, true},
      {"lower-left corner", &box, {640, 360}, {-100, -50}, true},
      {"upper-right corner", &box, {840, 460}, {100, 50}, false},  // rectangles hold their lower edges, not their upper ones
      {"just inside the upper-right corner", &box, {839, 459}, {99, 49}, true},
      {"just outside", &box, {841, 410}, {101, 0}, false},
      {"far outside", &box, {0, 0}, {-740, -410}, false},
      {"scaled element", &scaled, {648, 366}, {4, 3}, true},
      {"camera ignored", &box, {740, 410}, {0, 0}, true},
  };
  for (const Case& c : cases) {
    RectLayout& l = *c.element->getComponent<RectLayout>();
    // Starts far off, so a conversion that returns true without writing its result fails the
    // comparison.
    Vector2 local{-1e9f};
    // On a screen canvas the camera argument must change nothing. The row is picked by its name,
    // so renaming it in the table silently drops this check.
    const Camera* cam = std::string(c.name) == "camera ignored" ? camera : nullptr;
    // True means that the point could be converted, not that it lies inside: rows outside the
    // rectangle expect true as well. Containment is the separate check below.
    ASSERT_TRUE(screenPointToLocalPointInRectangle(l, c.screen, cam, local)) << c.name;
    expectNear(local, c.local, 1e-3f, c.name);
    EXPECT_EQ(rectangleContainsScreenPoint(l, c.screen), c.inside) << c.name;
  }
}

TEST_F(UiLayout, ScreenPointsConvertThroughTheCameraOnAWorldCanvas) {
  // One metre square, 2.4 m ahead, seen from the front.
  GameObject& canvas = worldCanvas("Panel", {0, 0, 2.4f});
  GameObject& face = element(canvas, "Face", {0, 0}, {0, 0});
  RectLayout& l = *face.getComponent<RectLayout>();
  // The face fills the canvas of 100 × 100 units on one metre, so 0.25 m to the right is 25 units.
  l.stretchToParent();
  // A layout on a canvas's own object leaves the canvas where the scene put it.
  GameObject& sign = worldCanvas("Sign", {3, 2, 5});
  EXPECT_EQ(sign.addComponent<RectLayout>().rect(), (UiRect{-50, -50, 100, 100}));
  EXPECT_TRUE(approx(sign.transform().position(), {3, 2, 5}));
  struct Case {
    const char* name;
    Vector3 world;
    Vector2 local;
    bool inside;
  };
  const Case cases[] = {
      {"centre", {0, 0, 2.4f}, {0, 0}, true},
      {"right of centre", {0.25f, 0, 2.4f}, {25, 0}, true},
      {"lower-left corner", {-0.5f, -0.5f, 2.4f}, {-50, -50}, true},
      {"near the upper-right corner", {0.49f, 0.49f, 2.4f}, {49, 49}, true},
      {"outside", {1, 0.2f, 2.4f}, {100, 20}, false},
  };
  for (const Case& c : cases) {
    // The world point goes through the camera to the screen and back onto the canvas plane, so the
    // test needs no pixel numbers. The price is a wider tolerance, 0.05 units or half a
    // millimetre.
    Vector2 screen = worldToScreenPoint(camera, c.world);
    Vector2 local{-1e9f};
    // No camera is passed, yet a world canvas needs one for its ray, so the conversion has to find
    // it by itself.
    ASSERT_TRUE(screenPointToLocalPointInRectangle(l, screen, nullptr, local)) << c.name;
    expectNear(local, c.local, 0.05f, c.name);
    EXPECT_EQ(rectangleContainsScreenPoint(l, screen), c.inside) << c.name;
  }

  Vector2 centre{640, 360};
  Vector2 local;
  canvas.transform().setEulerAngles({0, 90, 0});  // edge-on: the ray runs along the plane
  // A ray that never meets the plane has no local point. The result is false, and local is not
  // looked at.
  EXPECT_FALSE(screenPointToLocalPointInRectangle(l, centre, nullptr, local));
  // Turned back first, so that the position behind the camera is the only reason for the second
  // failure.
  canvas.transform().setEulerAngles({0, 0, 0});
  canvas.transform().setPosition({0, 0, -2.4f});  // behind the camera
  EXPECT_FALSE(screenPointToLocalPointInRectangle(l, centre, nullptr, local));
}

TEST_F(UiLayout, WorldToScreenWithoutACameraIsThePointItself) {
  // Without a camera x and y pass through unchanged and z is dropped.
  EXPECT_EQ(worldToScreenPoint(nullptr, {12, 34, 56}), Vector2(12, 34));
  Vector3 s = camera->worldToScreenPoint({0.3f, -0.2f, 3});
  EXPECT_EQ(worldToScreenPoint(camera, {0.3f, -0.2f, 3}), Vector2(s.x, s.y));
}

// The group puts a child's pivot at its top centre and works downwards. Menu top 200 less padding
// 10 puts the first at 190. Its height of 40 and the spacing of 5 put the second at 145. Children
// keep their own width and height.
TEST_F(UiLayout, AVerticalGroupStacksItsActiveChildrenFromTheTop) {
  GameObject& canvas = screenCanvas("HUD");
  GameObject& menu = element(canvas, "Menu", {0, 0}, {300, 400});  // top edge at y = 200
  VerticalLayoutGroup& group = menu.addComponent<VerticalLayoutGroup>();
  group.padding = 10;
  group.spacing = 5;
  GameObject& first = element(menu, "First", {77, 77}, {200, 40});
  // Tall enough to be noticed: if it were counted, the second element would land 1005 lower, at
  // -860.
  GameObject& hidden = element(menu, "Hidden", {0, 0}, {200, 1000});
  hidden.setActive(false);
  GameObject& second = element(menu, "Second", {-5, 3}, {120, 60});

  struct Case {
    GameObject* element;
    UiRect rect;
    Vector2 pivot;  // in the menu's space
  };
  const Case cases[] = {
      {&first, {-100, -40, 200, 40}, {0, 190}},    // below the padding; its own position is overridden
      {&second, {-60, -60, 120, 60}, {0, 145}},    // below the first and the spacing; the inactive one takes no room
  };
  for (const Case& c : cases) {
    RectLayout& l = *c.element->getComponent<RectLayout>();
    EXPECT_EQ(l.rect(), c.rect) << c.element->name;
    Vector3 p = c.element->transform().localPosition();
    expectNear({p.x, p.y}, c.pivot, 1e-4f, c.element->name);
  }

  first.setActive(false);  // a button taken away: the next one moves up
  RectLayout& l = *second.getComponent<RectLayout>();
  // Asking for the rectangle is enough to have the group arrange its children again; no frame is
  // run in this test. The second element takes the slot at 200 - 10 = 190.
  l.rect();
  Vector3 p = second.transform().localPosition();
  expectNear({p.x, p.y}, {0, 190}, 1e-4f, "moved up");

  // While the group is enabled it overrides a child's own position, as it did with First's (77,
  // 77). Once it is off, a position set through the transform is read back as on any other
  // element.
  group.setEnabled(false);  // without the group the element keeps where it was put last
  second.transform().setLocalPosition({30, 20, 0});
  l.rect();
  p = second.transform().localPosition();
  expectNear({p.x, p.y}, {30, 20}, 1e-4f, "free again");
}

}  // namespace
}  // namespace engine::testing
