// The cost of making and tearing down many objects: scene unloads and the
// world's shutdown must stay linear in the number of objects.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/core/world.h"

namespace {

struct Idle : engine::Component {};

void fill(engine::World& w, engine::Scene& s, int n) {
  for (int i = 0; i < n; ++i) {
    auto& o = w.createObjectInScene("Object", s);
    o.addComponent<Idle>();
  }
}

void BM_UnloadScene(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    engine::World w;
    engine::Scene& s = w.createScene("Street");
    fill(w, s, n);
    state.ResumeTiming();
    w.unloadSceneNow(s);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UnloadScene)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_WorldTeardown(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<engine::World>();
    fill(*w, w->createScene("Street"), n);
    state.ResumeTiming();
    w.reset();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WorldTeardown)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
