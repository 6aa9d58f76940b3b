#include "platform/input/device_orientation.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct OrientationCase {
  const char* name;
  float alpha, beta, gamma, screenAngle;
  Vector3 forward, up;
};

class DeviceOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(DeviceOrientation, CameraLooksOutOfTheBackWithTheScreensUp) {
  const OrientationCase& c = GetParam();
  const Quaternion q = headAttitudeFromDeviceOrientation(c.alpha, c.beta, c.gamma, c.screenAngle);
  const Vector3 forward = q * Vector3(0, 0, 1), up = q * Vector3(0, 1, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(forward[i], c.forward[i], 1e-5f) << c.name << " forward[" << i << "]";
    EXPECT_NEAR(up[i], c.up[i], 1e-5f) << c.name << " up[" << i << "]";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, DeviceOrientation,
    testing::Values(
        // Flat on a table, face up, top to the north: looking at the floor.
        OrientationCase{"flat", 0, 0, 0, 0, {0, -1, 0}, {0, 0, 1}},
        // Upright in portrait facing the user: the back looks north, level.
        OrientationCase{"portrait", 0, 90, 0, 0, {0, 0, 1}, {0, 1, 0}},
        // Turned towards the west (alpha counts anticlockwise seen from above).
        OrientationCase{"portrait west", 90, 90, 0, 0, {-1, 0, 0}, {0, 1, 0}},
        // In a viewer: landscape, the device's right side up, the back to the east.
        OrientationCase{"landscape", 0, 0, -90, 90, {1, 0, 0}, {0, 1, 0}},
        // The other landscape: the left side up, the back to the west.
        OrientationCase{"landscape other way", 0, 0, 90, 270, {-1, 0, 0}, {0, 1, 0}},
        // Portrait tilted 30 degrees back: looking 30 degrees up.
        OrientationCase{"looking up", 0, 120, 0, 0, {0, 0.5f, 0.8660254f}, {0, 0.8660254f, -0.5f}}),
    [](const testing::TestParamInfo<OrientationCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
}  // namespace engine
