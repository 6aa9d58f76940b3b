#pragma once
// Rectangle layout of interface elements. Each element's rectangle is placed
// inside its parent's: the anchors pick a box in the parent (fractions of its
// size, [0, 1]), the size is that box plus sizeDelta, and the pivot lands at the
// anchors' reference point plus anchoredPosition. Everything is in canvas units
// (pixels of a screen canvas; a world canvas's units, which its object's scale
// turns into metres).
//
// A RectLayout on a root canvas's own object is ignored: the canvas sets its
// rectangle, and its transform is the scene's.
//
// The element's Transform carries the result: layout writes the pivot's
// position into localPosition (x, y; z is left alone), and a localPosition set
// by code (or a re-parenting) is read back into anchoredPosition at the next
// layout, so either may be used to move an element.
#include <array>

#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {

class Canvas;

// An axis-aligned rectangle: x, y the lower-left corner, +y up.
struct UiRect {
  float x = 0, y = 0, width = 0, height = 0;

  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vector2 size() const { return {width, height}; }
  // The lower edges count as inside, the upper ones do not (so an empty
  // rectangle holds nothing and neighbours never share a point).
  bool contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

class RectLayout final : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};       // [0, 1] of the parent's rectangle
  Vector2 anchorMax{0.5f, 0.5f};       // [0, 1]
  Vector2 pivot{0.5f, 0.5f};           // [0, 1] of the own rectangle
  Vector2 anchoredPosition{0, 0};      // canvas units from the anchors' reference point to the pivot
  Vector2 sizeDelta{100, 100};         // canvas units added to the anchor box's size

  // The rectangle in the element's own space (the pivot at the origin), laid
  // out now from the root canvas down.
  UiRect rect();
  // The rectangle's corners (lower-left, upper-left, upper-right, lower-right)
  // in world space for a world canvas, in screen pixels for a screen canvas.
  std::array<Vector3, 4> worldCorners();
  // The nearest canvas above (or on) this element; null when it is in none.
  Canvas* canvas() const;

  // Fills the parent completely (anchors 0..1, no size delta, centred).
  void stretchToParent();

  static void describe(Describe<RectLayout>& d);

 private:
  friend struct UiLayout;
  // What layout last wrote into the transform, to tell whether code moved it since.
  Vector2 written_{0};
  bool hasWritten_ = false;
};

// Stacks the active child elements from this element's top edge down, centred
// across, `spacing` canvas units apart below `padding`. The children keep
// their sizes; their anchors, pivots and positions are the group's to set (a
// menu whose buttons come and go lays itself out).
class VerticalLayoutGroup final : public Component {
 public:
  float padding = 0;
  float spacing = 0;

  static void describe(Describe<VerticalLayoutGroup>& d);
};

// The layout pass, used by the raycast, the conversions and drawing.
struct UiLayout {
  // The parent's rectangle as the element at `object` sees it: the canvas's
  // rectangle, a parent element's rectangle, or an empty one at the parent's
  // origin for a plain object.
  static UiRect parentRect(const GameObject& object);
  // Lays out `layout` inside `parent` and updates its transform.
  static UiRect apply(RectLayout& layout, const UiRect& parent);
};

}  // namespace engine
