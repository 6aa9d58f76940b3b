#pragma once
// A browser's device orientation (the W3C angles: alpha about the earth's up,
// beta about the device's x, gamma about its y, in degrees, applied in that
// order) as the head attitude of a phone held in a viewer: the camera looks out
// of the back of the phone, and its up is the screen's up for the screen's
// current rotation (0, 90, 180 or 270 degrees, as screen.orientation.angle).
// North is the game's +z, east +x, up +y.
#include "platform/math/math.h"

namespace engine {

Quaternion headAttitudeFromDeviceOrientation(float alpha, float beta, float gamma, float screenAngle);

}  // namespace engine
