#pragma once
// The smallest head-mounted walker: the head bone follows the main camera, any
// key walks along the body's forward axis, the camera rig stays at the eyes.
// No interaction at all; without an animator on its object it does nothing.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Animator;
class CharacterController;
class Transform;
}  // namespace engine

namespace amble {

class VR_character_controller final : public engine::Component {
 public:
  engine::Handle<engine::Animator> animator;
  engine::Handle<engine::CharacterController> characterController;
  engine::Handle<engine::Transform> MainCam;  // the main camera's placement, taken at set-up
  engine::Handle<engine::Transform> Camrig;   // kept at the eyes
  engine::Handle<engine::Transform> head;
  engine::Handle<engine::Transform> eyes;
  float MoveSpeed = 0.75f;                    // metres per second

  static void describe(engine::Describe<VR_character_controller>& d);

 protected:
  void start() override;
  void lateUpdate() override;
  void onDestroy() override;

 private:
  void Walk();
  void SyncronizeBody();

  bool tracking_ = false;  // it switched the display layer's flat head tracking on
};

}  // namespace amble
