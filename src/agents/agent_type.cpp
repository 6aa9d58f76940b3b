#include "agents/agent_type.h"

#include <memory>
#include <vector>

#include "agents/agent_component.h"
#include "platform/core/log.h"
#include "platform/core/random_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"

namespace amble {

void AgentActionBehaviour::describe(engine::Describe<AgentActionBehaviour>& d) {
  d.field("started", &AgentActionBehaviour::started);
}

void AgentType::describe(engine::Describe<AgentType>& d) { d.field("name", &AgentType::name); }

void iAgentWandererSystem::OnStart(AIComponent& /*agent*/) { started = true; }

void iAgentWandererSystem::Step(AIComponent& agent) {
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  if (!nav) throw AgentBehaviourError("a wanderer needs a navigation agent");
  if (!nav->isActiveAndEnabled() || !(nav->remainingDistance() < kReached) || !nav->isOnNavMesh()) return;
  const engine::Vector3 point =
      engine::randomOf(agent.world()).insideUnitSphere() * kRadius + agent.transform().position();
  nav->setDestination(point);
}

namespace {

// An empty state counts as not started, so an agent whose scene gave it none
// still gets its type's behaviour.
template <class Behaviour>
void installAndStep(AIComponent& agent) {
  std::shared_ptr<AgentActionBehaviour>& state = agent.action.state;
  if (!state || !state->started) state = std::make_shared<Behaviour>();
  state->Step(agent);
}

}  // namespace

void Citizen::BehaviourCalculation(AIComponent& agent) { installAndStep<iAgentWandererSystem>(agent); }

void PlayerType::BehaviourCalculation(AIComponent& agent) { installAndStep<IPlayerMovementSystem>(agent); }

void AgentTypeBehaviourSystem::update() {
  // A behaviour may make or destroy agents: walk a copy, through handles.
  visiting_.assign(AIComponent::AIs.begin(), AIComponent::AIs.end());
  engine::World& here = world();
  for (const engine::Handle<AIComponent>& h : visiting_) {
    AIComponent* agent = h.get();
    if (!agent || &agent->world() != &here || !agent->type) continue;
    try {
      agent->type->BehaviourCalculation(*agent);
    } catch (const std::exception&) {
      engine::log("error in agentBehaviour");
    }
  }
}

void registerAgentRecordClasses() {
  engine::registerRecordClass<AgentType, AgentType>("AgentType");
  engine::registerRecordClass<Citizen, AgentType>("Citizen");
  engine::registerRecordClass<PlayerType, AgentType>("PlayerType");
  engine::registerRecordClass<CopAgentType, AgentType>("CopAgentType");
  engine::registerRecordClass<AgentActionBehaviour, AgentActionBehaviour>("AgentActionBehaviour");
  engine::registerRecordClass<iAgentWandererSystem, AgentActionBehaviour>("iAgentWandererSystem");
  engine::registerRecordClass<IPlayerMovementSystem, AgentActionBehaviour>("IPlayerMovementSystem");
}

}  // namespace amble
