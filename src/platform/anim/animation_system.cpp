#include "platform/anim/animation_system.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/anim/animator.h"
#include "platform/anim/animator_playback.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/jobs/jobs.h"

namespace engine {
namespace {

using detail::AnimatorPlayback;
using detail::StatePlayback;
using detail::DueEvent;

// A frame long enough to pass more clip cycles than this is a stall, not a
// performance: later events and cycles of root motion in it are dropped.
constexpr int kMaxEventsPerUpdate = 64;
constexpr int kMaxCyclesPerUpdate = 64;
// Events exactly at a state's entry time fire on its first update.
constexpr double kBeforeEntry = 1e-9;

const AnimatorState& stateOf(const AnimatorController& c, const StatePlayback& s) { return c.states[size_t(s.state)]; }

float clipTime(const AnimatorState& state, double time) {
  double length = state.length();
  if (state.loop) return float(time - std::floor(time / length) * length);
  return float(std::min(time, length));
}

// Bindings for every bone any state's clip moves, made once so that every bone
// the controller touches has a rest rotation to return to.
void bind(const Animator& a, AnimatorPlayback& p) {
  if (p.bound) return;
  p.bound = true;
  p.resolvedAt = AnimatorPlayback::kUnresolved;
  const auto& states = p.controller->states;
  p.stateBones.assign(states.size(), {});
  for (size_t s = 0; s < states.size(); ++s) {
    const AnimationClip* clip = states[s].clip.get();
    if (!clip) continue;
    // States that share a clip share its bindings.
    auto same = std::find_if(states.begin(), states.begin() + std::ptrdiff_t(s),
                             [&](const AnimatorState& o) { return o.clip.get() == clip; });
    if (same != states.begin() + std::ptrdiff_t(s)) {
      p.stateBones[s] = p.stateBones[size_t(same - states.begin())];
      continue;
    }
    std::vector<int>& indices = p.stateBones[s];
    for (const auto& curve : clip->bones) {
      auto it = std::find_if(p.bones.begin(), p.bones.end(), [&](const auto& b) { return b.name == curve.bone; });
      if (it == p.bones.end()) {
        Transform* t = detail::resolveBone(a, curve.bone);
        p.bones.push_back({curve.bone, Handle<Transform>(t)});
        p.rest.push_back(t ? t->localRotation() : identityRotation());
        it = p.bones.end() - 1;
      }
      indices.push_back(int(it - p.bones.begin()));
    }
  }
}

// Whether `bone` is set by `a` alone: below it, with no other animator on the
// way up (a character carried by another, or a second animator on the same
// object, may bind the same bone).
bool setsAlone(const Animator& a, const Transform& bone) {
  const Transform& root = a.transform();
  for (const Transform* t = bone.parent(); t; t = t->parent()) {
    if (t == &root) return true;
    if (t->gameObject().getComponent<Animator>()) return false;
  }
  return false;  // taken out of the character
}

// No other animator on its object or above it: a character carried by
// another (or sharing its object) has its bones set on the frame's thread,
// in the animators' order, as are the bones it shares with that one.
bool aloneInItsHierarchy(const Animator& a) {
  int animators = 0;
  for (const auto& c : a.gameObject().components()) animators += dynamic_cast<const Animator*>(c.get()) != nullptr;
  if (animators != 1) return false;
  for (const Transform* t = a.transform().parent(); t; t = t->parent()) {
    if (t->gameObject().getComponent<Animator>()) return false;
  }
  return true;
}

// Bone objects are looked up again only after objects were deleted or
// re-parented, or an animator came to life inside another.
void resolveBones(const Animator& a, AnimatorPlayback& p, uint64_t stamp) {
  if (p.resolvedAt == stamp) return;
  p.resolvedAt = stamp;
  const bool alone = aloneInItsHierarchy(a);
  const size_t n = p.bones.size();
  p.boneAt.resize(n);
  p.exclusive.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Transform* t = p.bones[i].transform.get();
    p.boneAt[i] = t;
    p.exclusive[i] = t && alone && setsAlone(a, *t);
  }
}

void samplePose(const AnimatorPlayback& p, const AnimatorController& c, const StatePlayback& s,
                std::vector<Quaternion>& pose) {
  const AnimatorState& state = stateOf(c, s);
  const AnimationClip* clip = state.clip.get();
  if (!clip) return;
  assert(size_t(s.state) < p.stateBones.size() && "clip bones not bound: bind() must run before posing");
  const std::vector<int>& indices = p.stateBones[size_t(s.state)];
  float t = clipTime(state, s.time);
  for (size_t i = 0; i < clip->bones.size(); ++i) pose[size_t(indices[i])] = sampleRotation(clip->bones[i].keys, t);
}

float fadeWeight(const AnimatorPlayback& p) {
  return p.fadeDuration > 0 ? std::clamp(p.fadeElapsed / p.fadeDuration, 0.f, 1.f) : 1.f;
}

void enter(AnimatorPlayback& p, int state) {
  p.current = {state, 0, 0, true};
  ++p.stateSerial;
}

void startTransition(AnimatorPlayback& p, const AnimatorTransition& tr) {
  if (tr.duration <= 0) {
    p.fading = false;
    enter(p, tr.to);
    return;
  }
  if (p.fading) {
    // Interrupting a fade: fade on from the pose it had reached.
    p.snapshot.assign(p.bones.size(), identityRotation());
    p.snapshotHas.assign(p.bones.size(), 0);
    for (size_t i = 0; i < p.bones.size(); ++i) {
      const Transform* t = p.boneAt[i];
      if (!t) continue;
      // A bone another animator may be setting right now is not read here:
      // it fades from the pose this one gave it last.
      if (p.exclusive[i]) {
        p.snapshot[i] = t->localRotation();
      } else if (i < p.poseTo.size()) {
        p.snapshot[i] = glm::normalize(p.poseTo[i]);
      } else {
        continue;
      }
      p.snapshotHas[i] = 1;
    }
    p.fadeFromSnapshot = true;
  } else {
    p.fadingOut = p.current;
    p.fadeFromSnapshot = false;
  }
  p.fading = true;
  p.fadeElapsed = 0;
  p.fadeDuration = tr.duration;
  enter(p, tr.to);
}

void evaluateTransitions(AnimatorPlayback& p, const AnimatorController& c) {
  const int current = p.current.state;
  const double normalized = p.current.time / stateOf(c, p.current).length();
  for (const auto& tr : c.transitions) {
    if (tr.from == AnimatorTransition::kAnyState ? tr.to == current : tr.from != current) continue;
    bool holds = std::all_of(tr.conditions.begin(), tr.conditions.end(), [&](const AnimatorCondition& cond) {
      return (p.parameters[size_t(cond.parameter)] != 0) == cond.value;
    });
    if (holds && tr.exitTime && normalized < double(*tr.exitTime)) holds = false;
    if (holds) {
      startTransition(p, tr);
      return;
    }
  }
}

void advance(StatePlayback& s, const AnimatorController& c, double dt) {
  s.previous = s.time;
  s.time += dt * std::max(0.f, stateOf(c, s).speed);
}

// The pose of every binding into p.poseTo. Reads only the playback and the
// clips (no objects), so that animators are posed on worker threads; the
// buffers are sized beforehand on the frame's thread.
void samplePoses(AnimatorPlayback& p, const AnimatorController& c) {
  const size_t n = p.bones.size();
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) p.poseTo[i] = p.rest[i];
  samplePose(p, c, p.current, p.poseTo);
  if (p.fading) {
    for (size_t i = 0; i < n; ++i) {
      p.poseFrom[i] = p.fadeFromSnapshot && i < p.snapshot.size() && p.snapshotHas[i] ? p.snapshot[i] : p.rest[i];
    }
    if (!p.fadeFromSnapshot) samplePose(p, c, p.fadingOut, p.poseFrom);
    float w = fadeWeight(p);
    for (size_t i = 0; i < n; ++i) p.poseTo[i] = slerp(p.poseFrom[i], p.poseTo[i], w);
  }
}

