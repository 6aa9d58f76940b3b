/*
 * Walks a root canvas depth first, lays out its elements against their parents' rectangles and
 * records the enabled graphics as it meets them, so a parent draws beneath its children and later
 * siblings draw on top. Each node takes along its matrix to the root canvas and the clip gathered
 * from the scroll views above it. The other functions carry elements, lines and rectangles between
 * spaces for drawing and hit tests.
 */
#include "platform/ui/ui_tree.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace engine::detail {

namespace {

// Whether `o` is the viewport of a scroll view, which clips what it holds.
bool isViewport(const GameObject& o) {
  // A scroll view that names no viewport clips at its own object; otherwise the named viewport
  // counts only as a direct child of the scroll view.
  if (ScrollRect* s = o.getComponent<ScrollRect>(); s && s->isActiveAndEnabled() && !s->viewport) return true;
  const GameObject* parent = o.parent();
  if (!parent) return false;
  ScrollRect* s = parent->getComponent<ScrollRect>();
  return s && s->isActiveAndEnabled() && s->viewport && &s->viewport->gameObject() == &o;
}

struct Walker {
  Canvas& root;
  UiCanvasTree& out;
  int depth = 0;

  // The clip travels by value, so narrowing it for one subtree leaves the siblings' clip alone.
  void visit(GameObject& o, const UiRect& parentRect, const Matrix4& parentToCanvas, bool clipped, UiRect clip) {
    if (!o.activeInHierarchy()) return;
    UiRect rect;
    Matrix4 toCanvas{1.f};
    if (&o == &root.gameObject()) {
      // The root keeps the identity matrix, as its own placement is already in canvasToSpace.
      rect = root.rect();
    } else {
      // A disabled nested canvas hides its whole subtree.
      if (Canvas* nested = o.getComponent<Canvas>(); nested && !nested->enabled()) return;
      if (RectLayout* l = o.getComponent<RectLayout>()) rect = UiLayout::apply(*l, parentRect);
      // The transform is read after the layout step, which places the element.
      const Transform& t = o.transform();
      toCanvas = parentToCanvas * trs(t.localPosition(), t.localRotation(), t.localScale());
    }
    if (Graphic* g = o.getComponent<Graphic>(); g && g->enabled()) {
      // Recorded before the clip is narrowed, so a viewport's own graphic is cut only by scroll
      // views further out.
      out.nodes.push_back({g, rect, toCanvas, clipped, clip, depth++});
    }
    if (isViewport(o)) {
      UiRect b = boundsThrough(toCanvas, rect);
      clip = clipped ? intersect(clip, b) : b;
      clipped = true;
    }
    for (Transform* child : o.transform().children()) visit(child->gameObject(), rect, toCanvas, clipped, clip);
  }
};

}  // namespace

void collectCanvas(Canvas& root, UiCanvasTree& out) {
  out.canvas = &root;
  out.canvasToSpace = root.canvasToSpace();
  out.nodes.clear();
  Walker w{root, out};
  w.visit(root.gameObject(), {}, Matrix4(1.f), false, {});
}

Matrix4 elementToSpace(const GameObject& object, Canvas** rootOut) {
  Canvas* root = nullptr;
  for (const GameObject* o = &object; o; o = o->parent()) {
    // The search goes on to the top, so the outermost canvas wins over nested ones.
    if (Canvas* c = o->getComponent<Canvas>()) root = c;
  }
  if (rootOut) *rootOut = root;
  if (!root) return object.transform().localToWorldMatrix();
  Matrix4 m{1.f};
  for (const GameObject* o = &object; o != &root->gameObject(); o = o->parent()) {
    const Transform& t = o->transform();
    // Each step up multiplies from the left, giving parent * child for an element two levels below
    // the root.
    m = trs(t.localPosition(), t.localRotation(), t.localScale()) * m;
  }
  return root->canvasToSpace() * m;
}

bool hitPlane(const Matrix4& toSpace, Vector3 origin, Vector3 dir, Vector2& local, float& t) {
  Matrix4 inv = glm::inverse(toSpace);
  Vector3 o = transformPoint(inv, origin);
  // A w of 0 keeps the translation out of the direction.
  Vector3 d = Vector3(inv * Vector4(dir, 0.f));
  // The limit scales with the length of d, and the negated test also rejects NaN.
  if (!(std::abs(d.z) > 1e-6f * glm::length(d))) return false;  // along the plane
  // A start at z = 5 with d.z = -2 meets the plane at t = 2.5; t holds for the caller's dir as
  // well, whatever its length.
  t = -o.z / d.z;
  if (!(t >= 0)) return false;
  Vector3 p = o + d * t;
  local = {p.x, p.y};
  return true;
}

UiRect boundsThrough(const Matrix4& m, const UiRect& r) {
  Vector2 a = r.min(), b = r.max();
  // All four corners are needed, since a rotation can make any of them the outermost.
  Vector3 c[4] = {transformPoint(m, {a.x, a.y, 0}), transformPoint(m, {a.x, b.y, 0}), transformPoint(m, {b.x, b.y, 0}),
                  transformPoint(m, {b.x, a.y, 0})};
  Vector2 lo(c[0]), hi(c[0]);
  for (const Vector3& p : c) {
    lo = glm::min(lo, Vector2(p));
    hi = glm::max(hi, Vector2(p));
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

UiRect intersect(const UiRect& a, const UiRect& b) {
  // Spans 0 to 10 and 15 to 20 give lo = 15 and hi = 10, a size of -5.
  Vector2 lo = glm::max(a.min(), b.min()), hi = glm::min(a.max(), b.max());
  // No overlap gives a negative size, which contains nothing.
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace engine::detail
