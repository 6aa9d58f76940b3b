/*
 * Scales a panel up when the player's collider enters the trigger volume and back down on a leave.
 * Both handlers and start work on the transform that grown() picks, so they agree on what is
 * resized.
 */
#include "interaction/menu/show_ui.h"

#include "agents/agent_component.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/physics/colliders.h"
#include "player/controllers/player_controller.h"

namespace amble::VR {

namespace {

bool isPlayer(engine::Collider& other) {
  if (other.getComponent<PlayerController>()) return true;
  // The town's player is matched by object identity, so the collider must sit on the character's
  // own object.
  const AIComponent* player = AIComponent::playerCharacter.get();
  return player && &player->gameObject() == &other.gameObject();
}

}  // namespace

engine::Transform& ShowUI::grown() { return popUp ? *popUp : transform(); }

void ShowUI::start() { grown().setLocalScale(engine::Vector3(kHiddenScale)); }

void ShowUI::onTriggerEnter(engine::Collider& other) {
  engine::log("Enter");
  // Adds to the present scale: 0.01 becomes 0.11 on a first entry.
  if (isPlayer(other)) grown().setLocalScale(grown().localScale() + engine::Vector3(kGrowth));
}

void ShowUI::onTriggerExit(engine::Collider&) {
  engine::log("Exit");
  grown().setLocalScale(engine::Vector3(kHiddenScale));
}

void ShowUI::describe(engine::Describe<ShowUI>& d) { d.field("popUp", &ShowUI::popUp); }

}  // namespace amble::VR
