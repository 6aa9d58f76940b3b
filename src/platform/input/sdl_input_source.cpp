/*
 * Turns SDL's event queue and sensor samples into the per-frame input snapshot. Each poll drains
 * the queue, showing an event to the observers and then to the handler, which updates the keys
 * held across frames and writes presses, motion and app events straight into the snapshot. Stick
 * axes are read afterwards from the open controllers, and the head attitude comes from the first
 * available source: browser orientation, then the phone's gyroscope, then a controller's.
 * Controllers are opened and closed by events during poll, and sensor samples feed integrators
 * whose result is read at its end.
 */
#include "platform/input/sdl_input_source.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#endif

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/input/device_orientation.h"
#include "platform/input/gyro_integrator.h"

namespace engine {
namespace {

// Maps by the layout's keycode. The ranges work because SDL's values and the KeyCode enumerators
// run in the same order: SDLK_c is SDLK_a + 2, so it gives KeyCode::A + 2, which is C. Keys
// without a counterpart give nullopt, which handle ignores.
std::optional<KeyCode> mapKey(SDL_Keycode sym) {
  using K = KeyCode;
  if (sym >= SDLK_a && sym <= SDLK_z) return KeyCode(int(K::A) + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return KeyCode(int(K::Alpha0) + (sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return KeyCode(int(K::F1) + (sym - SDLK_F1));
  // SDL puts keypad 0 after keypad 9, while KeyCode puts it before 1, so it can't join this range
  // and has its own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return KeyCode(int(K::Keypad1) + (sym - SDLK_KP_1));
  switch (sym) {
    case SDLK_KP_0: return K::Keypad0;
    case SDLK_ESCAPE: return K::Escape;
    case SDLK_RETURN: return K::Return;
    case SDLK_SPACE: return K::Space;
    case SDLK_TAB: return K::Tab;
    case SDLK_BACKSPACE: return K::Backspace;
    case SDLK_DELETE: return K::Delete;
    case SDLK_INSERT: return K::Insert;
    case SDLK_HOME: return K::Home;
    case SDLK_END: return K::End;
    case SDLK_PAGEUP: return K::PageUp;
    case SDLK_PAGEDOWN: return K::PageDown;
    case SDLK_UP: return K::UpArrow;
    case SDLK_DOWN: return K::DownArrow;
    case SDLK_LEFT: return K::LeftArrow;
    case SDLK_RIGHT: return K::RightArrow;
    case SDLK_LSHIFT: return K::LeftShift;
    case SDLK_RSHIFT: return K::RightShift;
    case SDLK_LCTRL: return K::LeftControl;
    case SDLK_RCTRL: return K::RightControl;
    case SDLK_LALT: return K::LeftAlt;
    case SDLK_RALT: return K::RightAlt;
    case SDLK_LGUI: return K::LeftCommand;
    case SDLK_RGUI: return K::RightCommand;
    case SDLK_PRINTSCREEN: return K::Print;
    case SDLK_PAUSE: return K::Pause;
    case SDLK_SCROLLLOCK: return K::ScrollLock;
    case SDLK_CAPSLOCK: return K::CapsLock;
    case SDLK_NUMLOCKCLEAR: return K::Numlock;
    case SDLK_MINUS: return K::Minus;
    case SDLK_EQUALS: return K::Equals;
    case SDLK_LEFTBRACKET: return K::LeftBracket;
    case SDLK_RIGHTBRACKET: return K::RightBracket;
    case SDLK_BACKSLASH: return K::Backslash;
    case SDLK_SEMICOLON: return K::Semicolon;
    case SDLK_QUOTE: return K::Quote;
    case SDLK_COMMA: return K::Comma;
    case SDLK_PERIOD: return K::Period;
    case SDLK_SLASH: return K::Slash;
    case SDLK_BACKQUOTE: return K::BackQuote;
    case SDLK_KP_ENTER: return K::KeypadEnter;
    case SDLK_KP_PLUS: return K::KeypadPlus;
    case SDLK_KP_MINUS: return K::KeypadMinus;
    case SDLK_KP_MULTIPLY: return K::KeypadMultiply;
    case SDLK_KP_DIVIDE: return K::KeypadDivide;
    case SDLK_KP_PERIOD: return K::KeypadPeriod;
    default: return std::nullopt;
  }
}

std::optional<KeyCode> mapMouseButton(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return KeyCode::Mouse0;
    case SDL_BUTTON_RIGHT: return KeyCode::Mouse1;
    case SDL_BUTTON_MIDDLE: return KeyCode::Mouse2;
    default: return std::nullopt;
  }
}

std::optional<KeyCode> mapControllerButton(Uint8 button) {
  using K = KeyCode;
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return K::GamepadA;
    case SDL_CONTROLLER_BUTTON_B: return K::GamepadB;
    case SDL_CONTROLLER_BUTTON_X: return K::GamepadX;
    case SDL_CONTROLLER_BUTTON_Y: return K::GamepadY;
    case SDL_CONTROLLER_BUTTON_BACK: return K::GamepadBack;
    case SDL_CONTROLLER_BUTTON_GUIDE: return K::GamepadGuide;
    case SDL_CONTROLLER_BUTTON_START: return K::GamepadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return K::GamepadLeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return K::GamepadRightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return K::GamepadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return K::GamepadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return K::GamepadDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return K::GamepadDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return K::GamepadDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return K::GamepadDpadRight;
    default: return std::nullopt;
  }
}

// Seconds between two sensor samples, from the microsecond stamp where the
// hardware gives one, else SDL's milliseconds. Zero for the first sample.
struct SampleClock {
  uint64_t lastUs = 0;
  float advance(uint64_t stampUs, uint32_t stampMs) {
    uint64_t now = stampUs ? stampUs : uint64_t(stampMs) * 1000;
    // A stamp that isn't later than the last gives 0, since the unsigned subtraction would wrap to
    // a huge step. Stamps of 1000000 and 1005000 microseconds give 0.005 s.
    float dt = lastUs && now > lastUs ? float(double(now - lastUs) * 1e-6) : 0.f;
    lastUs = now;
    return std::min(dt, 0.1f);  // a long gap (paused app) is not one huge turn
  }
};

// SDL's handle isn't closed by this type: whoever drops a Controller must call
// SDL_GameControllerClose first, as closeController and ~Impl do.
struct Controller {
  SDL_GameController* handle = nullptr;
  SDL_JoystickID id = -1;
  bool hasGyro = false;
  bool hasAccel = false;
  GyroIntegrator gyro;
  // One clock per sensor, because gyroscope and accelerometer samples interleave; a shared clock
  // would measure the time since the other sensor's sample.
  SampleClock gyroClock, accelClock;
};

float screenRollDegrees() {
  switch (SDL_GetDisplayOrientation(0)) {
    case SDL_ORIENTATION_LANDSCAPE: return 90;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED: return -90;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED: return 180;
    default: return 0;
  }
}

}  // namespace

struct SdlInputSource::Impl {
  Uint32 subsystems = 0;
  SDL_Window* window = nullptr;
  SdlInputOptions options;
  KeySet held;
  // A touch anywhere is the button: held while any finger is down.
  std::set<SDL_FingerID> fingers;
  std::vector<std::unique_ptr<Controller>> controllers;
  SDL_Sensor* phoneGyro = nullptr;
  SDL_Sensor* phoneAccel = nullptr;
  GyroIntegrator phone;
  SampleClock phoneGyroClock, phoneAccelClock;
  bool gyroEnabled = true;
#ifdef __EMSCRIPTEN__
  // The browser's device orientation: absolute angles, no integration needed.
  bool hasOrientation = false;
  float alpha = 0, beta = 0, gamma = 0;
  // The browser calls this outside poll, so it only stores the angles; poll converts them with the
  // screen angle of that moment. `user` is the Impl registered in create.
  static EM_BOOL onOrientation(int, const EmscriptenDeviceOrientationEvent* e, void* user) {
    auto* m = static_cast<Impl*>(user);
    m->hasOrientation = true;
    m->alpha = float(e->alpha), m->beta = float(e->beta), m->gamma = float(e->gamma);
    return EM_TRUE;
  }
#endif
  struct Observer {
    int id;
    EventObserver fn;
  };
  std::vector<Observer> observers;
  int nextObserver = 1;

