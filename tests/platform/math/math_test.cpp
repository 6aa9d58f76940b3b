/*
 * Checks the angle, rotation and matrix helpers against values worked out by hand, with angles in
 * degrees. Rotations are built with euler(), lookRotation() or angleAxis() and judged by where
 * they send the axes or by comparing whole rotations. Several Euler triples can stand for one
 * rotation, so angles read back are compared through deltaAngle() or turned into a rotation again.
 */
#include "platform/math/math.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

// The result lies above -180 and goes up to 180 inclusive, so a half turn is +180 both ways: 180
// to 0 and 0 to -180 each give 180. One degree more, 0 to 181, flips to -179.
TEST(MathAngles, DeltaAngleIsShortestSignedDifference) {
  struct Case {
    float a, b, expected;
  } cases[] = {
      {0, 90, 90},     {90, 0, -90},    {350, 10, 20},    {10, 350, -20},
      {0, 180, 180},   {180, 0, 180},   {0, -180, 180},   {0, 540, 180},
      {30, 330, -60},  {-720, 1, 1},    {45, 45, 0},      {0, 181, -179},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(deltaAngle(c.a, c.b), c.expected, 1e-4) << c.a << " -> " << c.b;
  }
}

// The result is not wrapped: from 350 to 10 the short way is +20, so halfway is 350 + 10 = 360,
// not 0. A t of 2 counts as 1 and a t of -1 as 0.
TEST(MathAngles, LerpAngleGoesTheShortWayAndClampsT) {
  struct Case {
    float a, b, t, expected;
  } cases[] = {
      {350, 10, 0.5f, 360}, {10, 350, 0.5f, 0}, {0, 90, 2.f, 90}, {0, 90, -1.f, 0}, {0, 90, 0.25f, 22.5f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(lerpAngle(c.a, c.b, c.t), c.expected, 1e-4) << c.a << " " << c.b << " " << c.t;
  }
}

TEST(MathEuler, AxesFollowTheGameConventions) {
  // Positive yaw turns forward towards right; positive pitch turns it down;
  // positive roll turns up towards left (z rotation of a left-handed frame).
  EXPECT_TRUE(approx(forwardOf(euler(0, 90, 0)), kRight));
  EXPECT_TRUE(approx(forwardOf(euler(90, 0, 0)), -kUp));
  EXPECT_TRUE(approx(upOf(euler(0, 0, 90)), -kRight));
  EXPECT_TRUE(approx(rightOf(euler(0, 180, 0)), -kRight));
}

TEST(MathEuler, ZThenXThenYOrder) {
  // Euler(x, y, z) = yaw * pitch * roll: the forward axis after pitch 90 and
  // yaw 90 points straight down whatever the yaw, but its up follows the yaw.
  Quaternion q = euler(90, 90, 0);
  EXPECT_TRUE(approx(forwardOf(q), -kUp));
  EXPECT_TRUE(approx(upOf(q), kRight));
  // The right-hand factor turns first, so pitch is applied before yaw.
  EXPECT_TRUE(approx(q, angleAxis(90, kUp) * angleAxis(90, kRight)));
  EXPECT_TRUE(approx(euler(10, 20, 30), angleAxis(20, kUp) * angleAxis(10, kRight) * angleAxis(30, kForward)));
}

TEST(MathEuler, ReadBackInZeroTo360) {
  struct Case {
    std::string name;
    Vector3 in, expected;
  } cases[] = {
      {"recentred rig yaw -30 reads 330", {0, -30, 0}, {0, 330, 0}},
      {"plain yaw", {0, 30, 0}, {0, 30, 0}},
      {"pitch up reads near 360", {-10, 0, 0}, {350, 0, 0}},
      {"all three", {20, 200, 300}, {20, 200, 300}},
      {"negative roll", {0, 0, -45}, {0, 0, 315}},
      {"full turn", {0, 360, 0}, {0, 0, 0}},
      {"yaw beyond a turn", {0, 725, 0}, {0, 5, 0}},
  };
  for (const auto& c : cases) {
    Vector3 got = eulerAngles(euler(c.in));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(got[i], 0.f) << c.name;
      // The upper bound is strict: a tiny negative angle plus 360 rounds to 360.f in a float, and
      // that would fail here.
      EXPECT_LT(got[i], 360.f) << c.name;
    }
    // 0 and 360 are the same angle; compare through deltaAngle.
    EXPECT_NEAR(deltaAngle(got.x, c.expected.x), 0, 1e-2) << c.name;
    EXPECT_NEAR(deltaAngle(got.y, c.expected.y), 0, 1e-2) << c.name;
    EXPECT_NEAR(deltaAngle(got.z, c.expected.z), 0, 1e-2) << c.name;
  }
}

