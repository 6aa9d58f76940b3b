// What a townsperson's use of a behaviour reaches of the agents: installed
// when the library loads, since the behaviours sit below the agents.
#include "agents/agent_component.h"
#include "interaction/activatable.h"
#include "platform/core/game_object.h"

namespace amble {
namespace {

AIComponent* agentOf(engine::Component& agent) { return dynamic_cast<AIComponent*>(&agent); }

const bool installed = [] {
  AgentUseLinks& links = EventComponent::agentLinks();
  links.agentOn = [](engine::GameObject& object) -> engine::Component* {
    AIComponent* ai = object.getComponent<AIComponent>();
    return ai && ai->enabled() ? ai : nullptr;
  };
  links.goTo = [](engine::Component& agent, engine::Vector3 position, engine::Vector3 euler, float speed) {
    if (AIComponent* ai = agentOf(agent)) ai->GoTo(position, engine::euler(euler), speed);
  };
  links.isMoving = [](engine::Component& agent) {
    AIComponent* ai = agentOf(agent);
    return ai && ai->humanBody && ai->humanBody->isMoving;
  };
  return true;
}();

}  // namespace
}  // namespace amble
