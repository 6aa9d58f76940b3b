#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_PHYSICS
#error "platform/physics/primitive_overlap.h is internal to platform_physics: include its public headers"
#endif
// Private to the physics library: whether two boxes, spheres or capsules
// overlap, answered in closed form. A trigger only needs yes or no, and
// Bullet's contact generation (GJK, then EPA for every pair in depth) costs a
// crowd inside a trigger volume far more than the answer.
#include <optional>

#include <btBulletCollisionCommon.h>

namespace engine::detail {

// Whether the two shapes at these poses overlap or touch; empty when either is
// not a box, sphere or capsule (or is scaled in Bullet), or both are boxes.
std::optional<bool> primitivesOverlap(const btCollisionShape& a, const btTransform& atA, const btCollisionShape& b,
                                      const btTransform& atB);

}  // namespace engine::detail
