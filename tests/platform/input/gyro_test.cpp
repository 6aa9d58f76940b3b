// The gyroscope integrator: sensor rates turn the head the right way, gravity
// pulls pitch and roll back without touching yaw.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "platform/input/gyro_integrator.h"

namespace engine::testing {
namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

struct TurnCase {
  std::string name;
  Vector3 sensorRates;  // radians per second, held for one second
  Vector3 (*axisOf)(Quaternion);
  Vector3 expected;
};

TEST(GyroIntegrator, SensorRatesTurnTheHeadInTheGamesSpace) {
  const std::vector<TurnCase> cases = {
      {"device turned right (clockwise seen from above): forward goes right", {0, -kHalfPi, 0}, forwardOf, {1, 0, 0}},
      {"device turned left: forward goes left", {0, kHalfPi, 0}, forwardOf, {-1, 0, 0}},
      {"top tilted away (anticlockwise about +x): forward goes up", {kHalfPi, 0, 0}, forwardOf, {0, 1, 0}},
      {"rolled anticlockwise as the viewer sees it: up goes left", {0, 0, kHalfPi}, upOf, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    GyroIntegrator g;
    for (int i = 0; i < 100; ++i) g.addRates(c.sensorRates, 0.01f);
    EXPECT_TRUE(approx(c.axisOf(g.attitude()), c.expected, 1e-3f)) << c.name;
  }
}

TEST(GyroIntegrator, TurnsComposeInTheDevicesOwnFrame) {
  // Looking straight up, a turn about the device's own y (now pointing backwards)
  // swings the view from the sky down to the right; a turn about the world's
  // vertical would only have spun it in place.
  GyroIntegrator g;
  for (int i = 0; i < 100; ++i) g.addRates({kHalfPi, 0, 0}, 0.01f);
  for (int i = 0; i < 100; ++i) g.addRates({0, -kHalfPi, 0}, 0.01f);
  EXPECT_TRUE(approx(forwardOf(g.attitude()), {1, 0, 0}, 1e-3f));
  EXPECT_TRUE(approx(rightOf(g.attitude()), {0, -1, 0}, 1e-3f));
}

TEST(GyroIntegrator, GravityRemovesTiltDriftButKeepsYaw) {
  GyroIntegrator g;
  g.reset(euler(20, 40, 0));  // drifted 20° in pitch; the device really stands upright
  const Vector3 atRest{0, 9.81f, 0};
  for (int i = 0; i < 1000; ++i) g.addGravity(atRest, 0.01f);  // ten seconds
  Vector3 e = eulerAngles(g.attitude());
  EXPECT_LT(std::min(e.x, 360 - e.x), 0.5f);
  EXPECT_NEAR(e.y, 40.f, 0.5f);

  GyroIntegrator shaken;
  shaken.reset(euler(20, 0, 0));
  for (int i = 0; i < 1000; ++i) shaken.addGravity({0, 25, 0}, 0.01f);  // far from 1 g: not trusted
  EXPECT_TRUE(approx(shaken.attitude(), euler(20, 0, 0)));
}

TEST(GyroIntegrator, LandscapeScreenTakesTheRollOut) {
  GyroIntegrator g;
  g.reset(euler(0, 30, 90));  // the phone lies on its side in the viewer
  EXPECT_TRUE(approx(g.headAttitude(90), euler(0, 30, 0)));
  EXPECT_TRUE(approx(g.headAttitude(0), g.attitude()));
}

}  // namespace
}  // namespace engine::testing
