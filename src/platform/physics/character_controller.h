#pragma once
// The character controller: an upright capsule moved by game code, never by the
// simulation. move() sweeps the capsule through the world (Bullet convex
// sweeps) in three passes: up by stepOffset, along the ground sliding on what it
// meets, and back down. So it climbs steps up to stepOffset, slides along walls
// and slopes steeper than slopeLimit, and walks up gentler ones. It keeps a gap
// of skinWidth to everything it touches (it rests skinWidth above the ground).
// It does not push rigid bodies; dynamic bodies bump into it.
#include <cstdint>
#include <vector>

#include "platform/physics/colliders.h"

namespace engine {

class GameObject;
class CharacterController;

enum class CollisionFlags : uint32_t { none = 0, sides = 1, above = 2, below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return CollisionFlags(uint32_t(a) | uint32_t(b));
}
constexpr CollisionFlags operator&(CollisionFlags a, CollisionFlags b) {
  return CollisionFlags(uint32_t(a) & uint32_t(b));
}
constexpr bool any(CollisionFlags f) { return f != CollisionFlags::none; }

// One touch during a move, delivered to the mover's components through
// onControllerColliderHit (once per touched collider and move, after the move).
struct ControllerColliderHit {
  CharacterController* controller = nullptr;
  Collider* collider = nullptr;
  Vector3 point{0};          // world, on the touched surface
  Vector3 normal{0};         // world, unit, away from the touched surface
  Vector3 moveDirection{0};  // unit direction of the pass that touched it
  float moveLength = 0;      // metres travelled in that pass before the touch

  GameObject& gameObject() const;
};

class CharacterController final : public Collider {
 public:
  float radius = 0.5f;           // metres, scaled by the larger horizontal scale axis
  float height = 2;              // metres end to end, scaled by the vertical scale
  Vector3 center{0};             // object-local centre of the capsule
  float stepOffset = 0.3f;       // metres: the highest step walked up
  float slopeLimit = 45;         // degrees: the steepest slope walked up
  float skinWidth = 0.08f;       // metres kept between the capsule and what it touches
  float minMoveDistance = 0.001f;  // metres: shorter moves are ignored

  // Moves by `displacement` metres (world), colliding and sliding. Without a
  // PhysicsWorld, or while disabled, nothing moves.
  CollisionFlags move(Vector3 displacement);
  // Walks at `speed` metres per second for this frame's dt. The vertical part
  // is ignored; the controller's own gravity (PhysicsSettings::gravity,
  // accumulated while it is not grounded) is added. Returns isGrounded().
  bool simpleMove(Vector3 speed);

  bool isGrounded() const { return any(flags_ & CollisionFlags::below); }
  CollisionFlags collisionFlags() const { return flags_; }
  Vector3 velocity() const { return velocity_; }  // of the last move, metres per second

  static void describe(Describe<CharacterController>& d);

 private:
  void describeShape(detail::ShapeDesc& out) const override;
  CollisionFlags flags_ = CollisionFlags::none;
  Vector3 velocity_{0};
  Vector3 fallVelocity_{0};
};

}  // namespace engine
