#pragma once
// What the three street events ask of an agent before and after a decision.
#include "platform/math/math.h"

namespace engine {
class NavMeshAgent;
}

namespace amble {

class AIComponent;

// The agent's navigation agent when it is active and enabled; null otherwise
// (the event skips that agent without a word).
engine::NavMeshAgent* eventNavigation(AIComponent& agent);

// Standing still: no velocity to speak of (squared length below 1e-10) and no
// path on its way. A destination set this frame has its path searched in the
// navigation step, after the events ran: counting that agent as standing would
// send it on to the next point before it left for this one.
bool standingStill(const engine::NavMeshAgent& nav);

// Adds `factor` × the agent's forward direction to its navigation velocity, so
// that a freshly sent agent no longer counts as standing still.
void nudgeForward(AIComponent& agent, engine::NavMeshAgent& nav, float factor);

}  // namespace amble
