/*
 * Checks how the viewer settings turn a flat screen into two eye images and let the head steer the
 * main camera. Tests change XRSettings and then read the effect in the render module's stereo
 * settings, the camera or the window. A device has to be loaded before the layer can be enabled,
 * and unloading it switches the layer off. Calls on the settings show at once in the eye sizes,
 * while a resized window and a new head pose take effect when a frame is stepped. No display is
 * needed, as the window is headless.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "platform/viewer/xr_settings.h"
#include "platform/window/window.h"
#include "support/test_world.h"

namespace engine {
namespace {

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() {
    render = &w->addModule<RenderModule>(window);
    xr = &w->addModule<XRSettings>(*w);
    GameObject& o = w->createObject("Head");
    o.tag = "MainCamera";
    cam = &o.addComponent<Camera>();
  }
  // Declared before the world so that it is destroyed after it; the render module inside the world
  // was built on this window.
  HeadlessWindow window{1280, 720};
  testing::TestWorld w;
  RenderModule* render = nullptr;
  XRSettings* xr = nullptr;
  Camera* cam = nullptr;
};

TEST_F(ViewerTest, DevicesLoadByName) {
  EXPECT_EQ(xr->loadedDeviceName(), "");
  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  EXPECT_EQ(xr->loadedDeviceName(), "cardboard");
  EXPECT_FALSE(xr->enabled()) << "loading does not switch the layer on";

  // An unknown name gives an error that quotes it and leaves the loaded device alone.
  Status bad = xr->loadDeviceByName("daydream");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("daydream"), std::string::npos);
  EXPECT_EQ(xr->loadedDeviceName(), "cardboard") << "a failed load keeps the device";

  // Switched on first, so that the checks after "none" show the layer really going off.
  ASSERT_TRUE(xr->setEnabled(true).ok());
  ASSERT_TRUE(xr->loadDeviceByName("none").ok());
  EXPECT_EQ(xr->loadedDeviceName(), "");
  EXPECT_FALSE(xr->enabled()) << "unloading switches the layer off";
  EXPECT_FALSE(render->stereo().enabled);
}

TEST_F(ViewerTest, EnablingNeedsADevice) {
  // No device has been loaded, so the call must fail and leave both the settings and the renderer
  // flat.
  Status st = xr->setEnabled(true);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(xr->enabled());
  EXPECT_FALSE(render->stereo().enabled);
}

TEST_F(ViewerTest, StereoOnAndOffWithEyeTextureSize) {
  // Flat: the screen is the eye image.
  EXPECT_EQ(xr->eyeTextureWidth(), 1280);
  EXPECT_EQ(xr->eyeTextureHeight(), 720);
  EXPECT_EQ(cam->pixelWidth(), 1280);

  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  // The eyes share the width side by side, 1280 / 2 = 640, and each keeps the full height.
  EXPECT_EQ(xr->eyeTextureWidth(), 640);
  EXPECT_EQ(xr->eyeTextureHeight(), 720);
  const StereoSettings& s = render->stereo();
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.eyeWidth, 640);
  EXPECT_EQ(s.eyeHeight, 720);
  EXPECT_FLOAT_EQ(s.k1, xr->lensProfile().k1);
  EXPECT_FLOAT_EQ(s.eyeSeparation, xr->lensProfile().lensSeparation);
  EXPECT_EQ(cam->pixelWidth(), 640) << "screen cameras draw eye images";

  struct Case {
    float scale;
    int width, height;
  } cases[] = {{0.5f, 320, 360}, {1.5f, 960, 1080}, {0.01f, 64, 72} /* clamped to 0.1 */, {5, 1280, 1440} /* 2 */};
  // The scale applies to the 640 × 720 eye: 1.5 gives 960 × 1080. Scales out of range are held at
  // the limits, so 0.01 acts as 0.1 and gives 64 × 72.
  for (const auto& c : cases) {
    xr->setEyeTextureResolutionScale(c.scale);
    EXPECT_EQ(xr->eyeTextureWidth(), c.width) << c.scale;
    EXPECT_EQ(xr->eyeTextureHeight(), c.height) << c.scale;
    EXPECT_EQ(render->stereo().eyeWidth, c.width) << c.scale;
  }

  // The window changing size reaches the eye textures at the next frame.
  xr->setEyeTextureResolutionScale(0.5f);
  // Half of 800 is 400 for each eye, and the scale of 0.5 makes that 200; the height is 400 × 0.5
  // = 200.
  window.setSize(800, 400);
  w.frames(1);
  EXPECT_EQ(render->stereo().eyeWidth, 200);
  EXPECT_EQ(render->stereo().eyeHeight, 200);

  ASSERT_TRUE(xr->setEnabled(false).ok());
  EXPECT_FALSE(render->stereo().enabled);
  // The scale is still 0.5 here, but it counts only in stereo, so the flat size is the whole
  // window again.
  EXPECT_EQ(xr->eyeTextureWidth(), 800);
  EXPECT_EQ(cam->pixelWidth(), 800);

  // Stereo draws two views per screen camera.
  ASSERT_TRUE(xr->setEnabled(true).ok());
  // The view count comes from a drawn frame, so one has to be stepped after stereo is back on.
  w.frames(1);
  EXPECT_EQ(render->stats().views, 2);
}

