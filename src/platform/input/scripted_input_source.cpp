/*
 * Collects scripted input between frames and hands it over as a snapshot when poll runs. One-shot
 * state (presses, mouse motion, scroll, events) is emptied by poll, while holds, pointer position,
 * stick, attitude and axis overrides carry over to later snapshots.
 */
#include "platform/input/scripted_input_source.h"

#include <cassert>
#include <string>

namespace engine {
namespace {
// Called only inside asserts, so a build with NDEBUG leaves it unused.
[[maybe_unused]] bool usable(KeyCode key) { return int(key) > 0 && int(key) < kKeyCodeCount; }
}  // namespace

void ScriptedInputSource::holdKey(KeyCode key, bool held) {
  assert(usable(key) && "hold a real KeyCode, not None or Count");
  held_[size_t(key)] = held;
}

void ScriptedInputSource::pressKey(KeyCode key) {
  assert(usable(key) && "press a real KeyCode, not None or Count");
  pressed_[size_t(key)] = true;
}

Status ScriptedInputSource::holdKey(std::string_view name, bool held) {
  auto key = keyCodeFromName(name);
  if (!key) return fail("unknown key \"" + std::string(name) + "\"");
  holdKey(*key, held);
  return {};
}

Status ScriptedInputSource::pressKey(std::string_view name) {
  auto key = keyCodeFromName(name);
  if (!key) return fail("unknown key \"" + std::string(name) + "\"");
  pressKey(*key);
  return {};
}

void ScriptedInputSource::setHeadYawPitch(float yawDegrees, float pitchDegrees) {
  head_ = euler(pitchDegrees, yawDegrees, 0);
}

void ScriptedInputSource::moveMouse(float dx, float dy) {
  mouseDelta_ += Vector2(dx, dy);
  // Until a position has been set there is no pointer to move, and only the motion is reported.
  if (position_) *position_ += Vector2(dx, dy);
}

Status ScriptedInputSource::setAxis(std::string_view name, float value) {
  auto axis = inputAxisFromName(name);
  if (!axis) return fail("unknown axis \"" + std::string(name) + "\"");
  axes_[size_t(*axis)] = value;
  return {};
}

void ScriptedInputSource::poll(InputSnapshot& out) {
  out.held = held_;
  out.pressed = pressed_;
  pressed_.reset();
  out.mouseDelta = mouseDelta_;
  mouseDelta_ = Vector2(0);
  out.mousePosition = position_;
  out.scroll = scroll_;
  scroll_ = 0;
  out.stick = stick_;
  out.hasGyroscope = gyroscope_;
  out.attitude = head_;
  out.axisOverride = axes_;
  // A moved-from vector has unspecified contents, so the clear below is what guarantees an empty
  // queue.
  out.events = std::move(events_);
  events_.clear();
}

}  // namespace engine
