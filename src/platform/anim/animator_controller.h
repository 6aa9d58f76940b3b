#pragma once
// Animator controllers: named bool parameters, states that play a clip, and
// transitions between them.
//
//   {"kind": "animatorController",
//    "parameters": {"isWalking": false, "isGrounded": true},
//    "aliases": {"walking": "isWalking"},
//    "states": [{"name": "Idle", "clip": "Animation/Idle"},
//               {"name": "Walk", "clip": "Animation/Walk", "speed": 1.2, "loop": true}],
//    "defaultState": "Idle", "defaultStateTime": 0,
//    "transitions": [{"from": "Idle", "to": "Walk", "conditions": {"isWalking": true}, "duration": 0.2},
//                    {"from": "Any", "to": "Idle", "exitTime": 1, "duration": 0.1}]}
//
// Clip paths are resource paths below content/ without the extension.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/anim/animation_clip.h"
#include "platform/core/asset.h"
#include "platform/core/result.h"

namespace engine {

struct AnimatorParameter {
  std::string name;
  bool defaultValue = false;
};

struct AnimatorState {
  std::string name;
  AssetRef<AnimationClip> clip;  // empty: the state holds the bones where they are
  float speed = 1;               // playback rate, >= 0
  bool loop = false;             // the clip's own flag unless the state says otherwise

  // Seconds of one pass through the state: the clip's length, 1 without a clip.
  float length() const { return clip ? clip->length : 1.f; }
};

struct AnimatorCondition {
  int parameter = 0;  // index into AnimatorController::parameters
  bool value = true;  // holds when the parameter equals this
};

struct AnimatorTransition {
  static constexpr int kAnyState = -1;
  int from = kAnyState;  // state index; transitions from any state never re-enter the current state
  int to = 0;
  std::vector<AnimatorCondition> conditions;  // all must hold
  // Normalised time (passes through the state, 1.5 = halfway through the second)
  // the source state must have reached before the transition may fire.
  std::optional<float> exitTime;
  float duration = 0;  // seconds of cross-fade; 0 jumps
};

class AnimatorController final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "animator";
  std::string_view kind() const override { return kAssetKind; }

  std::vector<AnimatorParameter> parameters;
  std::vector<std::pair<std::string, int>> aliases;  // another name for a parameter
  std::vector<AnimatorState> states;
  int defaultState = 0;
  float defaultStateTime = 0;  // normalised time at which the default state starts, [0, 1]
  // Evaluated in order, transitions from any state first; the first that holds fires.
  std::vector<AnimatorTransition> transitions;

  // By name or alias; -1 when there is none.
  int parameterIndex(std::string_view name) const;
  // By name; "Layer.State" names the state after the last dot. -1 when there is none.
  int stateIndex(std::string_view name) const;
};

// Finds the clip a state names ("Animation/Walk").
using ClipSource = std::function<Result<std::shared_ptr<AnimationClip>>(std::string_view clipPath)>;

// `source` names the text in error messages (usually the file).
Result<std::shared_ptr<AnimatorController>> parseAnimatorController(std::string_view json, std::string_view source,
                                                                    const ClipSource& clips);
// resourcePath: "Animation/Humanoid.controller". The states' clips are read from
// the same content folder; a clip path that would leave it is an error. A JSON
// file of another kind gives an error starting "not a ".
Result<std::shared_ptr<AnimatorController>> loadAnimatorController(const std::filesystem::path& file,
                                                                   std::string_view resourcePath);

// A clip path as written in a controller, checked to stay inside the content
// folder: relative, '/'-separated, no "." or ".." parts. Empty when it is not.
std::optional<std::filesystem::path> resolveResourcePath(const std::filesystem::path& contentRoot,
                                                         std::string_view resourcePath);

}  // namespace engine
