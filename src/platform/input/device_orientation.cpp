#include "platform/input/device_orientation.h"

#include <cmath>

namespace engine {

namespace {

float radians(float degrees) { return degrees * 3.14159265358979f / 180.f; }

// The earth frame the angles are given in is east, north, up (right-handed);
// the game's is east, up, north. The swap is a reflection, and so is the
// left-handed game space, so the camera's axes come out as a proper rotation.
Vector3 toGame(Vector3 enu) { return {enu.x, enu.z, enu.y}; }

}  // namespace

Quaternion headAttitudeFromDeviceOrientation(float alpha, float beta, float gamma, float screenAngle) {
  const float a = radians(alpha), b = radians(beta), g = radians(gamma), s = radians(screenAngle);
  // Device to earth: Rz(alpha) * Rx(beta) * Ry(gamma).
  const glm::mat3 rz(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1);
  const glm::mat3 rx(1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b));
  const glm::mat3 ry(std::cos(g), 0, -std::sin(g), 0, 1, 0, std::sin(g), 0, std::cos(g));
  const glm::mat3 deviceToEarth = rz * rx * ry;
  // The screen's up and right in device axes once the screen has turned.
  const Vector3 upDevice(std::sin(s), std::cos(s), 0);
  const Vector3 rightDevice(std::cos(s), -std::sin(s), 0);
  const Vector3 forward = toGame(deviceToEarth * Vector3(0, 0, -1));
  const Vector3 up = toGame(deviceToEarth * upDevice);
  const Vector3 right = toGame(deviceToEarth * rightDevice);
  return glm::normalize(glm::quat_cast(glm::mat3(right, up, forward)));
}

}  // namespace engine
