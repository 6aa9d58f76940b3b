/*
 * Keeps objects with the view in two ways. Followers add themselves to the list of the system in
 * S, which copies the camera's position to them in each update; TransformSync parents its object
 * once and leaves the following to the hierarchy. A system must be awake before its followers
 * start, because registration is tried only once.
 */
#include "player/movement/camera_follow.h"

#include <algorithm>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<FindCameraMainSystem> FindCameraMainSystem::S;

void FindCameraMainSystem::awake() {
  S = this;
  // Looked up only here: if this camera goes away, update leaves the followers where they are.
  mCam = engine::Camera::findMain(world());
}

void FindCameraMainSystem::update() {
  // Followers that were destroyed are forgotten rather than moved.
  std::erase_if(objects, [](const engine::Handle<FindCameraMainObject>& o) { return !o; });
  engine::Camera* camera = mCam.get();
  if (!camera) return;
  const engine::Vector3 at = camera->transform().position();
  for (const auto& follower : objects) follower->transform().setPosition(at);
}

void FindCameraMainSystem::describe(engine::Describe<FindCameraMainSystem>& d) {
  d.field("mCam", &FindCameraMainSystem::mCam).field("objects", &FindCameraMainSystem::objects);
}

void FindCameraMainObject::start() {
  if (FindCameraMainSystem* system = FindCameraMainSystem::S.get()) system->objects.emplace_back(this);
}

void TransformSync::start() {
  selftransform = &transform();
  Inject();
}

void TransformSync::Inject() {
  engine::Transform* target = targetransform.get();
  // Inject is also exposed as an operation and may run before start has filled selftransform,
  // hence the fallback.
  engine::Transform* self = selftransform ? selftransform.get() : &transform();
  if (!target) return;
  self->setParent(target, true);
  // The local values are set after the parent because they are relative to it; they replace the
  // placement that setParent kept.
  self->setLocalRotation(engine::identityRotation());
  self->setLocalPosition(offset);
}

void TransformSync::describe(engine::Describe<TransformSync>& d) {
  d.field("targetransform", &TransformSync::targetransform)
      .field("selftransform", &TransformSync::selftransform)
      .field("offset", &TransformSync::offset)
      .op("Inject", &TransformSync::Inject);
}

}  // namespace amble