  // Devices are closed before their subsystems quit, and the browser callback is removed first
  // because it holds a raw pointer to this object.
  ~Impl() {
#ifdef __EMSCRIPTEN__
    emscripten_set_deviceorientation_callback(nullptr, EM_FALSE, nullptr);
#endif
    for (auto& c : controllers) SDL_GameControllerClose(c->handle);
    if (phoneGyro) SDL_SensorClose(phoneGyro);
    if (phoneAccel) SDL_SensorClose(phoneAccel);
    if (subsystems) SDL_QuitSubSystem(subsystems);
  }

  void openSensors() {
    for (int i = 0; i < SDL_NumSensors(); ++i) {
      SDL_SensorType type = SDL_SensorGetDeviceType(i);
      if (type == SDL_SENSOR_GYRO && !phoneGyro) phoneGyro = SDL_SensorOpen(i);
      if (type == SDL_SENSOR_ACCEL && !phoneAccel) phoneAccel = SDL_SensorOpen(i);
    }
    if (phoneGyro) log(std::string("Gyroscope: ") + SDL_SensorGetName(phoneGyro));
  }

  // Takes a device index, which serves only for opening; the instance id read from the opened
  // joystick is what later events carry, so that is kept for lookups.
  void openController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
    if (!gc) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    for (auto& c : controllers) {
      if (c->id == id) {  // already open (SDL reports controllers present at start-up again)
        // SDL counts opens of the same device, so this close gives back the extra one and the
        // first handle stays usable.
        SDL_GameControllerClose(gc);
        return;
      }
    }
    auto c = std::make_unique<Controller>();
    c->handle = gc;
    c->id = id;
    if (options.controllerGyro) {
      c->hasGyro = SDL_GameControllerHasSensor(gc, SDL_SENSOR_GYRO);
      c->hasAccel = SDL_GameControllerHasSensor(gc, SDL_SENSOR_ACCEL);
      applySensorSwitch(*c);
    }
    const char* name = SDL_GameControllerName(gc);
    log(std::string("Game controller: ") + (name ? name : "unnamed") + (c->hasGyro ? " (gyroscope)" : ""));
    controllers.push_back(std::move(c));
  }

