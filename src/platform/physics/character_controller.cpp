#include "platform/physics/character_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_world.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace detail {
namespace {

constexpr Vector3 kUpAxis{0, 1, 0};
constexpr int kMaxSlides = 4;
constexpr int kMaxPushOuts = 4;
constexpr float kMinSkin = 0.001f;
constexpr float kTinyMove = 1e-6f;
// Sweep normals on an edge lean between the faces; more than this off the face
// beyond the edge means the capsule is on an edge, not a slope.
constexpr float kEdgeDegrees = 5;
constexpr float kNoLift = std::numeric_limits<float>::infinity();

Vector3 horizontal(Vector3 v) { return {v.x, 0, v.z}; }

struct Sweep {
  bool hit = false;
  float distance = 0;  // metres moved before the touch
  Vector3 normal{0};   // away from the touched surface
  Vector3 point{0};
  Collider* collider = nullptr;
};

struct Attempt {
  Vector3 center{0};
  CollisionFlags flags = CollisionFlags::none;
  bool landed = false;    // ended standing on walkable ground
  bool rejected = false;  // a step that must not be taken
  std::vector<ControllerColliderHit> touches;
};

// One move of one controller: a padded capsule (radius + skin) swept through the world.
class Mover {
 public:
  Mover(PhysicsImpl& impl, CharacterController& cc, ColliderState& self)
      : impl_(impl), cc_(cc), self_(self), skin_(std::max(cc.skinWidth, kMinSkin)),
        padded_(static_cast<btCapsuleShape*>(self.shape.get())->getRadius() + skin_,
                2 * static_cast<btCapsuleShape*>(self.shape.get())->getHalfHeight()) {
    float limit = std::clamp(cc.slopeLimit, 0.0f, 89.9f);
    cosLimit_ = std::cos(glm::radians(limit));
    tanLimit_ = std::tan(glm::radians(limit));
    probe_.setCollisionShape(&padded_);
  }

  // What the capsule may touch: solid colliders outside its own object tree on layers that meet it.
  bool accepts(const btCollisionObject* o) const {
    if (o == self_.object.get()) return false;
    Party p = impl_.party(o);
    if (p.trigger) return false;
    if (!impl_.settings.layersCollide(cc_.gameObject().layer, p.layer)) return false;
    return !p.object->transform().isChildOf(cc_.transform());
  }

  Attempt run(Vector3 start, Vector3 displacement) {
    Vector3 from = pushOut(start);
    float vertical = displacement.y;
    Vector3 across = horizontal(displacement);
    bool wasGrounded = cc_.isGrounded();
    bool stepping = wasGrounded && cc_.stepOffset > 0 && glm::length(across) > kTinyMove;
    if (stepping) {
      Attempt a = attempt(from, across, vertical, cc_.stepOffset, wasGrounded);
      if (!a.rejected) return a;
    }
    return attempt(from, across, vertical, 0, wasGrounded);
  }

 private:
  enum class Pass { up, side, down };

  bool walkable(Vector3 n) const { return n.y >= cosLimit_ - 1e-4f; }

