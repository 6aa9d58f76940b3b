#pragma once
// Per-frame input: keys and buttons, named axes, the mouse, the head attitude
// and window events. The Input module polls one InputSource at the start of each
// frame (the world's input phase), so every query answers for the whole frame.
//
//   auto& input = world.addModule<Input>(std::make_unique<ScriptedInputSource>());
//   if (input.anyKey()) ...;  input.getKeyDown(KeyCode::J);  input.getAxis("Mouse X");
//
// Screen conventions: pixels, origin at the window's bottom-left corner, +y up.
// Head attitude: the game's space (y up, z forward, x right, left-handed);
// identity looks straight ahead along +z, level.
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/world.h"
#include "platform/input/key_code.h"
#include "platform/math/math.h"

namespace engine {

// Named axes: "Horizontal" (A/D, arrows, d-pad, left stick x), "Vertical"
// (W/S, arrows, d-pad, left stick y), "Mouse X", "Mouse Y", "Mouse ScrollWheel".
enum class InputAxis { Horizontal, Vertical, MouseX, MouseY, MouseScrollWheel, Count };
std::optional<InputAxis> inputAxisFromName(std::string_view name);

// Named buttons, each a set of keys:
//   "Fire1"  left mouse, LeftControl, GamepadA     "Fire2"  right mouse, LeftAlt, GamepadB
//   "Fire3"  middle mouse, LeftShift, GamepadX     "Jump"   Space, GamepadY
//   "Submit" Return, KeypadEnter, GamepadA          "Cancel" Escape, GamepadB
enum class InputButton { Fire1, Fire2, Fire3, Jump, Submit, Cancel, Count };
std::optional<InputButton> inputButtonFromName(std::string_view name);

enum class CursorLockMode { none, locked, confined };  // locked: hidden at the centre, relative motion only
enum class InputEvent { focusLost, focusGained, quitRequested };

using KeySet = std::bitset<kKeyCodeCount>;

// What a source reports at one poll.
struct InputSnapshot {
  KeySet held;     // down at the moment of the poll
  KeySet pressed;  // went down at some time since the last poll; a tap shorter than a frame still counts
  Vector2 mouseDelta{0};                 // pixels moved since the last poll, +y up
  std::optional<Vector2> mousePosition;  // pixels; empty: unchanged
  float scroll = 0;                      // wheel notches since the last poll, + away from the user
  Vector2 stick{0};                      // gamepad left stick, each in [-1, 1], +y up, no dead zone applied
  bool hasGyroscope = false;             // a real sensor drives `attitude`
  std::optional<Quaternion> attitude;    // head attitude; empty: the module's mouse stand-in
  std::array<std::optional<float>, size_t(InputAxis::Count)> axisOverride;  // replaces an axis outright
  std::vector<InputEvent> events;
};

// The seam to the outside world. poll() fills a snapshot that starts empty.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual void poll(InputSnapshot& out) = 0;
  virtual void setCursor(CursorLockMode /*mode*/, bool /*visible*/) {}
  virtual void setGyroEnabled(bool /*enabled*/) {}
};

// Nothing is ever pressed; no window, no sensor.
class HeadlessInputSource final : public InputSource {
 public:
  void poll(InputSnapshot&) override {}
};

struct InputSettings {
  float mouseAxisScale = 0.1f;          // "Mouse X"/"Mouse Y" per pixel of motion
  float scrollAxisScale = 0.1f;         // "Mouse ScrollWheel" per wheel notch
  float axisSensitivity = 3;            // per second: a held key moves "Horizontal"/"Vertical" towards ±1
  float axisGravity = 3;                // per second: released, they fall back to 0
  float stickDeadZone = 0.19f;          // [0, 1): stick values below it read 0, the rest is rescaled
  float standInDegreesPerPixel = 0.2f;  // the mouse stand-in for the gyroscope
  float standInPitchLimit = 85;         // degrees up or down
  bool invertMouseY = false;            // mouse up reads as down ("Mouse Y" and the stand-in's pitch)
};

class Input final : public WorldModule {
 public:
  explicit Input(std::unique_ptr<InputSource> source = nullptr, InputSettings settings = {});
  ~Input() override;

  void input(World& world) override;
  // One poll; `dt` (seconds) paces the smoothed axes. The world's input phase calls it.
  void update(float dt);

