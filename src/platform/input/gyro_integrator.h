#pragma once
// Turns a gyroscope's angular rates into a head attitude, with the
// accelerometer (where there is one) slowly pulling pitch and roll back to
// gravity so they do not drift. Yaw has no reference and drifts; the game's
// recentring takes care of that.
//
// Sensor axes as SDL reports them (a phone upright in portrait, a gamepad held
// in front): x right, y up, z towards the viewer, right-handed, rates
// counter-clockwise positive. The attitude is in the game's space (y up, z
// forward, left-handed): the viewer looks through the screen along +z.
#include "platform/math/math.h"

namespace engine {

class GyroIntegrator {
 public:
  // rates: radians per second about the sensor's axes; dt: seconds since the last sample.
  void addRates(Vector3 sensorRates, float dt);
  // accel: metres per second², gravity included (a device at rest reads +9.81
  // along its upward axis). Ignored while the device is being shaken.
  void addGravity(Vector3 sensorAccel, float dt);

  // The device's attitude, and turned by the screen's roll (degrees, + anticlockwise
  // as the viewer sees it) for a phone held in landscape.
  Quaternion attitude() const { return attitude_; }
  Quaternion headAttitude(float screenRollDegrees) const;
  void reset(Quaternion to = Quaternion(1, 0, 0, 0)) { attitude_ = to; }

  float tiltCorrectionRate = 0.5f;  // per second: the share of the tilt error removed

 private:
  Quaternion attitude_{1, 0, 0, 0};
};

}  // namespace engine