  Sweep sweep(Vector3 from, Vector3 delta) const {
    Sweep out;
    float len = glm::length(delta);
    if (len < kTinyMove) return out;
    Vector3 dir = delta / len;
    struct Callback final : btCollisionWorld::ConvexResultCallback {
      const Mover& mover;
      Vector3 dir;
      Sweep& out;
      Callback(const Mover& m, Vector3 d, Sweep& o) : mover(m), dir(d), out(o) {}
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        return mover.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
      }
      btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool inWorld) override {
        btVector3 n = inWorld ? r.m_hitNormalLocal
                              : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        Vector3 normal = normalized(fromBt(n));
        // Grazing or leaving a surface is no touch; it is what sliding does.
        if (glm::dot(normal, dir) > -1e-4f) return m_closestHitFraction;
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Collider* c = mover.impl_.colliderAt(r.m_hitCollisionObject, child);
        if (!c) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        out.hit = true;
        out.normal = normal;
        out.point = fromBt(r.m_hitPointLocal);
        out.collider = c;
        return r.m_hitFraction;
      }
    } cb(*this, dir, out);
    btTransform a(btQuaternion::getIdentity(), toBt(from));
    btTransform b(btQuaternion::getIdentity(), toBt(from + delta));
    impl_.dynamics.convexSweepTest(&padded_, a, b, cb);
    if (out.hit) out.distance = cb.m_closestHitFraction * len;
    return out;
  }

  // The normal of the surface just beyond a touch point, seen from above: on a
  // slope it is the slope's, on a step edge the step top's.
  Vector3 surfaceBeyond(const Sweep& s, Vector3 center) const {
    Vector3 out = horizontal(s.point - center);
    if (glm::length(out) < 1e-4f) return s.normal;
    Vector3 from = s.point + normalized(out) * 0.02f + kUpAxis * 0.05f;
    Vector3 to = from - kUpAxis * 0.1f;
    struct Callback final : btCollisionWorld::ClosestRayResultCallback {
      const Mover& mover;
      Callback(const Mover& m, const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b), mover(m) {}
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        return mover.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
      }
    } cb(*this, toBt(from), toBt(to));
    cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest | btTriangleRaycastCallback::kF_FilterBackfaces;
    impl_.dynamics.rayTest(toBt(from), toBt(to), cb);
    return cb.hasHit() ? normalized(fromBt(cb.m_hitNormalWorld)) : s.normal;
  }

  // Whether the capsule can stand where it touched going down. A face must be
  // walkable. On an edge (the capsule's round bottom on a step's corner) the
  // face beyond must be, and no higher than the capsule could have stepped.
  bool standsOn(const Sweep& s, Vector3 center, float highestStep) const {
    Vector3 beyond = surfaceBeyond(s, center);
    if (angleBetween(s.normal, beyond) <= kEdgeDegrees) return walkable(s.normal);
    return walkable(beyond) && s.point.y <= highestStep;
  }

  float bottom(Vector3 center) const { return center.y - padded_.getHalfHeight() - padded_.getRadius(); }

  // Out of anything the padded capsule overlaps (after a teleport, or a collider
  // that appeared around it), deepest first.
  Vector3 pushOut(Vector3 center) {
    for (int i = 0; i < kMaxPushOuts; ++i) {
      probe_.setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(center)));
      struct Callback final : btCollisionWorld::ContactResultCallback {
        const Mover& mover;
        float depth = 0;
        Vector3 push{0};
        explicit Callback(const Mover& m) : mover(m) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
          return mover.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
          float d = cp.getDistance();
          if (d >= 0 || -d <= depth) return 0;
          // The normal points from the other object towards object A.
          Vector3 n = fromBt(cp.m_normalWorldOnB);
          depth = -d;
          push = a->getCollisionObject() == &mover.probe_ ? n : -n;
          return 0;
        }
      } cb(*this);
      impl_.dynamics.contactTest(&probe_, cb);
      if (cb.depth <= 0) break;
      center += cb.push * (cb.depth + 1e-4f);
    }
    return center;
  }

  void touch(Attempt& a, const Sweep& s, Vector3 dir) const {
    ControllerColliderHit h;
    h.controller = &cc_;
    h.collider = s.collider;
    h.point = s.point;
    h.normal = s.normal;
    h.moveDirection = dir;
    h.moveLength = s.distance;
    a.touches.push_back(h);
  }

  // Moves along `delta`, sliding on what it meets. Going down it stops on what
  // it can stand on (edges up to `highestStep`); meeting anything else while
  // still above `lifted`, the step up is given up instead of sliding off it.
  void slide(Attempt& a, Vector3 delta, Pass pass, float highestStep = 0, float lifted = kNoLift) const {
    Vector3 remaining = delta;
    Vector3 firstPlane{0};
    bool havePlane = false;
    for (int i = 0; i < kMaxSlides && glm::length(remaining) > kTinyMove; ++i) {
      Sweep s = sweep(a.center, remaining);
      if (!s.hit) {
        a.center += remaining;
        return;
      }
      float len = glm::length(remaining);
      Vector3 dir = remaining / len;
      a.center += dir * s.distance;
      touch(a, s, dir);
      Vector3 rest = dir * (len - s.distance);
      Vector3 plane = s.normal;
      if (pass == Pass::down) {
        if (standsOn(s, a.center, highestStep)) {
          a.flags = a.flags | CollisionFlags::below;
          a.landed = true;
          return;
        }
        if (a.center.y > lifted) {
          a.rejected = true;
          return;
        }
        a.flags = a.flags | CollisionFlags::sides;
        rest -= plane * glm::dot(rest, plane);  // too steep: slide down it
      } else {
        bool slope = walkable(s.normal) && angleBetween(s.normal, surfaceBeyond(s, a.center)) <= kEdgeDegrees;
        if (slope) {
          // Walk up it: keep the ground-plane progress, rise with the slope.
          a.flags = a.flags | CollisionFlags::below;
          rest.y = -(plane.x * rest.x + plane.z * rest.z) / plane.y;
        } else {
          // A wall, an edge too high to climb or a slope too steep: slide along
          // it in the ground plane, never up it.
          a.flags = a.flags | CollisionFlags::sides;
          Vector3 flat = horizontal(plane);
          if (glm::length(flat) > 1e-4f) plane = normalized(flat);
          rest -= plane * glm::dot(rest, plane);
        }
      }
      if (havePlane && glm::dot(rest, firstPlane) < 0) {
        // Into a corner: go along the crease of the two planes, or stop.
        Vector3 crease = glm::cross(firstPlane, plane);
        if (glm::length(crease) < 1e-4f) return;
        crease = normalized(crease);
        rest = crease * glm::dot(rest, crease);
      }
      if (!havePlane) {
        firstPlane = plane;
        havePlane = true;
      }
      remaining = rest;
    }
  }

  Attempt attempt(Vector3 start, Vector3 across, float vertical, float stepUp, bool snap) const {
    Attempt a;
    a.center = start;
    float rise = std::max(vertical, 0.0f);
    float raised = 0;
    if (rise + stepUp > 0) {
      Sweep s = sweep(a.center, kUpAxis * (rise + stepUp));
      float moved = s.hit ? s.distance : rise + stepUp;
      a.center += kUpAxis * moved;
      if (s.hit && moved < rise - 1e-5f) {
        // Only the asked-for rise counts as a touch above, not the step's lift.
        a.flags = a.flags | CollisionFlags::above;
        touch(a, s, kUpAxis);
      }
      raised = std::clamp(moved - rise, 0.0f, stepUp);
    }
    if (glm::length(across) > kTinyMove) slide(a, across, Pass::side);
    float drop = raised + std::max(-vertical, 0.0f);
    float highestStep = bottom(start) + stepUp + rise + 0.01f;
    if (drop > 0) slide(a, -kUpAxis * drop, Pass::down, highestStep, stepUp > 0 ? start.y + rise + 1e-3f : kNoLift);
    if (a.rejected) return a;
    float gone = glm::length(horizontal(a.center - start));
    if (snap && !a.landed && gone > kTinyMove) {
      // Down a walkable slope the ground falls away a little each move: follow it.
      Sweep s = sweep(a.center, -kUpAxis * std::min(cc_.stepOffset, gone * tanLimit_));
      if (s.hit && standsOn(s, a.center - kUpAxis * s.distance, highestStep)) {
        a.center -= kUpAxis * s.distance;
        a.flags = a.flags | CollisionFlags::below;
        a.landed = true;
        touch(a, s, -kUpAxis);
      }
    }
    return a;
  }

  PhysicsImpl& impl_;
  CharacterController& cc_;
  ColliderState& self_;
  float skin_;
  btCapsuleShape padded_;
  btCollisionObject probe_;
  float cosLimit_ = 0;
  float tanLimit_ = 0;
};

}  // namespace

