/*
 * Keeps runners going round a list of points. Everyone is sent off in start, and update sends a
 * runner on whenever it stands still; its place in the circuit is kept in the agent's own
 * eventInt.
 */
#include "agents/events/ne_school_running_action.h"

#include "agents/agent_component.h"
#include "agents/events/street_event_agent.h"
#include "platform/core/transform.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_components.h"

namespace amble {

int NESchoolRunningAction::nextPoint(AIComponent& agent) {
  // Wrapped by the circuit's own length, so a shorter circuit never reads past its end.
  const int n = int(points.size());
  int& point = agent.aIStruct.eventInt;
  // The inner part brings any stored value into range, negative ones included: with four points,
  // -1 counts as 3 and moves on to 0, and 9 counts as 1 and moves on to 2.
  point = n == 0 ? 0 : ((point % n + n) % n + 1) % n;
  return point;
}

void NESchoolRunningAction::sendOn(AIComponent& agent) {
  if (points.empty()) return;
  // The index has moved on even if this point is gone, so the next try goes to the one after it.
  if (engine::Transform* point = points[size_t(nextPoint(agent))].get()) {
    agent.GoTo(point->position(), transform().rotation(), kSpeed);
  }
}

void NESchoolRunningAction::start() {
  for (const auto& handle : runners) {
    if (AIComponent* agent = handle.get()) sendOn(*agent);
  }
}

void NESchoolRunningAction::update() {
  for (const auto& handle : runners) {
    if (AIComponent* agent = handle.get()) Step(*agent);
  }
}

void NESchoolRunningAction::Step(AIComponent& agent) {
  engine::NavMeshAgent* nav = eventNavigation(agent);
  if (!nav || !standingStill(*nav) || points.empty()) return;
  sendOn(agent);
  nudgeForward(agent, *nav, kRunnerNudge);
}

void NESchoolRunningAction::describe(engine::Describe<NESchoolRunningAction>& d) {
  d.field("points", &NESchoolRunningAction::points).field("runners", &NESchoolRunningAction::runners);
}

}  // namespace amble
