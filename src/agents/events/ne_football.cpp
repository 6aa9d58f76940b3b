/*
 * Sends a group of agents after a ball. Each listed agent gets its speed and acceleration once in
 * start, and update then offers it a decision every frame, which Step turns down until that
 * agent's own nextUpd has passed. The trigger exit works apart from these decisions and moves only
 * the ball.
 */
#include "agents/events/ne_football.h"

#include "agents/agent_component.h"
#include "agents/events/street_event_agent.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/physics/colliders.h"
#include "platform/physics/rigidbody.h"

namespace amble {

void NEFootball::Plug(AIComponent& agent) {
  if (engine::NavMeshAgent* nav = agent.navigation.agent.get()) {
    nav->speed = kSpeed;
    nav->acceleration = kAcceleration;
  }
}

void NEFootball::start() {
  for (const auto& handle : footballplayers) {
    if (AIComponent* agent = handle.get()) Plug(*agent);
  }
}

void NEFootball::update() {
  for (const auto& handle : footballplayers) {
    if (AIComponent* agent = handle.get()) Step(*agent);
  }
}

void NEFootball::Step(AIComponent& agent) {
  engine::NavMeshAgent* nav = eventNavigation(agent);
  if (!nav || !(world().time().time > agent.aIStruct.nextUpd)) return;
  if (engine::GameObject* target = ball.get()) {
    engine::NavMeshPath path;
    nav->calculatePath(target->transform().position(), nav->areaMask, path);
    nav->setPath(path);
  }
  // Counted from the old due time: an agent due at 10.0 and 20 metres from the player is next due
  // at 10.5, even if this frame runs at 10.02.
  agent.aIStruct.nextUpd += agent.playerRelative.distance < kNearDistance ? kNearStep : kFarStep;
}

void NEFootball::onTriggerExit(engine::Collider& other) {
  engine::GameObject* b = ball.get();
  // Other things leave the volume too; only a collider on the ball's own object passes.
  if (!b || &other.gameObject() != b) return;
  b->transform().setPosition(transform().position());
  // Put back at rest: a ball still rolling outwards would leave again at once.
  if (engine::Rigidbody* body = other.attachedRigidbody()) {
    body->setVelocity(engine::Vector3(0));
    body->setAngularVelocity(engine::Vector3(0));
  }
}

void NEFootball::describe(engine::Describe<NEFootball>& d) {
  d.field("ball", &NEFootball::ball)
      .field("footballplayers", &NEFootball::footballplayers);
}

}  // namespace amble
