#pragma once
// The interface facility's world module: the developer panels' frame each
// frame, and the drawing of canvases and panels for the renderer to call.
//
// Headless (no window, or a window without GL) everything but the pixels
// works: layout, raycasts, clicks, and the recorded developer panels.
//
// With graphics, the renderer calls, in each frame:
//   drawWorldCanvases  for each camera view, after its 3D passes (its target,
//                      viewport and depth buffer still bound);
//   drawScreenCanvases for each screen image (the frame, or each eye image in
//                      stereo) after every camera has drawn into it;
//   drawDevPanels      on the final frame, before it goes to the window.
#include "platform/render/render_module.h"
#include <filesystem>
#include <memory>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/dev_gui.h"
#include "platform/ui/ui_mesh.h"

namespace engine {

class Window;
namespace detail {
class UiGl;
}

struct UiSettings {
  std::filesystem::path fontPath;  // empty: DejaVu Sans at its installed path
};

class UiModule final : public WorldModule, public RenderOverlay {
 public:
  explicit UiModule(UiSettings settings = {});
  // Draws when `window` has a GL context, current on this thread.
  explicit UiModule(Window& window, UiSettings settings = {});
  ~UiModule() override;

  // Runs the developer panels (their drawing waits for drawDevPanels).
  void render(World& world) override;

  bool hasGraphics() const { return gl_ != nullptr; }
  DevGui& devGui() { return devGui_; }
  const DevGui& devGui() const { return devGui_; }

  // World canvases that `camera` sees (by layer), far ones first, with the
  // view's matrix (one eye's in stereo); tested against the scene's depth.
  void drawWorldCanvases(World& world, const Camera& camera, const Matrix4& viewProj, Vector3 eye);
  // Screen canvases by sortingOrder over the bound image (uiScreenSize pixels).
  void drawScreenCanvases(World& world);
  void drawDevPanels();

  // As the render module's overlay (RenderModule::addOverlay).
  void drawView(World& world, const Camera& camera, const Matrix4& viewProj, Vector3 eye) override {
    drawWorldCanvases(world, camera, viewProj, eye);
  }
  void drawScreen(World& world) override { drawScreenCanvases(world); }
  void drawFinal(World&) override { drawDevPanels(); }

  struct Stats {
    int canvases = 0;   // canvas draws this frame
    int quads = 0;
    int drawCalls = 0;
  };
  const Stats& stats() const { return stats_; }

 private:
  void startFrame(const World& world);
  void drawCanvas(Canvas& canvas, const Matrix4& viewProj, bool depthTest);

  UiSettings settings_;
  DevGui devGui_;
  std::unique_ptr<detail::UiGl> gl_;
  detail::UiMesh mesh_;
  detail::UiCanvasTree tree_;
  Stats stats_;
  uint64_t statsFrame_ = ~0ull;
};

}  // namespace engine
