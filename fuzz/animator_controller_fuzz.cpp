// Animator controllers: any text gives a controller whose indices all point at
// what exists (states, parameters, aliases) or an error naming the source. The
// clip paths it names are checked to stay inside the content folder.
#include <cmath>
#include <memory>
#include <string>

#include "fuzz_target.h"
#include "platform/anim/animator_controller.h"

namespace {

using namespace amble::fuzz;

// In the replay build a failed expect() returns, so one input can report several broken promises.
// The checks therefore only compare indices and never use one to reach into a list.
void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const std::filesystem::path root = "/fuzz-content";
  // Every accepted path gets this same clip, so no clip file is needed. Its positive length
  // matters to the check on s.length() further down.
  auto clip = std::make_shared<engine::AnimationClip>();
  clip->length = 0.5f;
  clip->loop = true;
  // Captures root and clip by reference, so it may be called only while fuzzOne() is running.
  engine::ClipSource clips = [&](std::string_view path) -> engine::Result<std::shared_ptr<engine::AnimationClip>> {
    auto resolved = engine::resolveResourcePath(root, path);
    if (!resolved) return engine::fail("'" + std::string(path) + "' is not a resource path inside the content folder");
    // Compares the paths as text, without touching the disk. "/fuzz-content/a/b" gives "a/b" and
    // passes; "/other/x" would give "../other/x", whose first part is "..". An empty result means
    // that no relative path exists.
    const std::filesystem::path inside = resolved->lexically_relative(root);
    // "..Walk" is a name like any other; only a ".." part climbs out.
    expect(!inside.empty() && *inside.begin() != "..",
           "a clip path stays inside the content folder: " + inside.generic_string());
    return clip;
  };

  auto r = engine::parseAnimatorController(text(bytes), "Fuzz.controller.json", clips);
  if (!r.ok()) {
    expect(startsWith(r.error(), "Fuzz.controller.json") || startsWith(r.error(), "not a "),
           "a refusal names the source: " + r.error());
    return;
  }
  const engine::AnimatorController& c = *r.value();
  // Signed counts keep the comparisons with signed indices plain: against an unsigned size, -1
  // would turn into a huge number.
  const int states = int(c.states.size());
  const int parameters = int(c.parameters.size());
  expect(states > 0, "a controller has a state");
  expect(c.defaultState >= 0 && c.defaultState < states, "the default state exists");
  expect(c.defaultStateTime >= 0 && c.defaultStateTime <= 1, "the default state time is in [0, 1]");
  for (const auto& [alias, index] : c.aliases) {
    expect(index >= 0 && index < parameters, "alias " + alias + " names a parameter");
  }
  for (const engine::AnimatorState& s : c.states) {
    // There is no upper bound here, so infinity needs the isfinite() test. The bounded range of
    // defaultStateTime already rejects infinity and NaN.
    expect(s.speed >= 0 && std::isfinite(s.speed), "state " + s.name + " plays at a speed of at least 0");
    expect(c.stateIndex(s.name) >= 0, "state " + s.name + " is found by its name");
    expect(s.length() > 0, "a pass through state " + s.name + " takes time");
  }
  for (const engine::AnimatorParameter& p : c.parameters) {
    expect(c.parameterIndex(p.name) >= 0, "parameter " + p.name + " is found by its name");
  }
  for (const engine::AnimatorTransition& t : c.transitions) {
    // kAnyState is accepted only as a start; the target must be a real state.
    expect(t.from == engine::AnimatorTransition::kAnyState || (t.from >= 0 && t.from < states), "a transition starts at a state");
    expect(t.to >= 0 && t.to < states, "a transition leads to a state");
    expect(t.duration >= 0 && std::isfinite(t.duration), "a cross-fade lasts at least 0 s");
    // A transition without an exit time passes, and one that is set may have any finite value,
    // even below 0 or above 1.
    expect(!t.exitTime || std::isfinite(*t.exitTime), "an exit time is a number");
    for (const engine::AnimatorCondition& k : t.conditions) {
      expect(k.parameter >= 0 && k.parameter < parameters, "a condition reads a parameter");
    }
  }
}

}  // namespace

AMBLE_FUZZ_TARGET("animator_controller", fuzzOne)
