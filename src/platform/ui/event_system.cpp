/*
 * Finds what lies under a screen point across a world's canvases and drives hover, press, click,
 * slider dragging and scrolling from the front hit. Each update raycasts, hovers the nearest
 * enabled selectable at or above the front object, then handles press, drag, release and wheel in
 * that order. The free raycastAll gathers candidates canvas by canvas and sorts them front to
 * back. Enabled event systems sit in one shared list without a lock, and current picks the first
 * that belongs to the current world.
 */
#include "platform/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui_module.h"
#include "platform/ui/ui_tree.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace {

struct Candidate {
  RaycastResult result;
  bool screen = false;
  int rank = 0;   // the canvas's place in draw order
  size_t index = 0;
};

// True when a is hit before b. Screen canvases beat world ones, then higher sortingOrder wins;
// within a canvas greater depth wins, and between screen canvases the later drawn. World canvases
// of equal order compare by distance, so a panel at 2 beats one at 5. rank and index settle what
// is still tied.
bool inFront(const Candidate& a, const Candidate& b) {
  if (a.screen != b.screen) return a.screen;
  if (a.result.sortingOrder != b.result.sortingOrder) return a.result.sortingOrder > b.result.sortingOrder;
  if (a.result.canvas == b.result.canvas) {
    if (a.result.depth != b.result.depth) return a.result.depth > b.result.depth;
  } else if (a.screen) {
    return a.rank > b.rank;
  }
  if (a.result.distance != b.result.distance) return a.result.distance < b.result.distance;
  if (a.rank != b.rank) return a.rank > b.rank;
  return a.index < b.index;
}

void raycastCanvas(Canvas& canvas, int rank, Vector2 point, detail::UiCanvasTree& tree, std::vector<Candidate>& out) {
  bool screen = canvas.renderMode == RenderMode::screenSpaceOverlay;
  Vector3 origin, dir, eye(0), eyeForward(0, 0, 1);
  float nearPlane = 0, farPlane = 0;
  if (screen) {
    // A screen canvas's space is pixels, so the ray starts at the point itself and runs straight
    // along z.
    origin = {point.x, point.y, -1.f};
    dir = {0, 0, 1};
  } else {
    Camera* cam = canvas.eventCamera();
    if (!cam) return;
    PixelRect pr = cam->pixelRect();
    // A point outside the camera's viewport cannot hit a canvas seen through that camera.
    if (point.x < pr.x || point.y < pr.y || point.x > pr.x + pr.width || point.y > pr.y + pr.height) return;
    Ray ray = cam->screenPointToRay({point.x, point.y, 0});
    origin = ray.origin;
    dir = ray.direction;
    eye = cam->transform().position();
    eyeForward = cam->transform().forward();
    nearPlane = cam->nearClipPlane;
    farPlane = cam->farClipPlane;
  }
  detail::collectCanvas(canvas, tree);
  for (const detail::UiNode& n : tree.nodes) {
    if (!n.graphic->raycastTarget) continue;
    Matrix4 m = tree.canvasToSpace * n.toCanvas;
    Vector2 local;
    float t = 0;
    if (!detail::hitPlane(m, origin, dir, local, t)) continue;
    if (!n.rect.contains(local)) continue;
    if (n.clipped) {
      // The clip rectangle is in canvas space, so the element-local hit is converted before the
      // test.
      Vector3 c = transformPoint(n.toCanvas, {local.x, local.y, 0});
      if (!n.clip.contains({c.x, c.y})) continue;
    }
    // Seen from behind: not hit.
    Vector3 forward = Vector3(m[2]);
    Vector3 hit = transformPoint(m, {local.x, local.y, 0});
    float distance = 0;
    if (screen) {
      if (forward.z <= 0) continue;
    } else {
      Vector3 position = Vector3(m[3]);
      // Compares the way the element faces with the direction from the near plane to it. With the
      // eye at 0 looking along +z and a near plane of 0.3, a panel at z 5 facing +z gives 4.7 and
      // is kept; turned round it gives -4.7 and is skipped.
      if (glm::dot(position - eye - eyeForward * nearPlane, forward) < 0) continue;
      // Measured from the eye, not from the ray's origin, so that it compares with farPlane.
      distance = glm::dot(hit - eye, dir);
      if (distance > farPlane) continue;
    }
    Candidate c;
    c.result.gameObject = &n.graphic->gameObject();
    c.result.graphic = n.graphic;
    c.result.canvas = &canvas;
    c.result.distance = distance;
    c.result.screenPosition = point;
    c.result.worldPosition = hit;
    c.result.depth = n.depth;
    c.result.sortingOrder = canvas.sortingOrder;
    c.screen = screen;
    c.rank = rank;
    c.index = out.size();
    out.push_back(c);
  }
}

