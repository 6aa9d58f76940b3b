/*
 * Makes the animation library's enums, its Animator component and its two JSON asset loaders known
 * to the engine's registries in one call.
 */
#include "platform/anim/anim_types.h"

#include "platform/anim/animation_clip.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/resources/resources_types.h"

namespace engine {

namespace {
std::vector<std::pair<std::string, int64_t>> humanBoneNames() {
  std::vector<std::pair<std::string, int64_t>> names;
  // Relies on HumanBodyBones running from 0 to kHumanBoneCount - 1 without gaps.
  for (int i = 0; i < kHumanBoneCount; ++i) names.emplace_back(humanBoneName(HumanBodyBones(i)), i);
  return names;
}
}  // namespace

void registerAnimTypes() {
  registerResourcesTypes();
  registerEnum<HumanBodyBones>("HumanBodyBones", humanBoneNames());
  registerEnum<AnimatorCullingMode>("AnimatorCullingMode", {{"alwaysAnimate", 0}, {"cullCompletely", 1}});
  registerComponent<Animator>("Animator");
  // Both loaders claim .json, so the extension cannot tell the two apart: the clip loader refuses
  // a file whose "kind" is not "animationClip".
  registerAssetLoader(typedAssetLoader<AnimationClip>({".json"}, &loadAnimationClip));
  registerAssetLoader(typedAssetLoader<AnimatorController>({".json"}, &loadAnimatorController));
}

}  // namespace engine
