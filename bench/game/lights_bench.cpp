// The light pass over n sources laid out as a town's street lamps and lit
// windows, a walker going down the streets at walking pace. Each row reports
// the pass's cost per source, on the frame that runs it and averaged over all
// frames (one pass per half second at 60 frames a second) beside the 0.1 ms
// budget, and how many times pooled lights change hands per second of walking. The anchor row is a plain distance loop over the same positions:
// the floor any pass over every source pays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/light.h"
#include "support/per_item.h"
#include "world/lights.h"
#include "world/world_types.h"

namespace {

using amble::LightManager;
using amble::LightManagerSystem;
using amble::lightSource;
using engine::Vector3;

constexpr double kPassesPerFrame = 1.0 / 30;  // a pass each 0.5 s at 60 frames a second
constexpr float kWalkSpeed = 1.4f;            // metres per second
constexpr int kPoolSize = 8;

std::size_t count(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// Lamps every 12 m along both sides of streets 40 m apart, windows between
// them; the town grows outwards with n, as streamed blocks do.
std::vector<Vector3> townPositions(std::size_t n) {
  std::vector<Vector3> p;
  p.reserve(n);
  const int perSide = 1 + static_cast<int>(std::sqrt(static_cast<double>(n)) / 2);
  for (int street = 0; p.size() < n; ++street) {
    for (int i = 0; i < perSide * 4 && p.size() < n; ++i) {
      const float along = static_cast<float>(i / 2) * 6.f;
      const float side = (i % 2) ? 7.f : -7.f;
      const float height = (i / 2) % 2 ? 3.5f : 5.f;  // windows, lamps
      p.push_back({side + static_cast<float>(street) * 40.f, height, along});
    }
  }
  return p;
}

// A world holding the manager, its pool and the sources.
struct Town {
  explicit Town(std::size_t n) {
    engine::GameObject& m = world.createObject("LightManager");
    m.addComponent<LightManager>().MaxLightCount = kPoolSize;
    world.step(0.02f);  // the pool is built
    for (const Vector3& at : townPositions(n)) {
      engine::GameObject& go = world.createObject("Lamp");
      go.transform().setPosition(at);
      go.addComponent<lightSource>();
    }
  }
  // The walker's place after `seconds`: down the first street and back.
  static Vector3 walker(double seconds) {
    const double d = std::fmod(seconds * kWalkSpeed, 400.0);
    return {0, 1.6f, static_cast<float>(d < 200 ? d : 400 - d)};
  }
  engine::LogSinkGuard quiet{[](std::string_view) {}, false};
  engine::World world;
};

// Lights that change hands per second over ten minutes of walking: each
// source lit or put out counts once.
double changesPerSecond(std::size_t n) {
  Town town(n);
  LightManager& manager = *LightManager::S;
  std::vector<char> lit(manager.mapLights.size());
  std::size_t changes = 0;
  const double walk = 600;
  for (double t = 0; t < walk; t += LightManagerSystem::kPassSeconds) {
    LightManagerSystem::Assign(manager, Town::walker(t));
    for (std::size_t i = 0; i < lit.size(); ++i) {
      const bool now = manager.mapLights[i]->activated();
      changes += now != static_cast<bool>(lit[i]);
      lit[i] = now;
    }
  }
  return static_cast<double>(changes) / walk;
}

void BM_LightPass(benchmark::State& state) {
  const std::size_t n = count(state);
  const double changes = changesPerSecond(n);
  Town town(n);
  LightManager& manager = *LightManager::S;
  double seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LightManagerSystem::Assign(manager, Town::walker(seconds)));
    seconds += LightManagerSystem::kPassSeconds;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  const double passes = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(passes * static_cast<double>(n)));
  state.counters["ns_per_source"] = ns / (passes * static_cast<double>(n));
  state.counters["us_per_pass_frame"] = ns / passes / 1000;  // the frame that runs a pass
  state.counters["us_per_frame"] = ns / passes * kPassesPerFrame / 1000;  // averaged over all frames
  state.counters["budget_us"] = 100;
  state.counters["changes_per_s"] = changes;
}
BENCHMARK(BM_LightPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_DistanceLoopAnchor(benchmark::State& state) {
  const std::size_t n = count(state);
  const std::vector<Vector3> positions = townPositions(n);
  double seconds = 0;
  amble::bench::PerItem perSource(state, n);
  for (auto _ : state) {
    const Vector3 viewer = Town::walker(seconds);
    std::size_t near = 0;
    for (const Vector3& p : positions) near += glm::distance(p, viewer) < LightManagerSystem::kReach;
    benchmark::DoNotOptimize(near);
    seconds += LightManagerSystem::kPassSeconds;
  }
}
BENCHMARK(BM_DistanceLoopAnchor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  amble::registerWorldTypes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
