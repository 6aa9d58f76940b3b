/*
 * Makes the scene components and the scene list asset known to the reflection registry, after the
 * types of the libraries they build on. The names given here are the registered type names, and
 * "SceneControllerSettingsObject" is also the "type" written in the settings JSON.
 */
#include "scenes/scenes_types.h"

#include "agents/agents_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_types.h"
#include "platform/physics/physics_types.h"
#include "platform/render/render_types.h"
#include "platform/resources/data_asset.h"
#include "platform/resources/resources_types.h"
#include "platform/scene/scene_types.h"
#include "scenes/portal.h"
#include "scenes/scene_controller.h"
#include "scenes/scene_list.h"
#include "scenes/scene_trigger.h"

namespace amble {

void registerScenesTypes() {
  registerAgentsTypes();
  engine::registerPhysicsTypes();
  engine::registerNavTypes();
  engine::registerRenderTypes();
  engine::registerResourcesTypes();
  engine::registerSceneTypes();
  engine::registerComponent<Portal>("Portal");
  engine::registerComponent<SceneController>("SceneController");
  engine::registerComponent<AdditiveSceneTrigger>("AdditiveSceneTrigger");
  // Looked up first so that a second call does not register the asset type again.
  if (!engine::findDataAssetType("SceneControllerSettingsObject")) {
    engine::RegisterDataAsset<SceneControllerSettingsObject>{"SceneControllerSettingsObject"};
  }
}

}  // namespace amble
