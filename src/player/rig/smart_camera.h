#pragma once
// The camera rig of the main play mode. The single instance holds the head
// camera (turned by head tracking), the calibration rig above it that carries
// the recentring yaw and the head-look turn, the yaw rig kept level at the
// head's heading, and the comfort vignette on the head camera. It listens for
// "CAMERARECENTER", "CAMERARESTRICTEDON" and "CAMERARESTRICTEDOFF" and runs the
// two guided routines shown on the HUD alert: recentring (look forward, hold a
// button, five-second countdown, the rig's yaw is reset) and drift calibration
// (a thirty-second still pause, then a recentring).
#include <cstdint>
#include <string>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/message_bus.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"

namespace engine {
class Camera;
class ComfortVignette;
class Transform;
}  // namespace engine

namespace amble {

// Which way the head is turned from the body.
enum class eHeadState : int32_t { turnL = 0, turnR = 1, stay = 2 };

class SmartCameraComponent final : public engine::Component {
 public:
  // The single rig; a second one destroys its own object.
  static engine::Handle<SmartCameraComponent> S;

  engine::Handle<engine::Transform> cameraYRig;            // level, at the head camera's yaw
  engine::Handle<engine::Transform> cameraCalibrationRig;  // recentring yaw; the head camera sits below it
  engine::Handle<engine::Camera> mCam;                     // the head camera: the main camera at creation
  engine::Handle<engine::ComfortVignette> vignette;        // found on the head camera's object at creation
  float rectime = 0;                                       // countdown of the guided routines, seconds
  float angleHead = 0;                                     // |yaw gap| between head camera and body, degrees
  eHeadState headState = eHeadState::stay;

  // "recenter start"; five-second countdown, then this heading becomes straight ahead.
  void Recenter();
  // "DriftCalibration"; thirty seconds lying still, then a recentring.
  void DriftCalibarion();
  // The head camera follows the head again.
  void Restrict();
  // The head camera stops following the head.
  void Unrestrict();

  static void describe(engine::Describe<SmartCameraComponent>& d);

 protected:
  void awake() override;
  void onEnable() override;
  void start() override;
  void update() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  engine::Routine RecenterCor();
  engine::Routine DriftCalibarionCor();
  engine::Routine WaitForButton(std::string prompt);
  engine::Routine CountDown(std::string before, std::string after);
  void watchPlayer();
  void addListeners();
  void removeListeners();
  engine::ListenerId listeners_[3] = {0, 0, 0};
  int guiding_ = 0;  // guided routines running; switching the rig off stops them
  engine::Handle<engine::Camera> culledCamera_;  // the camera this rig added to the culling service
};

}  // namespace amble
