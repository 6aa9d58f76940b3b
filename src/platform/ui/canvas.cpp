/*
 * Keeps one process-wide list of the enabled canvases and answers where a canvas lies, which
 * camera aims at it and in what order canvases draw. Enabling adds a canvas to the list; disabling
 * or destroying it takes it out. rootCanvases filters the list by world and nesting, and
 * canvasesInDrawOrder sorts that result. The list has no lock, so canvases must be enabled,
 * disabled and listed from one thread.
 */
#include "platform/ui/canvas.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/render_module.h"
#include "platform/ui/ui_tree.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace {
// Enabled canvases of every world, in enable order.
std::vector<Canvas*>& liveCanvases() {
  static std::vector<Canvas*> list;
  return list;
}
void forget(Canvas* c) {
  auto& l = liveCanvases();
  l.erase(std::remove(l.begin(), l.end(), c), l.end());
}
}  // namespace

Canvas::~Canvas() { forget(this); }

void Canvas::onEnable() {
  // Forgetting first keeps a canvas from being listed twice.
  forget(this);
  liveCanvases().push_back(this);
}

void Canvas::onDisable() { forget(this); }

bool Canvas::isRootCanvas() const {
  for (const GameObject* o = gameObject().parent(); o; o = o->parent()) {
    if (o->getComponent<Canvas>()) return false;
  }
  return true;
}

Canvas& Canvas::rootCanvas() {
  Canvas* root = this;
  for (const GameObject* o = gameObject().parent(); o; o = o->parent()) {
    // No early exit: the last match on the way up is the outermost canvas.
    if (Canvas* c = o->getComponent<Canvas>()) root = c;
  }
  return *root;
}

UiRect Canvas::rect() const {
  Vector2 s = size;
  // The floor prevents a division by zero. A 1920 × 1080 screen at factor 2 gives {-480, -270,
  // 960, 540}.
  if (renderMode == RenderMode::screenSpaceOverlay) s = uiScreenSize(world()) / std::max(scaleFactor, 1e-4f);
  return {-s.x * 0.5f, -s.y * 0.5f, s.x, s.y};
}

Camera* Canvas::eventCamera() const {
  if (renderMode != RenderMode::worldSpace) return nullptr;
  if (Camera* c = worldCamera.get()) return c;
  return Camera::main();
}

Matrix4 Canvas::canvasToSpace() const {
  if (renderMode == RenderMode::worldSpace) return transform().localToWorldMatrix();
  Vector2 screen = uiScreenSize(world());
  float f = std::max(scaleFactor, 1e-4f);
  // Points are scaled first, then moved to the screen centre: at 1280 × 720 and factor 2, local
  // (10, 0) lands on pixel (660, 360).
  Matrix4 m = glm::translate(Matrix4(1.f), Vector3(screen * 0.5f, 0.f));
  return glm::scale(m, Vector3(f, f, 1.f));
}

std::vector<Canvas*> Canvas::rootCanvases(const World& world) {
  std::vector<Canvas*> out;
  for (Canvas* c : liveCanvases()) {
    if (&c->world() == &world && c->isRootCanvas()) out.push_back(c);
  }
  return out;
}

void Canvas::describe(Describe<Canvas>& d) {
  d.field("renderMode", &Canvas::renderMode)
      .field("sortingOrder", &Canvas::sortingOrder)
      .field("scaleFactor", &Canvas::scaleFactor)
      .field("size", &Canvas::size)
      .field("worldCamera", &Canvas::worldCamera)
      .field("depthTest", &Canvas::depthTest);
}

Vector2 uiScreenSize(const World& world) {
  if (const RenderModule* m = world.module<RenderModule>()) {
    if (m->stereo().enabled) return {float(m->stereo().eyeWidth), float(m->stereo().eyeHeight)};
    return {float(m->screenWidth()), float(m->screenHeight())};
  }
  return {1280.f, 720.f};
}

namespace detail {

std::vector<Canvas*> canvasesInDrawOrder(const World& world) {
  std::vector<Canvas*> out = Canvas::rootCanvases(world);
  // World canvases come first, so screen canvases end up over them; the stable sort keeps enable
  // order among equal sortingOrder values.
  std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
    bool wa = a->renderMode == RenderMode::worldSpace, wb = b->renderMode == RenderMode::worldSpace;
    if (wa != wb) return wa;
    return a->sortingOrder < b->sortingOrder;
  });
  return out;
}

}  // namespace detail

}  // namespace engine