  // SDL leaves controller sensors off until enabled, so this runs for a new controller as well as
  // when the game flips the switch.
  void applySensorSwitch(Controller& c) const {
    SDL_bool on = gyroEnabled ? SDL_TRUE : SDL_FALSE;
    if (c.hasGyro) SDL_GameControllerSetSensorEnabled(c.handle, SDL_SENSOR_GYRO, on);
    if (c.hasAccel) SDL_GameControllerSetSensorEnabled(c.handle, SDL_SENSOR_ACCEL, on);
  }

  void closeController(SDL_JoystickID id) {
    auto it = std::find_if(controllers.begin(), controllers.end(), [&](const auto& c) { return c->id == id; });
    if (it == controllers.end()) return;
    SDL_GameControllerClose((*it)->handle);
    controllers.erase(it);
  }

  Controller* controller(SDL_JoystickID id) {
    for (auto& c : controllers) {
      if (c->id == id) return c.get();
    }
    return nullptr;
  }

  float windowHeight(Uint32 windowId) const {
    SDL_Window* w = window ? window : SDL_GetWindowFromID(windowId);
    int width = 0, height = 0;
    if (w) SDL_GetWindowSize(w, &width, &height);
    return float(height);
  }

  void handle(const SDL_Event& e, InputSnapshot& out) {
    // Sets both the lasting state and this frame's press. A tap pressed and released within one
    // poll ends with held false but still shows in out.pressed.
    auto press = [&](std::optional<KeyCode> k) {
      if (!k) return;
      held[size_t(*k)] = true;
      out.pressed[size_t(*k)] = true;
    };
    auto release = [&](std::optional<KeyCode> k) {
      if (k) held[size_t(*k)] = false;
    };
    auto event = [&](InputEvent ev) {
      // Closing the only window sends both a close and a quit: report one.
      bool repeatedQuit = ev == InputEvent::quitRequested &&
                          std::find(out.events.begin(), out.events.end(), ev) != out.events.end();
      if (!repeatedQuit) out.events.push_back(ev);
    };
    switch (e.type) {
      case SDL_KEYDOWN:
        if (!e.key.repeat) press(mapKey(e.key.keysym.sym));
        break;
      case SDL_KEYUP: release(mapKey(e.key.keysym.sym)); break;
      // The mouse clicks SDL makes up from touches would let go of the button
      // while another finger still holds it; the finger events below stand for them.
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID) press(mapMouseButton(e.button.button));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID) release(mapMouseButton(e.button.button));
        break;
      case SDL_FINGERDOWN:
        // Only the first finger presses; more fingers keep the button held.
        if (fingers.empty()) press(KeyCode::Mouse0);
        fingers.insert(e.tfinger.fingerId);
        break;
      case SDL_FINGERUP:
        // With fingers 1 and 2 down, lifting 1 leaves the set non-empty and the button held;
        // lifting 2 releases it.
        fingers.erase(e.tfinger.fingerId);
        if (fingers.empty()) release(KeyCode::Mouse0);
        break;
      case SDL_MOUSEMOTION:
        // SDL's y grows downwards, the snapshot's upwards, so motion is negated and position is
        // measured from the bottom: y = 700 in a window 720 high becomes 20. Motion adds up over
        // the events of a poll, position keeps the last.
        out.mouseDelta += Vector2(float(e.motion.xrel), -float(e.motion.yrel));
        out.mousePosition = Vector2(float(e.motion.x), windowHeight(e.motion.windowID) - float(e.motion.y));
        break;
      case SDL_MOUSEWHEEL: {
        float y = e.wheel.preciseY;
        // SDL marks the wheel as flipped when the system reverses its direction; negating undoes
        // that.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        out.scroll += y;
        break;
      }
      // For an added device `which` is a device index; for a removed one, and for button and
      // sensor events, it is an instance id.
      case SDL_CONTROLLERDEVICEADDED: openController(e.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: closeController(SDL_JoystickID(e.cdevice.which)); break;
      case SDL_CONTROLLERBUTTONDOWN: press(mapControllerButton(e.cbutton.button)); break;
      case SDL_CONTROLLERBUTTONUP: release(mapControllerButton(e.cbutton.button)); break;
      case SDL_CONTROLLERSENSORUPDATE:
        if (Controller* c = controller(e.csensor.which); c && gyroEnabled) {
          Vector3 v(e.csensor.data[0], e.csensor.data[1], e.csensor.data[2]);
          if (e.csensor.sensor == SDL_SENSOR_GYRO)
            c->gyro.addRates(v, c->gyroClock.advance(e.csensor.timestamp_us, e.csensor.timestamp));
          if (e.csensor.sensor == SDL_SENSOR_ACCEL)
            c->gyro.addGravity(v, c->accelClock.advance(e.csensor.timestamp_us, e.csensor.timestamp));
        }
        break;
      case SDL_SENSORUPDATE:
        // The phone's sensors stay open when the gyroscope is switched off, so their samples are
        // dropped here and the integrator keeps its last value.
        if (gyroEnabled) {
          Vector3 v(e.sensor.data[0], e.sensor.data[1], e.sensor.data[2]);
          if (phoneGyro && e.sensor.which == SDL_SensorGetInstanceID(phoneGyro))
            phone.addRates(v, phoneGyroClock.advance(e.sensor.timestamp_us, e.sensor.timestamp));
          if (phoneAccel && e.sensor.which == SDL_SensorGetInstanceID(phoneAccel))
            phone.addGravity(v, phoneAccelClock.advance(e.sensor.timestamp_us, e.sensor.timestamp));
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          held.reset();  // keys let go elsewhere never send their release here
          fingers.clear();
          event(InputEvent::focusLost);
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) event(InputEvent::focusGained);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) event(InputEvent::quitRequested);
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        held.reset();
        fingers.clear();
        event(InputEvent::focusLost);
        break;
      case SDL_APP_DIDENTERFOREGROUND: event(InputEvent::focusGained); break;
      case SDL_QUIT:
      case SDL_APP_TERMINATING: event(InputEvent::quitRequested); break;
      default: break;
    }
  }
};

