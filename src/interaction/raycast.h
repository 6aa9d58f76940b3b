#pragma once
// The shared pointer state. The single RaycastComponent sits on the object
// that requests activations (the player's side of every action); the pointer
// systems fill it each frame: the 2 m view ray's hit, the interface pointer's
// results and button, the two "interacting" flags and the re-activation lock.
// Talking answers whether a context menu, a speech line or a choice menu is
// open; while it is, the player neither walks nor activates anything.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"
#include "platform/physics/colliders.h"  // RaycastHit needs the complete Collider
#include "platform/physics/physics_world.h"
#include "platform/ui/event_system.h"

namespace engine {
class Button;
class Character;
}  // namespace engine

namespace amble {

class RaycastComponent final : public engine::Component {
 public:
  // The single instance; a second one destroys its own object.
  static engine::Handle<RaycastComponent> S;

  engine::RaycastHit hit;                       // the last pointer ray; empty collider: it hit nothing
  std::vector<engine::RaycastResult> results;   // the interface pointer's scratch list, emptied every frame
  engine::PointerEventData cursor;              // the interface pointer; only its position is set
  engine::Handle<engine::Button> onclick;       // the button under the interface pointer this frame
  bool GraphicObjectInteracting = false;        // the interface pointer is on an element within 2.5 m
  bool PhysicObjetsInteracting = false;         // the pointer ray rests on an activatable object
  float ActivatingTimer = 0;                    // re-activation lock: clicks only while <= 0
  engine::Vector3 talkingPos{0};                // where the open conversation or context menu is
  std::string nowAction;                        // "Context Menu", "Dialogue", "Menu" or "nothing"

  // Whether a context menu, speech line or choice menu is open. Each
  // evaluation refreshes talkingCharacter, talkingPos and nowAction.
  bool Talking();

  engine::Character* talkingCharacter() const;
  void talkingCharacter(engine::Character* character);

  static void describe(engine::Describe<RaycastComponent>& d);

 protected:
  void onEnable() override;

 private:
  engine::Handle<engine::Character> _talkingCharacter;
};

}  // namespace amble
