/*
 * Turns button presses into edits of the shared PlayerSettings and mirrors the stored values back
 * into text readouts. The two directions stay apart: a press handler edits the settings and leaves
 * the texts alone, and update compares revisions and has refresh rewrite the texts. A setting
 * changed from elsewhere reaches the panel by that same path. `shown_` joins the two halves by
 * holding the revision the texts were last written from.
 */
#include "interaction/menu/settings_panel.h"

#include <cmath>
#include <string>

#include "frame/player_settings.h"
#include "interaction/viewer_panel.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"
#include "platform/viewer/xr_settings.h"

namespace amble {

engine::Handle<SettingsPanel> SettingsPanel::S;

namespace {

std::string onOff(bool on) { return on ? "On" : "Off"; }

// Rounds to the nearest whole percent, halves away from zero: a text size of 1.125 gives 112.5 and
// reads "113%".
std::string percent(float v) { return std::to_string(int(std::lround(v * 100))) + "%"; }

// An unset readout is skipped, and a text that already matches is not written again, so refresh
// can pass over the whole panel when one value has changed.
void show(const engine::Handle<engine::Text>& text, const std::string& value) {
  if (engine::Text* t = text.get(); t && t->text != value) t->text = value;
}

// Steps keep to whole steps, so repeated presses never drift off the grid.
float stepped(float value, float step, int direction) {
  // An off-grid value lands on the grid as it moves: 0.47 with step 0.1 goes up as 4.7 + 1 = 5.7,
  // rounded to 6, giving 0.6, and down as 3.7, rounded to 4, giving 0.4. A direction of 0 counts
  // as down.
  return std::round(value / step + float(direction > 0 ? 1 : -1)) * step;
}

}  // namespace

// The first panel to be enabled claims `S`; a later one finds it taken and destroys its whole game
// object, not just this component.
void SettingsPanel::onEnable() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
}

// A duplicate also passes through here on its way out, so `S` is cleared only by the panel that
// holds it.
void SettingsPanel::onDestroy() {
  if (S.get() == this) S = nullptr;
}

void SettingsPanel::start() {
  if (engine::GameObject* p = panel.get()) p->setActive(false);
}

// Runs while the panel is closed too, which keeps the texts current before it is opened. `shown_`
// starts with all bits set, a value no ordinary revision has, so the first update that finds
// settings fills the texts.
void SettingsPanel::update() {
  const PlayerSettings* settings = PlayerSettings::find(world());
  if (settings && settings->revision() != shown_) refresh();
}

bool SettingsPanel::isOpen() const {
  const engine::GameObject* p = panel.get();
  return p && p->activeSelf();
}

void SettingsPanel::Open() {
  if (engine::GameObject* p = panel.get()) p->setActive(true);
  // In the viewer the panel comes up in front of where the player now looks.
  if (ViewerPanel* placement = getComponent<ViewerPanel>()) placement->faceCamera();
  // Fills the texts at once instead of leaving them to the next update.
  refresh();
}

void SettingsPanel::Close() {
  if (engine::GameObject* p = panel.get()) p->setActive(false);
}

void SettingsPanel::Toggle() {
  if (isOpen()) {
    Close();
  } else {
    Open();
  }
}

void SettingsPanel::refresh() {
  const PlayerSettings* settings = PlayerSettings::find(world());
  if (!settings) return;
  // Recorded from the same settings object the values are read from below, so the next update sees
  // a match and stays idle until another edit.
  shown_ = settings->revision();
  const PlayerSettingsValues& v = settings->values();
  show(volumeText, percent(v.masterVolume));
  show(muteText, onOff(v.muteOnFocusLoss));
  show(vignetteText, onOff(v.vignette));
  show(strengthText, percent(v.vignetteStrength));
  show(textSizeText, percent(v.textSize));
  show(sensitivityText, percent(v.mouseSensitivity));
  show(invertText, onOff(v.invertPitch));
  show(fullscreenText, onOff(v.fullscreen));
  show(lensText, v.lensProfile);
  show(motionText, onOff(v.reducedMotion));
}

namespace {

// Common path of the press handlers: `edit` receives the values to alter in place. Without a
// PlayerSettings in the world the press does nothing.
template <class Edit>
void change(engine::World& world, Edit&& edit) {
  if (PlayerSettings* settings = PlayerSettings::find(world)) settings->edit(std::forward<Edit>(edit));
}

}  // namespace

