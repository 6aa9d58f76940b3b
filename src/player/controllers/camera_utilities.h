#pragma once
// Small pieces around the camera that scenes place:
//   CameraMenu: its Recenter asks the camera rig to recentre ("CAMERARECENTER");
//   CameraMovement: flies its object round a fixed ellipse for looking at a scene;
//   DemoMouseLook: a free-look walker for trying scenes with mouse and keyboard;
//   VR::crosshair: lines its object up with the character's head, once.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class CharacterController;
class GameObject;
class Transform;
}  // namespace engine

namespace amble {

class CameraMenu final : public engine::Component {
 public:
  // The single instance; a second one destroys its own object.
  static engine::Handle<CameraMenu> S;

  // The signature of a context or button action; the requester is not used.
  void Recenter(engine::GameObject* request);

  static void describe(engine::Describe<CameraMenu>& d);

 protected:
  void onEnable() override;
};

// An ellipse of half-axes 15 m (x) and 25 m (z) round the origin, rising and
// falling between 4 m and 8 m, once in 8π seconds of real time since start,
// turning 14.5° per second from yaw −90. Real time, so a paused game still flies.
class CameraMovement final : public engine::Component {
 public:
  static void describe(engine::Describe<CameraMovement>&) {}

 protected:
  void update() override;
};

class DemoMouseLook final : public engine::Component {
 public:
  static constexpr float kYawPerUnit = 5;      // degrees per unit of "Mouse X"
  static constexpr float kPitchPerUnit = -2.4f;  // degrees per unit of "Mouse Y"
  static constexpr float kRollEase = 0.1f;     // seconds: the roll's easing back to level

  float moveSpeed = 3;  // metres per second
  engine::Handle<engine::CharacterController> cc;
  float mouseX = 0, mouseY = 0, mouseZ = 0;  // degrees: yaw, pitch, roll in (−180, 180]
  bool moveForward = false;                  // "Fire1" switches the walk on and off

  static void describe(engine::Describe<DemoMouseLook>& d);

 protected:
  void start() override;
  void update() override;
};

namespace VR {

class crosshair final : public engine::Component {
 public:
  engine::Handle<engine::Transform> Head;  // the head bone of the animator in the parents

  static void describe(engine::Describe<crosshair>& d);

 protected:
  void start() override;
};

}  // namespace VR

}  // namespace amble
