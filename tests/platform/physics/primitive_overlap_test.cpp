// The closed-form overlap of boxes, spheres and capsules that trigger pairs use
// instead of Bullet's contact points: hand-made cases at the edges that matter,
// and random pairs checked against Bullet's own distance.
#include <gtest/gtest.h>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "platform/physics/primitive_overlap.h"

namespace engine::detail {
namespace {

btTransform at(btVector3 p, btQuaternion q = btQuaternion::getIdentity()) { return btTransform(q, p); }

struct Case {
  std::string name;
  std::shared_ptr<btConvexShape> a;
  btTransform atA;
  std::shared_ptr<btConvexShape> b;
  btTransform atB;
  bool overlap;
};

// With the millimetre margin colliders give boxes: Bullet rounds edges by it.
std::shared_ptr<btConvexShape> box(btVector3 half) {
  auto b = std::make_shared<btBoxShape>(half);
  b->setMargin(0.001f);
  return b;
}
std::shared_ptr<btConvexShape> ball(btScalar r) { return std::make_shared<btSphereShape>(r); }
// Upright, the straight part `straight` long, as controllers are.
std::shared_ptr<btConvexShape> capsule(btScalar r, btScalar straight) {
  return std::make_shared<btCapsuleShape>(r, straight);
}
std::shared_ptr<btConvexShape> capsuleX(btScalar r, btScalar straight) {
  return std::make_shared<btCapsuleShapeX>(r, straight);
}

TEST(PrimitiveOverlap, CasesAtTheEdges) {
  const btQuaternion turned(btVector3(0, 1, 0), SIMD_PI / 4);
  const std::vector<Case> cases = {
      {"capsule deep inside a big box", box({20, 5, 20}), at({0, 0, 0}), capsule(0.3f, 1.2f), at({3, 0, -4}), true},
      {"capsule 1 cm above a box", box({1, 1, 1}), at({0, 0, 0}), capsule(0.3f, 1.2f), at({0, 1.91f, 0}), false},
      {"capsule 1 cm into a box's top", box({1, 1, 1}), at({0, 0, 0}), capsule(0.3f, 1.2f), at({0, 1.89f, 0}), true},
      // A lying capsule whose ends are both far outside but whose middle crosses the box.
      {"capsule through a box, ends outside", box({1, 1, 1}), at({0, 0, 0}), capsuleX(0.01f, 10), at({0, 0, 0}), true},
      // Along an edge: the edge is 0.283 m from the capsule's line.
      {"capsule along an edge, reaching it", box({1, 1, 1}), at({0, 0, 0}), capsuleX(0.3f, 4), at({0, 1.2f, 1.2f}),
       true},
      {"capsule along an edge, short of it", box({1, 1, 1}), at({0, 0, 0}), capsuleX(0.25f, 4), at({0, 1.2f, 1.2f}),
       false},
      // A diagonal segment whose nearest point to the box is inside it, not at an end:
      // x + z = 5 passes the edge at x = z = 1 at 2.12 m, the ends at 2.24 m.
      {"diagonal capsule, nearest in its middle",
       box({1, 1, 1}), at({0, 0, 0}),
       capsuleX(2.2f, btScalar(std::sqrt(2.0))), at({2.5f, 0, 2.5f}, btQuaternion(btVector3(0, 1, 0), SIMD_PI / 4)),
       true},
      {"diagonal capsule, short of the edge",
       box({1, 1, 1}), at({0, 0, 0}),
       capsuleX(2.0f, btScalar(std::sqrt(2.0))), at({2.5f, 0, 2.5f}, btQuaternion(btVector3(0, 1, 0), SIMD_PI / 4)),
       false},
      // Turned 45°, the box's corner reaches 1.414 m along x.
      {"ball at a turned box's corner", box({1, 1, 1}), at({0, 0, 0}, turned), ball(0.25f), at({1.6f, 0, 0}), true},
      {"ball short of a turned box's corner", box({1, 1, 1}), at({0, 0, 0}, turned), ball(0.15f), at({1.6f, 0, 0}),
       false},
      {"box second", ball(0.5f), at({0, 1.4f, 0}), box({1, 1, 1}), at({0, 0, 0}), true},
      {"two balls touching", ball(0.5f), at({0, 0, 0}), ball(0.5f), at({0.99f, 0, 0}), true},
      {"two balls apart", ball(0.5f), at({0, 0, 0}), ball(0.5f), at({1.01f, 0, 0}), false},
      {"crossed capsules", capsule(0.1f, 2), at({0, 0, 0}), capsuleX(0.1f, 2), at({0, 0, 0.19f}), true},
      {"crossed capsules apart", capsule(0.1f, 2), at({0, 0, 0}), capsuleX(0.1f, 2), at({0, 0, 0.21f}), false},
      {"parallel capsules side by side", capsule(0.3f, 1.2f), at({0, 0, 0}), capsule(0.3f, 1.2f), at({0.59f, 0.5f, 0}),
       true},
      {"capsule end over a ball", capsule(0.3f, 1.2f), at({0, 0, 0}), ball(0.2f), at({0, 1.09f, 0}), true},
      {"capsule end short of a ball", capsule(0.3f, 1.2f), at({0, 0, 0}), ball(0.2f), at({0, 1.11f, 0}), false},
  };
  for (const Case& c : cases) {
    std::optional<bool> got = primitivesOverlap(*c.a, c.atA, *c.b, c.atB);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.overlap) << c.name;
  }
}

TEST(PrimitiveOverlap, LeavesWhatItDoesNotKnowToBullet) {
  btBoxShape a({1, 1, 1}), b({1, 1, 1});
  btSphereShape scaled(1);
  scaled.setLocalScaling({2, 2, 2});
  btCylinderShape cylinder({1, 1, 1});
  const btTransform here = at({0, 0, 0});
  EXPECT_FALSE(primitivesOverlap(a, here, b, here).has_value()) << "two boxes";
  EXPECT_FALSE(primitivesOverlap(a, here, scaled, here).has_value()) << "scaled in Bullet";
  EXPECT_FALSE(primitivesOverlap(cylinder, here, a, here).has_value()) << "another kind";
}

// Bullet's distance between two convex shapes, margins included (negative: in depth).
btScalar bulletDistance(const btConvexShape& a, const btTransform& atA, const btConvexShape& b,
                        const btTransform& atB) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector gjk(&a, &b, &simplex, &depth);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = atA;
  input.m_transformB = atB;
  btPointCollector out;
  gjk.getClosestPoints(input, out, nullptr);
  return out.m_hasResult ? out.m_distance : btScalar(-1);
}

