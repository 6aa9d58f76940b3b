#include "platform/input/gyro_integrator.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr float kGravity = 9.80665f;

// The sensor's frame mirrored into the game's: z flips, so a turn about x or y
// changes sense and a turn about z keeps it.
Vector3 toGameRates(Vector3 r) { return {-r.x, -r.y, r.z}; }
Vector3 toGameVector(Vector3 v) { return {v.x, v.y, -v.z}; }

}  // namespace

void GyroIntegrator::addRates(Vector3 sensorRates, float dt) {
  Vector3 w = toGameRates(sensorRates);
  float speed = glm::length(w);
  if (speed < 1e-9f || dt <= 0) return;
  float degrees = glm::degrees(speed * dt);
  attitude_ = glm::normalize(attitude_ * angleAxis(degrees, w / speed));  // rates are in the device's own frame
}

void GyroIntegrator::addGravity(Vector3 sensorAccel, float dt) {
  float magnitude = glm::length(sensorAccel);
  if (dt <= 0 || magnitude < 0.8f * kGravity || magnitude > 1.2f * kGravity) return;
  Vector3 measuredUp = attitude_ * (toGameVector(sensorAccel) / magnitude);
  Vector3 axis = glm::cross(measuredUp, kUp);
  float error = angleBetween(measuredUp, kUp);
  if (error < 1e-4f || glm::length(axis) < 1e-6f) return;
  float share = std::min(1.f, tiltCorrectionRate * dt);
  attitude_ = glm::normalize(angleAxis(error * share, axis) * attitude_);
}

Quaternion GyroIntegrator::headAttitude(float screenRollDegrees) const {
  // The device is turned by the screen's roll relative to the head; take it back out.
  return attitude_ * euler(0, 0, -screenRollDegrees);
}

}  // namespace engine
