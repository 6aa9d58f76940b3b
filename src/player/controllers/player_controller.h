#pragma once
// The self-contained flat-screen controller: a player object with its own
// rigid body, an animated character and a headniv on the character's head
// bone. It grounds itself, walks along its negative forward axis (the way the
// head faces when body and head are aligned) while any key or button is held,
// turns the head from the gyroscope or the mouse, turns the body after the
// head, lights and activates objects tagged "ActiveObject" within 1.5 m of the
// view ray, and clicks "WorldUI" buttons under the crosshair point within 2.5 m.
#include <string>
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
class Rigidbody;
}  // namespace engine

namespace amble::VR {

// The head: turns the animator's head bone from the gyroscope (vr) or, on a
// device without one, from the mouse axes.
class headniv final : public engine::Component {
 public:
  engine::Quaternion pc_mov{1, 0, 0, 0};  // the rotation applied last; in mouse mode the look so far
  bool vr = false;                        // gyroscope mode; set by Init from the device
  engine::Handle<engine::Transform> head; // the head bone of `anim`
  engine::Handle<engine::Animator> anim;  // the nearest animator in the parents

  void Init();
  void HeadRotation();
  void ApplyGyroRotation();
  void ApplyHandRotation();

  static constexpr float kMouseDegrees = 15;  // per unit of "Mouse X" / "Mouse Y"

  static void describe(engine::Describe<headniv>& d);
};

class PlayerController final : public engine::Component {
 public:
  static constexpr float kClickSeconds = 0.5f;  // an interface click holds Interacting this long
  static constexpr const char* kHighlightShader = "Mobile/Unlit (Supports Lightmap)";

  engine::Handle<engine::GameObject> activeObj;  // the tagged object under the view ray this frame
  engine::Handle<engine::Camera> eventcamera;    // origin and direction of the view ray
  engine::Handle<engine::Button> onclick;        // the button under the crosshair point this frame
  int size = 0;                                  // crosshair size in pixels (not kept in scenes)
  float toGround = 0.5f;                         // metres: start height and length of the ground probe
  float WalkSpeed = 1.5f;                        // metres per second
  bool isGround = false;
  bool walking = false;
  std::string anim_string;                       // animator flag mirroring walking; the first walk makes it "walking"
  bool Interacting = false;                      // an interface click is in progress
  bool activating = false;                       // aiming at a tagged object or a near "WorldUI" button
  std::vector<engine::RaycastResult> results;    // the interface raycast's scratch list
  engine::PointerEventData pointerData;
  engine::Vector3 crosshair{0};                  // pixels
  uint32_t ignoreLayers = kGroundProbeLayers;    // layers the ground probe sees
  engine::Handle<headniv> Head;
  engine::Handle<engine::Animator> anim;
  engine::Handle<engine::Rigidbody> rigid;

  size_t highlighted() const { return highlight_.size(); }

  static void describe(engine::Describe<PlayerController>& d);

 protected:
  void start() override;
  void update() override;
  void lateUpdate() override;

 private:
  void SetUpRigid();
  void SetUpAnim();
  void SetAnim();
  bool OnGround();
  void Activate();
  void PushButton();
  void Walk();
  void SyncronizeBody();
  engine::Routine Interact();

  Highlight highlight_;
};

}  // namespace amble::VR