SdlInputSource::SdlInputSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
SdlInputSource::~SdlInputSource() = default;

// Only a failure of the event subsystem makes this fail. That early return destroys impl with
// subsystems still 0, so nothing is quit. Controllers already plugged in are not opened here but
// by their added events, once poll reads them.
Result<std::unique_ptr<SdlInputSource>> SdlInputSource::create(SDL_Window* window, SdlInputOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->window = window;
  impl->options = options;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return fail(std::string("cannot start SDL events: ") + SDL_GetError());
  impl->subsystems = SDL_INIT_EVENTS;
  // Controllers and sensors are extras: without them the keyboard and mouse still work.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) impl->subsystems |= SDL_INIT_GAMECONTROLLER;
  else log(std::string("Game controllers unavailable: ") + SDL_GetError());
#ifdef __EMSCRIPTEN__
  // The address stays valid because only the unique_ptr moves into the source, not the Impl
  // itself.
  if (options.deviceSensors) emscripten_set_deviceorientation_callback(impl.get(), EM_FALSE, &Impl::onOrientation);
#endif
  if (options.deviceSensors && SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
    impl->subsystems |= SDL_INIT_SENSOR;
    impl->openSensors();
  }
  return std::unique_ptr<SdlInputSource>(new SdlInputSource(std::move(impl)));
}

