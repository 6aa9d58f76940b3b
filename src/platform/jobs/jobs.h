#pragma once
// Parallel jobs: a parallel-for over n indices in batches that returns when
// every index is done, and a schedule-now / complete-later form of it. Jobs
// read copied inputs and write results; scratch_array.h has per-frame arrays
// for both.
//
// The body runs concurrently on worker threads: it may read shared inputs and
// write only the result slots of its own indices. Counts below
// jobInlineThreshold() (or no bigger than one batch) run as a plain loop on the
// calling thread, because below that threads cost more than they save.
//
// An exception thrown by the body reaches whoever waits: the parallelFor call
// itself, or JobHandle::complete(). If several indices throw, one exception
// wins and the others are dropped; batches not yet started are skipped, so
// results are incomplete after a throw.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

// Counts below this many indices run inline. From bench_platform_jobs: the
// distance pass (~1.6 ns per item) gains from threads above ~20k items on 2
// cores and on 15, but the cheapest body (squared distance, ~0.85 ns per item)
// only somewhere between 20k and 100k on 2 cores, depending on the run. At
// 100k no measured body on either core count ran slower than the plain loop.
inline constexpr std::size_t kDefaultJobInlineThreshold = 100'000;

// Process-wide; 0 sends every count bigger than one batch to the workers.
void setJobInlineThreshold(std::size_t indices);
std::size_t jobInlineThreshold();
// How many passes went to the workers since the process started (each one
// wakes them): benchmarks read it per frame.
std::size_t parallelPassesRun();
// Caps the worker threads at `workers` while the returned guard lives (the
// command line's thread count).
std::shared_ptr<void> limitJobWorkers(std::size_t workers);

// For bodies far dearer than a distance (a microsecond or more per index, such
// as posing a character): counts of at least `indices` go to the workers
// whatever the process-wide threshold says.
struct ParallelFrom {
  std::size_t indices;
};

// A body called once per index, fn(i), or once per batch, fn(begin, end).
// Bodies are called through const references: shared state they change must be
// per-index slots, never the body's own captures.
template <class F>
concept IndexJob = std::invocable<const F&, std::size_t>;
template <class F>
concept RangeJob = std::invocable<const F&, std::size_t, std::size_t>;

class JobHandle;

namespace jobs_detail {

// A body borrowed for the length of one blocking call.
struct BatchRef {
  const void* body;
  void (*run)(const void* body, std::size_t begin, std::size_t end);
};

// A body owned by a scheduled job until it completes.
struct BatchBody {
  virtual ~BatchBody() = default;
  virtual void run(std::size_t begin, std::size_t end) const = 0;
};

template <class F>
struct OwnedBatchBody final : BatchBody {
  explicit OwnedBatchBody(F f) : fn(std::move(f)) {}
  void run(std::size_t begin, std::size_t end) const override {
    if constexpr (RangeJob<F>) {
      fn(begin, end);
    } else {
      for (std::size_t i = begin; i < end; ++i) fn(i);
    }
  }
  F fn;
};

extern std::atomic<std::size_t> inlineThreshold;
bool singleWorker();

// Inline, so that the common small count costs one comparison before its loop.
inline bool runsInline(std::size_t n, std::size_t batchSize, std::size_t threshold) {
  return n <= batchSize || n < threshold || singleWorker();
}
inline std::size_t defaultThreshold() { return inlineThreshold.load(std::memory_order_relaxed); }

// With wholeShares, each task's consecutive batches go to the body as one range.
void runParallel(std::size_t n, std::size_t batchSize, BatchRef body, bool wholeShares = false);
JobHandle schedule(std::size_t n, std::size_t batchSize, std::unique_ptr<BatchBody> body);

// fn's address escapes to the threaded branch, so in the inline loop the
// compiler must reload fn's captures after every store through a result
// pointer. A private copy's captures stay in registers and the loop compiles
// like a hand-written one.
template <class F, class Loop>
void withLocalCopy(const F& fn, const Loop& loop) {
  if constexpr (std::is_trivially_copy_constructible_v<F> && sizeof(F) <= 128) {
    const F body = fn;
    loop(body);
  } else {
    loop(fn);
  }
}

inline void checkBatchSize(std::size_t batchSize) {
  assert(batchSize > 0 && "parallelFor: batchSize must be at least 1 (it is how many indices one job runs)");
  (void)batchSize;
}

}  // namespace jobs_detail

