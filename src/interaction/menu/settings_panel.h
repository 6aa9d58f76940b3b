#pragma once
// The player's settings panel: a button per step of each choice, a text per
// choice showing it. Every press applies at once and is stored (see
// PlayerSettings). One panel serves the start menu and the menu panel: it
// lives on the persistent registry object, and the menu panel opens it
// through `S`.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Text;
}

namespace amble {

class SettingsPanel final : public engine::Component {
 public:
  // The single settings panel; a second one destroys its own object.
  static engine::Handle<SettingsPanel> S;

  engine::Handle<engine::GameObject> panel;  // what opening shows; hidden at start
  // Each choice's readout; any may be left empty.
  engine::Handle<engine::Text> volumeText, muteText, vignetteText, strengthText, textSizeText, sensitivityText,
      invertText, fullscreenText, lensText, motionText;

  void Open();
  void Close();
  void Toggle();
  bool isOpen() const;

  // `direction` +1 or −1: one step up or down.
  void StepVolume(int direction);
  void StepVignetteStrength(int direction);
  void StepTextSize(int direction);
  void StepSensitivity(int direction);
  void ToggleMute();
  void ToggleVignette();
  void ToggleInvertPitch();
  void ToggleFullscreen();
  void ToggleReducedMotion();
  void NextLens();

  static constexpr float kVolumeStep = 0.1f, kStrengthStep = 0.1f, kTextSizeStep = 0.125f, kSensitivityStep = 0.25f;

  static void describe(engine::Describe<SettingsPanel>& d);

 protected:
  void onEnable() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void refresh();
  uint64_t shown_ = ~uint64_t(0);  // the settings' revision the texts show
};

}  // namespace amble
