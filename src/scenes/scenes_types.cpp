#include "scenes/scenes_types.h"

#include "agents/agents_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_types.h"
#include "platform/physics/physics_types.h"
#include "platform/render/render_types.h"
#include "scenes/portal.h"

namespace amble {

void registerScenesTypes() {
  registerAgentsTypes();
  engine::registerPhysicsTypes();
  engine::registerNavTypes();
  engine::registerRenderTypes();
  engine::registerComponent<Portal>("Portal");
}

}  // namespace amble
