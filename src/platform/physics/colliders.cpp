/*
 * Connects collider components to the physics world and hands it their shapes. Enabling a collider
 * passes it to PhysicsImpl, which sets state_ on registering it; disabling or destroying it takes
 * it out through that same pointer. Each describeShape copies the fields, unscaled, into a
 * ShapeDesc, and PhysicsImpl compares that with the one it last built from to notice changes.
 */
#include "platform/physics/colliders.h"

#include <string>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_world.h"
#include "platform/core/reflect_registry.h"

namespace engine {

Collider::~Collider() {
  // Normally gone already through onDisable; never call back into a half-destroyed collider.
  if (state_) state_->impl->remove(*this, false);
}

// Without a PhysicsWorld this does nothing; its constructor later picks up colliders already
// enabled. While the scene is loading, add() may only queue the collider, leaving state_ null.
void Collider::onEnable() {
  if (auto* physics = world().module<PhysicsWorld>()) physics->impl().add(*this);
}

void Collider::onDisable() {
  if (state_) state_->impl->remove(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  if (!state_) return nullptr;
  // Solid primitives are parts of the body's shape; triggers, meshes and controllers only follow
  // it.
  if (state_->body) return state_->body->rigidbody;
  return state_->follows ? state_->follows->rigidbody : nullptr;
}

void Collider::describe(Describe<Collider>& d) { d.field("isTrigger", &Collider::isTrigger); }

void BoxCollider::describe(Describe<BoxCollider>& d) {
  d.base<Collider>().field("center", &BoxCollider::center).field("size", &BoxCollider::size);
}

void BoxCollider::describeShape(detail::ShapeDesc& out) const {
  // buildShape passes in the previous description, so clear what this kind does not set.
  out = {};
  out.kind = detail::ShapeKind::box;
  out.center = center;
  out.size = size;
}

void SphereCollider::describe(Describe<SphereCollider>& d) {
  d.base<Collider>().field("center", &SphereCollider::center).field("radius", &SphereCollider::radius);
}

void SphereCollider::describeShape(detail::ShapeDesc& out) const {
  out = {};
  out.kind = detail::ShapeKind::sphere;
  out.center = center;
  out.radius = radius;
}

void CapsuleCollider::describe(Describe<CapsuleCollider>& d) {
  d.base<Collider>()
      .field("center", &CapsuleCollider::center)
      .field("radius", &CapsuleCollider::radius)
      .field("height", &CapsuleCollider::height)
      .field("direction", &CapsuleCollider::direction);
}

void CapsuleCollider::describeShape(detail::ShapeDesc& out) const {
  out = {};
  out.kind = detail::ShapeKind::capsule;
  out.center = center;
  out.radius = radius;
  out.height = height;
  out.direction = direction;
}

// Checks every index before storing, since Bullet reads these arrays directly: with 4 vertices,
// index 3 passes and 4 fails.
Status MeshCollider::setMesh(std::shared_ptr<const TriangleMesh> mesh) {
  if (mesh) {
    if (mesh->indices.size() % 3 != 0) {
      return fail("mesh collider on " + gameObject().path() + ": " + std::to_string(mesh->indices.size()) +
                  " indices do not make whole triangles");
    }
    for (size_t i = 0; i < mesh->indices.size(); ++i) {
      if (mesh->indices[i] >= mesh->vertices.size()) {
        return fail("mesh collider on " + gameObject().path() + ": index " + std::to_string(i) + " is " +
                    std::to_string(mesh->indices[i]) + ", past the " + std::to_string(mesh->vertices.size()) +
                    " vertices");
      }
    }
  }
  mesh_ = std::move(mesh);
  return {};
}

void MeshCollider::describe(Describe<MeshCollider>& d) { d.base<Collider>(); }

void MeshCollider::describeShape(detail::ShapeDesc& out) const {
  out = {};
  out.kind = detail::ShapeKind::mesh;
  // Not an owning pointer: buildShape takes the shared one from mesh().
  out.mesh = mesh_.get();
}

}  // namespace engine
