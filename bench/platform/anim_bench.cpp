// Animation's frame on its own: N characters of the game's humanoid (19 bone
// objects) playing its walk, posed by the animation system, and the same
// characters resting (culled completely), beside a plain loop over the same
// characters that does nothing but the resting ones' culling test (the anchor:
// a culled animator should cost no more than its test). Each character's root
// carries a watched renderer stand-in, as the townspeople's skinned renderer
// is watched by culling, so the bones' moves are marked as they are in the game.
//
// Rows, side by side in one run:
//   BM_Animate_Walking/N   every character visible and walking: the parallel pose pass
//   BM_Animate_Resting/N   every character out of view: the culling test alone, through the system
//   BM_CullingTestOnly/N   the same test as a plain loop over the animators (the anchor)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/time.h"
#include "platform/core/world.h"

namespace {

constexpr float kDt = 1.f / 60.f;

struct Characters {
  explicit Characters(int n) : world(std::make_unique<engine::ManualClock>()) {
    auto controller = engine::loadAnimatorController(
        std::filesystem::path(AMBLE_CONTENT) / "Animation" / "Humanoid.controller.json", "Animation/Humanoid.controller");
    if (!controller) std::abort();
    system = &world.addModule<engine::AnimationSystem>();
    moved = std::make_unique<engine::TransformChangeLog::Reader>(world.transformChanges(),
                                                                 engine::TransformChangeLog::Follows::watched);
    const int side = 100;
    for (int i = 0; i < n; ++i) {
      engine::GameObject& root = world.createObject("Character");
      root.transform().setPosition({0.5f * float(i % side), 0, 0.5f * float(i / side)});
      for (const auto& mapping : engine::HumanoidAvatar::standard().bones) {
        const size_t slash = mapping.path.rfind('/');
        engine::Transform* parent =
            slash == std::string::npos ? &root.transform() : root.transform().find(mapping.path.substr(0, slash));
        world.createObject(mapping.path.substr(slash == std::string::npos ? 0 : slash + 1), parent)
            .transform()
            .setLocalPosition({0, slash == std::string::npos ? 1.f : -0.2f, 0});
      }
      engine::Animator& a = root.addComponent<engine::Animator>();
      a.controller = {"Animation/Humanoid.controller", *controller};
      a.cullingMode = engine::AnimatorCullingMode::cullCompletely;
      a.speed = 0.9f + 0.2f * float(i % 7) / 7;  // out of step with each other
      moved->watch(root.transform());
      animators.push_back(&a);
    }
    for (engine::Animator* a : animators) a->setBool("isWalking", true);
    system->setFocus({25, 0, 25});
    system->cullDistance = 1000;
    step(30);  // into the walk
  }
  void step(int frames) {
    for (int i = 0; i < frames; ++i) {
      world.step(kDt);
      moved->read([](engine::Transform&) {});
    }
  }
  engine::World world;
  engine::AnimationSystem* system = nullptr;
  std::unique_ptr<engine::TransformChangeLog::Reader> moved;
  std::vector<engine::Animator*> animators;
};

void BM_Animate_Walking(benchmark::State& state) {
  Characters c(int(state.range(0)));
  for (auto _ : state) c.step(1);
  state.counters["per_character"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Animate_Resting(benchmark::State& state) {
  Characters c(int(state.range(0)));
  for (engine::Animator* a : c.animators) a->visible = false;
  c.step(1);
  for (auto _ : state) c.step(1);
  state.counters["per_character"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What a resting animator has to cost at least: is it enabled, culled, unseen.
void BM_CullingTestOnly(benchmark::State& state) {
  Characters c(int(state.range(0)));
  for (engine::Animator* a : c.animators) a->visible = false;
  for (auto _ : state) {
    int resting = 0;
    for (engine::Animator* a : c.animators) {
      resting += a->isActiveAndEnabled() && a->cullingMode == engine::AnimatorCullingMode::cullCompletely && !a->visible;
    }
    benchmark::DoNotOptimize(resting);
  }
  state.counters["per_character"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Animate_Walking)->ArgName("characters")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Animate_Resting)->ArgName("characters")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullingTestOnly)->ArgName("characters")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
