/*
 * Implements rotation, angle and vector helpers over glm, taking angles in degrees and converting
 * to radians only around glm and trigonometry calls. The functions keep no state and share only
 * constants, so they can be called in any order. Angle arithmetic rests on repeat, which
 * wrapDegrees and deltaAngle build on. Inputs too short to normalise get a fixed result, such as
 * identity or zero, instead of a division by zero.
 */
#include "platform/math/math.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace engine {
namespace {
constexpr float kDeg = 3.14159265358979323846f / 180.f;
constexpr float kRad = 180.f / 3.14159265358979323846f;
}  // namespace

Quaternion angleAxis(float degrees, Vector3 axis) {
  float len = glm::length(axis);
  if (len < 1e-12f) return identityRotation();
  return glm::angleAxis(degrees * kDeg, axis / len);
}

Quaternion euler(float x, float y, float z) {
  return glm::normalize(angleAxis(y, kUp) * angleAxis(x, kRight) * angleAxis(z, kForward));
}

Vector3 eulerAngles(Quaternion q) {
  glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // glm is column-major: m[col][row]. With M = Ry Rx Rz:
  // M(1,2) = -sin x, M(0,2) = sin y cos x, M(2,2) = cos y cos x,
  // M(1,0) = cos x sin z, M(1,1) = cos x cos z.
  auto at = [&](int row, int col) { return m[col][row]; };
  float sx = std::clamp(-at(1, 2), -1.f, 1.f);
  // Not asin(sx): near straight up or down it turns float noise into tenths of a degree.
  float x = std::atan2(sx, std::sqrt(at(1, 0) * at(1, 0) + at(1, 1) * at(1, 1)));
  float y, z;
  // The cutoff lies about 0.26 degrees from vertical. Past it cos x is too small to tell yaw from
  // roll, so yaw takes both: euler(90, 50, 20) reads back as about (90, 30, 0).
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(at(0, 2), at(2, 2));
    z = std::atan2(at(1, 0), at(1, 1));
  } else {
    // Looking straight up or down: yaw and roll share one axis; keep roll 0.
    y = std::atan2(-at(2, 0), at(0, 0));
    z = 0;
  }
  return {wrapDegrees(x * kRad), wrapDegrees(y * kRad), wrapDegrees(z * kRad)};
}

Quaternion lookRotation(Vector3 forward, Vector3 up) {
  float len = glm::length(forward);
  if (len < 1e-12f) return identityRotation();
  Vector3 f = forward / len;
  // The operand order sets the handedness: (0,1,0) x (0,0,1) = (1,0,0), which is kRight. Swapping
  // it would mirror the basis, and quat_cast needs a proper rotation.
  Vector3 r = glm::cross(up, f);
  if (glm::length(r) < 1e-6f) {
    // forward parallel to up: any sideways axis will do; take the one of world right.
    r = glm::cross(std::abs(f.y) > 0.9f ? kForward : kUp, f);
    if (f.y > 0.9f) r = -r;
  }
  r = glm::normalize(r);
  Vector3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);  // columns: right, up, forward
  return glm::normalize(glm::quat_cast(m));
}

Quaternion inverse(Quaternion q) { return glm::inverse(q); }

Quaternion slerp(Quaternion a, Quaternion b, float t) { return glm::slerp(a, b, clamp01(t)); }

float angleBetween(Quaternion a, Quaternion b) {
  // The dot product is the cosine of half the angle, hence the doubling below. Its absolute value
  // makes q and -q count as equal, and the cap keeps rounding from pushing acos out of its domain.
  float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.f);
  return 2.f * std::acos(d) * kRad;
}

Quaternion rotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
  float angle = angleBetween(from, to);
  if (angle <= 1e-6f) return to;
  // Flipping the sign keeps the same rotation but takes the short way round, matching the angle
  // measured above.
  if (glm::dot(from, to) < 0) to = -to;
  return glm::slerp(from, to, std::min(1.f, maxDegrees / angle));
}

float angleBetween(Vector3 a, Vector3 b) {
  float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-12f || lb < 1e-12f) return 0;
  return std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.f, 1.f)) * kRad;
}

float signedAngle(Vector3 from, Vector3 to, Vector3 axis) {
  float a = angleBetween(from, to);
  // Only the sign comes from the axis: kForward to kRight about kUp gives +90, the reverse -90. A
  // zero product, as for opposite vectors, stays positive.
  float s = glm::dot(axis, glm::cross(from, to));
  return s < 0 ? -a : a;
}

Vector3 forwardOf(Quaternion q) { return q * kForward; }
Vector3 rightOf(Quaternion q) { return q * kRight; }
Vector3 upOf(Quaternion q) { return q * kUp; }

float repeat(float x, float length) {
  float r = x - std::floor(x / length) * length;
  // A tiny negative x can round up to length itself, which would break the half-open range.
  return r >= length ? 0.f : r;
}
float wrapDegrees(float degrees) { return repeat(degrees, 360.f); }

float deltaAngle(float a, float b) {
  // From 350 to 10 this is repeat(-340) = 20; from 10 to 350 it is 340, which becomes -20.
  float d = repeat(b - a, 360.f);
  return d > 180.f ? d - 360.f : d;
}

float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }
float clamp01(float t) { return std::clamp(t, 0.f, 1.f); }
float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }

float moveTowards(float current, float target, float maxDelta) {
  if (std::abs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

Vector3 moveTowards(Vector3 current, Vector3 target, float maxDistance) {
  Vector3 d = target - current;
  float len = glm::length(d);
  if (len <= maxDistance || len < 1e-12f) return target;
  return current + d / len * maxDistance;
}

float distance(Vector3 a, Vector3 b) { return glm::distance(a, b); }
float length(Vector3 v) { return glm::length(v); }
Vector3 normalized(Vector3 v) {
  float len = glm::length(v);
  return len < 1e-12f ? Vector3(0) : v / len;
}

Matrix4 trs(Vector3 position, Quaternion rotation, Vector3 scale) {
  // Points are scaled first, then rotated, then moved.
  Matrix4 m = glm::translate(Matrix4(1), position) * glm::mat4_cast(rotation);
  return glm::scale(m, scale);
}

Vector3 transformPoint(const Matrix4& m, Vector3 p) { return Vector3(m * Vector4(p, 1)); }
Vector3 transformDirection(const Matrix4& m, Vector3 d) { return Vector3(m * Vector4(d, 0)); }

bool approx(Vector3 a, Vector3 b, float eps) {
  return approx(a.x, b.x, eps) && approx(a.y, b.y, eps) && approx(a.z, b.z, eps);
}
bool approx(Quaternion a, Quaternion b, float eps) {
  // eps bounds the cosine of half the angle, not degrees: 1e-4 accepts rotations up to about 1.6
  // degrees apart.
  return std::abs(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))) - 1.f) <= eps;
}

}  // namespace engine
