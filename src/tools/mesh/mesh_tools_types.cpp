/*
 * Puts the four mesh tool components into the reflection registry under their class names, once
 * the frame, render, physics and animation types have been registered.
 */
#include "tools/mesh/mesh_tools_types.h"

#include "frame/frame_types.h"
#include "platform/anim/anim_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/physics/physics_types.h"
#include "platform/render/render_types.h"
#include "tools/mesh/mesh_tools.h"

namespace amble {

void registerMeshToolsTypes() {
  // The lower libraries go first, so their types are in place before these components.
  registerFrameTypes();
  engine::registerRenderTypes();
  engine::registerPhysicsTypes();
  engine::registerAnimTypes();
  engine::registerComponent<iMeshComponent>("iMeshComponent");
  engine::registerComponent<MechCombinerTest>("MechCombinerTest");
  engine::registerComponent<InstanciatingTest>("InstanciatingTest");
  engine::registerComponent<playanimation>("playanimation");
}

}  // namespace amble