// A bone already at its pose is left alone: a set rotation counts as a move
// for everything that follows transforms (physics, culling). A bone this
// animator sets alone takes its pose here, on whichever thread; one whose
// move the change log must record, or that another animator may set too,
// waits in bonesToLog for the frame's thread.
void setBones(AnimatorPlayback& p, const TransformChangeLog& log) {
  p.bonesToLog.clear();
  for (size_t i = 0; i < p.boneAt.size(); ++i) {
    Transform* t = p.boneAt[i];
    if (!t) continue;
    // Compared as the transform keeps it (normalised).
    const Quaternion pose = glm::normalize(p.poseTo[i]);
    // One another animator may set is not even read here.
    if (!p.exclusive[i]) {
      p.bonesToLog.push_back(uint32_t(i));
    } else if (t->localRotation() != pose && !t->setLocalRotationMarkOnly(pose, log)) {
      p.bonesToLog.push_back(uint32_t(i));
    }
  }
}

void setLoggedBones(const AnimatorPlayback& p) {
  for (uint32_t i : p.bonesToLog) {
    Transform* t = p.boneAt[i];
    if (t->localRotation() != glm::normalize(p.poseTo[i])) t->setLocalRotation(p.poseTo[i]);
  }
}

void dueEvents(const StatePlayback& s, const AnimatorState& state, std::vector<DueEvent>& due) {
  due.clear();
  const AnimationClip* clip = state.clip.get();
  if (!clip || clip->events.empty()) return;
  const double from = s.entered ? s.previous - kBeforeEntry : s.previous;
  const double to = s.time;
  if (!(to > from)) return;
  const double length = clip->length;
  for (size_t i = 0; i < clip->events.size(); ++i) {
    const double e = clip->events[i].time;
    if (state.loop) {
      // Passes k = 0, 1, ... fall at e + k * length; take those in (from, to].
      double first = std::max(0.0, std::floor((from - e) / length) + 1);
      double last = std::floor((to - e) / length);
      for (double k = first; k <= last && due.size() < size_t(kMaxEventsPerUpdate) * 4; k += 1) {
        due.push_back({e + k * length, i});
      }
    } else if (from < e && e <= to) {
      due.push_back({e, i});
    }
  }
  std::stable_sort(due.begin(), due.end(), [](const DueEvent& a, const DueEvent& b) { return a.at < b.at; });
  if (due.size() > size_t(kMaxEventsPerUpdate)) due.resize(size_t(kMaxEventsPerUpdate));
}

