/*
 * Ties text names to the movement and camera-follow component classes, once the interaction types
 * they build on are registered.
 */
#include "player/movement/player_types.h"

#include "interaction/interaction_types.h"
#include "platform/core/reflect_registry.h"
#include "player/movement/camera_follow.h"
#include "player/movement/player_systems.h"

namespace amble {

void registerPlayerTypes() {
  registerInteractionTypes();
  engine::registerComponent<FindCameraMainSystem>("FindCameraMainSystem");
  engine::registerComponent<FindCameraMainObject>("FindCameraMainObject");
  engine::registerComponent<TransformSync>("TransformSync");
  // SystemContainter attaches the three systems below by these strings, so a respelled string no
  // longer matches the name it asks for.
  engine::registerComponent<PlayerMovementSystem>("PlayerMovementSystem");
  engine::registerComponent<LazyBodySynchroniaztionSystem>("LazyBodySynchroniaztionSystem");
  engine::registerComponent<LazyCameraHeadSystem>("LazyCameraHeadSystem");
}

}  // namespace amble
