/*
 * Connects a rigid body component to its Bullet body. Enabling registers it with the world's
 * PhysicsWorld, and from then on state_ decides where each call goes: with it set, velocities and
 * forces act on the Bullet body; without it, velocities rest in plain members and forces are
 * dropped. Move targets are only stored here, for a later physics step to pick up.
 */
#include "platform/physics/rigidbody.h"

#include "platform/core/game_object.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_world.h"
#include "platform/core/reflect_registry.h"

namespace engine {

using detail::fromBt;
using detail::toBt;

Rigidbody::~Rigidbody() {
  // state_ is set only while registered, so a body that never joined a PhysicsWorld has nothing to
  // take out.
  if (state_) state_->impl->remove(*this);
}

void Rigidbody::onEnable() {
  if (auto* physics = world().module<PhysicsWorld>()) physics->impl().add(*this);
}

void Rigidbody::onDisable() {
  if (state_) state_->impl->remove(*this);
}

Vector3 Rigidbody::velocity() const { return state_ ? fromBt(state_->body->getLinearVelocity()) : velocity_; }

void Rigidbody::setVelocity(Vector3 v) {
  if (!state_) {
    velocity_ = v;
    return;
  }
  // The linear factor scales each world axis, so an axis with factor 0 gets no velocity even when
  // the caller asks for one.
  state_->body->setLinearVelocity(toBt(v) * state_->body->getLinearFactor());
}

Vector3 Rigidbody::angularVelocity() const {
  return state_ ? fromBt(state_->body->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::setAngularVelocity(Vector3 w) {
  if (!state_) {
    angularVelocity_ = w;
    return;
  }
  state_->body->setAngularVelocity(toBt(w) * state_->body->getAngularFactor());
}

void Rigidbody::addForce(Vector3 force, ForceMode mode) {
  if (!state_ || state_->kinematic) return;
  btRigidBody& b = *state_->body;
  btVector3 f = toBt(force);
  switch (mode) {
    case ForceMode::force: b.applyCentralForce(f); break;
    // Bullet divides force by mass, so multiplying first cancels it: 3 m/s² on a 2 kg body becomes
    // 6 N and still gives 3 m/s².
    case ForceMode::acceleration: b.applyCentralForce(f * state_->mass); break;
    case ForceMode::impulse: b.applyCentralImpulse(f); break;
    case ForceMode::velocityChange: b.applyCentralImpulse(f * state_->mass); break;
  }
}

void Rigidbody::addRelativeForce(Vector3 force, ForceMode mode) {
  if (!state_) return;
  // Turns the vector by the Bullet body's pose, not the Transform's; addForce then does the
  // kinematic check.
  addForce(fromBt(state_->body->getWorldTransform().getBasis() * toBt(force)), mode);
}

void Rigidbody::addTorque(Vector3 torque, ForceMode mode) {
  if (!state_ || state_->kinematic) return;
  btRigidBody& b = *state_->body;
  btVector3 t = toBt(torque);
  switch (mode) {
    case ForceMode::force: b.applyTorque(t); break;
    case ForceMode::impulse: b.applyTorqueImpulse(t); break;
    // Without inertia: straight into angular velocity (over one step for acceleration).
    case ForceMode::acceleration:
      // setAngularVelocity does not apply the angular factor, unlike applyTorque, so it is
      // multiplied in by hand. At a step of 0.02 s, 10 rad/s² adds 0.2 rad/s.
      b.setAngularVelocity(b.getAngularVelocity() + t * Time::fixedDeltaTime * b.getAngularFactor());
      break;
    case ForceMode::velocityChange: b.setAngularVelocity(b.getAngularVelocity() + t * b.getAngularFactor()); break;
  }
}

void Rigidbody::addRelativeTorque(Vector3 torque, ForceMode mode) {
  if (!state_) return;
  addTorque(fromBt(state_->body->getWorldTransform().getBasis() * toBt(torque)), mode);
}

// A second call before the target is used replaces the first.
void Rigidbody::movePosition(Vector3 position) { targetPosition_ = position; }
void Rigidbody::moveRotation(Quaternion rotation) { targetRotation_ = glm::normalize(rotation); }

void Rigidbody::describe(Describe<Rigidbody>& d) {
  d.field("mass", &Rigidbody::mass)
      .field("drag", &Rigidbody::drag)
      .field("angularDrag", &Rigidbody::angularDrag)
      .field("useGravity", &Rigidbody::useGravity)
      .field("isKinematic", &Rigidbody::isKinematic)
      .field("constraints", &Rigidbody::constraints);
}

namespace {
}

}  // namespace engine
