// Scene loading cost, split where the work is split: reading and checking
// (the background thread's share) and making the objects (the main thread's).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/scene_manager.h"

namespace engine {
namespace {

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

// `count` objects in trees of ten: a root and nine children, each with a
// placement and one component that points at the next object.
std::string generateScene(int count) {
  std::string s = "{ \"objects\": [\n";
  for (int i = 0; i < count; ++i) {
    std::string id = "o" + std::to_string(i);
    s += "  { \"id\": \"" + id + "\", \"name\": \"Object " + std::to_string(i) + "\"";
    if (i % 10 != 0) s += ", \"parent\": \"o" + std::to_string(i - i % 10) + "\"";
    s += ", \"transform\": { \"position\": [" + std::to_string(i % 97) + ", 0.5, " + std::to_string(i / 97) +
         "], \"rotation\": [0, " + std::to_string(i % 360) + ", 0] }";
    s += ", \"components\": [ { \"type\": \"BenchPart\", \"fields\": { \"speed\": 1.5, \"offset\": [0, 1, 0], \"label\": \"part\"";
    s += ", \"next\": {\"ref\": \"o" + std::to_string((i + 1) % count) + "\"}, \"weights\": [0.25, 0.5, 0.25] } } ] }";
    s += i + 1 < count ? ",\n" : "\n";
  }
  return s + "] }\n";
}

void BM_ParseAndCheckScene(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::string text = generateScene(count);
  for (auto _ : state) {
    auto data = parseSceneText(text, "bench.json");
    if (!data.ok()) state.SkipWithError(data.error().c_str());
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndCheckScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_InstantiateScene(benchmark::State& state) {
  const int count = int(state.range(0));
  auto data = parseSceneText(generateScene(count), "bench.json");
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
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InstantiateScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine

BENCHMARK_MAIN();
