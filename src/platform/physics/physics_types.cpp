/*
 * Registers the physics component types for reflection, the abstract Collider base included.
 */
#include "platform/physics/physics_types.h"

#include "platform/core/reflect_registry.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/colliders.h"
#include "platform/physics/rigidbody.h"

namespace engine {

void registerPhysicsTypes() {
  // The names are literals, so renaming a class leaves its registered name as it was.
  registerComponent<Collider>("Collider");
  registerComponent<BoxCollider>("BoxCollider");
  registerComponent<SphereCollider>("SphereCollider");
  registerComponent<CapsuleCollider>("CapsuleCollider");
  registerComponent<MeshCollider>("MeshCollider");
  registerComponent<Rigidbody>("Rigidbody");
  registerComponent<CharacterController>("CharacterController");
}

}  // namespace engine
