#include "agents/agent_type.h"

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

#include "agents/agent_component.h"
#include "platform/core/log.h"
#include "platform/core/random_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_components.h"

namespace amble {

void AgentActionBehaviour::describe(engine::Describe<AgentActionBehaviour>& d) {
  d.field("started", &AgentActionBehaviour::started);
}

void AgentType::describe(engine::Describe<AgentType>& d) { d.field("name", &AgentType::name); }

bool AgentActionBehaviour::HasWork(const AIComponent& /*agent*/) const {
  return typeid(*this) != typeid(AgentActionBehaviour);
}

bool AgentType::HasWork(const AIComponent& /*agent*/) const { return typeid(*this) != typeid(AgentType); }

void iAgentWandererSystem::OnStart(AIComponent& /*agent*/) { started = true; }

bool iAgentWandererSystem::HasWork(const AIComponent& agent) const {
  const engine::NavMeshAgent* nav = agent.navigation.agent.get();
  return !nav || (nav->isActiveAndEnabled() && nav->remainingDistance() < kReached && nav->isOnNavMesh());
}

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

// A behaviour to install has work; an installed one says for itself.
bool installOrStepHasWork(const AIComponent& agent) {
  const AgentActionBehaviour* state = agent.action.state.get();
  return !state || !state->started || state->HasWork(agent);
}

}  // namespace

void Citizen::BehaviourCalculation(AIComponent& agent) { installAndStep<iAgentWandererSystem>(agent); }
bool Citizen::HasWork(const AIComponent& agent) const { return installOrStepHasWork(agent); }

void PlayerType::BehaviourCalculation(AIComponent& agent) { installAndStep<IPlayerMovementSystem>(agent); }
bool PlayerType::HasWork(const AIComponent& agent) const { return installOrStepHasWork(agent); }

void AgentTypeBehaviourSystem::update() {
  // A behaviour may make or destroy agents: walk a copy, through handles.
  visiting_.assign(AIComponent::AIs.begin(), AIComponent::AIs.end());
  const std::size_t n = visiting_.size();
  hasWork_.assign(n, 0);
  engine::World& here = world();

  // Navigation's step may still be in flight: the first read of an agent on
  // this thread lands it, so that the workers below only read.
  for (const engine::Handle<AIComponent>& h : visiting_) {
    if (AIComponent* agent = h.get()) {
      if (engine::NavMeshAgent* nav = agent->navigation.agent.get()) {
        (void)nav->isOnNavMesh();
        break;
      }
    }
  }
  const engine::Handle<AIComponent>* agents = visiting_.data();
  unsigned char* work = hasWork_.data();
  engine::parallelFor(
      n, kBatch,
      [agents, work, &here](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          const AIComponent* agent = agents[i].get();
          if (!agent || &agent->world() != &here || !agent->type) continue;
          // A failing check is a failing calculation: left to the loop below to log.
          try {
            work[i] = agent->type->HasWork(*agent) ? 1 : 0;
          } catch (...) {
            work[i] = 1;
          }
        }
      },
      engine::ParallelFrom{std::min(kThreadsFrom, engine::jobInlineThreshold())});

  // In AIs order, so that the seeded draws fall as they always have. An agent
  // sorted out above is changed by nobody's calculation but its own.
  for (std::size_t i = 0; i < n; ++i) {
    if (!work[i]) continue;
    AIComponent* agent = visiting_[i].get();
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
