/*
 * Opens a desktop or browser window with an OpenGL context through SDL and shows it to the program
 * as a Window. createSdlWindow makes the object and calls open, which must succeed before the
 * other methods are of use, since they hand window_ to SDL unchecked. Events come in through
 * handleEvent, from pumpEvents or from an outside caller, and do no more than set flags that the
 * program polls.
 */
#include <SDL.h>

#include <algorithm>

#include "platform/core/log.h"
#include "platform/window/window.h"

namespace engine {
namespace {

class SdlWindow final : public Window {
 public:
  SdlWindow() = default;
  // SDL's video stays up once a window has been opened: closing it would
  // unload the GL driver, which keeps allocations of its own until the process
  // ends, and the next window would load it all again.
  ~SdlWindow() override {
    // The context goes before the window it draws to. Either may be null after an open that failed
    // half-way, so each is tested.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    // Only a failed open gives its video reference back. opened_ is set once the context exists,
    // so a missing GL driver ends here with videoUp_ true and opened_ false.
    if (videoUp_ && !opened_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  Status open(const WindowSettings& s) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no video: ") + SDL_GetError());
    videoUp_ = true;
    // Holds the GL library for the process's life, for the same reason.
    static const bool glHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)glHeld;
#ifdef __EMSCRIPTEN__
    const bool es = true;  // a browser has WebGL2, which is OpenGL ES 3.0
#else
    const bool es = s.openglEs;
#endif
    // SDL reads these attributes when it creates the window and the context, so all of them have
    // to be set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // With high-density drawing allowed, a 1280 by 720 window on a screen of scale 2 can have a
    // drawable of 2560 by 1440. That is why width and height ask for the drawable size.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (s.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, s.width),
                               std::max(1, s.height), flags);
    if (!window_) return fail(std::string("no window: ") + SDL_GetError());
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return fail(std::string("no GL context: ") + SDL_GetError());
    // A swap interval belongs to the current context, so this has to come before setSwapInterval
    // below.
    SDL_GL_MakeCurrent(window_, context_);
    opened_ = true;
    fullscreen_ = s.fullscreen;
    // Some drivers refuse a swap interval; the window still works without it.
    if (auto st = setSwapInterval(s.swapInterval); !st) log("window: " + st.error());
    return {};
  }

  bool hasGraphics() const override { return context_ != nullptr; }
  int width() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // An empty drawable counts as one pixel, so a caller can divide by the size to get an aspect
    // ratio.
    return std::max(1, w);
  }
  int height() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return std::max(1, h);
  }
  void setSize(int width, int height) override { SDL_SetWindowSize(window_, std::max(1, width), std::max(1, height)); }
  bool fullscreen() const override { return fullscreen_; }
  void setFullscreen(bool on) override {
    // The flag follows only a switch that SDL accepted, so after a refusal fullscreen() still
    // tells the mode in force.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
  }
  Status setSwapInterval(int interval) override {
    if (interval < 0) return fail("swap interval " + std::to_string(interval) + " is negative");
    // SDL is given 0 or 1 at most: an interval of 3 waits for one refresh, though swapInterval()
    // then returns 3. A refusal leaves the remembered value as it was.
    if (SDL_GL_SetSwapInterval(std::min(interval, 1)) != 0) return fail(std::string("swap interval: ") + SDL_GetError());
    swapInterval_ = interval;
    return {};
  }
  int swapInterval() const override { return swapInterval_; }
  void swap() override { SDL_GL_SwapWindow(window_); }
  SDL_Window* sdlWindow() const override { return window_; }

  void pumpEvents() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
  }

  void handleEvent(const SDL_Event& e) override {
    // A quit event carries no window, so it is taken before the test that drops the events of
    // other windows.
    if (e.type == SDL_QUIT) closeRequested_ = true;
    if (e.type != SDL_WINDOWEVENT || e.window.windowID != SDL_GetWindowID(window_)) return;
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE: closeRequested_ = true; break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
      case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
      default: break;
    }
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool videoUp_ = false;
  bool opened_ = false;
  bool fullscreen_ = false;
  int swapInterval_ = 1;
};

}  // namespace

Result<std::unique_ptr<Window>> createSdlWindow(const WindowSettings& settings) {
  auto w = std::make_unique<SdlWindow>();
  // On failure w is destroyed on return, and its destructor releases whatever open had created.
  if (auto st = w->open(settings); !st) return fail(st.error());
  return std::unique_ptr<Window>(std::move(w));
}

}  // namespace engine
