/*
 * Registers the five appearance components with the engine's reflection under fixed string names,
 * once the frame and physics types are registered, so a single call to this function covers all
 * three groups.
 */
#include "appearance/appearance_types.h"

#include "appearance/cloth.h"
#include "appearance/mirror.h"
#include "appearance/visual_helpers.h"
#include "frame/frame_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/physics/physics_types.h"

namespace amble {

void registerAppearanceTypes() {
  registerFrameTypes();
  engine::registerPhysicsTypes();
  engine::registerComponent<Cloth>("Cloth");
  engine::registerComponent<MirrorTurningClothComponent>("MirrorTurningClothComponent");
  engine::registerComponent<mirrorscript>("mirrorscript");
  engine::registerComponent<anm_tex_01>("anm_tex_01");
  engine::registerComponent<skinnedmeshcollider>("skinnedmeshcollider");
}

}  // namespace amble
