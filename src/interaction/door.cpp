/*
 * Offers one menu entry that toggles the door, worded by its current state, and passes the new
 * state to the animator.
 */
#include "interaction/door.h"

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"

namespace amble {

void Door::start() { anim = getComponent<engine::Animator>(); }

void Door::FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) {
  engine::Handle<Door> self(this);
  // The label is fixed when the menu is built, while the click flips whatever state the door has
  // by then.
  CreateEvent(ActivatableEvents, request, IsOpen ? "Close door" : "Open door", [self](engine::GameObject* go) {
    if (self) self->ToggleDoor(go);
  });
}

void Door::ToggleDoor(engine::GameObject*) {
  IsOpen = !IsOpen;
  // IsOpen flips even without an animator, so the entry's wording still follows the state.
  if (anim) anim->setBool("IsOpen", IsOpen);
}

void Door::describe(engine::Describe<Door>& d) {
  d.base<EventComponent>()
      .field("IsOpen", &Door::IsOpen)
      .field("anim", &Door::anim)
      .op("ToggleDoor", &Door::ToggleDoor);
}

}  // namespace amble
