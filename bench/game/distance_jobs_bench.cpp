// The player-relative and distance passes: the jobs' bodies over n copied
// positions as a plain loop, through parallelForMerged with the game's batch
// sizes (the default inline threshold, as the game runs them), through the
// batch-by-batch parallelFor, and forced onto the workers; beside them a streaming pass over the same bytes (read the
// positions, write as many floats) as the memory-bandwidth anchor, on one
// thread and on the workers. Then the whole player-relative system, copy-in
// and write-back included, on n agents.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/per_item.h"
#include "agents/agent_component.h"
#include "agents/agents_types.h"
#include "agents/distance_jobs.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/jobs/jobs.h"
#include "platform/render/camera.h"

namespace {

using amble::CalculateDistanceJob;
using amble::GetPlayerRelativeJob;
using engine::Vector3;

std::size_t count(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

std::vector<Vector3> scattered(std::size_t n) {
  std::vector<Vector3> p(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    p[i] = {std::sin(f) * 50.f, 0.1f * std::fmod(f, 11.f), std::cos(f * 0.7f) * 50.f};
  }
  return p;
}

using amble::bench::PerItem;

enum class Run { loop, parallel, perBatch, workers };

struct PlayerRelativeData {
  explicit PlayerRelativeData(std::size_t n) : positions(scattered(n)), distance(n), cameraDot(n), playerDot(n) {}
  GetPlayerRelativeJob job() {
    return {{1, 0, 2}, {0, 0, 1}, {0.3f, -0.1f, 0.95f}, {1, 1.6f, 1.5f}, positions, distance, cameraDot, playerDot};
  }
  std::vector<Vector3> positions;
  std::vector<float> distance, cameraDot, playerDot;
};

struct DistanceData {
  explicit DistanceData(std::size_t n) : positions(scattered(n)), distances(n) {}
  CalculateDistanceJob job() { return {{1, 1.6f, 1.5f}, positions, distances}; }
  std::vector<Vector3> positions;
  std::vector<float> distances;
};

template <class Data, std::size_t kBatch>
void BM_Pass(benchmark::State& state, Run run) {
  const std::size_t n = count(state);
  Data data(n);
  const auto job = data.job();
  engine::setJobInlineThreshold(run == Run::workers ? 0 : engine::kDefaultJobInlineThreshold);
  {
    PerItem perItem(state, n);
    for (auto _ : state) {
      if (run == Run::loop) {
        job(0, n);
      } else if (run == Run::perBatch) {
        engine::parallelFor(n, kBatch, job);
      } else {
        engine::parallelForMerged(n, kBatch, job);
      }
      benchmark::ClobberMemory();
    }
  }
  engine::setJobInlineThreshold(engine::kDefaultJobInlineThreshold);
}

// Reads every position once and writes `outputs` floats per item: the bytes
// the pass moves, with next to no arithmetic. On one thread, and spread over
// the workers as the passes are (one thread alone does not reach the
// machine's memory bandwidth).
template <int kOutputs>
struct Stream;
template <int kOutputs>
void stream(const Stream<kOutputs>& s, std::size_t begin, std::size_t end);

template <int kOutputs>
struct Stream {
  std::span<const Vector3> in;
  std::span<float> out[kOutputs];
  void operator()(std::size_t begin, std::size_t end) const { stream(*this, begin, end); }
};

// Built for the same vector units as the passes, so that it is held back by
// the bytes alone and not by its instructions.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__) && !defined(__AVX2__)
#define AMBLE_BENCH_WIDE_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define AMBLE_BENCH_WIDE_CLONES
#endif

AMBLE_BENCH_WIDE_CLONES [[gnu::noinline]] void stream1(const Vector3* in, float* a, std::size_t begin, std::size_t end) {
#pragma GCC ivdep
  for (std::size_t i = begin; i < end; ++i) a[i] = in[i].x + in[i].y + in[i].z;
}

AMBLE_BENCH_WIDE_CLONES [[gnu::noinline]] void stream3(const Vector3* in, float* a, float* b, float* c, std::size_t begin,
                                                      std::size_t end) {
#pragma GCC ivdep
  for (std::size_t i = begin; i < end; ++i) {
    const float s = in[i].x + in[i].y + in[i].z;
    a[i] = s;
    b[i] = s;
    c[i] = s;
  }
}

template <int kOutputs>
void stream(const Stream<kOutputs>& s, std::size_t begin, std::size_t end) {
  if constexpr (kOutputs == 1) {
    stream1(s.in.data(), s.out[0].data(), begin, end);
  } else {
    static_assert(kOutputs == 3);
    stream3(s.in.data(), s.out[0].data(), s.out[1].data(), s.out[2].data(), begin, end);
  }
}

template <int kOutputs>
void BM_Bandwidth(benchmark::State& state, Run run) {
  const std::size_t n = count(state);
  const std::vector<Vector3> positions = scattered(n);
  std::vector<float> out[kOutputs];
  Stream<kOutputs> stream{positions, {}};
  for (int k = 0; k < kOutputs; ++k) {
    out[k].resize(n);
    stream.out[k] = out[k];
  }
  engine::setJobInlineThreshold(run == Run::workers ? 0 : engine::kDefaultJobInlineThreshold);
  {
    PerItem perItem(state, n);
    for (auto _ : state) {
      if (run == Run::loop) {
        stream(0, n);
      } else {
        engine::parallelFor(n, 4096, stream);
      }
      benchmark::ClobberMemory();
    }
  }
  engine::setJobInlineThreshold(engine::kDefaultJobInlineThreshold);
}

// The system as the frame runs it: a player, a main camera and n agents.
void BM_PlayerRelativeSystem(benchmark::State& state) {
  const std::size_t n = count(state);
  const engine::LogSinkGuard quiet([](std::string_view) {}, false);
  engine::World world;
  engine::GameObject& cam = world.createObject("Camera");
  cam.tag = "MainCamera";
  cam.addComponent<engine::Camera>();
  const std::vector<Vector3> at = scattered(n);
  for (std::size_t i = 0; i < n; ++i) {
    engine::GameObject& go = world.createObject("Agent");
    go.setActive(false);
    go.transform().setPosition(at[i]);
    go.addComponent<amble::AIComponent>().TurnOnStart = i == 0;
    go.setActive(true);
  }
  world.createObject("Systems").addComponent<amble::PlayerPostitionRelativeSystem>();
  world.step(0.02f);
  // The rest of the frame around the system, measured alone to be taken off.
  PerItem perItem(state, n);
  for (auto _ : state) world.step(0.02f);
  amble::AIComponent::AIs.clear();
}

void BM_EmptyFrame(benchmark::State& state) {
  engine::World world;
  world.step(0.02f);
  for (auto _ : state) world.step(0.02f);
}

}  // namespace

int main(int argc, char** argv) {
  amble::registerAgentsTypes();
  for (std::int64_t n : {1'000, 10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("PlayerRelative/Loop", BM_Pass<PlayerRelativeData, 50>, Run::loop)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("PlayerRelative/ParallelFor", BM_Pass<PlayerRelativeData, 50>, Run::parallel)
        ->Arg(n)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlayerRelative/ParallelForPerBatch", BM_Pass<PlayerRelativeData, 50>, Run::perBatch)
        ->Arg(n)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlayerRelative/Workers", BM_Pass<PlayerRelativeData, 50>, Run::workers)
        ->Arg(n)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlayerRelative/Bandwidth", BM_Bandwidth<3>, Run::loop)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("PlayerRelative/BandwidthWorkers", BM_Bandwidth<3>, Run::workers)->Arg(n)->UseRealTime();
  }
  for (std::int64_t n : {1'000, 10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("Distance/Loop", BM_Pass<DistanceData, 100>, Run::loop)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("Distance/ParallelFor", BM_Pass<DistanceData, 100>, Run::parallel)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("Distance/ParallelForPerBatch", BM_Pass<DistanceData, 100>, Run::perBatch)
        ->Arg(n)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Distance/Workers", BM_Pass<DistanceData, 100>, Run::workers)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("Distance/Bandwidth", BM_Bandwidth<1>, Run::loop)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("Distance/BandwidthWorkers", BM_Bandwidth<1>, Run::workers)->Arg(n)->UseRealTime();
  }
  benchmark::RegisterBenchmark("Frame/Empty", BM_EmptyFrame)->UseRealTime();
  for (std::int64_t n : {1'000, 10'000}) {
    benchmark::RegisterBenchmark("Frame/PlayerRelativeSystem", BM_PlayerRelativeSystem)->Arg(n)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