void fireEvent(Animator& a, AnimatorPlayback& p, const AnimationEvent& ev) {
  std::vector<Handle<Component>> targets;
  for (const auto& c : a.gameObject().components()) targets.emplace_back(c.get());
  int received = 0;
  for (auto& h : targets) {
    Component* c = h.get();
    if (!c) continue;
    const ComponentType* type = c->type();
    const OperationDesc* op = type ? type->operation(ev.function) : nullptr;
    // A clip cannot name an object to pass.
    if (!op || op->arg == ArgKind::object) continue;
    op->invoke(*c, ev.argument);
    ++received;
  }
  if (received == 0) {
    detail::warnOnce(p, "Animation event " + ev.function + " on " + a.gameObject().path() + " has no receiver");
  }
}

struct Motion {
  Vector3 position{0};  // in the root's frame at the start of the frame
  Quaternion rotation{1, 0, 0, 0};

  void then(const Motion& m) {
    position += rotation * m.position;
    rotation = glm::normalize(rotation * m.rotation);
  }
};

Motion segment(const AnimationClip& clip, float t0, float t1) {
  Quaternion r0 = sampleRotation(clip.rootRotation, t0);
  Quaternion r1 = sampleRotation(clip.rootRotation, t1);
  Quaternion back = inverse(r0);
  return {back * (samplePosition(clip.rootPosition, t1) - samplePosition(clip.rootPosition, t0)), back * r1};
}

Motion rootMotion(const StatePlayback& s, const AnimatorState& state) {
  Motion m;
  const AnimationClip* clip = state.clip.get();
  if (!clip || !clip->hasRootMotion() || !(s.time > s.previous)) return m;
  const double length = clip->length;
  if (!state.loop) {
    m.then(segment(*clip, float(std::min(s.previous, length)), float(std::min(s.time, length))));
    return m;
  }
  double cycleFrom = std::floor(s.previous / length), cycleTo = std::floor(s.time / length);
  float from = float(s.previous - cycleFrom * length), to = float(s.time - cycleTo * length);
  if (cycleFrom == cycleTo) {
    m.then(segment(*clip, from, to));
    return m;
  }
  m.then(segment(*clip, from, clip->length));
  double whole = std::min(cycleTo - cycleFrom - 1, double(kMaxCyclesPerUpdate));
  for (double k = 0; k < whole; k += 1) m.then(segment(*clip, 0, clip->length));
  m.then(segment(*clip, 0, to));
  return m;
}

}  // namespace

