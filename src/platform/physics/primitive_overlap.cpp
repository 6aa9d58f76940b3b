#include "platform/physics/primitive_overlap.h"

#include "platform/physics/bullet_world.h"

#include <algorithm>
#include <array>

namespace engine::detail {
namespace {

// A ball swept along a segment (a sphere when both ends meet), or a box.
struct Core {
  bool box = false;
  btVector3 a{0, 0, 0}, b{0, 0, 0};  // a ball's segment ends, world space
  btScalar radius = 0;
  btTransform pose = btTransform::getIdentity();  // a box's
  btVector3 half{0, 0, 0};  // a box's half sizes, margin included
};

std::optional<Core> coreOf(const btCollisionShape& s, const btTransform& at) {
  if (s.getLocalScaling() != btVector3(1, 1, 1)) return std::nullopt;
  Core c;
  switch (s.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      c.box = true;
      c.pose = at;
      c.half = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
      return c;
    case SPHERE_SHAPE_PROXYTYPE:
      c.a = c.b = at.getOrigin();
      c.radius = static_cast<const btSphereShape&>(s).getRadius();
      return c;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& capsule = static_cast<const btCapsuleShape&>(s);
      const btVector3 axis = at.getBasis().getColumn(capsule.getUpAxis()) * capsule.getHalfHeight();
      c.a = at.getOrigin() - axis;
      c.b = at.getOrigin() + axis;
      c.radius = capsule.getRadius();
      return c;
    }
    default:
      return std::nullopt;
  }
}

btScalar clamp01(btScalar v) { return std::clamp(v, btScalar(0), btScalar(1)); }

// Squared distance between segments p1q1 and p2q2 (closest points by the
// usual parametric clamping; degenerate segments are points).
btScalar segmentDistance2(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2) {
  constexpr btScalar kEps = btScalar(1e-12);
  const btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const btScalar a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  btScalar s = 0, t = 0;
  if (a <= kEps && e <= kEps) return r.length2();
  if (a <= kEps) {
    t = clamp01(f / e);
  } else {
    const btScalar c = d1.dot(r);
    if (e <= kEps) {
      s = clamp01(-c / a);
    } else {
      const btScalar b = d1.dot(d2);
      const btScalar denom = a * e - b * b;
      s = denom > kEps ? clamp01((b * f - c * e) / denom) : 0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = clamp01((b - c) / a);
      }
    }
  }
  return ((p1 + d1 * s) - (p2 + d2 * t)).length2();
}

btScalar pointBoxDistance2(const btVector3& p, const btVector3& half) {
  btScalar sum = 0;
  for (int k = 0; k < 3; ++k) {
    const btScalar out = std::max(btFabs(p[k]) - half[k], btScalar(0));
    sum += out * out;
  }
  return sum;
}

// Squared distance from the segment p + t·d, t in [0, 1], to the box of half
// sizes `half` round the origin. Between the parameters where the segment
// crosses a face plane every axis stays inside or on one side, so the squared
// distance is one quadratic there: its least value on each piece is exact.
btScalar segmentBoxDistance2(const btVector3& p, const btVector3& d, const btVector3& half, btScalar enough) {
  btScalar best = std::min(pointBoxDistance2(p, half), pointBoxDistance2(p + d, half));
  if (best <= enough) return best;
  std::array<btScalar, 8> cuts{};
  size_t n = 0;
  cuts[n++] = 0;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) continue;
    for (btScalar face : {-half[k], half[k]}) {
      const btScalar t = (face - p[k]) / d[k];
      if (t > 0 && t < 1) cuts[n++] = t;
    }
  }
  // At most six cuts: an insertion sort.
  for (size_t i = 2; i < n; ++i) {
    for (size_t j = i; j > 1 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
  }
  cuts[n++] = 1;
  for (size_t i = 0; i + 1 < n; ++i) {
    const btScalar t0 = cuts[i], t1 = cuts[i + 1];
    if (!(t1 > t0)) continue;
    const btScalar mid = (t0 + t1) / 2;
    btScalar qa = 0, qb = 0, qc = 0;  // qa t² + qb t + qc
    for (int k = 0; k < 3; ++k) {
      const btScalar x = p[k] + mid * d[k];
      if (btFabs(x) <= half[k]) continue;
      const btScalar u = p[k] - (x > 0 ? half[k] : -half[k]);
      qa += d[k] * d[k];
      qb += 2 * u * d[k];
      qc += u * u;
    }
    const btScalar t = qa > 0 ? std::clamp(-qb / (2 * qa), t0, t1) : t0;
    best = std::min(best, std::max(btScalar(0), (qa * t + qb) * t + qc));
    if (best <= enough) return best;
  }
  return best;
}

}  // namespace

std::optional<bool> primitivesOverlap(const btCollisionShape& a, const btTransform& atA, const btCollisionShape& b,
                                      const btTransform& atB) {
  std::optional<Core> x = coreOf(a, atA), y = coreOf(b, atB);
  if (!x || !y || (x->box && y->box)) return std::nullopt;
  if (y->box) std::swap(x, y);
  if (x->box) {
    // The ball's segment in the box's own axes.
    const btTransform toBox = x->pose.inverse();
    const btVector3 from = toBox(y->a);
    const btScalar reach = y->radius * y->radius;
    return segmentBoxDistance2(from, toBox(y->b) - from, x->half, reach) <= reach;
  }
  const btScalar reach = x->radius + y->radius;
  return segmentDistance2(x->a, x->b, y->a, y->b) <= reach * reach;
}

}  // namespace engine::detail

// ---- trigger pairs in the collision pass ----

namespace engine::detail {

void PhysicsImpl::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  if (static_cast<FilteringDispatcher&>(d).impl().touchPrimitives(pair)) return;
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

bool PhysicsImpl::touchPrimitives(btBroadphasePair& pair) {
  auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  // Bodies are compounds whose parts are told apart by Bullet's contacts.
  if (a->getUserIndex() != kColliderTag || b->getUserIndex() != kColliderTag) return false;
  auto* sa = static_cast<ColliderState*>(a->getUserPointer());
  auto* sb = static_cast<ColliderState*>(b->getUserPointer());
  if (!sa->trigger && !sb->trigger) return false;
  // The pair keeps the pass it was last tested in and the answer (Bullet's
  // pair cache leaves this word to its users): while neither side was posed
  // since, the answer stands, and a crowd standing in a large zone costs no
  // look at its shapes.
  const uintptr_t last = reinterpret_cast<uintptr_t>(pair.m_internalInfo1);
  const uintptr_t testedIn = last >> 1;
  bool overlap = last & 1;
  if (testedIn == 0 || sa->placedAfter >= testedIn || sb->placedAfter >= testedIn) {
    std::optional<bool> now =
        primitivesOverlap(*a->getCollisionShape(), a->getWorldTransform(), *b->getCollisionShape(), b->getWorldTransform());
    if (!now) return false;
    if (pair.m_algorithm) {
      // Made while a shape was of another kind: its contact points would linger.
      pair.m_algorithm->~btCollisionAlgorithm();
      dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
      pair.m_algorithm = nullptr;
    }
    overlap = *now;
    pair.m_internalInfo1 = reinterpret_cast<void*>((passes_ << 1) | uintptr_t(overlap));
  }
  if (overlap && dispatcher.needsCollision(a, b)) {
    TriggerPair p{handleOf(*sa), handleOf(*sb)};
    if (TriggerPair::key(p.b) < TriggerPair::key(p.a)) std::swap(p.a, p.b);
    primitiveTouches_.push_back(p);
  }
  return true;
}

}  // namespace engine::detail
