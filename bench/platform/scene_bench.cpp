// Scene loading cost, split where the work is split: reading and checking
// (the background thread's share) and making the objects (the main thread's),
// and a whole district streamed into a running world as a player walks on.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/physics/physics.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/scene_manager.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct BenchPart : Component {
  float speed = 0;
  Vector3 offset{0};
  std::string label;
  Handle<GameObject> next;
  std::vector<float> weights;
  static void describe(Describe<BenchPart>& d) {
    d.field("speed", &BenchPart::speed)
        .field("offset", &BenchPart::offset)
        .field("label", &BenchPart::label)
        .field("next", &BenchPart::next)
        .field("weights", &BenchPart::weights);
  }
};
const Register<BenchPart> registerBenchPart("BenchPart");

struct SceneShape {
  int count = 0;
  int treeSize = 10;        // a root and treeSize - 1 children; 1: bare roots (below)
  bool colliders = false;   // a static box on every object
};

// `count` objects in trees: a root and its children, each with a placement and
// one component that points at the next object. Trees of one are bare objects
// with an id only, so that 400,000 of them fit under the file size cap.
std::string generateScene(SceneShape shape) {
  const int count = shape.count;
  std::string s = "{ \"objects\": [\n";
  for (int i = 0; i < count; ++i) {
    std::string id = "o" + std::to_string(i);
    if (shape.treeSize == 1) {
      s += "{\"id\":\"" + id + (i + 1 < count ? "\"},\n" : "\"}\n");
      continue;
    }
    s += "  { \"id\": \"" + id + "\", \"name\": \"Object " + std::to_string(i) + "\"";
    if (i % shape.treeSize != 0) s += ", \"parent\": \"o" + std::to_string(i - i % shape.treeSize) + "\"";
    s += ", \"transform\": { \"position\": [" + std::to_string(i % 97) + ", 0.5, " + std::to_string(i / 97) +
         "], \"rotation\": [0, " + std::to_string(i % 360) + ", 0] }";
    s += ", \"components\": [ { \"type\": \"BenchPart\", \"fields\": { \"speed\": 1.5, \"offset\": [0, 1, 0], \"label\": \"part\"";
    s += ", \"next\": {\"ref\": \"o" + std::to_string((i + 1) % count) + "\"}, \"weights\": [0.25, 0.5, 0.25] } }";
    if (shape.colliders) s += ", { \"type\": \"BoxCollider\", \"fields\": { \"size\": [0.8, 1, 0.8] } }";
    s += " ] }";
    s += i + 1 < count ? ",\n" : "\n";
  }
  return s + "] }\n";
}

