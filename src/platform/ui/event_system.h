#pragma once
// The event system: the raycast of all interface elements under a screen
// point, the current selection, and the mouse on buttons, sliders and scroll
// views in flat-screen play.
//
// Raycast: graphics that are active, enabled and raycastTarget, on enabled
// canvases, whose rectangle (clipped by enclosing scroll views) holds the
// point. Screen canvases are hit at the point; world canvases along their event
// camera's ray through it, only from the front (a panel seen from behind is not
// hit) and only when the point is on that camera's image. Order, front-most
// first: screen canvases before world canvases; then higher sortingOrder; then,
// within one canvas, later drawn first; then nearer first.
#include <vector>

#include "platform/core/reflect.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"

namespace engine {

struct RaycastResult {
  GameObject* gameObject = nullptr;
  Graphic* graphic = nullptr;
  Canvas* canvas = nullptr;      // the root canvas
  float distance = 0;            // metres along the camera's ray from the camera; 0 on screen canvases
  Vector2 screenPosition{0};     // pixels, from the bottom left
  Vector3 worldPosition{0};      // the hit on a world canvas; the screen point on screen canvases
  int depth = 0;                 // draw order within the canvas; higher is in front
  int sortingOrder = 0;
};

// The pointer as the raycast sees it.
struct PointerEventData {
  Vector2 position{0};  // pixels, from the bottom left
};

// All hits under `screenPoint` in `world`; `out` is emptied first (so one list
// can be reused every frame).
void raycastAll(World& world, Vector2 screenPoint, std::vector<RaycastResult>& out);

class EventSystem final : public Component {
 public:
  bool mouseInput = true;  // flat-screen mouse on buttons, sliders and scroll views

  ~EventSystem() override;

  // The first enabled event system of the current world, or null.
  static EventSystem* current();

  void raycastAll(const PointerEventData& pointer, std::vector<RaycastResult>& results) const;
  std::vector<RaycastResult> raycastAll(Vector2 screenPoint) const;

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  // Null clears the selection.
  void setSelectedGameObject(GameObject* object);

  // The object under the mouse in the last frame (null if none).
  GameObject* pointerOver() const { return over_.get(); }

  static void describe(Describe<EventSystem>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  void processMouse();
  void setHovered(Selectable* s);
  void releasePress();
  Handle<GameObject> selected_;
  Handle<GameObject> over_;
  Handle<Selectable> hovered_;
  Handle<Selectable> pressed_;
  std::vector<RaycastResult> scratch_;
};

// Screen-point conversions, after the layout of the element's canvas.
//
// The screen point as a point in `rect`'s own space (the pivot at the origin).
// Screen canvases ignore `camera`; world canvases go through `camera`'s ray
// (null: the canvas's event camera) and give false when it misses the
// element's plane. Points outside the rectangle convert too.
bool screenPointToLocalPointInRectangle(RectLayout& rect, Vector2 screenPoint, const Camera* camera, Vector2& local);
bool rectangleContainsScreenPoint(RectLayout& rect, Vector2 screenPoint, const Camera* camera = nullptr);
// A world point in screen pixels through `camera`; null: the point's own x and
// y (what a screen canvas's corners already are).
Vector2 worldToScreenPoint(const Camera* camera, Vector3 world);

}  // namespace engine
