#pragma once
// A door that opens and closes through its animator flag "IsOpen".
#include "interaction/activatable.h"
#include "platform/core/handle.h"

namespace engine {
class Animator;
}

namespace amble {

class Door final : public EventComponent {
 public:
  bool IsOpen = false;
  engine::Handle<engine::Animator> anim;  // the door's own animator, taken when it starts

  // Offers "Open door" while closed, "Close door" while open.
  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  // Flips IsOpen and the animator's "IsOpen"; the argument is not used.
  void ToggleDoor(engine::GameObject* go);

  static void describe(engine::Describe<Door>& d);

 protected:
  void start() override;
};

}  // namespace amble