void BM_ParseAndCheckScene(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string text = generateScene({count});
  for (auto _ : state) {
    auto data = parseSceneText(text, "bench.json");
    if (!data.ok()) state.SkipWithError(data.error().c_str());
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndCheckScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The anchor of the row above: the JSON parse alone, as the checked read does it
// (comments allowed), without checking or building scene data.
void BM_ParseJsonOnly(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string text = generateScene({count});
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, true, true);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseJsonOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

// The loader's parse of the same text (size and depth checks included), the
// whole text at once (parts 0) or its list of objects an element at a time on
// the job workers (parts 1); the document is freed outside the timing, as the
// loader frees it on a thread of its own.
void BM_ParseJsonText(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string text = generateScene({count});
  JsonLimits limits;
  if (state.range(1) == 0) limits.partsFrom = std::numeric_limits<size_t>::max();
  for (auto _ : state) {
    auto file = parseJsonText(text, "bench.json", limits);
    if (!file.ok()) state.SkipWithError(file.error().c_str());
    state.PauseTiming();
    file = fail("freed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseJsonText)->ArgNames({"objects", "parts"})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// Making every object in one go; args: object count, objects per tree (1: all
// bare roots, where the cost must stay linear in the number of roots).
void BM_InstantiateScene(benchmark::State& state) {
  const SceneShape shape{int(state.range(0)), int(state.range(1))};
  auto data = parseSceneText(generateScene(shape), "bench.json");
  if (!data.ok() || !resolveSceneAssets(*data.value()).ok()) {
    state.SkipWithError("the generated scene did not check");
    return;
  }
  World world;
  SceneManager& scenes = SceneManager::of(world);
  for (auto _ : state) {
    auto scene = scenes.instantiateScene(data.value(), "Bench", LoadSceneMode::additive);
    if (!scene.ok()) state.SkipWithError(scene.error().c_str());
    state.PauseTiming();
    (void)scenes.unloadSceneNow("Bench");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * shape.count);
  state.counters["objects"] = shape.count;
  state.counters["roots"] = shape.count / shape.treeSize;
}
BENCHMARK(BM_InstantiateScene)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({400000, 1})
    ->Unit(benchmark::kMillisecond);

// ---- streaming into a running world ----

// The pointer's view ray, cast every frame as the game does.
struct GazeRay : Component {
  void update() override {
    if (auto* physics = world().module<PhysicsWorld>()) {
      benchmark::DoNotOptimize(physics->raycast(transform().position(), {0, 0, 1}, 2));
    }
  }
};

// Marks the start and the end of the scene manager's phase of a frame.
struct PhaseMark final : WorldModule {
  explicit PhaseMark(Clock::time_point& at) : at_(at) {}
  void sceneChanges(World&) override { at_ = Clock::now(); }
  Clock::time_point& at_;
};

// A running world: a district of 2,000 static boxes, a walking player with a
// gaze ray, frames paced at 60 Hz as vertical sync paces them.
struct RunningWorld {
  RunningWorld() {
    std::string pattern = (fs::temp_directory_path() / "scene-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) root = pattern;
    fs::create_directories(root / "scenes");
    previousRoot = Resources::root();
    Resources::setRoot(root);
    physics = &world.addModule<PhysicsWorld>();
    world.addModule<PhaseMark>(phaseStart);
    scenes = &SceneManager::of(world);
    world.addModule<PhaseMark>(phaseEnd);
    for (int i = 0; i < 2000; ++i) {
      GameObject& o = world.createObject("District box");
      o.transform().setPosition({float(i % 50) * 3 - 200, 1, float(i / 50) * 3 - 200});
      o.addComponent<BoxCollider>();
    }
    player = &world.createObject("Player");
    player->addComponent<GazeRay>();
    for (int i = 0; i < 10; ++i) frame();
  }
  ~RunningWorld() {
    Resources::setRoot(previousRoot);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void writeScene(const std::string& name, const std::string& text) {
    std::ofstream(root / "scenes" / (name + ".json"), std::ios::binary) << text;
  }

  // One paced frame; what the world step and the scene phase took, in seconds.
  struct FrameCost {
    double step = 0, scenePhase = 0;
  };
  FrameCost frame() {
    const Clock::time_point start = Clock::now();
    player->transform().setPosition(player->transform().position() + Vector3(0, 0, 0.02f));
    world.step(1.0f / 60);
    const Clock::time_point end = Clock::now();
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
    return {std::chrono::duration<double>(end - start).count(),
            std::chrono::duration<double>(phaseEnd - phaseStart).count()};
  }

  fs::path root, previousRoot;
  World world;
  PhysicsWorld* physics = nullptr;
  SceneManager* scenes = nullptr;
  GameObject* player = nullptr;
  Clock::time_point phaseStart, phaseEnd;
};

// From the request until the scene is ready, frames keep coming. Reports the
// worst over the iterations: the longest frame while the load ran, the scene
// phase's longest and mean share of a frame, and the time to ready (the
// manual time). Goals: no frame over 16.7 ms, at most 2 ms of integration per
// frame, ready within 250 ms. The time to ready splits into the file's read
// and check (until a frame finds it in, file_in_ms) and the frames that make
// the objects after it (integration_frames), both means over the iterations. The priority argument 3 (high: everything in one
// frame) is the anchor, the way a scene was made before budgets.
void BM_StreamScene(benchmark::State& state) {
  const int count = int(state.range(0));
  RunningWorld run;
  run.writeScene("Stream", generateScene({count, 10, true}));
  run.scenes->setBackgroundLoadingPriority(LoadingPriority(state.range(1)));
  constexpr int kRays = 200;
  double longestFrame = 0, longestPhase = 0, longestReady = 0, phaseSum = 0, idleSum = 0, raySum = 0;
  int64_t rayRuns = 0;
  int64_t frames = 0, idleFrames = 0, integrationFrames = 0;
  double fileInSum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      idleSum += run.frame().step;
      ++idleFrames;
    }
    const Clock::time_point start = Clock::now();
    auto op = run.scenes->loadSceneAsync("Stream");
    bool fileIn = false;
    while (!op->isDone()) {
      RunningWorld::FrameCost cost = run.frame();
      if (!fileIn && op->progress() >= 0.9f) {  // taken in by this frame, which begins making its objects
        fileIn = true;
        fileInSum += std::chrono::duration<double>(Clock::now() - start).count();
      }
      if (fileIn) ++integrationFrames;
      longestFrame = std::max(longestFrame, cost.step);
      longestPhase = std::max(longestPhase, cost.scenePhase);
      phaseSum += cost.scenePhase;
      ++frames;
    }
    const double ready = std::chrono::duration<double>(Clock::now() - start).count();
    // The frame after completion still belongs to the load (its Starts land there).
    RunningWorld::FrameCost after = run.frame();
    longestFrame = std::max(longestFrame, after.step);
    longestPhase = std::max(longestPhase, after.scenePhase);
    // The pointer ray over the new district: how well its scenery went into the trees.
    const Clock::time_point raysStart = Clock::now();
    for (int i = 0; i < kRays; ++i) {
      benchmark::DoNotOptimize(run.physics->raycast({float(i % 97), 0.5f, -1}, {0, 0, 1}, 50));
    }
    raySum += std::chrono::duration<double>(Clock::now() - raysStart).count();
    ++rayRuns;
    if (op->failed()) {
      state.SkipWithError(op->error().c_str());
      break;
    }
    state.SetIterationTime(ready);
    longestReady = std::max(longestReady, ready);
    (void)run.scenes->unloadSceneNow("Stream");
    for (int i = 0; i < 3; ++i) run.frame();  // unloading is not what is measured
  }
  state.counters["longest_frame_ms"] = longestFrame * 1e3;
  state.counters["idle_frame_ms"] = idleFrames ? idleSum / double(idleFrames) * 1e3 : 0;
  state.counters["longest_integration_ms"] = longestPhase * 1e3;
  state.counters["mean_integration_ms"] = frames ? phaseSum / double(frames) * 1e3 : 0;
  state.counters["worst_ready_ms"] = longestReady * 1e3;
  state.counters["frames"] = frames ? double(frames) / double(state.iterations()) : 0;
  state.counters["file_in_ms"] = fileInSum / double(state.iterations()) * 1e3;
  state.counters["integration_frames"] = double(integrationFrames) / double(state.iterations());
  state.counters["ray_after_ready_us"] = rayRuns ? raySum / double(rayRuns * kRays) * 1e6 : 0;
}
BENCHMARK(BM_StreamScene)
    ->ArgNames({"objects", "priority"})
    ->Args({10000, int(LoadingPriority::normal)})
    ->Args({10000, int(LoadingPriority::high)})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine

BENCHMARK_MAIN();
