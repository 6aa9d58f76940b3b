#pragma once
// The window and its GL context, behind one small seam. The SDL form opens a
// real window with an OpenGL 3.3 core (or OpenGL ES 3.0) context; the headless
// form has neither, so the renderer only keeps its books (culling, cameras)
// and tests and benchmarks run anywhere.
//
// SDL's event queue is pumped in one place: normally the input facility,
// which shows every event to the window's handleEvent (size, focus, close).
// Programs without input (tools, tests) call pumpEvents instead.
#include <memory>
#include <string>

#include "platform/core/result.h"

union SDL_Event;
struct SDL_Window;

namespace engine {

struct WindowSettings {
  std::string title = "Ambletown";
  int width = 1280;  // pixels; the drawable may be larger on high-density screens
  int height = 720;
  bool fullscreen = false;  // desktop-sized fullscreen, no mode change
  bool hidden = false;      // never shown: offscreen drawing for tests and screenshots
  bool resizable = true;
  bool openglEs = false;    // OpenGL ES 3.0 context instead of OpenGL 3.3 core
  int swapInterval = 1;     // 0: no vertical sync, 1: wait for each refresh
};

class Window {
 public:
  virtual ~Window() = default;

  // True when a GL context exists and is current on this thread.
  virtual bool hasGraphics() const = 0;
  // Drawable size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void setSize(int width, int height) = 0;
  virtual bool fullscreen() const = 0;
  virtual void setFullscreen(bool on) = 0;
  // 0 turns vertical sync off, 1 or more waits for the refresh.
  virtual Status setSwapInterval(int interval) = 0;
  virtual int swapInterval() const = 0;
  virtual void swap() = 0;
  // Polls SDL's queue and handles every event (see above).
  virtual void pumpEvents() = 0;
  virtual void handleEvent(const SDL_Event& event) = 0;
  // The SDL window for backends that need it (input, Dear ImGui); null when headless.
  virtual SDL_Window* sdlWindow() const { return nullptr; }

  bool closeRequested() const { return closeRequested_; }
  void clearCloseRequest() { closeRequested_ = false; }
  bool focused() const { return focused_; }

 protected:
  bool closeRequested_ = false;
  bool focused_ = true;
};

// No window and no GL: size and settings are only remembered.
class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(int width = 1280, int height = 720) : width_(width), height_(height) {}
  bool hasGraphics() const override { return false; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  void setSize(int width, int height) override;
  bool fullscreen() const override { return fullscreen_; }
  void setFullscreen(bool on) override { fullscreen_ = on; }
  Status setSwapInterval(int interval) override;
  int swapInterval() const override { return swapInterval_; }
  void swap() override { ++swaps_; }
  void pumpEvents() override {}
  void handleEvent(const SDL_Event&) override {}
  // Tests stand in for the OS.
  void requestClose() { closeRequested_ = true; }
  int swapCount() const { return swaps_; }

 private:
  int width_, height_;
  bool fullscreen_ = false;
  int swapInterval_ = 1;
  int swaps_ = 0;
};

// Opens an SDL window with a current GL context. Fails with SDL's reason when
// there is no display or no suitable GL driver.
Result<std::unique_ptr<Window>> createSdlWindow(const WindowSettings& settings = {});

}  // namespace engine
