#pragma once
// Rigid bodies. A Rigidbody moves its object: the solid box, sphere and capsule
// colliders on the same object form its shape (triggers and meshes on it follow
// the object without being part of the shape). A dynamic body is moved by the
// simulation and writes its pose to the transform after each physics step; a
// kinematic one is moved by game code (transform or movePosition) and pushes
// dynamic bodies without being pushed.
#include <cstdint>
#include <optional>

#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {

namespace detail {
class PhysicsImpl;
struct BodyState;
}  // namespace detail

enum class ForceMode {
  force,          // newtons, spread over the next physics step
  acceleration,   // metres per second squared, over the next step, whatever the mass
  impulse,        // newton-seconds, at once
  velocityChange, // metres per second, at once, whatever the mass
};

// Bits of Rigidbody::constraints (world axes). The values match the usual
// editor exports, so scene files can carry them as written.
enum RigidbodyConstraints : uint32_t {
  kFreezeNone = 0,
  kFreezePositionX = 1u << 1,
  kFreezePositionY = 1u << 2,
  kFreezePositionZ = 1u << 3,
  kFreezeRotationX = 1u << 4,
  kFreezeRotationY = 1u << 5,
  kFreezeRotationZ = 1u << 6,
  kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
  kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

class Rigidbody final : public Component {
 public:
  float mass = 1;             // kilograms, > 0
  float drag = 0;             // per second: each step scales velocity by 1 / (1 + drag × dt)
  float angularDrag = 0.05f;  // per second, the same for angular velocity
  bool useGravity = true;
  bool isKinematic = false;
  uint32_t constraints = kFreezeNone;  // RigidbodyConstraints bits

  ~Rigidbody() override;

  Vector3 velocity() const;  // metres per second
  void setVelocity(Vector3 v);
  Vector3 angularVelocity() const;  // radians per second about world axes
  void setAngularVelocity(Vector3 w);

  // Forces need a PhysicsWorld; without one they are dropped.
  void addForce(Vector3 force, ForceMode mode = ForceMode::force);
  void addRelativeForce(Vector3 force, ForceMode mode = ForceMode::force);  // own axes
  void addTorque(Vector3 torque, ForceMode mode = ForceMode::force);        // world axes, N·m
  void addRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::force); // own axes

  // Where the body goes at the next physics step. A kinematic body gets there
  // with the matching velocity, so it carries and pushes what it meets; a
  // dynamic one is placed there.
  void movePosition(Vector3 position);
  void moveRotation(Quaternion rotation);

  static void describe(Describe<Rigidbody>& d);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend class detail::PhysicsImpl;
  detail::BodyState* state_ = nullptr;  // set while registered with a PhysicsWorld
  Vector3 velocity_{0};                 // kept while not registered
  Vector3 angularVelocity_{0};
  std::optional<Vector3> targetPosition_;
  std::optional<Quaternion> targetRotation_;
};

}  // namespace engine
