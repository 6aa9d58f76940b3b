#pragma once
// The game's space: y up, z forward, x right, left-handed; angles in degrees.
// Euler(x, y, z) turns z about forward, then x about sideways, then y about up,
// i.e. the rotation is Ry(y) * Rx(x) * Rz(z). A positive yaw turns forward
// towards right; a positive pitch turns forward downwards.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/mat4x4.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Vector3 kForward{0, 0, 1};
inline constexpr Vector3 kUp{0, 1, 0};
inline constexpr Vector3 kRight{1, 0, 0};

inline Quaternion identityRotation() { return Quaternion(1, 0, 0, 0); }

// Rotation of `degrees` about `axis` (need not be normalised; zero axis gives identity).
Quaternion angleAxis(float degrees, Vector3 axis);
Quaternion euler(float x, float y, float z);
inline Quaternion euler(Vector3 e) { return euler(e.x, e.y, e.z); }
// Reads a rotation back as (pitch, yaw, roll), each in [0, 360).
Vector3 eulerAngles(Quaternion q);

// Rotation whose forward is `forward` and whose up lies in the plane of forward and `up`.
// A zero forward gives identity; forward parallel to up picks a stable sideways axis.
Quaternion lookRotation(Vector3 forward, Vector3 up = kUp);
Quaternion inverse(Quaternion q);
Quaternion slerp(Quaternion a, Quaternion b, float t);  // t clamped to [0, 1]
Quaternion rotateTowards(Quaternion from, Quaternion to, float maxDegrees);
float angleBetween(Quaternion a, Quaternion b);  // degrees, [0, 180]
float angleBetween(Vector3 a, Vector3 b);        // degrees, [0, 180]
float signedAngle(Vector3 from, Vector3 to, Vector3 axis);  // degrees, (-180, 180]

Vector3 forwardOf(Quaternion q);
Vector3 rightOf(Quaternion q);
Vector3 upOf(Quaternion q);

// Signed shortest difference from a to b, in (-180, 180].
float deltaAngle(float a, float b);
// a + deltaAngle(a, b) * t with t clamped to [0, 1].
float lerpAngle(float a, float b, float t);
// x wrapped into [0, length).
float repeat(float x, float length);
float wrapDegrees(float degrees);  // into [0, 360)
float clamp01(float t);
float lerp(float a, float b, float t);  // t clamped
float moveTowards(float current, float target, float maxDelta);
Vector3 moveTowards(Vector3 current, Vector3 target, float maxDistance);
float distance(Vector3 a, Vector3 b);
float length(Vector3 v);
Vector3 normalized(Vector3 v);  // zero stays zero

// Translation-rotation-scale matrix and the point/direction transforms through it.
Matrix4 trs(Vector3 position, Quaternion rotation, Vector3 scale);
Vector3 transformPoint(const Matrix4& m, Vector3 p);
Vector3 transformDirection(const Matrix4& m, Vector3 d);

inline bool approx(float a, float b, float eps = 1e-4f) { return (a > b ? a - b : b - a) <= eps; }
bool approx(Vector3 a, Vector3 b, float eps = 1e-4f);
// Same rotation (q and -q are the same rotation).
bool approx(Quaternion a, Quaternion b, float eps = 1e-4f);

}  // namespace engine
