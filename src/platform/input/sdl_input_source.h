#pragma once
// Input from SDL: keyboard, mouse (touches arrive as the left button), game
// controllers with their gyroscopes, and a phone's own gyroscope and
// accelerometer. It is the one place that pumps SDL's event queue: everything
// else that needs SDL events (window resizes, the debug overlay) observes them here.
#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "platform/input/input.h"

struct SDL_Window;
union SDL_Event;

namespace engine {

struct SdlInputOptions {
  bool controllerGyro = true;  // a game controller's gyroscope turns the head when there is no phone sensor
  bool deviceSensors = true;   // the device's own gyroscope and accelerometer
};

class SdlInputSource final : public InputSource {
 public:
  // Initialises SDL's event, game-controller and sensor subsystems. `window`
  // (may be null, and set later) is the one whose cursor is locked and whose
  // height turns SDL's top-left pixels into bottom-left ones.
  static Result<std::unique_ptr<SdlInputSource>> create(SDL_Window* window = nullptr, SdlInputOptions options = {});
  ~SdlInputSource() override;
  SdlInputSource(const SdlInputSource&) = delete;
  SdlInputSource& operator=(const SdlInputSource&) = delete;

  void setWindow(SDL_Window* window);

  void poll(InputSnapshot& out) override;
  void setCursor(CursorLockMode mode, bool visible) override;
  void setGyroEnabled(bool enabled) override;

  // Every event polled is shown to the observers first, in the order added.
  using EventObserver = std::function<void(const SDL_Event&)>;
  int addEventObserver(EventObserver observer);
  void removeEventObserver(int id);

 private:
  struct Impl;
  explicit SdlInputSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
