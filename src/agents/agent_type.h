#pragma once
// What each agent does next. An agent's type (chosen in the scene) installs a
// behaviour in the agent's action.state and steps it once a frame; a behaviour
// already started is never replaced. Types and behaviours are plain records a
// scene names by class.
#include <cstddef>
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
  // Whether Step has anything to do for the agent now. Asked of many agents at
  // once on the job workers before the frame's steps, so it only reads. The
  // plain behaviour's Step is empty; any other says yes unless it knows better.
  virtual bool HasWork(const AIComponent& /*agent*/) const;

  static void describe(engine::Describe<AgentActionBehaviour>& d);
};

// Walks to a random point within 15 m as soon as the last one is (nearly) reached.
class iAgentWandererSystem : public AgentActionBehaviour {
 public:
  static constexpr float kReached = 1;   // metres of path left under which a new point is chosen
  static constexpr float kRadius = 15;   // metres, the reach of the next point

  void OnStart(AIComponent& agent) override;
  void Step(AIComponent& agent) override;
  // Near its point, or without a navigation agent (Step then fails).
  bool HasWork(const AIComponent& agent) const override;

  static void describe(engine::Describe<iAgentWandererSystem>& d) { d.base<AgentActionBehaviour>(); }
};

// The player's behaviour: the player is walked by the movement systems.
class IPlayerMovementSystem : public AgentActionBehaviour {
 public:
  bool HasWork(const AIComponent& /*agent*/) const override { return false; }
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
  // Whether BehaviourCalculation has anything to do for the agent now, asked
  // as AgentActionBehaviour::HasWork is. The plain type's calculation is empty;
  // any other type says yes unless it knows better.
  virtual bool HasWork(const AIComponent& agent) const;

  static void describe(engine::Describe<AgentType>& d);
};

class Citizen : public AgentType {
 public:
  void BehaviourCalculation(AIComponent& agent) override;
  bool HasWork(const AIComponent& agent) const override;
  static void describe(engine::Describe<Citizen>& d) { d.base<AgentType>(); }
};

class PlayerType : public AgentType {
 public:
  void BehaviourCalculation(AIComponent& agent) override;
  bool HasWork(const AIComponent& agent) const override;
  static void describe(engine::Describe<PlayerType>& d) { d.base<AgentType>(); }
};

class CopAgentType : public AgentType {
 public:
  bool HasWork(const AIComponent& /*agent*/) const override { return false; }
  static void describe(engine::Describe<CopAgentType>& d) { d.base<AgentType>(); }
};

// Each frame asks every agent's type, in AIs order, what the agent does next.
// Which agents have anything to do is found first in a pass that only reads
// (parallel for big crowds); the calculations then run on this thread, in AIs
// order, for those.
class AgentTypeBehaviourSystem final : public engine::Component {
 public:
  // Crowds at least this big are sorted on the job workers. Below it the
  // pass costs less than waking them does on a busy machine (~0.15 ms a frame).
  static constexpr std::size_t kThreadsFrom = 2048;
  static constexpr std::size_t kBatch = 64;

 protected:
  void update() override;

 private:
  // This frame's agents and whether each has work; kept to save the allocations.
  std::vector<engine::Handle<AIComponent>> visiting_;
  std::vector<unsigned char> hasWork_;
};

// Names the types and behaviours for scenes.
void registerAgentRecordClasses();

}  // namespace amble
