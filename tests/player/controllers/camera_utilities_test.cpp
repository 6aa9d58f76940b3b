/*
 * Puts small camera components into a simulated world, steps it frame by frame and checks the
 * transforms and fields they leave behind. The menu tests depend on the static CameraMenu::S,
 * which outlives a world, so the shared fixture empties it after each test. MouseLook adds a floor
 * and a walker to that fixture, and its tests steer the walker through scripted keys, axes and the
 * button. Input set on the script takes effect in the frame stepped after it.
 */
#include "player/controllers/camera_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "player/controllers/controllers_fixture.h"
#include "platform/input/scripted_input_source.h"
#include "platform/math/math.h"

namespace amble::testing {
namespace {

class CameraUtilities : public ControllerFixture {
 protected:
  // The world goes first, so its menus are gone by the time S is emptied. Without the second step
  // the next test would start with whatever this one left in S.
  ~CameraUtilities() override {
    w.world.reset();
    CameraMenu::S = nullptr;
  }
};

TEST_F(CameraUtilities, RecenterBroadcastsAndASecondMenuRemovesItself) {
  int recentres = 0;
  w->messages().subscribe("CAMERARECENTER", [&] { ++recentres; });
  GameObject& first = w->createObject("RecenterButton");
  auto& menu = first.addComponent<CameraMenu>();
  GameObject& second = w->createObject("SecondButton");
  second.addComponent<CameraMenu>();
  // The menu added first has to be the one that keeps S. One frame is enough for the second to
  // find it taken and remove its whole object.
  w.frames(1);
  EXPECT_EQ(CameraMenu::S.get(), &menu);
  EXPECT_FALSE(w->find("SecondButton")) << "the second one destroyed its own object";
  EXPECT_TRUE(w->find("RecenterButton"));
  menu.Recenter(&first);
  EXPECT_EQ(recentres, 1);
  // Bound as a button's action, by name, as scenes bind it.
  EXPECT_EQ(first.sendMessage("Recenter"), 1);
  EXPECT_EQ(recentres, 2);
}

TEST_F(CameraUtilities, CameraMovementFollowsRealTimeNotGameTime) {
  GameObject& go = w->createObject("Flythrough");
  go.addComponent<CameraMovement>();
  struct Case {
    double realTime;  // seconds since the start when the frame is stepped
    Vector3 position;
    float yaw;
  };
  const double pi = std::numbers::pi;
  for (const Case& c : {Case{0, {15, 6, 0}, 270}, Case{2 * pi, {0, 8, 25}, engine::wrapDegrees(float(-14.5 * 2 * pi - 90))},
                        Case{4 * pi, {-15, 6, 0}, engine::wrapDegrees(float(-14.5 * 4 * pi - 90))}}) {
    SCOPED_TRACE(c.realTime);
    // Advances by the difference, as the clock already holds the time of the earlier cases.
    // Passing the absolute time would put the third case near 6π instead of 4π.
    w.clock_->advance(c.realTime - w->time().realtimeSinceStartup);
    w->step(0.001f);  // hardly any game time passes
    EXPECT_NEAR(engine::distance(go.transform().position(), c.position), 0, 0.01f);
    // Compares the short way round, so it does not matter how the yaw is written: at 2π it is
    // -91.1 - 90 = -181.1, the same heading as 178.9.
    EXPECT_NEAR(engine::deltaAngle(go.transform().eulerAngles().y, c.yaw), 0, 0.05f);
  }
  EXPECT_LT(w->time().time, 0.01);
}

class MouseLook : public CameraUtilities {
 protected:
  MouseLook() {
    makeFloor();
    GameObject& go = w->createObject("Walker");
    go.transform().setPosition({0, 0.02f, 0});
    go.addComponent<engine::CharacterController>().center = {0, 1, 0};
    look = &go.addComponent<DemoMouseLook>();
    // Runs one frame before any test sets an angle or a key, so the component's start-up is over
    // by then.
    w.frames(1);
  }
  DemoMouseLook* look = nullptr;
};

TEST_F(MouseLook, AltLooksAndWrapsAtPlusMinus180) {
  struct Case {
    const char* what;
    float startYaw, startPitch;
    float mouseX, mouseY;
    float yaw, pitch;
  };
  const Case cases[] = {
      {"right across 180", 178, 0, 1, 0, -177, 0},
      {"left across -180", -178, 0, -1, 0, 177, 0},
      {"up: pitch falls 2.4 a unit", 0, 0, 0, 1, 0, -2.4f},
      {"down past 180", 0, 179, 0, -1, 0, -178.6f},
  };
  script->holdKey(engine::KeyCode::LeftAlt, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    look->mouseX = c.startYaw;
    look->mouseY = c.startPitch;
    ASSERT_TRUE(script->setAxis("Mouse X", c.mouseX).ok());
    ASSERT_TRUE(script->setAxis("Mouse Y", c.mouseY).ok());
    // A unit of Mouse X is worth 5 degrees: 178 + 5 = 183, which wraps to -177. Pitch runs the
    // other way: 179 + 2.4 = 181.4 wraps to -178.6.
    w.frames(1);
    EXPECT_NEAR(look->mouseX, c.yaw, 1e-3f);
    EXPECT_NEAR(look->mouseY, c.pitch, 1e-3f);
  }
  script->holdKey(engine::KeyCode::LeftAlt, false);
  ASSERT_TRUE(script->setAxis("Mouse X", 3).ok());
  const float yaw = look->mouseX;
  w.frames(1);
  EXPECT_EQ(look->mouseX, yaw) << "without Alt the mouse does not look";
}

TEST_F(MouseLook, ControlRollsAndLettingGoEasesTheRollBack) {
  ASSERT_TRUE(script->setAxis("Mouse X", 4).ok());
  script->holdKey(engine::KeyCode::LeftControl, true);
  // With Control held the same axis feeds the roll: 4 units at 5 degrees give 20.
  w.frames(1);
  EXPECT_NEAR(look->mouseZ, 20, 1e-3f);
  EXPECT_NEAR(engine::deltaAngle(0, look->transform().eulerAngles().z), 20, 0.01f);
  script->holdKey(engine::KeyCode::LeftControl, false);
  ASSERT_TRUE(script->setAxis("Mouse X", 0).ok());
  // At 30 frames per second a quarter of the roll goes each frame.
  const float dt = 1.0f / 30;
  w.frames(1, dt);
  EXPECT_NEAR(look->mouseZ, 15, 0.01f);
  w.frames(1, dt);
  EXPECT_NEAR(look->mouseZ, 11.25f, 0.01f);
}

TEST_F(MouseLook, Fire1SwitchesTheWalkOnAndOff) {
  script->pressButton();  // the left mouse button is "Fire1"
  w.frames(1);
  EXPECT_TRUE(look->moveForward);
  w.seconds(1);
  EXPECT_NEAR(look->transform().position().z, 3, 0.2f) << "three metres a second along its forward axis";
  script->pressButton();
  w.frames(1);
  EXPECT_FALSE(look->moveForward);
  // Read after the frame that switches the walk off, so that frame's own movement is not counted
  // as drifting on.
  const float z = look->transform().position().z;
  w.seconds(0.5);
  EXPECT_NEAR(look->transform().position().z, z, 0.01f);
}

TEST_F(CameraUtilities, CrosshairLinesUpWithTheHeadOnce) {
  GameObject& body = engine::anim_testing::buildHumanoid(*w, "Body");
  body.addComponent<engine::Animator>();
  engine::Transform* bone = body.transform().find("Hips/Spine/Chest/Neck/Head");
  ASSERT_NE(bone, nullptr);
  bone->setEulerAngles({10, 40, 0});
  GameObject& mark = w->createObject("Crosshair", &body.transform());
  mark.addComponent<VR::crosshair>();
  w.frames(1);
  EXPECT_NEAR(engine::angleBetween(mark.transform().rotation(), bone->rotation()), 0, 0.01f);
  // This is about 51 degrees from the earlier pose. A crosshair that kept following would close
  // the gap to nearly 0, so more than 30 shows that it stayed put.
  bone->setEulerAngles({0, 90, 0});
  w.frames(1);
  EXPECT_GT(engine::angleBetween(mark.transform().rotation(), bone->rotation()), 30) << "once only";
}

}  // namespace
}  // namespace amble::testing