  // Any key, mouse button or gamepad button.
  bool anyKey() const { return shown_.any(); }
  bool anyKeyDown() const { return down_.any(); }
  bool getKey(KeyCode key) const { return shown_[index(key)]; }
  bool getKeyDown(KeyCode key) const { return down_[index(key)]; }
  bool getKeyUp(KeyCode key) const { return up_[index(key)]; }
  // 0 left, 1 right, 2 middle.
  bool getMouseButton(int button) const { return getKey(mouseKey(button)); }
  bool getMouseButtonDown(int button) const { return getKeyDown(mouseKey(button)); }
  bool getMouseButtonUp(int button) const { return getKeyUp(mouseKey(button)); }

  bool getButton(InputButton button) const;
  bool getButtonDown(InputButton button) const;
  bool getButtonUp(InputButton button) const;
  // By name; an unknown name is a programming mistake (see inputButtonFromName
  // for names from data) and reads as not pressed.
  bool getButton(std::string_view name) const;
  bool getButtonDown(std::string_view name) const;
  bool getButtonUp(std::string_view name) const;

  // "Horizontal"/"Vertical" are smoothed for keys (see InputSettings; reversing
  // snaps through 0 first) and raw for the stick, whichever is larger; getAxisRaw
  // gives keys as -1/0/1. Mouse axes are the motion of this frame × 0.1 per pixel
  // ("Mouse Y" positive upwards) and are the same in both forms.
  float getAxis(InputAxis axis) const { return axis_[size_t(axis)]; }
  float getAxisRaw(InputAxis axis) const { return axisRaw_[size_t(axis)]; }
  // By name; an unknown name is a programming mistake and reads 0.
  float getAxis(std::string_view name) const;
  float getAxisRaw(std::string_view name) const;

  Vector2 mousePosition() const { return mousePosition_; }  // pixels, bottom-left origin
  Vector2 mouseDelta() const { return mouseDelta_; }        // pixels this frame, +y up

  // The head attitude: from a real gyroscope where the source has one, else the
  // mouse stand-in (yaw right for motion right, pitch up for motion up). While
  // the gyroscope is disabled the attitude holds still.
  bool hasGyroscope() const { return hasGyroscope_; }
  bool gyroEnabled() const { return gyroEnabled_; }
  void setGyroEnabled(bool enabled);
  Quaternion gyroAttitude() const { return attitude_; }
  // The same attitude in the frame a phone's sensor reports it: the form that
  // Euler(90, 180, 0) * q * Euler(0, 0, 180) turns back into gyroAttitude().
  Quaternion gyroSensorAttitude() const;

  CursorLockMode cursorLockMode() const { return lockMode_; }
  void setCursorLockMode(CursorLockMode mode);
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool visible);

  bool hasFocus() const { return hasFocus_; }
  bool quitRequested() const { return quitRequested_; }  // stays set once the window was closed
  std::span<const InputEvent> events() const { return events_; }  // this frame's, in order
  // Listeners hear each event as it is polled; they may remove themselves.
  int addEventListener(std::function<void(InputEvent)> listener);
  void removeEventListener(int id);

  InputSource& source() { return *source_; }
  const InputSettings& settings() const { return settings_; }
  void setSettings(const InputSettings& settings) { settings_ = settings; }

 private:
  static size_t index(KeyCode key);
  static KeyCode mouseKey(int button);
  static std::optional<InputButton> button(std::string_view name);
  static std::optional<InputAxis> axis(std::string_view name);
  float smoothTowards(float current, float target, float dt) const;
  void updateAxes(const InputSnapshot& s, float dt);

  std::unique_ptr<InputSource> source_;
  InputSettings settings_;
  KeySet shown_, down_, up_;
  std::array<float, size_t(InputAxis::Count)> axis_{}, axisRaw_{};
  float smoothedKeys_[2] = {0, 0};  // Horizontal, Vertical
  Vector2 mousePosition_{0};
  Vector2 mouseDelta_{0};
  bool hasGyroscope_ = false;
  bool gyroEnabled_ = true;
  Quaternion attitude_{1, 0, 0, 0};
  float standInYaw_ = 0, standInPitch_ = 0;
  CursorLockMode lockMode_ = CursorLockMode::none;
  bool cursorVisible_ = true;
  bool hasFocus_ = true;
  bool quitRequested_ = false;
  std::vector<InputEvent> events_;
  struct Listener {
    int id;
    std::function<void(InputEvent)> fn;
  };
  std::vector<Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace engine
