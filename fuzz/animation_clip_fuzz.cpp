// Animation clips: any text gives a clip that keeps the rules its header states
// (a positive length, keys and events in time order, unit rotations) or an
// error naming the source; sampling a clip that was read gives finite values.
#include <cmath>
#include <string>

#include "fuzz_target.h"
#include "platform/anim/animation_clip.h"

namespace {

using namespace amble::fuzz;

bool finite(engine::Quaternion q) { return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }
bool finite(engine::Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

template <class Keys>
bool inTimeOrder(const Keys& keys) {
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].time < keys[i - 1].time) return false;
  }
  return true;
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  auto r = engine::parseAnimationClip(text(bytes), "Fuzz.json");
  if (!r.ok()) {
    expect(startsWith(r.error(), "Fuzz.json") || startsWith(r.error(), "not a "),
           "a refusal names the source: " + r.error());
    return;
  }
  const engine::AnimationClip& clip = *r.value();
  expect(clip.length > 0 && std::isfinite(clip.length), "a clip is longer than 0 s");
  // A few sample times across the clip and beyond both ends.
  const float times[] = {-1.f, 0.f, clip.length * 0.37f, clip.length, clip.length * 2.f};
  for (const engine::BoneCurve& curve : clip.bones) {
    expect(inTimeOrder(curve.keys), "the keys of " + curve.bone + " are in time order");
    for (float t : times) expect(finite(engine::sampleRotation(curve.keys, t)), "a bone samples to a finite rotation");
  }
  expect(inTimeOrder(clip.rootPosition) && inTimeOrder(clip.rootRotation), "root motion keys are in time order");
  for (float t : times) {
    expect(finite(engine::samplePosition(clip.rootPosition, t)), "root motion samples to a finite position");
    expect(finite(engine::sampleRotation(clip.rootRotation, t)), "root motion samples to a finite rotation");
  }
  for (size_t i = 0; i < clip.events.size(); ++i) {
    const engine::AnimationEvent& e = clip.events[i];
    expect(e.time >= 0 && e.time <= clip.length, "an event lies inside the clip");
    expect(i == 0 || clip.events[i - 1].time <= e.time, "events are in time order");
    expect(!e.function.empty(), "an event names an operation");
  }
  expect(clip.hasRootMotion() == (!clip.rootPosition.empty() || !clip.rootRotation.empty()), "root motion is known");
}

}  // namespace

AMBLE_FUZZ_TARGET("animation_clip", fuzzOne)
