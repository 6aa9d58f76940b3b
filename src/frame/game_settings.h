#pragma once
// Game settings, the per-frame input state and the loading gate.
//
// The gate is "loading": while it is up the player does not walk, the menu
// panel's canvas is off, the HUD's alert reads "Loading" and the comfort
// vignette closes the view. Timed requests (tLoading) and the scene
// controller's pending loads hold it up; it falls by itself when both are gone:
// it is up exactly when, at the last evaluation, loadingModules plus the
// pending loads was 1 or more.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "platform/math/math.h"

namespace engine {
class ComfortVignette;
class Flowchart;
class Text;
}  // namespace engine

namespace amble {

// What the gate shows itself on above the frame: the HUD and the camera rig
// hand in their pieces when they become their scene's single instance. Weak
// handles, so a piece whose object is gone reads as absent.
struct LoadingGateViews {
  engine::Handle<engine::Text> hudAlertText;               // the HUD's alertText
  engine::Handle<engine::ComfortVignette> cameraVignette;  // the camera rig's comfort vignette
};

class GameSettingsManager final : public engine::Component {
 public:
  bool isDebug = false;               // frame-rate and field-of-view readouts, the menu panel's list
  float startRotationAngle = 30;      // degrees of head-to-body yaw before a standing body turns
  engine::Vector3 headLook{0, 0, 0};  // x: the "Horizontal" axis × 10, added to the head rig's yaw each frame
  int32_t _loadingModules = 0;        // timed loading requests still running
  bool _isLoading = false;            // the loading gate
  bool isButtonPushing = false;       // any key or button held this frame
  engine::Handle<engine::Flowchart> sceneFlow;  // the current world's dialogue flowchart
  // Entries in the scene controller's table of pending loads. The controller
  // sits above the frame and writes its count here as its table changes; the
  // gate follows it within a frame.
  int pendingSceneLoads = 0;

  int loadingModules() const { return _loadingModules; }
  // Stores the count and evaluates the gate; writing the current value back re-evaluates it.
  void setLoadingModules(int value);

  // Raises the gate for `time` seconds of game time.
  void tLoading(int time);
  engine::Routine TurnLoading(int time);

  // Switches into head-mounted viewer mode (for a UI control to bind).
  void VRon();
  engine::Routine SwitchToVR();
  // Back to flat play on the screen.
  void VRoff();

  static LoadingGateViews gateViews;
  // Broadcast on the bus as the gate rises and falls, for the menu panel (its
  // canvas goes off and the player's body stops while the gate is up).
  static constexpr const char* kLoadingOnMessage = "LOADINGON";
  static constexpr const char* kLoadingOffMessage = "LOADINGOFF";

  // Vignette values while the gate is up, and while walking.
  static constexpr float kClosedCoverage = 1, kClosedFeather = 0, kClosedStrength = 1;
  static constexpr float kWalkingCoverage = 0.8f, kWalkingFeather = 0.1f, kWalkingStrength = 0.2f;

  static void describe(engine::Describe<GameSettingsManager>& d);

 protected:
  void awake() override;

 private:
  void raiseGate();
  void lowerGate();
};

// Each frame: the input state, and the gate re-evaluated so that it follows
// the scene controller's pending loads within one frame.
class GameSettingsSystem final : public engine::Component {
 protected:
  void update() override;
};

}  // namespace amble
