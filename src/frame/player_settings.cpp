/*
 * Holds the player's choices in values_ and carries them between the key-value store and the
 * engine's modules. Construction loads and then applies; later edits go through change(), which
 * clamps, compares, raises the revision, applies and saves. Both load() and change() pass their
 * input through clamped(), so values_ stays in range. Text size is also reapplied from input(),
 * and canvasScales_ keeps each canvas's own scale so that repeated passes do not compound.
 */
#include "frame/player_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_module.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/store/key_value_store.h"
#include "platform/ui/canvas.h"
#include "platform/viewer/xr_settings.h"
#include "world/game_store.h"

namespace amble {

namespace {

// The engine's own mouse scales, which the sensitivity multiplies.
const engine::InputSettings kInputDefaults{};

// Rounding matters: 0.7f is slightly below 0.7, so cutting off the fraction would store 699
// instead of 700.
int32_t thousandths(float v) { return int32_t(std::lround(double(v) * 1000)); }
float fromThousandths(int32_t v) { return float(v) / 1000.f; }

}  // namespace

PlayerSettingsValues PlayerSettingsValues::clamped() const {
  PlayerSettingsValues v = *this;
  // NaN from a damaged store would pass std::clamp: take the default instead.
  auto fit = [](float value, float lo, float hi, float fallback) {
    // A finite value goes to the nearest bound, a non-finite one to the default: a text size of 9
    // becomes 1.5, an infinite one becomes 1.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
  };
  const PlayerSettingsValues defaults;
  v.masterVolume = fit(masterVolume, 0, 1, defaults.masterVolume);
  v.vignetteStrength = fit(vignetteStrength, 0, 1, defaults.vignetteStrength);
  v.textSize = fit(textSize, kMinTextSize, kMaxTextSize, defaults.textSize);
  v.mouseSensitivity = fit(mouseSensitivity, kMinMouseSensitivity, kMaxMouseSensitivity, defaults.mouseSensitivity);
  if (!engine::findLensProfile(lensProfile)) v.lensProfile = defaults.lensProfile;
  return v;
}

void PlayerSettingsValues::describe(engine::Describe<PlayerSettingsValues>& d) {
  d.field("masterVolume", &PlayerSettingsValues::masterVolume)
      .field("muteOnFocusLoss", &PlayerSettingsValues::muteOnFocusLoss)
      .field("vignette", &PlayerSettingsValues::vignette)
      .field("vignetteStrength", &PlayerSettingsValues::vignetteStrength)
      .field("textSize", &PlayerSettingsValues::textSize)
      .field("mouseSensitivity", &PlayerSettingsValues::mouseSensitivity)
      .field("invertPitch", &PlayerSettingsValues::invertPitch)
      .field("fullscreen", &PlayerSettingsValues::fullscreen)
      .field("lensProfile", &PlayerSettingsValues::lensProfile)
      .field("reducedMotion", &PlayerSettingsValues::reducedMotion)
      .field("viewer", &PlayerSettingsValues::viewer);
}

// Loading comes first so that the engine's modules receive the stored choices. Neither step raises
// the revision, which starts at 0.
PlayerSettings::PlayerSettings(engine::World& world) : world_(world) {
  load();
  apply();
}

PlayerSettings& PlayerSettings::of(engine::World& world) {
  if (PlayerSettings* s = find(world)) return *s;
  return world.addModule<PlayerSettings>(world);
}

engine::KeyValueStore* PlayerSettings::store() const { return GameStore::of(world_); }

// Starts from the defaults and replaces just the choices whose keys exist. Without a store,
// values_ keeps its defaults.
void PlayerSettings::load() {
  engine::KeyValueStore* s = store();
  if (!s) return;
  PlayerSettingsValues v;
  auto number = [s](const char* key, float fallback) {
    return s->hasKey(key) ? fromThousandths(s->getInt(key)) : fallback;
  };
  auto flag = [s](const char* key, bool fallback) { return s->hasKey(key) ? s->getInt(key) != 0 : fallback; };
  v.masterVolume = number(kMasterVolume, v.masterVolume);
  v.muteOnFocusLoss = flag(kMuteOnFocusLoss, v.muteOnFocusLoss);
  v.vignette = flag(kVignette, v.vignette);
  v.vignetteStrength = number(kVignetteStrength, v.vignetteStrength);
  v.textSize = number(kTextSize, v.textSize);
  v.mouseSensitivity = number(kMouseSensitivity, v.mouseSensitivity);
  v.invertPitch = flag(kInvertPitch, v.invertPitch);
  v.fullscreen = flag(kFullscreen, v.fullscreen);
  v.lensProfile = s->getString(kLensProfile, v.lensProfile);
  v.reducedMotion = flag(kReducedMotion, v.reducedMotion);
  v.viewer = flag(kViewer, v.viewer);
  // Clamping comes last, once everything is read: a stored text size of 5000 reads as 5 and ends
  // as 1.5.
  values_ = v.clamped();
}

void PlayerSettings::save() {
  engine::KeyValueStore* s = store();
  if (!s) return;
  engine::WriteBatch batch = s->batch();
  writeTo(batch);
  batch.commit();
}

// Only queues the writes; the caller commits, which lets ResetAll put them in the same batch as
// its deletion.
void PlayerSettings::writeTo(engine::WriteBatch& batch) const {
  const PlayerSettingsValues& v = values_;
  batch.setInt(kMasterVolume, thousandths(v.masterVolume))
      .setInt(kMuteOnFocusLoss, v.muteOnFocusLoss)
      .setInt(kVignette, v.vignette)
      .setInt(kVignetteStrength, thousandths(v.vignetteStrength))
      .setInt(kTextSize, thousandths(v.textSize))
      .setInt(kMouseSensitivity, thousandths(v.mouseSensitivity))
      .setInt(kInvertPitch, v.invertPitch)
      .setInt(kFullscreen, v.fullscreen)
      .setString(kLensProfile, v.lensProfile)
      .setInt(kReducedMotion, v.reducedMotion)
      .setInt(kViewer, v.viewer);
}

void PlayerSettings::change(const PlayerSettingsValues& values) {
  const PlayerSettingsValues v = values.clamped();
  // The comparison uses the clamped values: asking for a text size of 2 while 1.5 is current
  // changes nothing and leaves the revision alone.
  if (v == values_) return;
  values_ = v;
  ++revision_;
  // apply() and save() both read values_, so it must be assigned before them. Applying does not
  // depend on the store, so a choice takes effect even when there is none.
  apply();
  save();
}

// Modules the world lacks are skipped. Running this again with the same values gives the same
// result.
void PlayerSettings::apply() {
  const PlayerSettingsValues& v = values_;
  if (engine::AudioModule* audio = world_.module<engine::AudioModule>()) {
    audio->setMasterVolume(v.masterVolume);
    audio->setMuteOnFocusLoss(v.muteOnFocusLoss);
  }
  if (engine::Input* input = world_.module<engine::Input>()) {
    // Starts from the current settings so that the fields not set here keep their values.
    engine::InputSettings s = input->settings();
    // Scales from the defaults, not from the current scale: a sensitivity of 2 applied twice stays
    // at twice the default instead of reaching four times.
    s.mouseAxisScale = kInputDefaults.mouseAxisScale * v.mouseSensitivity;
    s.standInDegreesPerPixel = kInputDefaults.standInDegreesPerPixel * v.mouseSensitivity;
    s.invertMouseY = v.invertPitch;
    input->setSettings(s);
  }
  if (engine::XRSettings* xr = world_.module<engine::XRSettings>()) {
    if (xr->lensProfile().name != v.lensProfile) {
      if (engine::Status st = xr->setLensProfile(v.lensProfile); !st) engine::log(st.error());
    }
  }
  applyTextSize();
}

void PlayerSettings::input(engine::World&) { applyTextSize(); }

void PlayerSettings::applyTextSize() {
  // Entries whose canvas is gone are dropped first, so the list does not grow from one scene load
  // to the next.
  std::erase_if(canvasScales_, [](const CanvasScale& c) { return !c.canvas; });
  for (engine::Canvas* canvas : engine::Canvas::rootCanvases(world_)) {
    if (canvas->renderMode != engine::RenderMode::screenSpaceOverlay) continue;
    auto known = std::find_if(canvasScales_.begin(), canvasScales_.end(),
                              [canvas](const CanvasScale& c) { return c.canvas.get() == canvas; });
    if (known == canvasScales_.end()) {
      // The canvas still carries its own scale at first sight, so this is the moment to record it.
      // An applied size of 1 means that nothing is written while the text size is 1.
      canvasScales_.push_back({canvas, canvas->scaleFactor, 1});
      // push_back may move the vector's storage, so the iterator is taken again.
      known = canvasScales_.end() - 1;
    }
    if (known->applied != values_.textSize) {
      // Multiplies the recorded scale, not the current one: with an own scale of 2, size 1.5 gives
      // 3, and a later 0.75 gives 1.5.
      canvas->scaleFactor = known->own * values_.textSize;
      known->applied = values_.textSize;
    }
  }
}

}  // namespace amble
