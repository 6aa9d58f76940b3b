/*
 * Registers the rendering enums, components and asset loaders with the registries the rest of the
 * engine looks them up in by name. It registers the resources types itself first, so a caller
 * needs just this one call.
 */
#include "platform/render/render_types.h"

#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/instancing.h"
#include "platform/render/light.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/render/vignette.h"
#include "platform/resources/resources_types.h"

namespace engine {

void registerRenderTypes() {
  registerResourcesTypes();
  registerEnum<CameraClearFlags>("CameraClearFlags", {{"skybox", 0}, {"solidColor", 1}, {"depth", 2}, {"nothing", 3}});
  registerEnum<LightType>("LightType", {{"spot", 0}, {"directional", 1}, {"point", 2}, {"area", 3}});
  registerComponent<Camera>("Camera");
  registerComponent<CullingService>("CullingService");
  registerComponent<Light>("Light");
  registerComponent<LightBeam>("LightBeam");
  registerComponent<MeshFilter>("MeshFilter");
  registerComponent<MeshRenderer>("MeshRenderer");
  registerComponent<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  registerComponent<InstancedMeshRenderer>("InstancedMeshRenderer");
  registerComponent<ComfortVignette>("ComfortVignette");
  // A .png file becomes a Texture through loadTextureFile. The render texture loader takes .json
  // files instead and accepts one by the "kind" field inside it, since the extension alone does
  // not tell what it holds.
  registerAssetLoader(typedAssetLoader<Texture>({".png"}, &loadTextureFile));
  registerAssetLoader(renderTextureLoader());
  registerAssetLoader(materialLoader());
}

}  // namespace engine
