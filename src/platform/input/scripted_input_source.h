#pragma once
// Input played from code: tests and the scenario runner. Every call takes
// effect at the next poll (the next frame's input phase). Presses last exactly
// one frame: down in that frame, up in the one after. Holds, the head and axis
// values last until changed.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/input/input.h"

namespace engine {

class ScriptedInputSource final : public InputSource {
 public:
  // "The button" of the game (walk, click): the left mouse button, which is
  // also what a touch on a phone's screen gives.
  void holdButton(bool held) { holdKey(KeyCode::Mouse0, held); }
  void pressButton() { pressKey(KeyCode::Mouse0); }

  void holdKey(KeyCode key, bool held);
  void pressKey(KeyCode key);
  Status holdKey(std::string_view name, bool held);  // names as keyCodeFromName
  Status pressKey(std::string_view name);

  // The gyroscope's attitude, degrees: yaw + right, pitch + down. From the next
  // frame on it replaces the mouse stand-in, until clearHead().
  void setHeadYawPitch(float yawDegrees, float pitchDegrees);
  void clearHead() { head_.reset(); }
  // Whether the source claims a real gyroscope (Input::hasGyroscope); off by default.
  void setGyroscopePresent(bool present) { gyroscope_ = present; }

  // Pixels, +y up; adds to the next frame's motion and moves the pointer.
  void moveMouse(float dx, float dy);
  void setMousePosition(Vector2 pixels) { position_ = pixels; }
  void setStick(Vector2 stick) { stick_ = stick; }
  void scroll(float notches) { scroll_ += notches; }

  // Sets a named axis outright ("Horizontal", "Mouse X", ...) until cleared.
  Status setAxis(std::string_view name, float value);
  void clearAxis(InputAxis axis) { axes_[size_t(axis)].reset(); }

  void sendEvent(InputEvent e) { events_.push_back(e); }

  // What the game last asked of the cursor and the gyroscope.
  CursorLockMode cursorLockMode() const { return lockMode_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool gyroEnabled() const { return gyroEnabled_; }

  void poll(InputSnapshot& out) override;
  void setCursor(CursorLockMode mode, bool visible) override {
    lockMode_ = mode;
    cursorVisible_ = visible;
  }
  void setGyroEnabled(bool enabled) override { gyroEnabled_ = enabled; }

 private:
  KeySet held_, pressed_;
  std::optional<Quaternion> head_;
  bool gyroscope_ = false;
  Vector2 mouseDelta_{0};
  std::optional<Vector2> position_;
  Vector2 stick_{0};
  float scroll_ = 0;
  std::array<std::optional<float>, size_t(InputAxis::Count)> axes_;
  std::vector<InputEvent> events_;
  CursorLockMode lockMode_ = CursorLockMode::none;
  bool cursorVisible_ = true;
  bool gyroEnabled_ = true;
};

}  // namespace engine
