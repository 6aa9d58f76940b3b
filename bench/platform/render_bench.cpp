// Culling cost per renderer: one camera, a grid of boxes around it, a quarter
// of them in view and in range.
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"

namespace engine {
namespace {

struct Scene {
  explicit Scene(int n) {
    world = std::make_unique<World>(std::make_unique<ManualClock>());
    render = &world->addModule<RenderModule>();
    GameObject& camObject = world->createObject("Camera");
    camObject.tag = "MainCamera";
    camera = &camObject.addComponent<Camera>();
    service = &world->createObject("Managers").addComponent<CullingService>();
    service->maxDistance = 150;
    service->addCamera(*camera);
    int side = int(std::ceil(std::sqrt(double(n))));
    // One root for the town, as scenes have it (and as the world tears down quickly).
    Transform& town = world->createObject("Town").transform();
    for (int i = 0; i < n; ++i) {
      GameObject& o = world->createObject("Box", &town);
      o.transform().setPosition({float(i % side - side / 2) * 2.f, 0, float(i / side - side / 2) * 2.f});
      o.addComponent<MeshFilter>().primitive = "box";
      service->addRenderer(o.addComponent<MeshRenderer>());
    }
  }
  std::unique_ptr<World> world;
  RenderModule* render = nullptr;
  Camera* camera = nullptr;
  CullingService* service = nullptr;
};

void perRenderer(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["ns_per_renderer"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg 0: renderers; arg 1: worker threads (0: every core); arg 2: 1 for the
// 150 m limit, 0 for none (every box then takes the full frustum test).
void BM_CullOneCamera(benchmark::State& state) {
  Scene s(int(state.range(0)));
  if (state.range(2) == 0) s.service->maxDistance = 0;
  int threads = int(state.range(1));
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  size_t kept = 0;
  for (auto _ : state) {
    arena.execute([&] { kept = s.service->cull(*s.camera); });
    benchmark::DoNotOptimize(kept);
  }
  perRenderer(state);
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_CullOneCamera)
    ->Args({10000, 0, 1})
    ->Args({100000, 0, 1})
    ->Args({100000, 2, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 2, 0})
    ->Unit(benchmark::kMicrosecond);

// The anchor: reading as many bytes as the packed culling data of that many
// renderers (a box of six floats each, 24 bytes, and a kept bit) at memory
// speed, split over the same threads in the same batches.
void BM_ReadCullingBytes(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  int threads = int(state.range(1));
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  constexpr size_t kBatch = 2048;
  constexpr size_t kWordsPerBatch = (kBatch * 24 + kBatch / 8) / sizeof(uint64_t);
  std::vector<uint64_t> words((n + kBatch - 1) / kBatch * kWordsPerBatch, 1);
  std::vector<uint64_t> sums((n + kBatch - 1) / kBatch);
  for (auto _ : state) {
    arena.execute([&] {
      tbb::parallel_for(size_t(0), sums.size(), [&](size_t batch) {
        const uint64_t* w = words.data() + batch * kWordsPerBatch;
        sums[batch] = std::accumulate(w, w + kWordsPerBatch, uint64_t(0));
      });
    });
    benchmark::DoNotOptimize(sums.data());
  }
  perRenderer(state);
}
BENCHMARK(BM_ReadCullingBytes)->Args({10000, 0})->Args({100000, 0})->Args({100000, 2})->Unit(benchmark::kMicrosecond);

// The whole headless frame: gathering, the service's pass and per-view culling.
void BM_HeadlessFrame(benchmark::State& state) {
  Scene s(int(state.range(0)));
  for (auto _ : state) s.render->render(*s.world);
  perRenderer(state);
  state.counters["drawn"] = double(s.render->stats().renderersDrawn);
}
BENCHMARK(BM_HeadlessFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine

BENCHMARK_MAIN();