void SdlInputSource::setWindow(SDL_Window* window) { impl_->window = window; }

// Motion, scroll, presses and events are added to what `out` already holds, so these must come in
// cleared if the snapshot is to describe a single frame.
void SdlInputSource::poll(InputSnapshot& out) {
  Impl& m = *impl_;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Iterating over a copy lets an observer add or remove observers without invalidating the
    // loop; one added now starts with the next event.
    auto observers = m.observers;  // one removed meanwhile still sees this event
    for (auto& o : observers) o.fn(e);
    m.handle(e, out);
  }
  out.held = m.held;

  for (auto& c : m.controllers) {
    float x = float(SDL_GameControllerGetAxis(c->handle, SDL_CONTROLLER_AXIS_LEFTX)) / 32767.f;
    // SDL's axis runs from -32768 to 32767 with down positive. Negated, a full push up gives 32768
    // / 32767, slightly over 1, which the clamp below cuts to 1.
    float y = -float(SDL_GameControllerGetAxis(c->handle, SDL_CONTROLLER_AXIS_LEFTY)) / 32767.f;
    Vector2 s(std::clamp(x, -1.f, 1.f), std::clamp(y, -1.f, 1.f));
    // The stick pushed furthest wins, so an idle controller doesn't cancel one in use.
    if (glm::length(s) > glm::length(out.stick)) out.stick = s;
  }

#ifdef __EMSCRIPTEN__
  // Angles from the browser are preferred once an orientation event has arrived; the return skips
  // the integrators.
  if (m.hasOrientation) {
    const float screenAngle = float(EM_ASM_INT({ return (screen.orientation && screen.orientation.angle) || window.orientation || 0; }));
    out.hasGyroscope = true;
    out.attitude = headAttitudeFromDeviceOrientation(m.alpha, m.beta, m.gamma, screenAngle);
    return;
  }
#endif
  if (m.phoneGyro) {
    out.hasGyroscope = true;
    out.attitude = m.phone.headAttitude(screenRollDegrees());
  } else {
    for (auto& c : m.controllers) {
      if (!c->hasGyro) continue;
      out.hasGyroscope = true;
      out.attitude = c->gyro.attitude();
      break;
    }
  }
}

// Locked uses SDL's relative mode, which keeps reporting motion without the pointer stopping at a
// screen edge, and hides the cursor even when `visible` is true. Confined needs a window to grab;
// without one that step is skipped.
void SdlInputSource::setCursor(CursorLockMode mode, bool visible) {
  SDL_SetRelativeMouseMode(mode == CursorLockMode::locked ? SDL_TRUE : SDL_FALSE);
  if (impl_->window) SDL_SetWindowGrab(impl_->window, mode == CursorLockMode::confined ? SDL_TRUE : SDL_FALSE);
  SDL_ShowCursor(visible && mode != CursorLockMode::locked ? SDL_ENABLE : SDL_DISABLE);
}

// Controller sensors are switched at the device; for the phone, handle checks the flag. The
// integrators aren't reset here, and SampleClock limits the first step after switching back on to
// 0.1 s.
void SdlInputSource::setGyroEnabled(bool enabled) {
  impl_->gyroEnabled = enabled;
  for (auto& c : impl_->controllers) impl_->applySensorSwitch(*c);
}

// Ids count upwards and aren't reused after removal, so an old id can't remove a newer observer.
int SdlInputSource::addEventObserver(EventObserver observer) {
  int id = impl_->nextObserver++;
  impl_->observers.push_back({id, std::move(observer)});
  return id;
}

void SdlInputSource::removeEventObserver(int id) {
  auto& o = impl_->observers;
  o.erase(std::remove_if(o.begin(), o.end(), [&](const Impl::Observer& x) { return x.id == id; }), o.end());
}

}  // namespace engine
