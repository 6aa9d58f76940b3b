#include "interaction/viewer_panel.h"

#include <algorithm>
#include <vector>

#include "interaction/pointer_systems.h"
#include "interaction/raycast.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/widgets.h"
#include "platform/viewer/xr_settings.h"

namespace amble {

void ViewerPanel::update() {
  engine::Canvas* canvas = gameObject().getComponent<engine::Canvas>();
  if (!canvas) return;
  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  const bool viewer = xr && xr->enabled();
  if (viewer && !inWorld_) placeInFront(*canvas);
  if (!viewer && inWorld_) putOnScreen(*canvas);
  if (inWorld_) pointAndClick();
}

void ViewerPanel::placeInFront(engine::Canvas& canvas) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  // The panel keeps the shape the screen gave it, so the layout stays as designed.
  screenPosition_ = transform().localPosition();
  screenRotation_ = transform().localRotation();
  screenScale_ = transform().localScale();
  canvas.size = engine::uiScreenSize(world());
  canvas.renderMode = engine::RenderMode::worldSpace;
  canvas.worldCamera = camera;
  transform().setLocalScale(engine::Vector3(metresPerUnit));
  inWorld_ = true;
  putBefore(*camera);
}

void ViewerPanel::putBefore(const engine::Camera& camera) {
  const engine::Transform& eye = camera.transform();
  transform().setPositionAndRotation(eye.position() + eye.forward() * distance, eye.rotation());
}

void ViewerPanel::faceCamera() {
  engine::Camera* camera = engine::Camera::main();
  if (!inWorld_ || !camera) return;
  putBefore(*camera);
  // A panel that has just come up under the pointer waits out the lock, so
  // the press that opened it does not also click what it opened onto.
  ActivatingTimer = std::max(ActivatingTimer, 1.f);
  if (RaycastComponent* pointer = RaycastComponent::S.get()) pointer->ActivatingTimer = std::max(pointer->ActivatingTimer, 1.f);
}

void ViewerPanel::putOnScreen(engine::Canvas& canvas) {
  canvas.renderMode = engine::RenderMode::screenSpaceOverlay;
  canvas.worldCamera = nullptr;
  transform().setLocalPosition(screenPosition_);
  transform().setLocalRotation(screenRotation_);
  transform().setLocalScale(screenScale_);
  pointed_ = nullptr;
  inWorld_ = false;
}

void ViewerPanel::pointAndClick() {
  if (ActivatingTimer > 0) ActivatingTimer -= world().time().deltaTime;
  pointed_ = nullptr;
  engine::EventSystem* events = engine::EventSystem::current();
  if (!events) return;
  const engine::Vector2 centre = engine::uiScreenSize(world()) * 0.5f;
  std::vector<engine::RaycastResult> hits = events->raycastAll(centre);
  engine::Button* button = hits.empty() ? nullptr : hits.front().gameObject->getComponent<engine::Button>();
  events->setSelectedGameObject(button ? &button->gameObject() : nullptr);
  if (!button) return;
  pointed_ = button;
  // In the town the pointer systems click world panels under their own lock:
  // a button they have under the pointer is theirs, so one hold clicks once.
  const RaycastComponent* pointer = RaycastComponent::S.get();
  if (pointer && pointer->onclick.get() == button) return;
  const engine::Input* input = world().module<engine::Input>();
  clickUnderLock(*button, input && input->anyKey(), ActivatingTimer, "ViewerPanel");
}

void ViewerPanel::describe(engine::Describe<ViewerPanel>& d) {
  d.field("distance", &ViewerPanel::distance)
      .field("metresPerUnit", &ViewerPanel::metresPerUnit)
      .field("ActivatingTimer", &ViewerPanel::ActivatingTimer)
      .reading("placedInWorld", &ViewerPanel::inWorld_)
      .reading("pointed", &ViewerPanel::pointed_);
}

}  // namespace amble