void SettingsPanel::StepVolume(int d) {
  change(world(), [d](PlayerSettingsValues& v) { v.masterVolume = stepped(v.masterVolume, kVolumeStep, d); });
}

void SettingsPanel::StepVignetteStrength(int d) {
  change(world(), [d](PlayerSettingsValues& v) { v.vignetteStrength = stepped(v.vignetteStrength, kStrengthStep, d); });
}

void SettingsPanel::StepTextSize(int d) {
  change(world(), [d](PlayerSettingsValues& v) { v.textSize = stepped(v.textSize, kTextSizeStep, d); });
}

void SettingsPanel::StepSensitivity(int d) {
  change(world(), [d](PlayerSettingsValues& v) { v.mouseSensitivity = stepped(v.mouseSensitivity, kSensitivityStep, d); });
}

void SettingsPanel::ToggleMute() {
  change(world(), [](PlayerSettingsValues& v) { v.muteOnFocusLoss = !v.muteOnFocusLoss; });
}

void SettingsPanel::ToggleVignette() {
  change(world(), [](PlayerSettingsValues& v) { v.vignette = !v.vignette; });
}

void SettingsPanel::ToggleInvertPitch() {
  change(world(), [](PlayerSettingsValues& v) { v.invertPitch = !v.invertPitch; });
}

void SettingsPanel::ToggleFullscreen() {
  change(world(), [](PlayerSettingsValues& v) { v.fullscreen = !v.fullscreen; });
}

void SettingsPanel::ToggleReducedMotion() {
  change(world(), [](PlayerSettingsValues& v) { v.reducedMotion = !v.reducedMotion; });
}

void SettingsPanel::NextLens() {
  change(world(), [](PlayerSettingsValues& v) {
    const auto profiles = engine::lensProfiles();
    size_t i = 0;
    while (i < profiles.size() && profiles[i].name != v.lensProfile) ++i;
    // Steps to the profile after the current one and wraps at the end: with three profiles, index
    // 2 gives (2 + 1) % 3 = 0.
    v.lensProfile = profiles[(i + 1) % profiles.size()].name;
  });
}

void SettingsPanel::describe(engine::Describe<SettingsPanel>& d) {
  d.field("panel", &SettingsPanel::panel)
      .field("volumeText", &SettingsPanel::volumeText)
      .field("muteText", &SettingsPanel::muteText)
      .field("vignetteText", &SettingsPanel::vignetteText)
      .field("strengthText", &SettingsPanel::strengthText)
      .field("textSizeText", &SettingsPanel::textSizeText)
      .field("sensitivityText", &SettingsPanel::sensitivityText)
      .field("invertText", &SettingsPanel::invertText)
      .field("fullscreenText", &SettingsPanel::fullscreenText)
      .field("lensText", &SettingsPanel::lensText)
      .field("motionText", &SettingsPanel::motionText)
      .reading("isOpen", &SettingsPanel::isOpen)
      .reading("values", +[] {
        // What the scenario runner and the inspector see of the settings.
        engine::World* w = engine::World::current();
        // The reading takes no panel, so it looks the settings up through the current world; with
        // no world or no settings it reports default values.
        const PlayerSettings* s = w ? PlayerSettings::find(*w) : nullptr;
        return s ? s->values() : PlayerSettingsValues{};
      })
      .op("Open", &SettingsPanel::Open)
      .op("Close", &SettingsPanel::Close)
      .op("Toggle", &SettingsPanel::Toggle)
      .op("StepVolume", &SettingsPanel::StepVolume)
      .op("StepVignetteStrength", &SettingsPanel::StepVignetteStrength)
      .op("StepTextSize", &SettingsPanel::StepTextSize)
      .op("StepSensitivity", &SettingsPanel::StepSensitivity)
      .op("ToggleMute", &SettingsPanel::ToggleMute)
      .op("ToggleVignette", &SettingsPanel::ToggleVignette)
      .op("ToggleInvertPitch", &SettingsPanel::ToggleInvertPitch)
      .op("ToggleFullscreen", &SettingsPanel::ToggleFullscreen)
      .op("ToggleReducedMotion", &SettingsPanel::ToggleReducedMotion)
      .op("NextLens", &SettingsPanel::NextLens);
}

}  // namespace amble
