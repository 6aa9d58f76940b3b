// The distance pass (distance from each of n positions to the player, into a
// result array) as a plain loop, through parallelFor with the default inline
// threshold, forced onto the workers, and scheduled then completed. The forced
// rows show where threads start to pay; the default threshold comes from them
// on 2 and on 15 cores. The squared-distance rows are the cheapest body a
// job is likely to get (no square root), which is where threads pay last.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/per_item.h"
#include "platform/jobs/jobs.h"
#include "platform/jobs/scratch_array.h"

namespace {

struct Vec3 {
  float x, y, z;
};

// Positions in, distances out, read and written through spans the way a job
// body captures them (by value, so both the loop and the job see plain arrays).
template <bool kSquared>
struct DistancePass {
  explicit DistancePass(std::size_t n) : positions(n), distances(n) {
    for (std::size_t i = 0; i < n; ++i) {
      const float f = static_cast<float>(i);
      positions[i] = {std::sin(f) * 50.f, 0.1f * std::fmod(f, 11.f), std::cos(f * 0.7f) * 50.f};
    }
  }
  struct Body {
    std::span<const Vec3> in;
    std::span<float> out;
    Vec3 player;
    void operator()(std::size_t i) const {
      const float dx = in[i].x - player.x, dy = in[i].y - player.y, dz = in[i].z - player.z;
      const float squared = dx * dx + dy * dy + dz * dz;
      if constexpr (kSquared) {
        out[i] = squared;
      } else {
        out[i] = std::sqrt(squared);
      }
    }
  };
  Body body() { return {positions, distances, {1.f, 1.7f, -3.f}}; }
  std::vector<Vec3> positions;
  std::vector<float> distances;
};

using amble::bench::PerItem;

std::size_t count(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }
std::size_t batch(const benchmark::State& state) { return static_cast<std::size_t>(state.range(1)); }

template <bool kSquared>
void BM_Loop(benchmark::State& state) {
  const std::size_t n = count(state);
  DistancePass<kSquared> pass(n);
  PerItem perItem(state, n);
  const auto body = pass.body();
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    benchmark::DoNotOptimize(pass.distances.data());
    benchmark::ClobberMemory();
  }
}

template <bool kSquared>
void parallelRows(benchmark::State& state, std::size_t threshold) {
  const std::size_t n = count(state);
  DistancePass<kSquared> pass(n);
  engine::setJobInlineThreshold(threshold);
  {
    PerItem perItem(state, n);
    for (auto _ : state) {
      engine::parallelFor(n, batch(state), pass.body());
      benchmark::DoNotOptimize(pass.distances.data());
      benchmark::ClobberMemory();
    }
  }
  engine::setJobInlineThreshold(engine::kDefaultJobInlineThreshold);
}

template <bool kSquared>
void BM_ParallelFor(benchmark::State& state) {
  parallelRows<kSquared>(state, engine::kDefaultJobInlineThreshold);
}
template <bool kSquared>
void BM_ParallelForThreaded(benchmark::State& state) {
  parallelRows<kSquared>(state, 0);
}

void BM_ScheduleComplete(benchmark::State& state) {
  const std::size_t n = count(state);
  DistancePass<false> pass(n);
  PerItem perItem(state, n);
  for (auto _ : state) {
    engine::JobHandle job = engine::scheduleParallelFor(n, batch(state), pass.body());
    job.complete();
    benchmark::DoNotOptimize(pass.distances.data());
    benchmark::ClobberMemory();
  }
}

// The per-frame arrays of the pass: scratch arrays against fresh vectors.
void BM_ScratchArrayPerFrame(benchmark::State& state) {
  const std::size_t n = count(state);
  PerItem perItem(state, n);
  for (auto _ : state) {
    engine::ScratchArray<Vec3> positions(n);
    engine::ScratchArray<float> distances(n);
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(distances.data());
  }
}

void BM_VectorPerFrame(benchmark::State& state) {
  const std::size_t n = count(state);
  PerItem perItem(state, n);
  for (auto _ : state) {
    std::vector<Vec3> positions(n);
    std::vector<float> distances(n);
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(distances.data());
  }
}

}  // namespace

// Registered count by count, so each count's loop and parallel rows sit together.
int main(int argc, char** argv) {
  const std::int64_t counts[] = {1'000, 10'000, 20'000, 30'000, 50'000, 100'000, 300'000, 1'000'000};
  for (std::int64_t n : counts) {
    benchmark::RegisterBenchmark("Distance/Loop", BM_Loop<false>)->Arg(n)->UseRealTime();
    for (std::int64_t b : {50, 100}) {
      benchmark::RegisterBenchmark("Distance/ParallelFor", BM_ParallelFor<false>)->Args({n, b})->UseRealTime();
      benchmark::RegisterBenchmark("Distance/ParallelForThreaded", BM_ParallelForThreaded<false>)
          ->Args({n, b})
          ->UseRealTime();
      benchmark::RegisterBenchmark("Distance/ScheduleComplete", BM_ScheduleComplete)->Args({n, b})->UseRealTime();
    }
  }
  for (std::int64_t n : counts) {
    benchmark::RegisterBenchmark("SquaredDistance/Loop", BM_Loop<true>)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("SquaredDistance/ParallelFor", BM_ParallelFor<true>)->Args({n, 100})->UseRealTime();
    benchmark::RegisterBenchmark("SquaredDistance/ParallelForThreaded", BM_ParallelForThreaded<true>)
        ->Args({n, 100})
        ->UseRealTime();
  }
  for (std::int64_t n : {1'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("ScratchArrayPerFrame", BM_ScratchArrayPerFrame)->Arg(n)->UseRealTime();
    benchmark::RegisterBenchmark("VectorPerFrame", BM_VectorPerFrame)->Arg(n)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
