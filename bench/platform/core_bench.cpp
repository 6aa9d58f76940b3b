// The cost of making and tearing down many objects: scene unloads and the
// world's shutdown must stay linear in the number of objects. And the frame
// loop's cost with many components of which few have per-frame work, against a
// world holding only those few.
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

// Components with work in one phase each; the counter keeps the calls honest.
struct Ticks {
  long updates = 0, lateUpdates = 0, fixedUpdates = 0;
};
Ticks ticks;
struct Updates : engine::Component {
  void update() override { ++ticks.updates; }
};
struct LateUpdates : engine::Component {
  void lateUpdate() override { ++ticks.lateUpdates; }
};
struct FixedUpdates : engine::Component {
  void fixedUpdate() override { ++ticks.fixedUpdates; }
};

constexpr int kBusyPerPhase = 100;  // components with work, per phase
constexpr float kFrame = 1.f / 60.f;

// `idle` components without per-frame work (three to an object, as on scene
// props) beside 100 components per phase that have some.
void frameWorld(engine::World& w, int idle) {
  for (int i = 0; i < idle; i += 3) {
    auto& o = w.createObject("Prop");
    for (int k = 0; k < 3 && i + k < idle; ++k) o.addComponent<Idle>();
  }
  for (int i = 0; i < kBusyPerPhase; ++i) {
    auto& o = w.createObject("Busy");
    o.addComponent<Updates>();
    o.addComponent<LateUpdates>();
    o.addComponent<FixedUpdates>();
  }
  for (int i = 0; i < 3; ++i) w.step(kFrame);  // every start has run
}

void frameRows(benchmark::State& state, int idle) {
  engine::World w;
  frameWorld(w, idle);
  ticks = {};
  for (auto _ : state) w.step(kFrame);
  state.counters["components"] = idle + 3 * kBusyPerPhase;
  state.counters["updates_per_frame"] =
      benchmark::Counter(double(ticks.updates), benchmark::Counter::kAvgIterations);
}

// One frame of a world of 30,000 components, 300 of them with per-frame work.
void BM_FrameLoop_MostlyIdle(benchmark::State& state) { frameRows(state, int(state.range(0)) - 3 * kBusyPerPhase); }
BENCHMARK(BM_FrameLoop_MostlyIdle)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The anchor: the same 300 busy components alone.
void BM_FrameLoop_BusyOnly(benchmark::State& state) { frameRows(state, 0); }
BENCHMARK(BM_FrameLoop_BusyOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
