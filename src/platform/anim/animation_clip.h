#pragma once
// Keyframed animation clips: local rotations of named bones over time, an
// optional root-motion curve, and events that call a named operation on the
// animated object (footfalls call `step`).
//
//   {"kind": "animationClip", "length": 1.0, "loop": true,
//    "bones": {"LeftUpperLeg": [{"t": 0, "euler": [-25, 0, 0]}, {"t": 0.5, "quaternion": [x, y, z, w]}]},
//    "rootMotion": {"position": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": [0, 0, 1.4]}],
//                   "rotation": [{"t": 0, "euler": [0, 0, 0]}]},
//    "events": [{"time": 0.5, "function": "step"}, {"time": 0.9, "function": "say", "string": "hi"}]}
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/asset_loader.h"
#include "platform/core/reflect.h"
#include "platform/core/result.h"
#include "platform/math/math.h"

namespace engine {

struct RotationKey {
  float time = 0;  // seconds into the clip
  Quaternion rotation{1, 0, 0, 0};
  // The turn on to the next key, worked out once as the clip is read, so that
  // a blend between them costs two sines rather than an arc cosine and three.
  // Keys made in code keep `unknown` and blend the long way.
  enum class ToNext : uint8_t { unknown, linear, spherical };
  ToNext toNext = ToNext::unknown;
  bool toNextNegated = false;  // the next key negated, for the short way round
  float toNextAngle = 0, toNextSin = 0;
};

// Fills in each key's turn to the next.
void prepareBlends(std::vector<RotationKey>& keys);

struct PositionKey {
  float time = 0;       // seconds into the clip
  Vector3 position{0};  // metres
};

// Keys are in time order. Before the first key the first one holds, after the
// last key the last one: a looping clip meets its start smoothly when its last
// key (at the clip's length) repeats its first.
Quaternion sampleRotation(std::span<const RotationKey> keys, float time);
Vector3 samplePosition(std::span<const PositionKey> keys, float time);

struct BoneCurve {
  std::string bone;               // a humanoid bone name ("LeftUpperLeg") or a path below the animator ("Hinge")
  std::vector<RotationKey> keys;  // local rotations
};

struct AnimationEvent {
  float time = 0;        // seconds into the clip, [0, length]
  std::string function;  // operation called on every component of the animated object
  OpArg argument;        // kind none, integer, floating or string
};

class AnimationClip final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "animation";
  std::string_view kind() const override { return kAssetKind; }

  float length = 1;  // seconds, > 0
  bool loop = false;
  std::vector<BoneCurve> bones;
  // The root's offset and turn since the clip's start, in the root's own frame
  // at the start; the animator moves its object by the change over each frame.
  std::vector<PositionKey> rootPosition;
  std::vector<RotationKey> rootRotation;
  std::vector<AnimationEvent> events;  // in time order

  bool hasRootMotion() const { return !rootPosition.empty() || !rootRotation.empty(); }
  const BoneCurve* curve(std::string_view bone) const;
};

// `source` names the text in error messages (usually the file).
Result<std::shared_ptr<AnimationClip>> parseAnimationClip(std::string_view json, std::string_view source);
// resourcePath: "Animation/Walk". A JSON file of another kind gives an error starting "not a ".
Result<std::shared_ptr<AnimationClip>> loadAnimationClip(const std::filesystem::path& file,
                                                         std::string_view resourcePath);

}  // namespace engine