std::vector<EventSystem*>& liveSystems() {
  static std::vector<EventSystem*> list;
  return list;
}
void forget(EventSystem* e) {
  auto& l = liveSystems();
  l.erase(std::remove(l.begin(), l.end(), e), l.end());
}

// The nearest selectable at or above `o` that is enabled on an active object.
template <class T>
T* handlerAbove(GameObject* o) {
  // Climbing lets a hit on a label inside a button reach the button. A disabled handler is passed
  // over and the search goes on upwards.
  for (; o; o = o->parent()) {
    for (T* s : o->getComponents<T>()) {
      if (s->isActiveAndEnabled()) return s;
    }
  }
  return nullptr;
}

void dragSlider(Slider& s, Vector2 point) {
  RectLayout* l = s.getComponent<RectLayout>();
  if (!l) return;
  Vector2 local;
  // With a null camera, a slider on a world canvas is measured through that canvas's event camera.
  if (!screenPointToLocalPointInRectangle(*l, point, nullptr, local)) return;
  UiRect r = l->rect();
  if (r.width <= 0) return;
  // With the left edge at -50 and width 200, a local x of 50 gives 0.5.
  s.setNormalizedValue((local.x - r.x) / r.width);
}

}  // namespace

void raycastAll(World& world, Vector2 point, std::vector<RaycastResult>& out) {
  out.clear();
  // Both buffers are kept per thread to reuse their memory between calls.
  thread_local std::vector<Candidate> found;
  thread_local detail::UiCanvasTree tree;
  found.clear();
  std::vector<Canvas*> canvases = detail::canvasesInDrawOrder(world);
  for (size_t i = 0; i < canvases.size(); ++i) raycastCanvas(*canvases[i], int(i), point, tree, found);
  std::sort(found.begin(), found.end(), inFront);
  for (const Candidate& c : found) out.push_back(c.result);
}

EventSystem::~EventSystem() { forget(this); }

EventSystem* EventSystem::current() {
  World* w = World::current();
  for (EventSystem* e : liveSystems()) {
    if (&e->world() == w) return e;
  }
  return nullptr;
}

void EventSystem::onEnable() {
  forget(this);
  liveSystems().push_back(this);
}

void EventSystem::onDisable() {
  forget(this);
  // The hover and press flags live in the selectables, so they must be cleared here; update no
  // longer would.
  setHovered(nullptr);
  releasePress();
}

void EventSystem::raycastAll(const PointerEventData& pointer, std::vector<RaycastResult>& results) const {
  engine::raycastAll(world(), pointer.position, results);
}

std::vector<RaycastResult> EventSystem::raycastAll(Vector2 screenPoint) const {
  std::vector<RaycastResult> out;
  engine::raycastAll(world(), screenPoint, out);
  return out;
}

void EventSystem::setSelectedGameObject(GameObject* object) { selected_ = object; }

void EventSystem::setHovered(Selectable* s) {
  if (Selectable* old = hovered_.get(); old && old != s) old->hovered_ = false;
  hovered_ = s;
  if (s) s->hovered_ = true;
}

void EventSystem::releasePress() {
  // The flag goes first: once the handle is reset there is no way back to the selectable.
  if (Selectable* p = pressed_.get()) p->pressed_ = false;
  pressed_.reset();
}

void EventSystem::update() {
  if (mouseInput) processMouse();
}

