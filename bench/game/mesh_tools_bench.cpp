// The instancing load test at 1,000 and 10,000 cubes: the frame that adds them,
// the frame that removes them, and a frame with them present, drawn as
// separate renderers, as one combined mesh or as one instanced renderer (side
// by side). Headless: the
// renderer's per-frame work without the GPU (culling, gathering, bookkeeping).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/instancing.h"
#include "platform/render/mesh.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"
#include "tools/mesh/mesh_tools.h"

namespace {

constexpr float kDt = 1.f / 60.f;

class InstancingScene {
 public:
  InstancingScene() : world_(std::make_unique<engine::ManualClock>()) {
    world_.addModule<engine::RenderModule>(64, 64);
    engine::World::ActivationBatch batch(world_);
    engine::GameObject& cam = world_.createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.transform().setPosition({9, 14, -24});
    cam.transform().setEulerAngles({25, 0, 0});
    cam.addComponent<engine::Camera>();
    world_.createObject("Culling").addComponent<engine::CullingService>();
    cube_ = &world_.createObject("Test cube");
    cube_->transform().setPosition({-6, 0, -4});
    cube_->addComponent<engine::MeshFilter>().primitive = "box";
    cube_->addComponent<engine::MeshRenderer>();
    test_ = &world_.createObject("Instancing").addComponent<amble::InstanciatingTest>();
    test_->testobject = cube_;
    test_->cubesK = 0;
  }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world_.step(kDt);
  }
  amble::InstanciatingTest& test() { return *test_; }
  engine::World& world() { return world_; }

  // The copies' placements drawn by one instanced renderer instead.
  void instance() {
    std::vector<engine::Matrix4> placements;
    for (const auto& copy : test_->coubs) {
      placements.push_back(copy->transform().localToWorldMatrix());
      copy->setActive(false);
    }
    engine::GameObject& go = world_.createObject("Instanced");
    go.addComponent<engine::MeshFilter>().primitive = "box";
    auto& r = go.addComponent<engine::InstancedMeshRenderer>();
    r.setInstances(std::move(placements));
    engine::CullingService::instance()->addRenderer(r);
  }

  // The copies merged into one renderer, as the mesh combiner leaves them.
  void combine() {
    std::vector<engine::CombineInstance> entries;
    for (const auto& copy : test_->coubs) {
      entries.push_back({copy->getComponent<engine::MeshFilter>()->sharedMesh(), copy->transform().localToWorldMatrix()});
      copy->setActive(false);
    }
    auto mesh = std::make_shared<engine::Mesh>();
    engine::combineMeshes(*mesh, entries);
    engine::GameObject& go = world_.createObject("Combined");
    go.addComponent<engine::MeshFilter>().setSharedMesh(mesh);
    engine::CullingService::instance()->addRenderer(go.addComponent<engine::MeshRenderer>());
  }

 private:
  engine::World world_;
  engine::GameObject* cube_ = nullptr;
  amble::InstanciatingTest* test_ = nullptr;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The frame in which cubesK × 1000 copies are made (state.range(1) == 0) or
// destroyed (1), each iteration timing that one frame alone.
void BM_InstanciatingTest_AddRemove(benchmark::State& state) {
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  InstancingScene scene;
  scene.step(2);
  const int thousands = int(state.range(0));
  const bool removing = state.range(1) != 0;
  for (auto _ : state) {
    scene.test().cubesK = removing ? thousands : 0;
    scene.step();
    scene.test().cubesK = removing ? 0 : thousands;
    const auto start = std::chrono::steady_clock::now();
    scene.step();
    state.SetIterationTime(seconds(start));
  }
  state.counters["cubes"] = 1000.0 * thousands;
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000 * thousands);
}
BENCHMARK(BM_InstanciatingTest_AddRemove)
    ->ArgNames({"thousands", "remove"})
    ->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame with the copies present: separate renderers (0), one combined mesh
// (1), one instanced renderer (2).
void BM_InstanciatingTest_Frame(benchmark::State& state) {
  engine::LogSinkGuard quiet([](std::string_view) {}, false);
  InstancingScene scene;
  scene.test().cubesK = int(state.range(0));
  scene.step(2);
  if (state.range(1)) {
    scene.test().setEnabled(false);  // keep the hidden copies as they are
    if (state.range(1) == 1) scene.combine();
    if (state.range(1) == 2) scene.instance();
  }
  scene.step(2);
  for (auto _ : state) scene.step();
  state.counters["cubes"] = 1000.0 * double(state.range(0));
  state.counters["drawn"] = scene.world().module<engine::RenderModule>()->stats().renderersDrawn;
}
BENCHMARK(BM_InstanciatingTest_Frame)
    ->ArgNames({"thousands", "draw"})
    ->ArgsProduct({{1, 10}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
