/*
 * Runs index ranges in batches, either spread over oneTBB workers or as a loop on the calling
 * thread, and lets a scheduled job be awaited through a handle. schedule gives the handle a
 * heap-allocated state that owns the job's body; depending on runsInline, the job finishes before
 * schedule returns or starts as a task that calls runParallel. complete waits and rethrows what
 * the job threw, while dropping a handle waits too but only logs the error.
 */
#include "platform/jobs/jobs.h"

// AMBLE_INLINE_JOBS (the browser build) has no task scheduler: every job runs
// as a plain loop on the calling thread.
#ifndef AMBLE_INLINE_JOBS
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "platform/core/log.h"

namespace engine {
namespace jobs_detail {

std::atomic<std::size_t> inlineThreshold{kDefaultJobInlineThreshold};
// Counts calls of runParallel, so jobs that schedule runs inline aren't included. Relaxed order is
// enough for a counter that guards no other data.
std::atomic<std::size_t> passesRun{0};

#ifdef AMBLE_INLINE_JOBS
bool singleWorker() { return true; }
#else
bool singleWorker() { return tbb::this_task_arena::max_concurrency() < 2; }
#endif

}  // namespace jobs_detail

std::shared_ptr<void> limitJobWorkers(std::size_t workers) {
#ifdef AMBLE_INLINE_JOBS
  (void)workers;
  return nullptr;
#else
  // The limit holds while the returned pointer lives; shared_ptr<void> still destroys it as a
  // global_control.
  return std::make_shared<tbb::global_control>(tbb::global_control::max_allowed_parallelism, workers);
#endif
}

void setJobInlineThreshold(std::size_t indices) {
  jobs_detail::inlineThreshold.store(indices, std::memory_order_relaxed);
}
std::size_t jobInlineThreshold() { return jobs_detail::defaultThreshold(); }
std::size_t parallelPassesRun() { return jobs_detail::passesRun.load(std::memory_order_relaxed); }

namespace jobs_detail {

// batchSize must not be 0: it divides n and steps the inline loop.
void runParallel(std::size_t n, std::size_t batchSize, BatchRef body, bool wholeShares) {
  passesRun.fetch_add(1, std::memory_order_relaxed);
#ifdef AMBLE_INLINE_JOBS
  if (wholeShares) {
    body.run(body.body, 0, n);
    return;
  }
  for (std::size_t begin = 0; begin < n; begin += batchSize) body.run(body.body, begin, begin + std::min(batchSize, n - begin));
#else
  // The range is over batch numbers, so no task ever splits a batch and the
  // ranges a body sees are the same on any number of workers. The auto
  // partitioner may hand a worker several consecutive batches: one task per
  // batch (simple_partitioner) cost more than 50 distances on 2 cores.
  const std::size_t batches = n / batchSize + (n % batchSize != 0);
  // n = 10 with batchSize 4 makes batches [0,4), [4,8) and [8,10). With wholeShares, a range of
  // the last two becomes one call for [4,10), its end of 12 being cut to n.
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, batches, 1),
      [&](const tbb::blocked_range<std::size_t>& r) {
        if (wholeShares) {
          body.run(body.body, r.begin() * batchSize, std::min(r.end() * batchSize, n));
          return;
        }
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
          const std::size_t begin = k * batchSize;
          body.run(body.body, begin, begin + std::min(batchSize, n - begin));
        }
      },
      tbb::auto_partitioner{});
#endif
}

}  // namespace jobs_detail

struct JobHandle::State {
  std::unique_ptr<jobs_detail::BatchBody> body;
  std::exception_ptr inlineError;
#ifndef AMBLE_INLINE_JOBS
  tbb::task_group group;
#endif
};

JobHandle::JobHandle() noexcept = default;
JobHandle::JobHandle(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
JobHandle::JobHandle(JobHandle&& other) noexcept : state_(std::move(other.state_)) {}
JobHandle& JobHandle::operator=(JobHandle&& other) noexcept {
  if (this != &other) {
    // Waits for the job still held before its state is replaced.
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}
JobHandle::~JobHandle() { drop(); }

void JobHandle::complete() {
  if (!state_) return;
  // Emptying the handle first means a rethrow leaves nothing for the destructor to wait for again.
  std::unique_ptr<State> state = std::move(state_);
#ifndef AMBLE_INLINE_JOBS
  state->group.wait();  // rethrows what the workers threw
#endif
  if (state->inlineError) std::rethrow_exception(state->inlineError);
}

void JobHandle::drop() noexcept {
  if (!state_) return;
  try {
    complete();
  } catch (const std::exception& e) {
    log(std::string("A job threw and its handle was dropped without complete(): ") + e.what());
  } catch (...) {
    log("A job threw and its handle was dropped without complete()");
  }
}

namespace jobs_detail {

JobHandle schedule(std::size_t n, std::size_t batchSize, std::unique_ptr<BatchBody> body) {
  auto state = std::make_unique<JobHandle::State>();
  state->body = std::move(body);
  const BatchBody* job = state->body.get();
  if (runsInline(n, batchSize, defaultThreshold())) {
    try {
      for (std::size_t begin = 0; begin < n; begin += batchSize) job->run(begin, begin + std::min(batchSize, n - begin));
    } catch (...) {
      // Kept until complete, so an inline job reports its error at the same place as one run by
      // workers.
      state->inlineError = std::current_exception();
    }
  } else {
#ifndef AMBLE_INLINE_JOBS
    // Captured by value because schedule may return before the task runs. `job` points to the body
    // owned by State, which stays put when the handle moves and outlives the task, since complete
    // waits before freeing it.
    state->group.run([job, n, batchSize] {
      runParallel(n, batchSize, {job, [](const void* b, std::size_t begin, std::size_t end) {
                                   static_cast<const BatchBody*>(b)->run(begin, end);
                                 }});
    });
#endif
  }
  return JobHandle(std::move(state));
}

}  // namespace jobs_detail
}  // namespace engine
