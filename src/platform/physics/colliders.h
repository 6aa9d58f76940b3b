#pragma once
// Collider components. A collider takes its pose from its object's transform and
// follows the object's scale, from the next cast on; its fields may change at
// any time and take effect at the next physics step (or syncTransforms). Enabled
// colliders on active objects take part; disabled ones are neither hit nor
// touched. Colliders without a rigid body go into Bullet together before the
// next cast or step, so a scene's worth of scenery is one insertion pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/core/result.h"
#include "platform/math/math.h"

namespace engine {

class Rigidbody;
class PhysicsWorld;

namespace detail {
class PhysicsImpl;
struct ColliderState;
struct ShapeDesc;
}  // namespace detail

class Collider : public Component {
 public:
  // A trigger volume: nothing bumps into it; overlaps are reported through
  // onTriggerEnter/onTriggerExit instead.
  bool isTrigger = false;

  ~Collider() override;

  // The enabled rigid body on this collider's object, if any (the solid
  // primitives form its shape; triggers and meshes just move with it).
  Rigidbody* attachedRigidbody() const;

  static void describe(Describe<Collider>& d);

 protected:
  Collider() = default;
  void onEnable() override;
  void onDisable() override;
  virtual void describeShape(detail::ShapeDesc& out) const = 0;

 private:
  friend class detail::PhysicsImpl;
  friend class CharacterController;
  detail::ColliderState* state_ = nullptr;  // set while registered with a PhysicsWorld
};

class BoxCollider final : public Collider {
 public:
  Vector3 center{0};  // object-local
  Vector3 size{1};    // object-local edge lengths

  static void describe(Describe<BoxCollider>& d);

 private:
  void describeShape(detail::ShapeDesc& out) const override;
};

class SphereCollider final : public Collider {
 public:
  Vector3 center{0};
  float radius = 0.5f;  // scaled by the largest axis of the object's scale

  static void describe(Describe<SphereCollider>& d);

 private:
  void describeShape(detail::ShapeDesc& out) const override;
};

class CapsuleCollider final : public Collider {
 public:
  Vector3 center{0};
  float radius = 0.5f;
  float height = 2;   // end to end, caps included; below 2 × radius it is a sphere
  int direction = 1;  // the long axis: 0 x, 1 y, 2 z (object-local)

  static void describe(Describe<CapsuleCollider>& d);

 private:
  void describeShape(detail::ShapeDesc& out) const override;
};

// Triangles for a MeshCollider, in object-local coordinates. A triangle's front
// is the side from which its corners a, b, c run clockwise (our space is
// left-handed): its normal is cross(b − a, c − a). Casts hit front faces only
// unless PhysicsSettings::queriesHitBackfaces is set.
struct TriangleMesh {
  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;  // three per triangle
};

// A static triangle surface (never part of a rigid body). Meshes are shared:
// colliders holding the same mesh share one search tree. A mesh is not changed
// after it is handed over; hand over a new one instead.
class MeshCollider final : public Collider {
 public:
  // Fails (and keeps the previous mesh) when the index count is not a multiple
  // of three or an index is out of range. Null or empty: nothing to collide with.
  Status setMesh(std::shared_ptr<const TriangleMesh> mesh);
  const std::shared_ptr<const TriangleMesh>& mesh() const { return mesh_; }

  static void describe(Describe<MeshCollider>& d);

 private:
  void describeShape(detail::ShapeDesc& out) const override;
  std::shared_ptr<const TriangleMesh> mesh_;
};

}  // namespace engine
