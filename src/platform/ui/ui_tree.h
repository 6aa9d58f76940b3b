#pragma once
// The layout pass over one root canvas: every active element laid out, with
// the graphics to draw or hit in draw order. Private to platform_ui.
#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"

namespace engine::detail {

struct UiNode {
  Graphic* graphic = nullptr;
  UiRect rect;                  // element space
  Matrix4 toCanvas{1.f};        // element space to the root canvas's space
  bool clipped = false;
  UiRect clip;                  // root canvas space, from enclosing scroll views
  int depth = 0;                // draw order within the canvas
};

struct UiCanvasTree {
  Canvas* canvas = nullptr;
  Matrix4 canvasToSpace{1.f};
  std::vector<UiNode> nodes;  // graphics only, in draw order
};

// Lays out `root` and gathers its drawn graphics (active and enabled).
void collectCanvas(Canvas& root, UiCanvasTree& out);

// Root canvases of `world` in draw order: world canvases first (by sortingOrder),
// then screen canvases by sortingOrder; ties keep enable order.
std::vector<Canvas*> canvasesInDrawOrder(const World& world);

// From an element's own space to the space its root canvas is drawn and hit
// in (world or screen pixels); the world matrix for objects in no canvas.
// Lay the element out first. `root` receives the root canvas (or null).
Matrix4 elementToSpace(const GameObject& object, Canvas** root = nullptr);

// Where the line origin + t·dir crosses the plane z = 0 of the space `toSpace`
// leads out of, as a point of that plane. False when parallel or when t < 0.
bool hitPlane(const Matrix4& toSpace, Vector3 origin, Vector3 dir, Vector2& local, float& t);

// The axis-aligned box around a rectangle taken through `m` (x, y only).
UiRect boundsThrough(const Matrix4& m, const UiRect& r);
UiRect intersect(const UiRect& a, const UiRect& b);

}  // namespace engine::detail
