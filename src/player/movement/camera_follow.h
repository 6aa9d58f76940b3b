#pragma once
// Small helpers that hang objects on the view. FindCameraMainSystem moves its
// followers (each FindCameraMainObject registers itself) to the main camera's
// position every frame, leaving their rotations alone. TransformSync re-hangs
// its object under a target at a fixed local offset, facing as the target does.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace engine {
class Camera;
class Transform;
}  // namespace engine

namespace amble {

class FindCameraMainObject;

class FindCameraMainSystem final : public engine::Component {
 public:
  // The latest system created.
  static engine::Handle<FindCameraMainSystem> S;

  engine::Handle<engine::Camera> mCam;  // the main camera when the system was created
  // In registration order; a destroyed follower leaves the list before the next move.
  std::vector<engine::Handle<FindCameraMainObject>> objects;

  static void describe(engine::Describe<FindCameraMainSystem>& d);

 protected:
  void awake() override;
  void update() override;
};

// Registers with FindCameraMainSystem::S before its first frame.
class FindCameraMainObject final : public engine::Component {
 protected:
  void start() override;
};

class TransformSync final : public engine::Component {
 public:
  engine::Handle<engine::Transform> targetransform;  // the new parent
  engine::Handle<engine::Transform> selftransform;   // its own placement, taken before its first frame
  engine::Vector3 offset{0};                          // local position under the target

  // Makes the target the parent (the world placement stays during the move),
  // then takes the target's rotation and sits at `offset` in its local frame.
  // Without a target nothing changes.
  void Inject();

  static void describe(engine::Describe<TransformSync>& d);

 protected:
  void start() override;
};

}  // namespace amble
