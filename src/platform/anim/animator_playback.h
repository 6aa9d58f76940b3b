#pragma once
// Private to the animation library: an animator's running state.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/handle.h"

namespace engine::detail {

struct BoneBinding {
  std::string name;             // as the clips call it
  Handle<Transform> transform;  // empty when the character has no such part
};

struct DueEvent {
  double at;     // state time at which it falls
  size_t index;  // into the clip's events
};

struct StatePlayback {
  int state = -1;
  double time = 0;       // seconds into the state, growing past the clip's length
  double previous = 0;   // time at the start of the last update, for events and root motion
  bool entered = false;  // not updated since it was entered: events at its start time are still due
};

struct AnimatorPlayback {
  std::shared_ptr<AnimatorController> controller;  // the one the state below belongs to
  std::vector<uint8_t> parameters;
  StatePlayback current;    // playing, or being faded into
  StatePlayback fadingOut;  // the state being faded out, when the fade started from a state
  bool fading = false;
  bool fadeFromSnapshot = false;            // a fade interrupted by another fades from the pose it had reached
  float fadeElapsed = 0, fadeDuration = 0;  // seconds
  std::vector<Quaternion> snapshot;         // per binding, with snapshotHas
  std::vector<uint8_t> snapshotHas;
  uint64_t stateSerial = 0;  // changes whenever the current state does

  std::vector<BoneBinding> bones;
  // Per binding, side by side for the pose pass.
  std::vector<Quaternion> rest;     // local rotation before the animator first moved it
  std::vector<Transform*> boneAt;   // its transform as resolved at resolvedAt, null when missing
  // Set by this animator alone (no other animator on the way up to it), so
  // that it may be set on a worker thread; else it is set on the frame's thread.
  std::vector<uint8_t> exclusive;
  std::vector<std::vector<int>> stateBones;  // per state of the controller: clip curve index -> binding
  bool bound = false;
  static constexpr uint64_t kUnresolved = ~uint64_t(0);
  uint64_t resolvedAt = kUnresolved;  // skeletonStamp() when the bones were last looked up
  std::vector<Quaternion> poseTo, poseFrom;  // scratch, per binding
  bool resting = false;  // culled: time stands still, root motion reads zero
  bool carried = false;   // another animator on its object or above it, as of carriedAt
  uint64_t carriedAt = kUnresolved;

  // This frame's work, from the parallel pass for the frame thread.
  std::vector<uint32_t> bonesToLog;  // bindings whose new pose the change log must hear of
  std::vector<DueEvent> due;         // clip events passed, in time order
  bool hasMotion = false;
  Vector3 motionPosition{0};  // in the root's frame at the start of the frame
  Quaternion motionRotation{1, 0, 0, 0};

  // The components onAnimatorMove goes to, as found at receiversAt.
  std::vector<Component*> receivers;
  std::vector<Handle<Component>> receiverHandles;  // the same, for after a deletion
  uint64_t receiversAt = kUnresolved;  // the world's deletion count then
  size_t receiversOf = 0;              // the object's component count then

  Vector3 deltaPosition{0};
  Quaternion deltaRotation{1, 0, 0, 0};
  std::set<std::string, std::less<>> warned;  // log lines already written once
};

// Animators that are enabled on active objects, in the order they became so.
std::vector<Handle<Animator>>& liveAnimators();

// Counts up whenever an animator comes to life below (or beside) another:
// bones it shares with that one may no longer be set on worker threads.
uint64_t& nestedAnimators();

// Writes a line to the log the first time this animator has it to say.
void warnOnce(AnimatorPlayback& p, std::string line);

// Bones a clip names: a humanoid bone name through the avatar, else a path
// below the animator, else any object of that name below it.
Transform* resolveBone(const Animator& animator, std::string_view name);

}  // namespace engine::detail
