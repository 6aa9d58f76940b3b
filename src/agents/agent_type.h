#pragma once
// What each agent does next. An agent's type (chosen in the scene) installs a
// behaviour in the agent's action.state and steps it once a frame; a behaviour
// already started is never replaced. Types and behaviours are plain records a
// scene names by class.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace amble {

class AIComponent;

// Raised by a behaviour that cannot work on its agent; the behaviour system
// logs it and goes on with the next agent.
class AgentBehaviourError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AgentActionBehaviour {
 public:
  bool started = true;  // every behaviour is started from birth

  AgentActionBehaviour() = default;
  AgentActionBehaviour(const AgentActionBehaviour&) = default;
  AgentActionBehaviour& operator=(const AgentActionBehaviour&) = default;
  virtual ~AgentActionBehaviour() { started = false; }

  virtual void OnStart(AIComponent& /*agent*/) {}
  virtual void OnEnd(AIComponent& /*agent*/) {}
  virtual void Step(AIComponent& /*agent*/) {}

  static void describe(engine::Describe<AgentActionBehaviour>& d);
};

// Walks to a random point within 15 m as soon as the last one is (nearly) reached.
class iAgentWandererSystem : public AgentActionBehaviour {
 public:
  static constexpr float kReached = 1;   // metres of path left under which a new point is chosen
  static constexpr float kRadius = 15;   // metres, the reach of the next point

  void OnStart(AIComponent& agent) override;
  void Step(AIComponent& agent) override;

  static void describe(engine::Describe<iAgentWandererSystem>& d) { d.base<AgentActionBehaviour>(); }
};

// The player's behaviour: the player is walked by the movement systems.
class IPlayerMovementSystem : public AgentActionBehaviour {
 public:
  static void describe(engine::Describe<IPlayerMovementSystem>& d) { d.base<AgentActionBehaviour>(); }
};

class AgentType {
 public:
  std::string name;  // for the scene's author

  AgentType() = default;
  AgentType(const AgentType&) = default;
  AgentType& operator=(const AgentType&) = default;
  virtual ~AgentType() = default;

  virtual void BehaviourCalculation(AIComponent& /*agent*/) {}

  static void describe(engine::Describe<AgentType>& d);
};

class Citizen : public AgentType {
 public:
  void BehaviourCalculation(AIComponent& agent) override;
  static void describe(engine::Describe<Citizen>& d) { d.base<AgentType>(); }
};

class PlayerType : public AgentType {
 public:
  void BehaviourCalculation(AIComponent& agent) override;
  static void describe(engine::Describe<PlayerType>& d) { d.base<AgentType>(); }
};

class CopAgentType : public AgentType {
 public:
  static void describe(engine::Describe<CopAgentType>& d) { d.base<AgentType>(); }
};

// Each frame asks every agent's type, in AIs order, what the agent does next.
class AgentTypeBehaviourSystem final : public engine::Component {
 protected:
  void update() override;

 private:
  std::vector<engine::Handle<AIComponent>> visiting_;  // this frame's agents, kept to save the allocation
};

// Names the types and behaviours for scenes.
void registerAgentRecordClasses();

}  // namespace amble
