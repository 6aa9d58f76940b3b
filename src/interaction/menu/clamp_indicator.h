#pragma once
// Keeps a HUD element (the dialogue indicator) on screen near the character
// who is talking, or near the menu panel. The element is drawn toward the
// horizontal centre when its target is close in front of the camera (at depth
// 1 the band is the middle half of the width, from depth 2 on the whole width)
// and held at the centre column when the target is behind the camera. In the
// viewer the bands are those of the eye image, clear of the lens's blurred
// top and bottom.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Camera;
class Text;
class Transform;
}  // namespace engine

namespace amble {

class ClampIndicatorUI final : public engine::Component {
 public:
  bool menudialogue = false;                  // follow the menu panel, not the talking character
  engine::Handle<engine::Transform> target;   // what it follows, recomputed every frame
  engine::Handle<engine::Text> distanceLabel;  // disabled at start
  float margin = 0;                           // pixels, recomputed every frame
  // Draws its graphic only while it follows someone talking (or the menu
  // panel), so an idle indicator does not hang about the screen.
  bool showOnlyWhileTalking = false;

  // Where the element goes, in screen pixels, for its target's viewport point
  // through `camera`; `size` is the eye image's (viewer) or the screen's pixels.
  struct Placement {
    engine::Vector2 screen{0};
    float margin = 0;
  };
  static Placement place(engine::Vector3 viewport, const engine::Camera& camera, engine::Vector2 size, bool viewer);

  // Vertical bands: fractions of the height kept clear at the bottom and top.
  static constexpr float kViewerBottom = 0.35f, kViewerTop = 0.3f, kFlatBand = 0.25f;

  static void describe(engine::Describe<ClampIndicatorUI>& d);

 protected:
  void start() override;
  void lateUpdate() override;
};

}  // namespace amble
