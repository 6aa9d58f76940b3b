#pragma once
// The player's own choices of comfort, display and controls.
//
// They live in a world module so that every layer reads them where it needs
// them: the module itself hands what the engine holds (volume, mouse, lens,
// text size) to the engine's modules at once; the camera rig, the walking
// systems and the executable read the rest (vignette, reduced motion,
// fullscreen) and notice a change by `revision()`.
//
// The choices are kept in the save store under keys of their own
// ("Settings.MasterVolume", ...), all written in one transaction on every
// change. They are not the saved game: saving, loading or resetting the game
// never touches them, and changing them never touches the clock, the coins or
// the outfit.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/world.h"

namespace engine {
class Canvas;
class KeyValueStore;
class WriteBatch;
}  // namespace engine

namespace amble {

struct PlayerSettingsValues {
  float masterVolume = 1;        // [0, 1]
  bool muteOnFocusLoss = true;   // silent while the window is in the background
  bool vignette = true;          // the comfort vignette narrows the view while the head turns
  float vignetteStrength = 1;    // [0, 1]: how far it narrows
  float textSize = 1;            // [0.75, 1.5]: scale of the screen's texts and panels
  float mouseSensitivity = 1;    // [0.25, 3]: × the mouse's turn
  bool invertPitch = false;      // the mouse moved up looks down
  bool fullscreen = false;
  std::string lensProfile = "cardboard-v2";  // the viewer's optics, one of engine::lensProfiles()
  bool reducedMotion = false;    // no camera sway
  bool viewer = false;           // play with the phone in the head-mounted viewer

  // The same choices brought into their ranges; an unknown lens becomes the default one.
  PlayerSettingsValues clamped() const;

  static constexpr float kMinTextSize = 0.75f, kMaxTextSize = 1.5f;
  static constexpr float kMinMouseSensitivity = 0.25f, kMaxMouseSensitivity = 3;

  friend bool operator==(const PlayerSettingsValues&, const PlayerSettingsValues&) = default;
  static void describe(engine::Describe<PlayerSettingsValues>& d);
};

class PlayerSettings final : public engine::WorldModule {
 public:
  // Reads the choices from the world's save store (GameStore), if it has one.
  explicit PlayerSettings(engine::World& world);
  PlayerSettings(const PlayerSettings&) = delete;
  PlayerSettings& operator=(const PlayerSettings&) = delete;

  // Ask for it (of) when the world is made: modules must not be added while
  // the world steps them.
  static PlayerSettings& of(engine::World& world);
  static PlayerSettings* find(const engine::World& world) { return world.module<PlayerSettings>(); }

  const PlayerSettingsValues& values() const { return values_; }
  // Brings `values` into range, applies them at once and stores them in one
  // transaction; nothing happens when they are the current ones.
  void change(const PlayerSettingsValues& values);
  template <class Edit>
  void edit(Edit&& edit) {
    PlayerSettingsValues v = values_;
    std::forward<Edit>(edit)(v);
    change(v);
  }
  // Writes every choice in one transaction.
  void save();
  // Adds every choice to `batch` (a reset of the saved game keeps them so).
  void writeTo(engine::WriteBatch& batch) const;
  // Grows on every change, so readers re-apply only when it moved.
  uint64_t revision() const { return revision_; }

  // Store keys; fractions are kept as thousandths.
  static constexpr const char* kMasterVolume = "Settings.MasterVolume";
  static constexpr const char* kMuteOnFocusLoss = "Settings.MuteOnFocusLoss";
  static constexpr const char* kVignette = "Settings.Vignette";
  static constexpr const char* kVignetteStrength = "Settings.VignetteStrength";
  static constexpr const char* kTextSize = "Settings.TextSize";
  static constexpr const char* kMouseSensitivity = "Settings.MouseSensitivity";
  static constexpr const char* kInvertPitch = "Settings.InvertPitch";
  static constexpr const char* kFullscreen = "Settings.Fullscreen";
  static constexpr const char* kLensProfile = "Settings.LensProfile";
  static constexpr const char* kReducedMotion = "Settings.ReducedMotion";
  static constexpr const char* kViewer = "Settings.Viewer";

  // Text size reaches screen canvases that come later too (scene loads).
  void input(engine::World& world) override;

 private:
  void load();
  void apply();
  void applyTextSize();
  engine::KeyValueStore* store() const;

  engine::World& world_;
  PlayerSettingsValues values_;
  uint64_t revision_ = 0;
  // Each screen canvas's own scale, which the text size multiplies.
  struct CanvasScale {
    engine::Handle<engine::Canvas> canvas;
    float own = 1;      // the scale the scene gave it
    float applied = 1;  // the text size it carries now
  };
  std::vector<CanvasScale> canvasScales_;
};

}  // namespace amble
