/*
 * Gives the street events their shared navigation steps; eventNavigation comes first, since the
 * other two take a reference and need an agent that exists.
 */
#include "agents/events/street_event_agent.h"

#include "agents/agent_component.h"
#include "platform/core/transform.h"
#include "platform/nav/nav_components.h"

namespace amble {

engine::NavMeshAgent* eventNavigation(AIComponent& agent) {
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  return nav && nav->isActiveAndEnabled() ? nav : nullptr;
}

bool standingStill(const engine::NavMeshAgent& nav) {
  const engine::Vector3 v = nav.velocity();
  // Comparing squares saves a root: the limit corresponds to a speed of 0.00001.
  return glm::dot(v, v) < 1e-10f && !nav.pathPending();
}

void nudgeForward(AIComponent& agent, engine::NavMeshAgent& nav, float factor) {
  nav.setVelocity(nav.velocity() + agent.transform().forward() * factor);
}

}  // namespace amble