void AnimationSystem::setFocus(Vector3 point) { focus_ = point; }
void AnimationSystem::clearFocus() { focus_.reset(); }

// The culling test, all that a resting animator costs.
bool AnimationSystem::rests(const Animator& a) const {
  if (a.cullingMode != AnimatorCullingMode::cullCompletely) return false;
  if (!a.visible) return true;
  if (!focus_) return false;
  const Vector3 d = a.transform().position() - *focus_;
  return glm::dot(d, d) > cullDistance * cullDistance;
}

namespace {

// Steps 1 and 2 for one animator; false when it does not move this frame.
bool advanceAnimator(Animator& a, AnimatorPlayback& p, float dt, uint64_t skeletonStamp) {
  if (!p.controller || p.current.state < 0) return false;
  const AnimatorController& c = *p.controller;
  bind(a, p);
  resolveBones(a, p, skeletonStamp);
  const double dtScaled = double(dt) * double(std::max(0.f, a.speed));
  evaluateTransitions(p, c);
  advance(p.current, c, dtScaled);
  if (p.fading) {
    if (!p.fadeFromSnapshot) advance(p.fadingOut, c, dtScaled);
    p.fadeElapsed += float(dtScaled);
  }
  p.poseTo.resize(p.bones.size());
  if (p.fading) p.poseFrom.resize(p.bones.size());
  return true;
}

// The rest of the state's own work (the pose, the bones it sets alone, the
// frame's root motion and events), which reads and writes only what belongs
// to this animator.
void poseAnimator(AnimatorPlayback& p, const TransformChangeLog& log) {
  const AnimatorController& c = *p.controller;
  samplePoses(p, c);
  setBones(p, log);

  const AnimatorState& current = stateOf(c, p.current);
  Motion motion = rootMotion(p.current, current);
  bool hasMotion = current.clip && current.clip->hasRootMotion();
  if (p.fading && !p.fadeFromSnapshot) {
    const AnimatorState& out = stateOf(c, p.fadingOut);
    hasMotion = hasMotion || (out.clip && out.clip->hasRootMotion());
    Motion before = rootMotion(p.fadingOut, out);
    float w = fadeWeight(p);
    motion.position = before.position + (motion.position - before.position) * w;
    motion.rotation = slerp(before.rotation, motion.rotation, w);
  }
  p.hasMotion = hasMotion;
  p.motionPosition = motion.position;
  p.motionRotation = motion.rotation;
  if (p.fading && p.fadeElapsed >= p.fadeDuration) p.fading = false;

  dueEvents(p.current, current, p.due);
  p.current.entered = false;
}

void callAnimatorMove(Animator& a, AnimatorPlayback& p, AnimationSystem::Receivers& scratch) {
  World& world = a.world();
  const GameObject& go = a.gameObject();
  if (p.receiversAt != world.deletions() || p.receiversOf != go.components().size()) {
    p.receivers.clear();
    p.receiverHandles.clear();
    for (const auto& comp : go.components()) {
      p.receivers.push_back(comp.get());
      p.receiverHandles.emplace_back(comp.get());
    }
    p.receiversAt = world.deletions();
    p.receiversOf = go.components().size();
  }
  // Handlers may add or destroy components, this animator's included (and
  // so its playback): the list is copied first. While nothing was destroyed
  // it stands as it is; after that the rest are called through handles.
  scratch.pointers.assign(p.receivers.begin(), p.receivers.end());
  scratch.handles.assign(p.receiverHandles.begin(), p.receiverHandles.end());
  const uint64_t before = world.deletions();
  for (size_t i = 0; i < scratch.pointers.size(); ++i) {
    Component* comp = world.deletions() == before ? scratch.pointers[i] : scratch.handles[i].get();
    if (comp && comp->isActiveAndEnabled()) comp->onAnimatorMove();
  }
}

// Steps 4 to 6 for one animator that was posed this frame, on the frame's thread.
void finishAnimator(Animator& a, AnimatorPlayback& p, AnimationSystem::Receivers& receivers) {
  // Events last of the state's own work: a handler may jump to another state
  // or swap the controller (the rest of this pass's events then belong to a
  // state no longer playing) or switch the animator off (then nothing more
  // happens this frame).
  if (!p.due.empty()) {
    // Held while handlers run: one may swap the controller and drop the clip.
    const std::shared_ptr<AnimatorController> controller = p.controller;
    const std::shared_ptr<AnimationClip> clip = stateOf(*controller, p.current).clip.asset;
    const Handle<Animator> self(a);
    const uint64_t serial = p.stateSerial;
    const std::vector<DueEvent> due = std::move(p.due);
    for (const DueEvent& d : due) {
      fireEvent(a, p, clip->events[d.index]);
      if (!self || !a.isActiveAndEnabled()) return;
      if (p.stateSerial != serial || a.controller.asset != controller) break;
    }
  }

  if (p.hasMotion) {
    Transform& t = a.transform();
    p.deltaPosition = t.rotation() * p.motionPosition;
    p.deltaRotation = p.motionRotation;
    if (a.applyRootMotion) t.setPositionAndRotation(t.position() + p.deltaPosition, t.rotation() * p.deltaRotation);
  } else {
    p.deltaPosition = Vector3(0);
    p.deltaRotation = identityRotation();
  }
  callAnimatorMove(a, p, receivers);
}

// Posing one character is some microseconds: threads pay from a few dozen.
constexpr size_t kAnimatorsPerBatch = 8;
constexpr ParallelFrom kAnimatorThreadsFrom{32};

}  // namespace

