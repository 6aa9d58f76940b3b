// Ray casts against a town's worth of static boxes (the pointer ray is one 2 m
// cast per frame; line casts and ground probes are the same call), and the
// per-frame cost of bringing colliders up to date with their transforms, which
// the physics step pays once per step and casts once per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"

namespace {

using namespace engine;

// Boxes of 0.5 to 4 m on a 6 m grid, so a bigger town is a wider one, not a denser one.
struct Town {
  explicit Town(int boxes) : world(std::make_unique<ManualClock>()), physics(world.addModule<PhysicsWorld>()) {
    int side = 1;
    while (side * side < boxes) ++side;
    const float spacing = 6, half = spacing * float(side) / 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-half, half), size(0.5f, 4), turn(0, 360), unit(-1, 1);
    for (int i = 0; i < boxes; ++i) {
      GameObject& o = world.createObject("Box");
      o.transform().setPosition({-half + spacing * float(i % side), 1, -half + spacing * float(i / side)});
      o.transform().setEulerAngles({0, turn(rng), 0});
      World::ActivationBatch batch(world);
      o.addComponent<BoxCollider>().size = {size(rng), size(rng), size(rng)};
    }
    for (int i = 0; i < 1024; ++i) {
      origins.push_back({across(rng), 1.6f, across(rng)});
      directions.push_back(normalized(Vector3{unit(rng), unit(rng) * 0.1f, unit(rng)}));
    }
    world.step(0.02f);  // one physics step, as a running game has had
  }
  World world;
  PhysicsWorld& physics;
  std::vector<Vector3> origins, directions;
};

void rays(benchmark::State& state, float length) {
  Town town(int(state.range(0)));
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    RaycastHit hit = town.physics.raycast(town.origins[i & 1023], town.directions[i & 1023], length);
    hits += hit ? 1 : 0;
    benchmark::DoNotOptimize(hit);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["hit share"] = double(hits) / double(i);
}

void BM_Raycast50m(benchmark::State& state) { rays(state, 50); }
void BM_PointerRay2m(benchmark::State& state) { rays(state, 2); }

void BM_RaycastAll50m(benchmark::State& state) {
  Town town(int(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    auto hits = town.physics.raycastAll(town.origins[i & 1023], town.directions[i & 1023], 50);
    benchmark::DoNotOptimize(hits);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
}

// One pass over every collider; items are colliders.
void BM_SyncTransforms(benchmark::State& state) {
  Town town(int(state.range(0)));
  for (auto _ : state) town.physics.syncTransforms();
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Raycast50m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PointerRay2m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RaycastAll50m)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SyncTransforms)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
