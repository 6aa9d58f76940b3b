#pragma once
// A menu canvas that works with the phone in the viewer. In flat play the
// canvas keeps its screen layout and the mouse. While the head-mounted viewer
// is on, the canvas becomes a panel in the town `distance` metres in front of
// the main camera, facing it, and the view pointer (the centre of the eye
// image) chooses its buttons: holding the button clicks the one pointed at,
// under the same one-second lock as the pointer systems (a button that the
// pointer systems have under the pointer is left to them, so a panel in the
// town is never clicked twice). Switching the viewer off puts the canvas back
// on the screen.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Button;
class Camera;
class Canvas;
}  // namespace engine

namespace amble {

class ViewerPanel final : public engine::Component {
 public:
  float distance = 1.5f;          // metres in front of the camera
  float metresPerUnit = 0.001f;   // 1280 canvas units make a 1.28 m panel
  float ActivatingTimer = 0;      // re-activation lock: clicks only while <= 0

  bool placedInWorld() const { return inWorld_; }
  // In the viewer, brings the panel back in front of the main camera (a menu
  // opened after the player walked on) and holds clicks off for the lock's
  // second; nothing in flat play.
  void faceCamera();
  // The button under the view pointer in the last frame (null if none).
  engine::Button* pointed() const { return pointed_.get(); }

  static void describe(engine::Describe<ViewerPanel>& d);

 protected:
  void update() override;

 private:
  void placeInFront(engine::Canvas& canvas);
  void putBefore(const engine::Camera& camera);
  void putOnScreen(engine::Canvas& canvas);
  void pointAndClick();

  bool inWorld_ = false;
  // The transform the screen layout had, put back when the viewer goes off.
  engine::Vector3 screenPosition_{0}, screenScale_{1};
  engine::Quaternion screenRotation_{1, 0, 0, 0};
  engine::Handle<engine::Button> pointed_;
};

}  // namespace amble
