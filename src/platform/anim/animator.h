#pragma once
// The Animator component: plays an AnimatorController on the bones below its
// object. Characters are rigid parts on bones; bones are child objects, found
// through the humanoid bone map or by name. The AnimationSystem world module
// updates every live animator once per frame (see animation_system.h).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/animator_controller.h"
#include "platform/core/component.h"
#include "platform/core/reflect.h"
#include "platform/core/transform.h"
#include "platform/math/math.h"

namespace engine {

enum class HumanBodyBones {
  Hips,
  Spine,
  Chest,
  Neck,
  Head,
  LeftEye,
  RightEye,
  LeftUpperArm,
  LeftLowerArm,
  LeftHand,
  RightUpperArm,
  RightLowerArm,
  RightHand,
  LeftUpperLeg,
  LeftLowerLeg,
  LeftFoot,
  RightUpperLeg,
  RightLowerLeg,
  RightFoot,
};
inline constexpr int kHumanBoneCount = int(HumanBodyBones::RightFoot) + 1;

// "Head" for HumanBodyBones::Head, and back.
const char* humanBoneName(HumanBodyBones bone);
std::optional<HumanBodyBones> humanBoneFromName(std::string_view name);

struct HumanBoneMapping {
  HumanBodyBones bone = HumanBodyBones::Hips;
  std::string path;  // below the animator's object: "Hips/Spine/Chest/Neck/Head"

  static void describe(Describe<HumanBoneMapping>& d) {
    d.field("bone", &HumanBoneMapping::bone).field("path", &HumanBoneMapping::path);
  }
};

// Which child object is which humanoid bone. A bone the map leaves out is
// looked for by its own name anywhere below the animator.
struct HumanoidAvatar {
  std::vector<HumanBoneMapping> bones;

  const std::string* pathOf(HumanBodyBones bone) const;
  // The hierarchy the game's humanoid clips are written for.
  static HumanoidAvatar standard();

  static void describe(Describe<HumanoidAvatar>& d) { d.field("bones", &HumanoidAvatar::bones); }
};

enum class AnimatorCullingMode {
  alwaysAnimate,   // updates whether or not it is seen
  cullCompletely,  // no update at all while `visible` is false
};

namespace detail {
struct AnimatorPlayback;
}

class Animator final : public Component {
 public:
  Animator();
  ~Animator() override;

  AssetRef<AnimatorController> controller;
  // Move the object by the clips' root motion. Either way the frame's motion is
  // offered in deltaPosition()/deltaRotation() to onAnimatorMove().
  bool applyRootMotion = false;
  float speed = 1;  // playback rate for every state, >= 0
  AnimatorCullingMode cullingMode = AnimatorCullingMode::alwaysAnimate;
  // Whether any renderer of the character is seen; the renderer keeps it up to date.
  bool visible = true;
  HumanoidAvatar avatar;

  // Parameters by name or alias. An unknown name is logged once and ignored (reads false).
  struct BoolParameter {
    std::string name;
    bool value = false;
    static void describe(Describe<BoolParameter>& d);
  };
  std::vector<BoolParameter> boolParameters() const;  // every parameter, in the controller's order
  void setBool(std::string_view name, bool value);
  bool getBool(std::string_view name) const;
  bool hasParameter(std::string_view name) const;
  // For callers that set parameters for many animators at once: the index of
  // a parameter of the controller playing, or -1, and setting by that index,
  // which logs nothing and so may run on a worker thread (one per animator).
  // False, having set nothing, when the index is not the playing controller's.
  int parameterIndex(std::string_view name) const;
  bool setBoolAt(int index, bool value);

  // Jumps to a state now, from its start, ending any cross-fade. "Layer.State"
  // names the state after the dot. False (and a log line) for an unknown state.
  bool play(const std::string& stateName);
  // The state playing, or being faded into; empty without a controller.
  std::string_view currentStateName() const;
  std::string currentState() const { return std::string(currentStateName()); }
  bool isInState(std::string_view stateName) const;
  bool isInTransition() const;
  // Passes through the current state since it was entered: 1.5 is halfway through the second.
  float normalizedTime() const;

  // The bone's object, or null when the character has no such part.
  Transform* getBoneTransform(HumanBodyBones bone) const;
  // Bones are looked up on the first update; call after replacing bone objects.
  void rebind();

  // The last update's root motion: the change of world position (metres) and the
  // turn relative to the object's own rotation (apply as rotation * deltaRotation).
  Vector3 deltaPosition() const;
  Quaternion deltaRotation() const;

  static void describe(Describe<Animator>& d);

 private:
  friend class AnimationSystem;
  void onEnable() override;
  void onDisable() override;
  detail::AnimatorPlayback& playback() const;  // bound to the current controller

  std::unique_ptr<detail::AnimatorPlayback> playback_;
};

// The current world matrix of every bone the animator knows, by name: each
// humanoid bone that is found ("Head") and each bone its controller's clips
// move (by the clip's name for it). For baking a posed character into one mesh.
std::map<std::string, Matrix4> boneWorldPose(const Animator& animator);

}  // namespace engine
