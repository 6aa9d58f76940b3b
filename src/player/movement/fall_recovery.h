#pragma once
// Where the player last stood on the navigation mesh, and putting them back
// there when they have fallen below the world (off an edge the town's fences
// missed, or through a gap in its floor), so that a fall never lasts for ever.
#include <optional>

#include "platform/math/math.h"

namespace engine {
class CharacterController;
class NavigationWorld;
class Transform;
}  // namespace engine

namespace amble {

class FallRecovery {
 public:
  // A player this many metres below where they last stood has left the world.
  static constexpr float kFallDepth = 30;
  // Metres from the feet to the mesh within which a grounded player stands on it.
  static constexpr float kOnMesh = 0.5f;

  // Once a frame, after the player moved. True when it put the player back.
  bool update(engine::Transform& player, const engine::CharacterController& controller, engine::NavigationWorld* nav);
  const std::optional<engine::Vector3>& lastStood() const { return lastStood_; }

 private:
  std::optional<engine::Vector3> lastStood_;
  bool reportedNoPlace_ = false;
};

}  // namespace amble
