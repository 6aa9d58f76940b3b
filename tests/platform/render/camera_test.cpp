/*
 * Checks how a camera maps world positions to viewport fractions, screen pixels and rays, and how
 * the main camera, the drawing order and the screen size are chosen. Each test builds its own
 * RenderWorld and compares the camera with values worked out by hand, mostly from a 60° vertical
 * view at 1280 by 720. Viewport x and y run from 0 to 1 starting at the bottom left, and z carries
 * the depth along the view. Changes to the rect, target texture or stereo settings must show in
 * the next query, without a frame in between.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "platform/render/render_fixture.h"

namespace engine {
namespace {

using testing::RenderWorld;

// At depth d the top edge of the view lies d * kTan30 above its centre, about 5.77 at depth 10.
constexpr float kTan30 = 0.57735027f;  // half of the default 60° field of view
// The field of view is vertical, so the side edges need this factor too: 10 * 0.577 * 1.778 is
// about 10.26 at depth 10.
constexpr float kAspect = 1280.f / 720.f;

bool near3(Vector3 a, Vector3 b, float eps = 1e-3f) { return approx(a, b, eps); }

TEST(CameraConversion, WorldToViewportFollowsTheView) {
  RenderWorld rw;
  Camera& cam = rw.camera();
  struct Case {
    const char* name;
    Vector3 world;
    Vector3 viewport;
  } cases[] = {
      {"straight ahead is the centre", {0, 0, 10}, {0.5f, 0.5f, 10}},
      {"right edge", {10 * kTan30 * kAspect, 0, 10}, {1, 0.5f, 10}},
      {"left edge", {-10 * kTan30 * kAspect, 0, 10}, {0, 0.5f, 10}},
      {"top edge", {0, 10 * kTan30, 10}, {0.5f, 1, 10}},
      {"bottom left corner", {-4 * kTan30 * kAspect, -4 * kTan30, 4}, {0, 0, 4}},
      {"halfway right", {5 * kTan30 * kAspect * 0.5f, 0, 5}, {0.75f, 0.5f, 5}},
  };
  for (const auto& c : cases) {
    // The "halfway right" point is half of the half-width from the centre, so its x is 0.5 + 0.5 *
    // 0.5 = 0.75.
    EXPECT_TRUE(near3(cam.worldToViewportPoint(c.world), c.viewport)) << c.name;
    // And back again.
    EXPECT_TRUE(near3(cam.viewportToWorldPoint(c.viewport), c.world)) << c.name << " (inverse)";
  }
}

TEST(CameraConversion, PointsBehindTheCameraHaveNegativeDepth) {
  RenderWorld rw;
  Camera& cam = rw.camera({0, 1, 0}, {0, 90, 0});  // looking along +x
  EXPECT_LT(cam.worldToViewportPoint({-5, 1, 0}).z, 0);
  // Depth is signed, so a point 5 m behind gives -5 and callers can tell it from one ahead.
  EXPECT_NEAR(cam.worldToViewportPoint({-5, 1, 0}).z, -5, 1e-3);
  Vector3 ahead = cam.worldToViewportPoint({7, 1, 0});
  EXPECT_TRUE(near3(ahead, {0.5f, 0.5f, 7}));
  // Right of a camera turned to +x is -z.
  EXPECT_GT(cam.worldToViewportPoint({7, 1, -1}).x, 0.5f);
}

TEST(CameraConversion, ScreenPointsArePixelsOfTheCameraRect) {
  RenderWorld rw;
  Camera& cam = rw.camera();
  EXPECT_EQ(cam.pixelWidth(), 1280);
  EXPECT_EQ(cam.pixelHeight(), 720);
  EXPECT_TRUE(near3(cam.worldToScreenPoint({0, 0, 3}), {640, 360, 3}));
  // 320 / 1280 is 0.25 and 540 / 720 is 0.75. The depth passes through unchanged.
  EXPECT_TRUE(near3(cam.screenToViewportPoint({320, 540, 2}), {0.25f, 0.75f, 2}));

  // A camera drawing to the right half of the screen.
  cam.rect = {0.5f, 0, 0.5f, 1};
  PixelRect r = cam.pixelRect();
  EXPECT_FLOAT_EQ(r.x, 640);
  EXPECT_FLOAT_EQ(r.width, 640);
  EXPECT_NEAR(cam.aspect(), 640.f / 720.f, 1e-5);
  // Screen points count from the window's corner, not the rect's: 640 for the left edge plus half
  // of the 640 width gives 960.
  EXPECT_TRUE(near3(cam.worldToScreenPoint({0, 0, 3}), {960, 360, 3}));
  EXPECT_TRUE(near3(cam.screenToWorldPoint({960, 360, 3}), {0, 0, 3}));
}

TEST(CameraConversion, RaysStartOnTheNearPlaneAndPointThroughThePoint) {
  RenderWorld rw;
  Camera& cam = rw.camera({1, 2, 3});
  Ray centre = cam.screenPointToRay({640, 360, 0});
  EXPECT_TRUE(near3(centre.origin, {1, 2, 3 + cam.nearClipPlane}));
  EXPECT_TRUE(near3(centre.direction, kForward));

  Ray edge = cam.viewportPointToRay({1, 0.5f, 0});
  // A point farther out at the same viewport position must lie on the same ray, so the direction
  // from the ray's origin to it has to match.
  Vector3 through = cam.viewportToWorldPoint({1, 0.5f, 10});
  EXPECT_NEAR(glm::length(edge.direction), 1, 1e-5);
  EXPECT_TRUE(near3(normalized(through - edge.origin), edge.direction));
}

TEST(CameraConversion, OrthographicCamerasMapSizeToTheViewport) {
  RenderWorld rw;
  Camera& cam = rw.camera();
  cam.orthographic = true;
  // Half the height of the view, so y = 2 is the top edge and x = 2 * kAspect the right edge, at
  // any depth.
  cam.orthographicSize = 2;
  EXPECT_TRUE(near3(cam.worldToViewportPoint({0, 2, 5}), {0.5f, 1, 5}));
  EXPECT_TRUE(near3(cam.worldToViewportPoint({2 * kAspect, 0, 50}), {1, 0.5f, 50}));
  // Even the corner ray points straight ahead, because orthographic rays are parallel.
  EXPECT_TRUE(near3(cam.viewportPointToRay({0, 0, 0}).direction, kForward));
}

TEST(CameraConversion, TargetTextureSetsThePixelSize) {
  RenderWorld rw;
  Camera& cam = rw.camera();
  // The texture's size replaces the window's 1280 by 720, which puts the centre at pixel 128, 64.
  cam.targetTexture.asset = std::make_shared<RenderTexture>(256, 128);
  EXPECT_EQ(cam.pixelWidth(), 256);
  EXPECT_EQ(cam.pixelHeight(), 128);
  EXPECT_FALSE(cam.drawsToScreen());
  EXPECT_TRUE(near3(cam.worldToScreenPoint({0, 0, 1}), {128, 64, 1}));
}

TEST(CameraConversion, StereoUsesTheEyeImageAndFieldOfView) {
  RenderWorld rw;
  Camera& cam = rw.camera();
  StereoSettings s;
  s.enabled = true;
  s.eyeWidth = 320;
  s.eyeHeight = 360;
  s.fieldOfView = 90;
  rw.render->setStereo(s);
  EXPECT_EQ(cam.pixelWidth(), 320);
  EXPECT_FLOAT_EQ(cam.effectiveFieldOfView(), 90);
  EXPECT_FLOAT_EQ(cam.fieldOfView, 60);  // the field as set is kept
  // 45° up is the top edge at a 90° field of view.
  EXPECT_TRUE(near3(cam.worldToViewportPoint({0, 5, 5}), {0.5f, 1, 5}));
  // Cameras drawing into a texture stay mono.
  cam.targetTexture.asset = std::make_shared<RenderTexture>(64, 64);
  EXPECT_FLOAT_EQ(cam.effectiveFieldOfView(), 60);
}

TEST(CameraMain, IsTheFirstEnabledCameraTaggedMainCamera) {
  RenderWorld rw;
  EXPECT_EQ(Camera::main(), nullptr);
  Camera& other = rw.camera({}, {}, "Untagged");
  EXPECT_EQ(Camera::main(), nullptr);
  Camera& main = rw.camera();
  EXPECT_EQ(Camera::main(), &main);
  main.setEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  main.setEnabled(true);
  // The other camera was enabled before main was switched back on, so gaining the tag late still
  // puts it first.
  other.gameObject().tag = "MainCamera";
  EXPECT_EQ(Camera::main(), &other);  // enabled first
  rw.w->destroy(other.gameObject());
  // The destroyed camera drops out once the frame has run.
  rw.frame();
  EXPECT_EQ(Camera::main(), &main);
}

TEST(CameraMain, FindMainSeesACameraStillBeingSetUp) {
  RenderWorld rw;
  World& w = *rw.w;
  Camera* seenByRig = nullptr;
  // A non-null marker, so that finding nullptr later proves main() was really asked and returned
  // none.
  Camera* seenByMain = reinterpret_cast<Camera*>(1);
  {
    // As a scene load makes them: the rig wakes before its child camera does.
    World::ActivationBatch batch(w);
    GameObject& rig = w.createObject("Rig");
    GameObject& head = w.createObject("Head", &rig.transform());
    head.tag = "MainCamera";
    Camera& cam = head.addComponent<Camera>();
    seenByMain = Camera::main();
    seenByRig = Camera::findMain(w);
    EXPECT_EQ(seenByRig, &cam);
  }
  EXPECT_EQ(seenByMain, nullptr) << "not enabled yet";
  EXPECT_EQ(Camera::main(), seenByRig);

  seenByRig->setEnabled(false);
  EXPECT_EQ(Camera::findMain(w), nullptr) << "a switched-off camera is no main camera";
}

// The mirror has the highest depth and is created last, yet comes first because it draws into a
// texture. The other two follow by rising depth, -1 before 1, against their order of creation.
TEST(CameraOrder, TextureCamerasFirstThenByDepth) {
  RenderWorld rw;
  Camera& a = rw.camera();
  a.depth = 1;
  Camera& b = rw.camera();
  b.depth = -1;
  Camera& mirror = rw.camera();
  mirror.depth = 5;
  mirror.targetTexture.asset = std::make_shared<RenderTexture>(8, 8);
  auto all = Camera::allCameras();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], &mirror);
  EXPECT_EQ(all[1], &b);
  EXPECT_EQ(all[2], &a);
}

TEST(Screen, FollowsTheRenderWindowOrDefaults) {
  {
    // A world without the render window. Its braces end it before RenderWorld is made, so the two
    // do not exist at the same time.
    testing::TestWorld w;
    EXPECT_EQ(Screen::width(), 1280);
    EXPECT_EQ(Screen::height(), 720);
  }
  RenderWorld rw(800, 600);
  EXPECT_EQ(Screen::width(), 800);
  EXPECT_EQ(Screen::height(), 600);
}

}  // namespace
}  // namespace engine
