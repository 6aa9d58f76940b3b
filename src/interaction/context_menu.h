#pragma once
// The context menu on the HUD's context box. ContextMenuUI builds one button
// per offered entry plus "Close" from its template and destroys them again on
// "CLEARCONTEXT" or "Close"; ClampContextUI keeps the box on the world point
// that was activated and closes every menu when that point leaves the usable
// part of the screen (inside the margins, in front of the camera).
#include <cstdint>
#include <vector>

#include "interaction/activatable.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/message_bus.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Button;
class Camera;
}  // namespace engine

namespace amble {

class ContextMenuUI final : public engine::Component {
 public:
  // The single menu; a second one destroys its own object.
  static engine::Handle<ContextMenuUI> S;

  engine::Vector3 contextPos{0};                   // the activated point of the open menu
  engine::Handle<engine::Button> ButtonTemplate;   // copied for each entry; holds a text among its children
  std::vector<engine::Handle<engine::Button>> buttons;  // the open menu's buttons, "Close" last
  // Whose entries the menu shows: the menu works on that object's very
  // ContextEvents list, not a copy.
  engine::Handle<ActivatableComponent> ContextEventsOwner;

  // The shown entries list; null without an owner (or once it is destroyed).
  std::vector<ContextEvent>* ContextEvents() const;

  void CreateButtonList();
  void CreateButton(int I);
  // Destroys the buttons, empties the entries and hides the box.
  void DestoyButtonList();

  static void describe(engine::Describe<ContextMenuUI>& d);

 protected:
  void onEnable() override;
  void start() override;
  void onDestroy() override;

 private:
  engine::ListenerId clearListener_ = 0;
};

class ClampContextUI final : public engine::Component {
 public:
  engine::Vector3 MenuPoint{0};           // the world point the box is anchored to
  engine::Handle<engine::Camera> MainCamera;  // the main camera, taken when it starts
  int32_t margin = 50;                    // pixels

  static void describe(engine::Describe<ClampContextUI>& d);

 protected:
  void start() override;
  void update() override;
};

}  // namespace amble
