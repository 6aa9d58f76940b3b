/*
 * Offers a "Talk" entry that starts a conversation by broadcasting the character's display name to
 * the flowcharts, and can move the player into this character's body. The menu entry calls
 * StartDialogue through a handle, which relies on Char having been looked up in start. ReplaceBody
 * is a separate path that swaps control, tags and walking speed between two agents.
 */
#include "interaction/dialogue_component.h"

#include "agents/agent_component.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart.h"
#include "platform/nav/nav_components.h"

namespace amble {

void DialogueComponent::start() { Char = getComponent<engine::Character>(); }

void DialogueComponent::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  engine::Handle<DialogueComponent> self(this);
  CreateEvent(ActivatableEvents, request, "Talk", [self](engine::GameObject* go) {
    if (self) self->StartDialogue(go);
  });
}

void DialogueComponent::StartDialogue(engine::GameObject*) {
  engine::Character* character = Char.get();
  if (!character) {
    engine::log("Talk: " + gameObject().name + " has no dialogue character");
    return;
  }
  // The display name is the message itself, so renaming the character also changes which flowchart
  // blocks answer.
  engine::Flowchart::broadcastMessage(world(), character->nameText);
}

void DialogueComponent::ReplaceBody(engine::GameObject*) {
  AIComponent* old = AIComponent::playerCharacter.get();
  AIComponent* body = getComponent<AIComponent>();
  if (!old) {
    engine::log("ReplaceBody: there is no player character");
    return;
  }
  if (!body) {
    engine::log("ReplaceBody: " + gameObject().name + " has no AIComponent");
    return;
  }
  // Both agents are known to exist by now, so a refused swap leaves control and tags untouched.
  // The old body is released before the new one is taken; if both are the same agent, it ends up
  // tagged "Player" again.
  old->playerControlled(false);
  old->gameObject().tag = "NPC";
  // The player walked the body by its controller, leaving its navigation agent
  // where it last stood; a townsperson's body follows the agent, so bring the
  // agent to the body first or the body jumps back there.
  if (engine::NavMeshAgent* nav = old->navigation.agent.get()) nav->warp(old->transform().position());
  body->playerControlled(true);
  if (engine::NavMeshAgent* nav = body->navigation.agent.get()) nav->speed = kPlayerSpeed;
  gameObject().tag = "Player";
}

void DialogueComponent::describe(engine::Describe<DialogueComponent>& d) {
  d.base<EventComponent>()
      .field("Char", &DialogueComponent::Char)
      .op("StartDialogue", &DialogueComponent::StartDialogue)
      .op("ReplaceBody", &DialogueComponent::ReplaceBody);
}

}  // namespace amble