// Runs fn(i) for every i in [0, n), in batches of batchSize indices (the last
// one may be shorter), and returns when all are done.
template <IndexJob F>
void parallelFor(std::size_t n, std::size_t batchSize, const F& fn, ParallelFrom from) {
  jobs_detail::checkBatchSize(batchSize);
  if (jobs_detail::runsInline(n, batchSize, from.indices)) {
    jobs_detail::withLocalCopy(fn, [n](const F& body) {
      for (std::size_t i = 0; i < n; ++i) body(i);
    });
    return;
  }
  jobs_detail::runParallel(n, batchSize, {&fn, [](const void* body, std::size_t begin, std::size_t end) {
                                             const F& f = *static_cast<const F*>(body);
                                             for (std::size_t i = begin; i < end; ++i) f(i);
                                           }});
}

// Runs fn(begin, end) over [0, n) cut at multiples of batchSize: every range
// has 1..batchSize indices and begins at a multiple of batchSize.
template <RangeJob F>
void parallelFor(std::size_t n, std::size_t batchSize, const F& fn, ParallelFrom from) {
  jobs_detail::checkBatchSize(batchSize);
  if (jobs_detail::runsInline(n, batchSize, from.indices)) {
    jobs_detail::withLocalCopy(fn, [n, batchSize](const F& body) {
      for (std::size_t begin = 0; begin < n; begin += batchSize) body(begin, begin + std::min(batchSize, n - begin));
    });
    return;
  }
  jobs_detail::runParallel(n, batchSize, {&fn, [](const void* body, std::size_t begin, std::size_t end) {
                                             (*static_cast<const F*>(body))(begin, end);
                                           }});
}

// Runs fn(begin, end) over [0, n) in as few calls as the work allows: one call
// over [0, n) where the count runs inline, otherwise one call per worker's
// share, a whole number of batches (the last may be shorter). For bodies whose
// results do not depend on where the ranges are cut: a per-item pass then runs
// its loop once instead of once a batch, and costs what the plain loop costs.
template <RangeJob F>
void parallelForMerged(std::size_t n, std::size_t batchSize, const F& fn) {
  jobs_detail::checkBatchSize(batchSize);
  if (jobs_detail::runsInline(n, batchSize, jobs_detail::defaultThreshold())) {
    if (n > 0) jobs_detail::withLocalCopy(fn, [n](const F& body) { body(0, n); });
    return;
  }
  jobs_detail::runParallel(
      n, batchSize,
      {&fn, [](const void* body, std::size_t begin, std::size_t end) { (*static_cast<const F*>(body))(begin, end); }},
      true);
}

// The same with the process-wide threshold.
template <class F>
  requires IndexJob<F> || RangeJob<F>
void parallelFor(std::size_t n, std::size_t batchSize, const F& fn) {
  parallelFor(n, batchSize, fn, ParallelFrom{jobs_detail::defaultThreshold()});
}

// A scheduled parallel-for. complete() waits for it and rethrows what its body
// threw. A handle that goes away (destroyed or assigned over) while pending
// waits for its job first, so no job outlives the data its handle's owner
// lent it; an exception nobody completed is logged and dropped.
class [[nodiscard]] JobHandle {
 public:
  JobHandle() noexcept;
  JobHandle(JobHandle&& other) noexcept;
  JobHandle& operator=(JobHandle&& other) noexcept;
  ~JobHandle();

  void complete();
  // True from scheduling until complete() (even if the work is already done).
  bool pending() const noexcept { return state_ != nullptr; }

 private:
  struct State;
  explicit JobHandle(std::unique_ptr<State> state) noexcept;
  void drop() noexcept;
  std::unique_ptr<State> state_;
  friend JobHandle jobs_detail::schedule(std::size_t, std::size_t, std::unique_ptr<jobs_detail::BatchBody>);
};

// Starts the same work as parallelFor and returns at once; fn is copied into
// the job. Counts that would run inline run here, before returning; their
// exception still comes out of complete().
template <class F>
  requires IndexJob<std::decay_t<F>> || RangeJob<std::decay_t<F>>
JobHandle scheduleParallelFor(std::size_t n, std::size_t batchSize, F&& fn) {
  jobs_detail::checkBatchSize(batchSize);
  return jobs_detail::schedule(n, batchSize,
                               std::make_unique<jobs_detail::OwnedBatchBody<std::decay_t<F>>>(std::forward<F>(fn)));
}

}  // namespace engine