void EventSystem::processMouse() {
  Input* input = world().module<Input>();
  if (!input) return;
  // A locked cursor is the head-tracking stand-in, not a pointer; and the
  // developer panels have the mouse while it is over them.
  const UiModule* ui = world().module<UiModule>();
  if (input->cursorLockMode() == CursorLockMode::locked || (ui && ui->devGui().wantsMouse())) {
    setHovered(nullptr);
    over_.reset();
    // Dropping the press means that letting go over a developer panel does not click the button
    // pressed earlier.
    releasePress();
    return;
  }
  Vector2 point = input->mousePosition();
  engine::raycastAll(world(), point, scratch_);
  GameObject* top = scratch_.empty() ? nullptr : scratch_.front().gameObject;
  over_ = top;
  Selectable* under = handlerAbove<Selectable>(top);
  setHovered(under);

  if (input->getMouseButtonDown(0)) {
    releasePress();
    // Pressing on empty space clears the selection. A selectable that is not interactable is still
    // selected, but never becomes pressed.
    setSelectedGameObject(under ? &under->gameObject() : nullptr);
    if (under && under->isInteractable()) {
      pressed_ = under;
      under->pressed_ = true;
    }
  }
  // Goes by what was pressed, not by what is under the pointer, so a drag continues after the
  // pointer leaves the slider. It also runs in the frame of the press, which moves the value to
  // the pressed point at once.
  if (Slider* s = dynamic_cast<Slider*>(pressed_.get()); s && s->isInteractable() && input->getMouseButton(0)) {
    dragSlider(*s, point);
  }
  if (input->getMouseButtonUp(0)) {
    // Read before releasePress empties the handle; the flag is thus already down when click runs.
    Selectable* pressed = pressed_.get();
    releasePress();
    // A click needs the press and the release over the same button.
    if (auto* b = dynamic_cast<Button*>(pressed); b && b == under) b->click();
  } else if (pressed_ && !input->getMouseButton(0)) {
    releasePress();  // the release came while we were not looking
  }
  float wheel = input->getAxisRaw(InputAxis::MouseScrollWheel);
  if (wheel != 0 && input->settings().scrollAxisScale > 0) {
    // The wheel goes to the nearest enabled ScrollRect above the front hit, whatever is hovered or
    // pressed. Dividing gives notches: an axis value of 0.2 at scale 0.1 scrolls by 2.
    if (ScrollRect* sr = handlerAbove<ScrollRect>(top)) sr->scroll(wheel / input->settings().scrollAxisScale);
  }
}

void EventSystem::describe(Describe<EventSystem>& d) { d.field("mouseInput", &EventSystem::mouseInput); }

bool screenPointToLocalPointInRectangle(RectLayout& rect, Vector2 point, const Camera* camera, Vector2& local) {
  rect.rect();
  Canvas* root = nullptr;
  Matrix4 m = detail::elementToSpace(rect.gameObject(), &root);
  // This straight pixel ray serves screen canvases. A world canvas replaces it with a ray from the
  // given camera, else from its event camera; an element under no canvas needs the given camera,
  // and without one the call fails.
  Vector3 origin{point.x, point.y, -1.f}, dir{0, 0, 1};
  if (root && root->renderMode == RenderMode::worldSpace) {
    const Camera* cam = camera ? camera : root->eventCamera();
    if (!cam) return false;
    Ray ray = cam->screenPointToRay({point.x, point.y, 0});
    origin = ray.origin;
    dir = ray.direction;
  } else if (!root) {
    if (!camera) return false;
    Ray ray = camera->screenPointToRay({point.x, point.y, 0});
    origin = ray.origin;
    dir = ray.direction;
  }
  float t = 0;
  return detail::hitPlane(m, origin, dir, local, t);
}

bool rectangleContainsScreenPoint(RectLayout& rect, Vector2 point, const Camera* camera) {
  Vector2 local;
  if (!screenPointToLocalPointInRectangle(rect, point, camera, local)) return false;
  return rect.rect().contains(local);
}

Vector2 worldToScreenPoint(const Camera* camera, Vector3 world) {
  // Without a camera the position is taken as pixels already: (300, 200, 0) gives (300, 200).
  if (!camera) return {world.x, world.y};
  Vector3 s = camera->worldToScreenPoint(world);
  return {s.x, s.y};
}

}  // namespace engine
