#include "platform/anim/animation_system.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/anim/animator.h"
#include "platform/anim/animator_playback.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect.h"

namespace engine {
namespace {

using detail::AnimatorPlayback;
using detail::StatePlayback;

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
  for (const auto& state : p.controller->states) {
    const AnimationClip* clip = state.clip.get();
    if (!clip || p.clipBones.count(clip)) continue;
    std::vector<int>& indices = p.clipBones[clip];
    for (const auto& curve : clip->bones) {
      auto it = std::find_if(p.bones.begin(), p.bones.end(), [&](const auto& b) { return b.name == curve.bone; });
      if (it == p.bones.end()) {
        Transform* t = detail::resolveBone(a, curve.bone);
        p.bones.push_back({curve.bone, Handle<Transform>(t), t ? t->localRotation() : identityRotation()});
        it = p.bones.end() - 1;
      }
      indices.push_back(int(it - p.bones.begin()));
    }
  }
}

void samplePose(const AnimatorPlayback& p, const AnimatorState& state, double time, std::vector<Quaternion>& pose) {
  const AnimationClip* clip = state.clip.get();
  if (!clip) return;
  auto found = p.clipBones.find(clip);
  assert(found != p.clipBones.end() && "clip bones not bound: bind() must run before posing");
  const std::vector<int>& indices = found->second;
  float t = clipTime(state, time);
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
      if (Transform* t = p.bones[i].transform.get()) {
        p.snapshot[i] = t->localRotation();
        p.snapshotHas[i] = 1;
      }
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

void pose(AnimatorPlayback& p, const AnimatorController& c) {
  const size_t n = p.bones.size();
  if (n == 0) return;
  p.poseTo.resize(n);
  for (size_t i = 0; i < n; ++i) p.poseTo[i] = p.bones[i].rest;
  samplePose(p, stateOf(c, p.current), p.current.time, p.poseTo);
  if (p.fading) {
    p.poseFrom.resize(n);
    for (size_t i = 0; i < n; ++i) {
      p.poseFrom[i] = p.fadeFromSnapshot && i < p.snapshot.size() && p.snapshotHas[i] ? p.snapshot[i] : p.bones[i].rest;
    }
    if (!p.fadeFromSnapshot) samplePose(p, stateOf(c, p.fadingOut), p.fadingOut.time, p.poseFrom);
    float w = fadeWeight(p);
    for (size_t i = 0; i < n; ++i) p.poseTo[i] = slerp(p.poseFrom[i], p.poseTo[i], w);
  }
  for (size_t i = 0; i < n; ++i) {
    if (Transform* t = p.bones[i].transform.get()) t->setLocalRotation(p.poseTo[i]);
  }
}

struct DueEvent {
  double at;  // state time at which it falls
  size_t index;
};

std::vector<DueEvent> dueEvents(const StatePlayback& s, const AnimatorState& state) {
  std::vector<DueEvent> due;
  const AnimationClip* clip = state.clip.get();
  if (!clip || clip->events.empty()) return due;
  const double from = s.entered ? s.previous - kBeforeEntry : s.previous;
  const double to = s.time;
  if (!(to > from)) return due;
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
  return due;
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

void AnimationSystem::animate(World& world, float dt) {
  // Handlers may enable, disable or add animators: walk a copy.
  std::vector<Handle<Animator>> live = detail::liveAnimators();
  for (auto& h : live) {
    Animator* a = h.get();
    if (a && &a->world() == &world) update(*a, dt);
  }
}

void AnimationSystem::update(Animator& a, float dt) {
  if (!a.isActiveAndEnabled()) return;
  if (a.cullingMode == AnimatorCullingMode::cullCompletely && !a.visible) return;
  AnimatorPlayback& p = a.playback();
  // Held for the whole update: an event handler may swap the controller.
  const std::shared_ptr<AnimatorController> controller = p.controller;
  if (!controller || p.current.state < 0) return;
  const AnimatorController& c = *controller;
  bind(a, p);

  const double dtScaled = double(dt) * double(std::max(0.f, a.speed));
  evaluateTransitions(p, c);
  advance(p.current, c, dtScaled);
  if (p.fading) {
    if (!p.fadeFromSnapshot) advance(p.fadingOut, c, dtScaled);
    p.fadeElapsed += float(dtScaled);
  }
  pose(p, c);

  Motion motion = rootMotion(p.current, stateOf(c, p.current));
  bool hasMotion = stateOf(c, p.current).clip && stateOf(c, p.current).clip->hasRootMotion();
  if (p.fading && !p.fadeFromSnapshot) {
    const AnimatorState& out = stateOf(c, p.fadingOut);
    hasMotion = hasMotion || (out.clip && out.clip->hasRootMotion());
    Motion before = rootMotion(p.fadingOut, out);
    float w = fadeWeight(p);
    motion.position = before.position + (motion.position - before.position) * w;
    motion.rotation = slerp(before.rotation, motion.rotation, w);
  }
  if (p.fading && p.fadeElapsed >= p.fadeDuration) p.fading = false;

  // Events last of the state's own work: a handler may jump to another state
  // or swap the controller (the rest of this pass's events then belong to a
  // state no longer playing) or switch the animator off (then nothing more
  // happens this frame).
  const AnimatorState& state = stateOf(c, p.current);
  const std::shared_ptr<AnimationClip> clip = state.clip.asset;
  std::vector<DueEvent> due = dueEvents(p.current, state);
  p.current.entered = false;
  const Handle<Animator> self(a);
  const uint64_t serial = p.stateSerial;
  for (const DueEvent& d : due) {
    fireEvent(a, p, clip->events[d.index]);
    if (!self || !a.isActiveAndEnabled()) return;
    if (p.stateSerial != serial || a.controller.asset != controller) break;
  }

  Transform& t = a.transform();
  p.deltaPosition = t.rotation() * motion.position;
  p.deltaRotation = motion.rotation;
  if (a.applyRootMotion && hasMotion) {
    t.setPositionAndRotation(t.position() + p.deltaPosition, t.rotation() * p.deltaRotation);
  }

  std::vector<Handle<Component>> receivers;
  for (const auto& comp : a.gameObject().components()) receivers.emplace_back(comp.get());
  for (auto& h : receivers) {
    Component* comp = h.get();
    if (comp && comp->isActiveAndEnabled()) comp->onAnimatorMove();
  }
}

}  // namespace engine