TEST_F(ViewerTest, FieldOfViewZoomNarrowsTheEyeView) {
  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  EXPECT_FLOAT_EQ(xr->eyeFieldOfView(), xr->lensProfile().fieldOfView);
  xr->setFieldOfViewZoom(2);
  // Zoom divides the tangent of the half angle and not the angle itself; dividing by 360 halves
  // the angle and converts it to radians in one go. For example, 90 degrees at zoom 2 becomes 2 ×
  // atan(0.5), about 53.1 degrees and not 45.
  float expected = 2 * std::atan(std::tan(xr->lensProfile().fieldOfView * 3.14159265f / 360.f) / 2) * 180.f / 3.14159265f;
  EXPECT_NEAR(xr->eyeFieldOfView(), expected, 1e-3);
  EXPECT_NEAR(cam->effectiveFieldOfView(), expected, 1e-3);
  // Back at zoom 1 the camera must have the lens's own angle again, so zooming does not build up
  // from call to call.
  xr->setFieldOfViewZoom(1);
  EXPECT_NEAR(cam->effectiveFieldOfView(), xr->lensProfile().fieldOfView, 1e-3);
}

TEST_F(ViewerTest, LensProfilesAreChosenByName) {
  EXPECT_EQ(xr->lensProfile().name, "cardboard-v2");
  ASSERT_GE(lensProfiles().size(), 2u);
  // Chosen before any device is loaded; the checks below show that the choice survives loading and
  // enabling and reaches the renderer.
  ASSERT_TRUE(xr->setLensProfile("cardboard-v1").ok());
  EXPECT_EQ(xr->lensProfile().name, "cardboard-v1");
  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  EXPECT_FLOAT_EQ(render->stereo().k1, findLensProfile("cardboard-v1")->k1);
  // An unknown profile fails and keeps the current one, as an unknown device does.
  EXPECT_FALSE(xr->setLensProfile("homemade").ok());
  EXPECT_EQ(xr->lensProfile().name, "cardboard-v1");
}

TEST_F(ViewerTest, HeadTrackingTurnsTheMainCamera) {
  Quaternion look = euler(10, 30, 0);
  // The pose is set while still flat, so the first frame shows it being ignored and the frame
  // after enabling shows the same pose being applied.
  xr->headPose().setRotation(look);
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), identityRotation())) << "flat mode: no tracking";

  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  EXPECT_TRUE(xr->tracksCamera(*cam));
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), look));

  // Tracking turned off: the camera keeps where it was.
  xr->disableAutoCameraTracking(*cam, true);
  EXPECT_FALSE(xr->tracksCamera(*cam));
  // The head moves on while the camera is not tracked. The camera keeps the old look for now and
  // takes this pose as soon as tracking is allowed again.
  xr->headPose().setRotation(euler(0, 90, 0));
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), look));

  // And back on.
  xr->disableAutoCameraTracking(*cam, false);
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), euler(0, 90, 0)));
  // Counts the two setRotation calls made so far, not the four frames stepped.
  EXPECT_EQ(xr->headPose().updates(), 2u);

  // Only the main camera is tracked; a parent's turn adds to the head's.
  GameObject& other = w->createObject("Mirror");
  Camera& mirror = other.addComponent<Camera>();
  // This camera lacks the MainCamera tag, which is why it is left alone.
  EXPECT_FALSE(xr->tracksCamera(mirror));
  GameObject& rig = w->createObject("Rig");
  // The rig's -90 about y cancels the head's 90, so the camera's world rotation comes out as
  // identity while its local rotation is still the head's.
  rig.transform().setEulerAngles({0, -90, 0});
  cam->transform().setParent(&rig.transform(), false);
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().rotation(), identityRotation()));
}

TEST_F(ViewerTest, FlatHeadTrackingTurnsTheMainCameraWithoutStereo) {
  xr->setFlatHeadTracking(true);
  xr->headPose().setRotation(euler(0, 40, 0));
  w.frames(1);
  EXPECT_FALSE(xr->enabled());
  EXPECT_EQ(xr->eyeTextureWidth(), 1280) << "still the flat screen";
  EXPECT_TRUE(approx(cam->transform().localRotation(), euler(0, 40, 0)));

  xr->disableAutoCameraTracking(*cam, true);  // the per-camera switch still holds
  xr->headPose().setRotation(euler(0, 80, 0));
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), euler(0, 40, 0)));

  // Allowed again for this camera before the flat switch goes off, so that only the flat switch
  // can be what keeps it at 40 and not the waiting pose of 80.
  xr->disableAutoCameraTracking(*cam, false);
  xr->setFlatHeadTracking(false);
  w.frames(1);
  EXPECT_TRUE(approx(cam->transform().localRotation(), euler(0, 40, 0))) << "off: the camera stays put";
}

TEST_F(ViewerTest, SwitchingIntoViewerMode) {
  // The game's switch: device, layer, half-size eyes, no vsync at 60 fps, zoom 1.
  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  w.frames(1);
  ASSERT_TRUE(xr->setEnabled(true).ok());
  xr->setEyeTextureResolutionScale(0.5f);
  w.frames(1);
  // The value is passed on to the render module and to the window's swap interval, both checked
  // below.
  xr->setVSyncCount(0);
  xr->setTargetFrameRate(60);
  w.frames(1);
  xr->setFieldOfViewZoom(1);
  EXPECT_EQ(window.swapInterval(), 0);
  EXPECT_EQ(render->vSyncCount(), 0);
  EXPECT_EQ(render->targetFrameRate(), 60);
  EXPECT_EQ(xr->vSyncCount(), 0);
  // 1280 / 2 × 0.5 = 320 wide and 720 × 0.5 = 360 high.
  EXPECT_EQ(xr->eyeTextureWidth(), 320);
  EXPECT_EQ(xr->eyeTextureHeight(), 360);
  EXPECT_TRUE(render->stereo().enabled);
  // A target of 0 is stored as -1, so code that reads the rate back must not expect 0.
  xr->setTargetFrameRate(0);
  EXPECT_EQ(xr->targetFrameRate(), -1);
}

}  // namespace
}  // namespace engine
