#pragma once
// A townsperson one can talk to: "Talk" sends every flowchart a message named
// after the character's display name, and the block listening to it runs the
// conversation. ReplaceBody, called by scene events and flowcharts, hands the
// player over to this character's body.
#include <vector>

#include "interaction/activatable.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Character;
}

namespace amble {

class DialogueComponent final : public EventComponent {
 public:
  static constexpr float kPlayerSpeed = 3;  // metres per second, the new body's walking speed

  engine::Handle<engine::Character> Char;  // the dialogue character on this object, taken when it starts

  // Offers "Talk".
  void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request) override;
  void StartDialogue(engine::GameObject* request);
  // The current player's body becomes a townsperson ("NPC") and this object's
  // agent the player ("Player", speed 3). Skipped, with one log line, when
  // there is no current player or no agent here.
  void ReplaceBody(engine::GameObject* request);

  static void describe(engine::Describe<DialogueComponent>& d);

 protected:
  void start() override;
};

}  // namespace amble
