// Culling cost per renderer: one camera, a grid of boxes around it, a quarter
// of them in view and in range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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

void BM_CullOneCamera(benchmark::State& state) {
  Scene s(int(state.range(0)));
  size_t kept = 0;
  for (auto _ : state) {
    kept = s.service->cull(*s.camera);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["ns_per_renderer"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_CullOneCamera)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole headless frame: gathering, the service's pass and per-view culling.
void BM_HeadlessFrame(benchmark::State& state) {
  Scene s(int(state.range(0)));
  for (auto _ : state) s.render->render(*s.world);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["ns_per_renderer"] =
      benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["drawn"] = double(s.render->stats().renderersDrawn);
}
BENCHMARK(BM_HeadlessFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine

BENCHMARK_MAIN();
