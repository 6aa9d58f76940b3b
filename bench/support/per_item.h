#pragma once
// Items per second and wall-clock nanoseconds per item for a benchmark row.
// Rows that spread work over the workers use real time: the waiting caller's
// CPU time says nothing about theirs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace amble::bench {

class PerItem {
 public:
  PerItem(benchmark::State& state, std::size_t n) : state_(state), n_(n), start_(Clock::now()) {}
  ~PerItem() {
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start_).count();
    const double items = static_cast<double>(state_.iterations()) * static_cast<double>(n_);
    state_.SetItemsProcessed(static_cast<std::int64_t>(items));
    state_.counters["ns_per_item"] = items > 0 ? ns / items : 0;
  }
  PerItem(const PerItem&) = delete;
  PerItem& operator=(const PerItem&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  benchmark::State& state_;
  std::size_t n_;
  Clock::time_point start_;
};

}  // namespace amble::bench