TEST(PrimitiveOverlap, AgreesWithBulletOnRandomPairs) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-3, 3), size(0.05f, 2), unit(-1, 1), angle(0, SIMD_2_PI);
  auto shape = [&](int kind) -> std::shared_ptr<btConvexShape> {
    switch (kind) {
      case 0: return box({size(rng), size(rng), size(rng)});
      case 1: return ball(size(rng));
      case 2: return capsule(size(rng) * 0.5f, size(rng) * 2);
      default: return capsuleX(size(rng) * 0.5f, size(rng) * 2);
    }
  };
  auto pose = [&] {
    btVector3 axis(unit(rng), unit(rng), unit(rng));
    if (axis.length2() < 1e-4f) axis = {0, 1, 0};
    return at({pos(rng), pos(rng), pos(rng)}, btQuaternion(axis.normalized(), angle(rng)));
  };
  int compared = 0, overlapping = 0;
  for (int i = 0; i < 4000; ++i) {
    const int ka = int(rng() % 4), kb = 1 + int(rng() % 3);  // never two boxes
    auto a = shape(ka), b = shape(kb);
    const btTransform atA = pose(), atB = pose();
    const btScalar d = bulletDistance(*a, atA, *b, atB);
    if (std::abs(d) < 0.01f) continue;  // too near the surface for GJK's tolerance
    std::optional<bool> got = primitivesOverlap(*a, atA, *b, atB);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, d < 0) << "pair " << i << ": kinds " << ka << " and " << kb << ", Bullet's distance " << d;
    ++compared;
    overlapping += d < 0;
  }
  // Both answers well represented.
  EXPECT_GT(compared, 3000);
  EXPECT_GT(overlapping, 300);
  EXPECT_GT(compared - overlapping, 300);
}

}  // namespace
}  // namespace engine::detail
