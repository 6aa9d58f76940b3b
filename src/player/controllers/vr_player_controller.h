#pragma once
// The head-mounted controllers, on the pattern of PlayerController: the view
// ray lights and activates "ActiveObject" objects, the crosshair point clicks
// "WorldUI" buttons, each activation or click closing a one-second lock, and
// nothing ever clicks while the button is merely held.
//   VRPlayerController: a rigid-body walker along its negative forward axis,
//     the head from the gyroscope (with a yaw calibration) or the mouse.
//   VRPlayerControllerNew: a character-controller walker along its forward
//     axis whose head bone copies the head camera and which keeps a camera rig
//     at the character's eyes.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"
#include "platform/ui/event_system.h"
#include "player/controllers/gaze.h"

namespace engine {
class Animator;
class Button;
class Camera;
class CharacterController;
class Rigidbody;
}  // namespace engine

namespace amble::VR {

// What both head-mounted controllers share; each says how it walks and turns.
class HeadMountedController : public engine::Component {
 public:
  static constexpr const char* kHighlightShader = "Unlit/Texture";
  static constexpr float kLockSeconds = 1;

  engine::Handle<engine::GameObject> activeObj;
  engine::Handle<engine::Button> onclick;
  int size = 0;                 // crosshair size in pixels (not kept in scenes)
  float toGround = 0.5f;        // metres; the probe itself starts a metre up and reaches the feet
  float WalkSpeed = 1.5f;       // metres per second (the rigid-body walker's)
  float Activating = 0;         // seconds: no activation or click while above 0
  bool canmove = true;          // false: neither walking nor head turning
  bool walking = false;
  bool Interacting = false;     // aiming at a tagged object or a near "WorldUI" element this frame
  bool isGround = false;
  std::vector<engine::RaycastResult> results;
  engine::PointerEventData pointerData;
  engine::Vector3 crosshair{0};
  uint32_t ignoreLayers = kGroundProbeLayers;
  engine::Handle<engine::Animator> anim;
  engine::Handle<engine::Transform> head;

  size_t highlighted() const { return highlight_.size(); }

  static void describe(engine::Describe<HeadMountedController>& d);

 protected:
  static constexpr float kProbeStart = 1;  // metres above the position

  // The view ray's camera (set up by the variant).
  virtual engine::Camera* viewCamera() const = 0;
  void setUpCommon(engine::Camera* camera);
  bool OnGround();
  void SetAnim();
  void Activate();
  void PushButton();
  // The lock, the view ray, the crosshair point, then walking while the
  // button is held and nothing is aimed at.
  void stepOnTheGround();
  // The highlight's step after the frame's work; see PlayerController.
  void keepHighlight();
  virtual void Walk() = 0;
  virtual void SyncronizeBody() = 0;

 private:
  Highlight highlight_;
};

class VRPlayerController final : public HeadMountedController {
 public:
  engine::Handle<engine::Camera> eventcamera;  // the main camera, taken at set-up
  engine::Handle<engine::Rigidbody> rigid;
  bool vr = false;                             // true: head from the gyroscope, false: from the mouse
  engine::Quaternion headangle{1, 0, 0, 0};    // the head rotation applied last
  float initialYAngle = 0;                     // degrees: the head's yaw at set-up
  float appliedGyroYAngle = 0;                 // degrees: the gyroscope's head yaw of the last frame
  float calibrationYAngle = 0;                 // degrees taken off the head's gyroscope yaw

  // From the next frame on the gyroscope's yaw is shifted back to the set-up yaw.
  void CalibrateYAngle();

  static void describe(engine::Describe<VRPlayerController>& d);

 protected:
  void start() override;
  void update() override;
  void lateUpdate() override;
  engine::Camera* viewCamera() const override { return eventcamera.get(); }

 private:
  void SetUpRigid();
  void Walk() override;
  void SyncronizeBody() override;
  void headRotation();
};

class VRPlayerControllerNew final : public HeadMountedController {
 public:
  engine::Handle<engine::Camera> MainCam;  // the main camera, taken at set-up
  engine::Handle<engine::CharacterController> characterController;
  engine::Handle<engine::Transform> Camrig;  // kept at the eyes
  engine::Handle<engine::Transform> eyes;
  float MoveSpeed = 0.75f;                   // metres per second

  static void describe(engine::Describe<VRPlayerControllerNew>& d);

 protected:
  void start() override;
  void update() override;
  void lateUpdate() override;
  void onDestroy() override;
  engine::Camera* viewCamera() const override { return MainCam.get(); }

 private:
  void Walk() override;
  void SyncronizeBody() override;
  void headRotation();

  bool tracking_ = false;  // it switched the display layer's flat head tracking on
};

}  // namespace amble::VR