TEST(MathEuler, PitchBeyond90ReadsBackAsTheSameRotation) {
  Quaternion q = euler(120, 0, 0);
  Vector3 e = eulerAngles(q);
  EXPECT_TRUE(approx(euler(e), q));
  // Pitch 120 comes back as 60 with yaw and roll at 180, another triple for the same rotation.
  EXPECT_NEAR(e.x, 60, 1e-2);
  EXPECT_NEAR(e.y, 180, 1e-2);
  EXPECT_NEAR(e.z, 180, 1e-2);
}

// At pitch 90 yaw and roll turn about the same line, so the triple is not unique; only the rebuilt
// rotation is compared.
TEST(MathEuler, StraightDownKeepsTheRotation) {
  Quaternion q = euler(90, 45, 0);
  EXPECT_TRUE(approx(euler(eulerAngles(q)), q, 1e-3f));
}

// Near 90 degrees the sine is almost flat: at 89.9 it is only about 0.0000015 below 1, so a small
// rounding error there would mean a large error in pitch.
TEST(MathEuler, StraightUpAndDownReadBackToAThousandthOfADegree) {
  for (Vector3 in : {Vector3(90, 79, 0), Vector3(90, 0, 0), Vector3(-90, 200, 0), Vector3(89.5f, 30, 10),
                     Vector3(-89.9f, 300, 0)}) {
    Vector3 got = eulerAngles(euler(in));
    EXPECT_NEAR(deltaAngle(got.x, in.x), 0, 1e-3) << in.x << " " << in.y << " " << in.z;
    EXPECT_TRUE(approx(euler(got), euler(in), 1e-4f)) << in.x << " " << in.y << " " << in.z;
  }
}

TEST(MathLook, LookRotationPointsForwardAlongTheTarget) {
  struct Case {
    std::string name;
    Vector3 forward;
  } cases[] = {{"right", kRight}, {"back", -kForward}, {"diagonal", {1, 1, 1}}, {"straight up", kUp}, {"straight down", -kUp}};
  // Straight up and down are parallel to the up axis, which then can't settle the roll, so only
  // the forward axis and unit length are checked.
  for (const auto& c : cases) {
    Quaternion q = lookRotation(c.forward);
    EXPECT_TRUE(approx(forwardOf(q), normalized(c.forward))) << c.name;
    EXPECT_NEAR(glm::length(q), 1.f, 1e-4) << c.name;
  }
  EXPECT_TRUE(approx(lookRotation(kRight), euler(0, 90, 0)));
  // A zero vector has no direction to look along and must give the identity.
  EXPECT_TRUE(approx(lookRotation(Vector3(0)), identityRotation()));
}

TEST(MathLook, RotateTowardsStopsAtTheTarget) {
  Quaternion from = identityRotation(), to = euler(0, 90, 0);
  EXPECT_NEAR(angleBetween(rotateTowards(from, to, 30), from), 30, 1e-2);
  // A step of 200 is more than the 90 degrees left, so the result lands on the target and does not
  // pass it.
  EXPECT_TRUE(approx(rotateTowards(from, to, 200), to));
}

TEST(MathScalar, RepeatAndMoveTowards) {
  EXPECT_FLOAT_EQ(repeat(-1, 360), 359);
  EXPECT_FLOAT_EQ(repeat(720, 360), 0);
  EXPECT_FLOAT_EQ(moveTowards(0, 10, 3), 3);
  EXPECT_FLOAT_EQ(moveTowards(9, 10, 3), 10);
  EXPECT_FLOAT_EQ(moveTowards(0, -10, 3), -3);
  EXPECT_TRUE(approx(moveTowards(Vector3(0), Vector3(0, 0, 10), 4), Vector3(0, 0, 4)));
  // The third argument is the axis that decides the sign: about kUp, a turn from forward to right
  // is positive, like positive yaw.
  EXPECT_NEAR(signedAngle(kForward, kRight, kUp), 90, 1e-3);
  EXPECT_NEAR(signedAngle(kForward, -kRight, kUp), -90, 1e-3);
}

TEST(MathMatrix, TrsTransformsPointsAndDirections) {
  Matrix4 m = trs({1, 2, 3}, euler(0, 90, 0), {2, 2, 2});
  // Scale comes first, then rotation, then translation: (0,0,1) becomes (0,0,2), yaw 90 makes it
  // (2,0,0), and adding (1,2,3) gives (3,2,3). The direction on the next line keeps the scale but
  // skips the translation.
  EXPECT_TRUE(approx(transformPoint(m, kForward), Vector3(1 + 2, 2, 3)));
  EXPECT_TRUE(approx(transformDirection(m, kForward), Vector3(2, 0, 0)));
}

}  // namespace
}  // namespace engine