void AnimationSystem::animate(World& world, float dt) {
  // Handlers may enable, disable or add animators: walk a copy.
  const std::vector<Handle<Animator>>& live = detail::liveAnimators();
  live_.assign(live.begin(), live.end());
  posing_.resize(live_.size());
  const TransformChangeLog& changes = world.transformChanges();
  const uint64_t skeletonStamp =
      world.deletions() + world.transformChanges().parentings() + detail::nestedAnimators();

  // Steps 1 to 3 and the frame's events and root motion, for every animator
  // at once: each touches only its own playback and the bones it sets alone.
  // carriedHere: on the frame's thread, after the pass.
  const auto animateOne = [&](size_t i, bool carriedHere) {
    Posing& job = posing_[i];
    job = {};
    Animator* a = live_[i].get();
    if (!a || &a->world() != &world || !a->isActiveAndEnabled()) return;
    if (!carriedHere) {
      // A character carried by another reads that one's bones (for its
      // culling test, its fades) while they are being set: it waits.
      AnimatorPlayback& own = *a->playback_;
      if (own.carriedAt != skeletonStamp) {
        own.carried = !aloneInItsHierarchy(*a);
        own.carriedAt = skeletonStamp;
      }
      if (own.carried) {
        job.carried = true;
        return;
      }
    }
    if (rests(*a)) {
      AnimatorPlayback& resting = *a->playback_;
      if (!resting.resting) {
        resting.resting = true;
        resting.deltaPosition = Vector3(0);
        resting.deltaRotation = identityRotation();
      }
      return;
    }
    AnimatorPlayback& p = a->playback();
    p.resting = false;
    if (!advanceAnimator(*a, p, dt, skeletonStamp)) return;
    poseAnimator(p, changes);
    job = {&p, p.controller.get(), p.stateSerial};
  };
  parallelFor(live_.size(), kAnimatorsPerBatch, [&](size_t i) { animateOne(i, false); }, kAnimatorThreadsFrom);
  for (size_t i = 0; i < posing_.size(); ++i) {
    if (posing_[i].carried) animateOne(i, true);
  }

  // Bones whose moves are logged, or that another animator may set too, in order.
  for (const Posing& job : posing_) {
    if (job.playback && !job.playback->bonesToLog.empty()) setLoggedBones(*job.playback);
  }

  for (size_t i = 0; i < posing_.size(); ++i) {
    const Posing& job = posing_[i];
    if (!job.playback) continue;
    Animator* a = live_[i].get();
    // An earlier animator's handler may have switched this one off, given it
    // another controller or state: it then goes on in the next frame.
    if (!a || !a->isActiveAndEnabled() || a->controller.get() != job.controller ||
        job.playback->stateSerial != job.stateSerial) {
      continue;
    }
    finishAnimator(*a, *job.playback, receivers_);
  }
}

}  // namespace engine
