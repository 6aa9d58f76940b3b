/*
 * Holds the one shared pointer-state component and works out on request what the player is talking
 * to. Talking tries the context menu, then the speech line, then the choice menu; the first one
 * open wins and sets the state that other code reads, so asking the question also changes the
 * answer's fields.
 */
#include "interaction/raycast.h"

#include "interaction/context_menu.h"
#include "interaction/player_hud.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<RaycastComponent> RaycastComponent::S;

// The first instance enabled claims S. Enabling that same instance again passes both tests and
// changes nothing; any other loses its whole object, not just this component.
void RaycastComponent::onEnable() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

engine::Character* RaycastComponent::talkingCharacter() const { return _talkingCharacter.get(); }

void RaycastComponent::talkingCharacter(engine::Character* character) { _talkingCharacter = character; }

bool RaycastComponent::Talking() {
  // Cleared first, so a context menu or an idle result never keeps the character of an earlier
  // conversation.
  talkingCharacter(nullptr);

  PlayerHUDComponent* hud = PlayerHUDComponent::S.get();
  ContextMenuUI* menu = hud && hud->contextBox ? hud->contextBox->getComponent<ContextMenuUI>() : nullptr;
  // A context box without buttons counts as closed, and the search goes on to the dialogue.
  if (menu && !menu->buttons.empty()) {
    talkingPos = menu->contextPos;
    nowAction = "Context Menu";
    return true;
  }

  engine::SayDialog* say = engine::SayDialog::activeSayDialog();
  if (!say) {
    nowAction = "nothing";
    return false;
  }
  // A line or menu without a stand-in in the scene keeps the last position.
  auto speaking = [&](engine::Character* character) {
    if (character) talkingPos = character->transform().position();
    talkingCharacter(character);
  };
  if (say->isActiveAndEnabled()) {
    speaking(say->speakingCharacter());
    nowAction = "Dialogue";
    return true;
  }
  // Reached only when a say dialog exists but is not showing.
  engine::MenuDialog* choice = engine::MenuDialog::activeMenuDialog();
  if (choice && choice->isActiveAndEnabled()) {
    speaking(choice->speakingCharacter());
    nowAction = "Menu";
    return true;
  }
  nowAction = "nothing";
  return false;
}

void RaycastComponent::describe(engine::Describe<RaycastComponent>& d) {
  d.field("GraphicObjectInteracting", &RaycastComponent::GraphicObjectInteracting)
      .field("PhysicObjetsInteracting", &RaycastComponent::PhysicObjetsInteracting)
      .field("ActivatingTimer", &RaycastComponent::ActivatingTimer)
      .field("talkingPos", &RaycastComponent::talkingPos)
      .field("nowAction", &RaycastComponent::nowAction)
      .field("_talkingCharacter", &RaycastComponent::_talkingCharacter)
      .reading("Talking", &RaycastComponent::Talking);
}

}  // namespace amble
