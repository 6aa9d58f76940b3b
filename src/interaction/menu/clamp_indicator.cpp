/*
 * Places a HUD element near the talking character or the menu panel and holds it within bands of
 * the screen. Each lateUpdate picks what to follow, projects it through the main camera, lets
 * place clamp the result in pixels, and converts that to the parent's local coordinates. start
 * hangs the element under the HUD, whose layout or canvas then serves for that conversion.
 */
#include "interaction/menu/clamp_indicator.h"

#include <algorithm>

#include "interaction/menu/player_ui.h"
#include "interaction/player_hud.h"
#include "interaction/raycast.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/viewer/xr_settings.h"

namespace amble {

ClampIndicatorUI::Placement ClampIndicatorUI::place(engine::Vector3 viewport, const engine::Camera& camera,
                                                    engine::Vector2 size, bool viewer) {
  Placement out;
  if (viewport.z < 0) {
    // Behind the camera the projection comes out mirrored: flip it back and
    // hold the element at the centre column.
    viewport.y = -viewport.y;
    out.margin = 0.5f * size.x;
  } else {
    // Beyond depth 2 the band is the whole width; it never goes past the edges.
    out.margin = std::max(0.f, (0.5f - 0.25f * viewport.z) * size.x);
  }
  const engine::Vector3 s = camera.viewportToScreenPoint(viewport);
  // For a flat screen 1080 high, y stays in 270 to 810. For an eye image 1000 high, it stays in
  // 350 to 700.
  const float bottom = (viewer ? kViewerBottom : kFlatBand) * size.y;
  const float top = size.y - (viewer ? kViewerTop : kFlatBand) * size.y;
  // std::clamp needs its low bound not to exceed its high one; the inner max guarantees that.
  out.screen.x = std::clamp(s.x, out.margin, std::max(out.margin, size.x - out.margin));
  out.screen.y = std::clamp(s.y, bottom, top);
  return out;
}

void ClampIndicatorUI::start() {
  if (engine::Text* label = distanceLabel.get()) label->setEnabled(false);
  if (PlayerHUDComponent* hud = PlayerHUDComponent::S.get()) {
    transform().setParent(&hud->transform());
    transform().setLocalRotation(engine::Quaternion(1, 0, 0, 0));
  }
}

void ClampIndicatorUI::lateUpdate() {
  // The element's own transform stands for having nobody to follow, which the visibility test
  // below relies on. The menu panel takes precedence over a speaker, and a missing panel gives
  // null, not the speaker.
  engine::Transform* followed = &transform();
  engine::Vector3 lift{0, 1, 0};
  if (menudialogue) {
    PlayerUI* menu = PlayerUI::S.get();
    followed = menu ? &menu->transform() : nullptr;
    lift = {0, -0.1f, 0};
  } else if (RaycastComponent* pointer = RaycastComponent::S.get()) {
    if (engine::Character* speaker = pointer->talkingCharacter()) followed = &speaker->transform();
  }
  // Stored before the early returns, so target is current even in a frame that moves nothing.
  target = followed;
  if (showOnlyWhileTalking) {
    if (engine::Graphic* g = getComponent<engine::Graphic>()) g->setEnabled(followed && followed != &transform());
  }
  engine::Camera* camera = engine::Camera::main();
  if (!followed || !camera) return;

  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  const bool viewer = xr && xr->enabled();
  const engine::Vector2 size = viewer ? engine::Vector2(float(xr->eyeTextureWidth()), float(xr->eyeTextureHeight()))
                                      : engine::Vector2(float(engine::Screen::width()), float(engine::Screen::height()));
  const Placement p = place(camera->worldToViewportPoint(followed->position() + lift), *camera, size, viewer);
  margin = p.margin;

  engine::Transform* parent = transform().parent();
  if (!parent) return;
  engine::Vector2 local{0};
  // A layout on the parent wins over a canvas. If its conversion fails, or the parent has neither
  // a layout nor a root overlay canvas, the element keeps its last position.
  if (engine::RectLayout* area = parent->gameObject().getComponent<engine::RectLayout>()) {
    if (!engine::screenPointToLocalPointInRectangle(*area, p.screen, camera, local)) return;
  } else if (engine::Canvas* canvas = parent->gameObject().getComponent<engine::Canvas>();
             canvas && canvas->isRootCanvas() && canvas->renderMode == engine::RenderMode::screenSpaceOverlay) {
    // A screen canvas's rectangle is centred on its origin.
    local = (p.screen - engine::uiScreenSize(world()) * 0.5f) / canvas->scaleFactor;
  } else {
    return;
  }
  transform().setLocalPosition({local.x, local.y, 0});
}

void ClampIndicatorUI::describe(engine::Describe<ClampIndicatorUI>& d) {
  d.field("menudialogue", &ClampIndicatorUI::menudialogue)
      .field("target", &ClampIndicatorUI::target)
      .field("distanceLabel", &ClampIndicatorUI::distanceLabel)
      .field("margin", &ClampIndicatorUI::margin)
      .field("showOnlyWhileTalking", &ClampIndicatorUI::showOnlyWhileTalking);
}

}  // namespace amble
