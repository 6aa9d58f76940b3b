/*
 * Computes element rectangles on demand. A request climbs the parents until it meets a root
 * canvas, an object with no rectangle or the top of the tree, then each level is placed inside the
 * one above on the way back. Placing an element also writes its transform and may rewrite its
 * anchors and position, so merely asking for a rectangle has side effects. No rectangle is cached.
 */
#include "platform/ui/rect_layout.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_tree.h"
#include "platform/ui/widgets.h"
#include "platform/core/reflect_registry.h"

namespace engine {

namespace {

UiRect rectOf(GameObject& object) {
  if (Canvas* c = object.getComponent<Canvas>(); c && c->isRootCanvas()) return c->rect();
  if (RectLayout* l = object.getComponent<RectLayout>()) return UiLayout::apply(*l, UiLayout::parentRect(object));
  return {};
}

// The scroll view whose content `layout` is, when its viewport is the parent.
ScrollRect* scrollingParent(const RectLayout& layout) {
  GameObject* parent = layout.gameObject().parent();
  if (!parent) return nullptr;
  if (ScrollRect* s = parent->getComponent<ScrollRect>()) {
    // On the parent itself an unset viewport counts as that parent; one level up (below) the
    // viewport must be set and be the parent.
    if (s->content.get() == &layout && (!s->viewport || &s->viewport->gameObject() == parent)) return s;
  }
  if (GameObject* grand = parent->parent()) {
    if (ScrollRect* s = grand->getComponent<ScrollRect>()) {
      if (s->content.get() == &layout && s->viewport && &s->viewport->gameObject() == parent) return s;
    }
  }
  return nullptr;
}

// Places `layout` below its active elder siblings when its parent stacks its
// children; false when it does not.
bool stackInGroup(RectLayout& layout) {
  GameObject* parent = layout.gameObject().parent();
  VerticalLayoutGroup* group = parent ? parent->getComponent<VerticalLayoutGroup>() : nullptr;
  if (!group || !group->enabled()) return false;
  float top = group->padding;
  for (Transform* child : parent->transform().children()) {
    GameObject& sibling = child->gameObject();
    if (&sibling == &layout.gameObject()) break;
    // An inactive sibling, or one without a RectLayout, takes neither height nor spacing.
    RectLayout* other = sibling.activeSelf() ? sibling.getComponent<RectLayout>() : nullptr;
    if (other) top += other->sizeDelta.y + group->spacing;
  }
  // Both anchors sit on one point, so sizeDelta.y is a child's whole height, as the sum above
  // assumes. With padding 10, spacing 5 and elders 40 and 30 high, top is 10 + 45 + 35 = 90 and
  // the position is (0, -90).
  layout.anchorMin = layout.anchorMax = {0.5f, 1};
  layout.pivot = {0.5f, 1};
  layout.anchoredPosition = {0, -top};
  return true;
}

}  // namespace

UiRect UiLayout::parentRect(const GameObject& object) {
  GameObject* parent = object.parent();
  return parent ? rectOf(*parent) : UiRect{};
}

UiRect UiLayout::apply(RectLayout& l, const UiRect& parent) {
  // A root canvas places itself (its transform is the scene's to set).
  if (Canvas* c = l.getComponent<Canvas>(); c && c->isRootCanvas()) return c->rect();
  const bool grouped = stackInGroup(l);
  Vector2 psize = parent.size();
  Vector2 aMin = parent.min() + l.anchorMin * psize;
  Vector2 aMax = parent.min() + l.anchorMax * psize;
  Vector2 size = (aMax - aMin) + l.sizeDelta;
  Vector2 ref = aMin + (aMax - aMin) * l.pivot;

  Transform& t = l.transform();
  Vector3 lp = t.localPosition();
  Vector2 current(lp.x, lp.y);
  // Compared with the last written position, not the new one: a resized parent shifts the target
  // though nobody moved the element. On the first layout the anchoredPosition from the scene
  // stands.
  if (!grouped && l.hasWritten_ && current != l.written_) l.anchoredPosition = current - ref;

  if (ScrollRect* s = scrollingParent(l); s && s->vertical && s->isActiveAndEnabled()) {
    // Content 300 high in a viewport 100 high hides 200: position 1 aligns the tops, position 0
    // lifts the content by 200. Content that fits hides 0 and stays at the top. This replaces any
    // y set by code or by a group.
    float hidden = std::max(0.f, size.y - parent.height);
    float top = parent.max().y + (1.f - s->verticalNormalizedPosition()) * hidden;
    l.anchoredPosition.y = top - (1.f - l.pivot.y) * size.y - ref.y;
  }

  Vector2 pos = ref + l.anchoredPosition;
  if (current != pos) t.setLocalPosition({pos.x, pos.y, lp.z});
  l.written_ = pos;
  l.hasWritten_ = true;
  // Relative to the pivot: size (100, 40) with pivot (0.5, 1) gives x -50, y -40.
  return {-l.pivot.x * size.x, -l.pivot.y * size.y, size.x, size.y};
}

UiRect RectLayout::rect() { return UiLayout::apply(*this, UiLayout::parentRect(gameObject())); }

std::array<Vector3, 4> RectLayout::worldCorners() {
  UiRect r = rect();
  Matrix4 m = detail::elementToSpace(gameObject());
  Vector2 a = r.min(), b = r.max();
  return {transformPoint(m, {a.x, a.y, 0}), transformPoint(m, {a.x, b.y, 0}), transformPoint(m, {b.x, b.y, 0}),
          transformPoint(m, {b.x, a.y, 0})};
}

Canvas* RectLayout::canvas() const { return gameObject().getComponentInParent<Canvas>(true); }

void RectLayout::stretchToParent() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  sizeDelta = {0, 0};
  anchoredPosition = {0, 0};
  pivot = {0.5f, 0.5f};
}

void VerticalLayoutGroup::describe(Describe<VerticalLayoutGroup>& d) {
  d.field("padding", &VerticalLayoutGroup::padding).field("spacing", &VerticalLayoutGroup::spacing);
}

void RectLayout::describe(Describe<RectLayout>& d) {
  d.field("anchorMin", &RectLayout::anchorMin)
      .field("anchorMax", &RectLayout::anchorMax)
      .field("pivot", &RectLayout::pivot)
      .field("anchoredPosition", &RectLayout::anchoredPosition)
      .field("sizeDelta", &RectLayout::sizeDelta);
}

}  // namespace engine
