/*
 * Draws canvases by running each through the same steps: layout into tree_, quads into mesh_, then
 * the GL batcher. Both buffers are reused from one canvas to the next. The first canvas pass of a
 * frame resets the statistics, and later passes in that frame add to them. Without a batcher the
 * canvas passes return at once, while the developer panels still run their frame.
 */
#include "platform/ui/ui_module.h"

#include <algorithm>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/geometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/dev_gui_imgui.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_gl.h"
#include "platform/window/window.h"

namespace engine {

namespace {
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

UiModule::UiModule(UiSettings settings) : settings_(std::move(settings)) {
  if (!settings_.fontPath.empty()) Font::setDefaultFontPath(settings_.fontPath);
}

UiModule::UiModule(Window& window, UiSettings settings) : UiModule(std::move(settings)) {
  if (!window.hasGraphics()) return;
  auto gl = detail::UiGl::create();
  if (!gl) {
    log(gl.error() + "; the interface is not drawn");
    // gl_ stays null here, which is what the canvas passes and hasGraphics test.
    return;
  }
  gl_ = std::move(gl).value();
  auto layer = detail::ImGuiLayer::create(settings_.fontPath.empty() ? std::filesystem::path(kDejaVu) : settings_.fontPath);
  if (layer) {
    devGui_.attach(std::move(layer).value());
  } else {
    log(layer.error());
  }
}

UiModule::~UiModule() = default;

void UiModule::render(World& world) { devGui_.runFrame(world); }

void UiModule::startFrame(const World& world) {
  // The world pass can run for several views in one frame; the frame count lets only the first
  // call reset the totals.
  if (statsFrame_ == world.time().frameCount) return;
  statsFrame_ = world.time().frameCount;
  stats_ = {};
  if (gl_) gl_->beginFrame();
}

// Callers must have checked gl_ and called startFrame.
void UiModule::drawCanvas(Canvas& canvas, const Matrix4& viewProj, bool depthTest) {
  detail::collectCanvas(canvas, tree_);
  // buildCanvasMesh appends, so the previous canvas's quads have to go first.
  mesh_.clear();
  detail::buildCanvasMesh(tree_, mesh_);
  ++stats_.canvases;
  stats_.quads += int(mesh_.quadCount());
  int before = gl_->drawCalls();
  gl_->draw(mesh_, viewProj, depthTest);
  stats_.drawCalls += gl_->drawCalls() - before;
}

void UiModule::drawWorldCanvases(World& world, const Camera& camera, const Matrix4& viewProj, Vector3 eye) {
  if (!gl_) return;
  startFrame(world);
  std::vector<std::pair<Canvas*, float>> seen;
  for (Canvas* c : Canvas::rootCanvases(world)) {
    if (c->renderMode != RenderMode::worldSpace || !camera.seesLayer(c->gameObject().layer)) continue;
    seen.emplace_back(c, glm::distance(c->transform().position(), eye));
  }
  // Within one sortingOrder the farther canvas comes first, so nearer ones blend over it:
  // distances 2 and 5 at order 0 and 9 at order 1 are drawn as 5, 2, 9.
  std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
    if (a.first->sortingOrder != b.first->sortingOrder) return a.first->sortingOrder < b.first->sortingOrder;
    return a.second > b.second;
  });
  for (auto& [c, d] : seen) drawCanvas(*c, viewProj, c->depthTest);
}

void UiModule::drawScreenCanvases(World& world) {
  if (!gl_) return;
  startFrame(world);
  Vector2 size = uiScreenSize(world);
  // One unit is one pixel with the origin at the lower left; the deep z range keeps elements moved
  // or turned out of the plane from being cut off.
  Matrix4 proj = glm::ortho(0.f, size.x, 0.f, size.y, -1e5f, 1e5f);
  for (Canvas* c : detail::canvasesInDrawOrder(world)) {
    if (c->renderMode == RenderMode::screenSpaceOverlay) drawCanvas(*c, proj, false);
  }
}

void UiModule::drawDevPanels() {
  if (detail::ImGuiLayer* layer = devGui_.layer()) layer->draw();
}

}  // namespace engine
