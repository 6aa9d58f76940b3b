/*
 * Turns one poll of an input source per frame into state that stays fixed until the next poll. The
 * update combines keys into shown, down and up sets, then moves the mouse and head attitude, then
 * computes the axes from the new key set, and last passes window events to listeners, so a
 * listener already sees the new frame. Queries read that stored state and never touch the source.
 * Lookups by name resolve to an enum value first, and the name tables are indexed by those same
 * enums.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

namespace engine {
namespace {

// Entries stand in InputAxis order, since a position here is cast straight to the enum. The assert
// below checks the count, not the order.
constexpr std::string_view kAxisNames[] = {"Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel"};
static_assert(std::size(kAxisNames) == size_t(InputAxis::Count));

struct ButtonDef {
  std::string_view name;
  KeyCode keys[3];
};
// Indexed by InputButton, so the rows keep that enum's order. None pads a row with fewer than
// three keys and is skipped by the queries.
constexpr ButtonDef kButtons[] = {
    {"Fire1", {KeyCode::Mouse0, KeyCode::LeftControl, KeyCode::GamepadA}},
    {"Fire2", {KeyCode::Mouse1, KeyCode::LeftAlt, KeyCode::GamepadB}},
    {"Fire3", {KeyCode::Mouse2, KeyCode::LeftShift, KeyCode::GamepadX}},
    {"Jump", {KeyCode::Space, KeyCode::GamepadY, KeyCode::None}},
    {"Submit", {KeyCode::Return, KeyCode::KeypadEnter, KeyCode::GamepadA}},
    {"Cancel", {KeyCode::Escape, KeyCode::GamepadB, KeyCode::None}},
};
static_assert(std::size(kButtons) == size_t(InputButton::Count));

bool anyOf(const KeySet& set, std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) {
    if (set[size_t(k)]) return true;
  }
  return false;
}

// Rescales what lies beyond the zone so output starts at 0 instead of jumping: with zone 0.19,
// 0.595 gives 0.405 / 0.81 = 0.5. The sign is kept and the size capped at 1.
float deadZone(float v, float zone) {
  float a = std::fabs(v);
  if (a <= zone) return 0;
  float scaled = std::min(1.f, (a - zone) / (1 - zone));
  return v < 0 ? -scaled : scaled;
}

// The fixed turn between the game's head frame and a phone sensor's frame (see gyroSensorAttitude).
const Quaternion& sensorToHeadLeft() {
  static const Quaternion q = euler(90, 180, 0);
  return q;
}
const Quaternion& sensorToHeadRight() {
  static const Quaternion q = euler(0, 0, 180);
  return q;
}

}  // namespace

std::optional<InputAxis> inputAxisFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kAxisNames); ++i) {
    if (kAxisNames[i] == name) return InputAxis(i);
  }
  return std::nullopt;
}

std::optional<InputButton> inputButtonFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    if (kButtons[i].name == name) return InputButton(i);
  }
  return std::nullopt;
}

// A null source is replaced by the headless one, so source_ can be used without checks. The source
// is told the initial gyroscope state at once.
Input::Input(std::unique_ptr<InputSource> source, InputSettings settings)
    : source_(source ? std::move(source) : std::make_unique<HeadlessInputSource>()), settings_(settings) {
  source_->setGyroEnabled(gyroEnabled_);
}

Input::~Input() = default;

// None is 0 and is rejected along with Count; the bitsets are indexed without a range check of
// their own.
size_t Input::index(KeyCode key) {
  assert(int(key) > 0 && int(key) < kKeyCodeCount && "query a real KeyCode, not None or Count");
  return size_t(key);
}

KeyCode Input::mouseKey(int button) {
  assert(button >= 0 && button <= 2 && "mouse buttons are 0 (left), 1 (right) and 2 (middle)");
  return KeyCode(int(KeyCode::Mouse0) + button);
}

// Where asserts are compiled out, an unknown name comes back empty and the callers turn that into
// false.
std::optional<InputButton> Input::button(std::string_view name) {
  auto b = inputButtonFromName(name);
  assert(b && "unknown button name: use Fire1, Fire2, Fire3, Jump, Submit or Cancel");
  return b;
}

std::optional<InputAxis> Input::axis(std::string_view name) {
  auto a = inputAxisFromName(name);
  assert(a && "unknown axis name: use Horizontal, Vertical, Mouse X, Mouse Y or Mouse ScrollWheel");
  return a;
}

bool Input::getButton(std::string_view name) const {
  auto b = button(name);
  return b && getButton(*b);
}
bool Input::getButtonDown(std::string_view name) const {
  auto b = button(name);
  return b && getButtonDown(*b);
}
bool Input::getButtonUp(std::string_view name) const {
  auto b = button(name);
  return b && getButtonUp(*b);
}
float Input::getAxis(std::string_view name) const {
  auto a = axis(name);
  return a ? getAxis(*a) : 0.f;
}
float Input::getAxisRaw(std::string_view name) const {
  auto a = axis(name);
  return a ? getAxisRaw(*a) : 0.f;
}

bool Input::getButton(InputButton b) const {
  for (KeyCode k : kButtons[size_t(b)].keys) {
    if (k != KeyCode::None && shown_[size_t(k)]) return true;
  }
  return false;
}

// A button goes down when its first key does, and up when its last key does.
bool Input::getButtonDown(InputButton b) const {
  // Fire1 pressed with LeftControl while Mouse0 is already held gives no second down, because
  // Mouse0 is shown but not newly down.
  bool anyDown = false;
  for (KeyCode k : kButtons[size_t(b)].keys) {
    if (k == KeyCode::None) continue;
    if (shown_[size_t(k)] && !down_[size_t(k)]) return false;  // was already held by another key
    anyDown = anyDown || down_[size_t(k)];
  }
  return anyDown;
}

bool Input::getButtonUp(InputButton b) const {
  bool anyUp = false;
  for (KeyCode k : kButtons[size_t(b)].keys) {
    if (k == KeyCode::None) continue;
    // One key still held keeps the whole button down, so no release is reported yet.
    if (shown_[size_t(k)]) return false;
    anyUp = anyUp || up_[size_t(k)];
  }
  return anyUp;
}

void Input::input(World& world) { update(world.time().deltaTime); }

void Input::update(float dt) {
  InputSnapshot s;
  source_->poll(s);

  // A tap that began and ended between polls is in pressed but not in held; merging them shows it
  // for one frame, and its release follows on the next.
  KeySet shown = s.held | s.pressed;
  // Taking pressed as well catches a key released and pressed again between two polls, which the
  // comparison with the last frame would miss. Both edge sets need the old shown_, so it is
  // replaced last.
  down_ = s.pressed | (shown & ~shown_);
  up_ = shown_ & ~shown;
  shown_ = shown;

  mouseDelta_ = s.mouseDelta;
  if (s.mousePosition) mousePosition_ = *s.mousePosition;
  else mousePosition_ += s.mouseDelta;

  hasGyroscope_ = s.hasGyroscope;
  if (gyroEnabled_) {
    if (s.attitude) {
      attitude_ = glm::normalize(*s.attitude);
    } else {
      // Ten pixels to the right at 0.2 degrees per pixel turn the view by 2 degrees. Yaw wraps,
      // while pitch is clamped below so the view cannot tip over.
      standInYaw_ = wrapDegrees(standInYaw_ + s.mouseDelta.x * settings_.standInDegreesPerPixel);
      const float up = settings_.invertMouseY ? -s.mouseDelta.y : s.mouseDelta.y;
      // Positive pitch looks down, so upward motion is subtracted.
      standInPitch_ = std::clamp(standInPitch_ - up * settings_.standInDegreesPerPixel,
                                 -settings_.standInPitchLimit, settings_.standInPitchLimit);
      attitude_ = euler(standInPitch_, standInYaw_, 0);
    }
  }

  updateAxes(s, dt);

  events_ = std::move(s.events);
  for (InputEvent e : events_) {
    if (e == InputEvent::focusLost) hasFocus_ = false;
    if (e == InputEvent::focusGained) hasFocus_ = true;
    if (e == InputEvent::quitRequested) quitRequested_ = true;
    std::vector<int> ids;
    // Ids are copied first because a listener may add or remove others while being called. One
    // added during an event is first called for the next event.
    for (const auto& l : listeners_) ids.push_back(l.id);
    for (int id : ids) {
      auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; });
      if (it == listeners_.end()) continue;  // removed by an earlier listener
      auto fn = it->fn;                      // the listener may remove itself
      fn(e);
    }
  }
}

// Moves at most rate times dt: at 3 per second and a dt of 0.1, a held key goes from 0 to 0.3, and
// reaches 1 after a third of a second.
float Input::smoothTowards(float current, float target, float dt) const {
  if (target != 0) {
    if (current != 0 && (current < 0) != (target < 0)) current = 0;  // reversing snaps through 0
    return moveTowards(current, target, settings_.axisSensitivity * dt);
  }
  return moveTowards(current, 0, settings_.axisGravity * dt);
}

void Input::updateAxes(const InputSnapshot& s, float dt) {
  using K = KeyCode;
  // Opposite keys held together cancel to 0.
  const float keyX = float(anyOf(shown_, {K::D, K::RightArrow, K::GamepadDpadRight})) -
                     float(anyOf(shown_, {K::A, K::LeftArrow, K::GamepadDpadLeft}));
  const float keyY = float(anyOf(shown_, {K::W, K::UpArrow, K::GamepadDpadUp})) -
                     float(anyOf(shown_, {K::S, K::DownArrow, K::GamepadDpadDown}));
  const float keys[2] = {keyX, keyY};
  const float stick[2] = {deadZone(s.stick.x, settings_.stickDeadZone), deadZone(s.stick.y, settings_.stickDeadZone)};
  for (int i = 0; i < 2; ++i) {
    smoothedKeys_[i] = smoothTowards(smoothedKeys_[i], keys[i], dt);
    // The larger magnitude wins, and a tie goes to the keys. The raw form below instead prefers
    // the keys whenever they are not 0.
    axis_[size_t(i)] = std::fabs(stick[i]) > std::fabs(smoothedKeys_[i]) ? stick[i] : smoothedKeys_[i];
    axisRaw_[size_t(i)] = keys[i] != 0 ? keys[i] : stick[i];
  }
  axis_[size_t(InputAxis::MouseX)] = s.mouseDelta.x * settings_.mouseAxisScale;
  axis_[size_t(InputAxis::MouseY)] = (settings_.invertMouseY ? -s.mouseDelta.y : s.mouseDelta.y) * settings_.mouseAxisScale;
  axis_[size_t(InputAxis::MouseScrollWheel)] = s.scroll * settings_.scrollAxisScale;
  // Starts at 2, past Horizontal and Vertical, whose raw values were set in the loop above.
  for (size_t i = 2; i < size_t(InputAxis::Count); ++i) axisRaw_[i] = axis_[i];
  for (size_t i = 0; i < size_t(InputAxis::Count); ++i) {
    // Applied last so an override beats both keys and stick. The key smoothing keeps running
    // underneath and shows again once the override ends.
    if (s.axisOverride[i]) axis_[i] = axisRaw_[i] = *s.axisOverride[i];
  }
}

void Input::setGyroEnabled(bool enabled) {
  gyroEnabled_ = enabled;
  source_->setGyroEnabled(enabled);
}

Quaternion Input::gyroSensorAttitude() const {
  // Solves head = left * sensor * right for the sensor value, so each inverse must stay on its own
  // side; quaternion products do not commute.
  return inverse(sensorToHeadLeft()) * attitude_ * inverse(sensorToHeadRight());
}

void Input::setCursorLockMode(CursorLockMode mode) {
  lockMode_ = mode;
  // The source takes both cursor settings together, so each setter sends the stored value of the
  // other.
  source_->setCursor(lockMode_, cursorVisible_);
}

void Input::setCursorVisible(bool visible) {
  cursorVisible_ = visible;
  source_->setCursor(lockMode_, cursorVisible_);
}

int Input::addEventListener(std::function<void(InputEvent)> listener) {
  // Ids count up and are not reused, so a stale id cannot remove a later listener.
  int id = nextListener_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void Input::removeEventListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; }),
                   listeners_.end());
}

}  // namespace engine