CollisionFlags PhysicsImpl::moveController(CharacterController& cc, Vector3 displacement,
                                           std::vector<ControllerColliderHit>& touches) {
  ColliderState& self = *cc.state_;
  beforeQuery();
  syncCollider(self);  // its own teleports and field changes since the last step
  if (!self.object) return CollisionFlags::none;
  Mover mover(*this, cc, self);
  Attempt a = mover.run(self.position + self.rotation * self.offset, displacement);
  Transform& t = cc.transform();
  t.setPosition(a.center - self.rotation * self.offset);
  self.position = t.position();
  self.rotation = t.rotation();
  setPose(self);
  touches = std::move(a.touches);
  return a.flags;
}

}  // namespace detail

GameObject& ControllerColliderHit::gameObject() const { return collider->gameObject(); }

CollisionFlags CharacterController::move(Vector3 displacement) {
  if (!state_) return CollisionFlags::none;
  if (!(glm::length(displacement) >= minMoveDistance)) {
    velocity_ = Vector3(0);
    return flags_;
  }
  Vector3 before = transform().position();
  std::vector<ControllerColliderHit> touches;
  flags_ = state_->impl->moveController(*this, displacement, touches);
  float dt = world().time().deltaTime;
  velocity_ = dt > 0 ? (transform().position() - before) / dt : Vector3(0);

  // One report per touched collider, after the move, so callbacks see where it ended.
  std::vector<Handle<Collider>> seen;
  Handle<CharacterController> me(this);
  for (ControllerColliderHit& hit : touches) {
    Handle<Collider> other(hit.collider);
    if (std::find(seen.begin(), seen.end(), other) != seen.end()) continue;
    seen.push_back(other);
    std::vector<Handle<Component>> receivers;
    for (const auto& c : gameObject().components()) receivers.emplace_back(c.get());
    for (auto& r : receivers) {
      if (!me || !other) break;
      Component* c = r.get();
      if (c && c->isActiveAndEnabled()) c->onControllerColliderHit(hit);
    }
  }
  return flags_;
}

bool CharacterController::simpleMove(Vector3 speed) {
  if (!state_) return false;
  float dt = world().time().deltaTime;
  if (isGrounded()) fallVelocity_ = Vector3(0);
  fallVelocity_ += state_->impl->settings.gravity * dt;
  move(Vector3(speed.x, 0, speed.z) * dt + fallVelocity_ * dt);
  if (isGrounded()) fallVelocity_ = Vector3(0);
  return isGrounded();
}

void CharacterController::describeShape(detail::ShapeDesc& out) const {
  out = {};
  out.kind = detail::ShapeKind::controller;
  out.center = center;
  out.radius = radius;
  out.height = height;
}

void CharacterController::describe(Describe<CharacterController>& d) {
  d.field("radius", &CharacterController::radius)
      .field("height", &CharacterController::height)
      .field("center", &CharacterController::center)
      .field("stepOffset", &CharacterController::stepOffset)
      .field("slopeLimit", &CharacterController::slopeLimit)
      .field("skinWidth", &CharacterController::skinWidth)
      .field("minMoveDistance", &CharacterController::minMoveDistance);
}

namespace {
}

}  // namespace engine
