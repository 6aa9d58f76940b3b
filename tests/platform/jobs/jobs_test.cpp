/*
 * Runs parallel loops, scheduled jobs and pooled scratch arrays, and checks the work they did
 * rather than how it was timed. Most loop tests walk kPaths and kShapes: use() sets the
 * process-wide inline threshold, the loop runs, and the calling thread then checks what the bodies
 * recorded. Bodies may run on several threads at once, so they write to atomics, to a list under a
 * mutex or to an element of their own. The pool tests share one pool and its counters, so they
 * trim it first and mostly compare against figures taken at the start.
 */
#include "platform/jobs/jobs.h"
#include "platform/jobs/scratch_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/log.h"

namespace engine {
namespace {

// Each test picks the inline threshold it needs; the fixture puts it back.
class Jobs : public testing::Test {
 protected:
  // The threshold is process-wide and TearDown also runs after a failed assertion, so a changed
  // value can't reach the next test.
  void TearDown() override { setJobInlineThreshold(kDefaultJobInlineThreshold); }
};

enum class Path { Inline, Threads };
const char* name(Path p) { return p == Path::Inline ? "inline" : "threads"; }
// With SIZE_MAX practically every count falls below the threshold and stays on the caller; with 0
// none does. Threads only permits workers: a loop of a single batch still runs on the caller.
void use(Path p) { setJobInlineThreshold(p == Path::Inline ? SIZE_MAX : 0); }
constexpr Path kPaths[] = {Path::Inline, Path::Threads};

// A loop count and its batch size. The batch must not be 0, since the tiling tests divide by it.
// With n=51 and batch=50 the second batch holds one index.
struct Shape {
  std::size_t n, batch;
};
// Edge counts against the batch, on both paths (the threaded path is forced
// with a zero threshold so small counts reach the workers too).
constexpr Shape kShapes[] = {
    {0, 50}, {1, 50}, {7, 50}, {50, 50}, {51, 50}, {1001, 100}, {257, 1}, {4096, 64}, {10'000, 3},
};

// Returns how often each index was visited. The counters are atomic so that an index wrongly given
// to two threads is counted twice and not lost in a race. Relaxed order is enough, as they are
// read only after parallelFor has returned.
std::vector<int> visitCounts(std::size_t n, std::size_t batch) {
  std::vector<std::atomic<int>> seen(n);
  parallelFor(n, batch, [&](std::size_t i) { seen[i].fetch_add(1, std::memory_order_relaxed); });
  std::vector<int> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = seen[i].load();
  return out;
}

// Counts missed indices (0 visits) as well as repeated ones (2 or more), so a result of 0 means
// exactly once. An empty list gives 0 too.
std::size_t indicesNotVisitedOnce(const std::vector<int>& counts) {
  return static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(), [](int c) { return c != 1; }));
}

TEST_F(Jobs, EveryIndexIsVisitedExactlyOnce) {
  for (Path path : kPaths) {
    use(path);
    for (const Shape& s : kShapes) {
      const auto counts = visitCounts(s.n, s.batch);
      EXPECT_EQ(counts.size(), s.n);
      EXPECT_EQ(indicesNotVisitedOnce(counts), 0u) << name(path) << " n=" << s.n << " batch=" << s.batch;
    }
  }
}

TEST_F(Jobs, CountsAboveTheDefaultThresholdAreVisitedExactlyOnce) {
  // Twice the threshold plus 17 is odd, so neither 100 nor 50 divides it and the last batch is
  // partial whatever the default is.
  const std::size_t n = kDefaultJobInlineThreshold * 2 + 17;
  EXPECT_EQ(indicesNotVisitedOnce(visitCounts(n, 100)), 0u);
  EXPECT_EQ(indicesNotVisitedOnce(visitCounts(n, 50)), 0u);
}

struct Vec3 {
  float x, y, z;
};

TEST_F(Jobs, DistancePassEqualsTheSerialLoop) {
  const std::size_t n = 20'000;
  std::vector<Vec3> positions(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    positions[i] = {std::sin(f) * 40.f, std::fmod(f, 7.f), std::cos(f * 0.3f) * 90.f};
  }
  const Vec3 player{3.f, 1.5f, -8.f};
  // The serial and the parallel loop share this body, and no value depends on another index, so
  // the results can be compared exactly, without a tolerance.
  auto distance = [&](std::size_t i) {
    const float dx = positions[i].x - player.x, dy = positions[i].y - player.y, dz = positions[i].z - player.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  std::vector<float> serial(n);
  for (std::size_t i = 0; i < n; ++i) serial[i] = distance(i);

  for (Path path : kPaths) {
    use(path);
    // A distance can't be negative, so an index that was skipped stays at -1 and fails the
    // comparison.
    std::vector<float> parallel(n, -1.f);
    parallelFor(n, 100, [&](std::size_t i) { parallel[i] = distance(i); });
    EXPECT_EQ(parallel, serial) << name(path);
  }
}

// A half-open range [begin, end). Sorting looks at begin alone, which is enough to line up ranges
// that don't overlap.
struct Range {
  std::size_t begin, end;
  bool operator<(const Range& o) const { return begin < o.begin; }
};

enum class Cuts { batches, merged };

// Collects the ranges handed to the body. Threads may call record at the same time and in any
// order, hence the lock around push_back and the sort before returning. A count of 0 is expected
// to give an empty list.
std::vector<Range> rangesSeen(std::size_t n, std::size_t batch, Cuts cuts = Cuts::batches) {
  std::mutex m;
  std::vector<Range> ranges;
  auto record = [&](std::size_t begin, std::size_t end) {
    std::lock_guard lock(m);
    ranges.push_back({begin, end});
  };
  if (cuts == Cuts::merged) {
    parallelForMerged(n, batch, record);
  } else {
    parallelFor(n, batch, record);
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

TEST_F(Jobs, RangeFormTilesZeroToNInBatchAlignedRanges) {
  for (Path path : kPaths) {
    use(path);
    for (const Shape& s : kShapes) {
      const auto ranges = rangesSeen(s.n, s.batch);
      // next is where the coming range has to begin, so both a gap and an overlap clear ok. For
      // n=51 and batch=50 the ranges are [0,50) and [50,51), leaving next at 51. With n=0 there is
      // no range and next stays 0, which equals n.
      std::size_t next = 0;
      bool ok = true;
      for (const Range& r : ranges) {
        ok = ok && r.begin == next && r.end > r.begin && r.end - r.begin <= s.batch && r.begin % s.batch == 0;
        next = r.end;
      }
      EXPECT_TRUE(ok && next == s.n) << name(path) << " n=" << s.n << " batch=" << s.batch << ": "
                                     << ranges.size() << " ranges ending at " << next;
    }
  }
}

// Merged ranges still tile [0, n) and are cut only at batch boundaries; inline
// the whole count is one call, and the workers take far fewer calls than batches.
TEST_F(Jobs, MergedRangesTileZeroToNInWholeBatches) {
  for (Path path : kPaths) {
    use(path);
    for (const Shape& s : kShapes) {
      const auto ranges = rangesSeen(s.n, s.batch, Cuts::merged);
      std::size_t next = 0;
      bool ok = true;
      for (const Range& r : ranges) {
        // The limit on width is gone here, but both ends must still lie on batch boundaries,
        // except that the last may end at n. For n=1001 and batch=100, [0,300) passes and so does
        // [300,1001).
        ok = ok && r.begin == next && r.end > r.begin && r.begin % s.batch == 0 && (r.end % s.batch == 0 || r.end == s.n);
        next = r.end;
      }
      EXPECT_TRUE(ok && next == s.n) << name(path) << " n=" << s.n << " batch=" << s.batch << ": "
                                     << ranges.size() << " ranges ending at " << next;
      // Division rounded up: 1001 indices in batches of 100 give 1100 / 100 = 11, and a count of 0
      // gives 0.
      const std::size_t batches = (s.n + s.batch - 1) / s.batch;
      if (path == Path::Inline) {
        EXPECT_EQ(ranges.size(), s.n > 0 ? 1u : 0u) << "n=" << s.n;
      } else if (batches > 1000) {
        // Of the shapes only n=10'000 with batch=3 gets here: it has 3334 batches, so fewer than
        // 1667 calls are accepted.
        EXPECT_LT(ranges.size(), batches / 2) << "n=" << s.n << " batch=" << s.batch;
      }
    }
  }
}

TEST_F(Jobs, SmallCountsRunOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  struct Case {
    std::size_t threshold, n, batch;
  } cases[] = {
      {kDefaultJobInlineThreshold, kDefaultJobInlineThreshold - 1, 100},  // below the threshold
      {0, 100, 100},                                                        // a single batch
      {0, 0, 1},
  };
  for (const auto& c : cases) {
    setJobInlineThreshold(c.threshold);
    std::atomic<std::size_t> elsewhere{0};
    parallelFor(c.n, c.batch, [&](std::size_t) {
      // Only foreign threads are counted, so a total of 0 proves that the caller ran the whole
      // loop itself.
      if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
    });
    EXPECT_EQ(elsewhere.load(), 0u) << "threshold=" << c.threshold << " n=" << c.n;
  }
}

// A dear body names its own count for threads; the process-wide threshold
// (left at its default, far above these counts) does not hold it back.
TEST_F(Jobs, ParallelFromDecidesForItsCallAlone) {
  const auto caller = std::this_thread::get_id();
  // from is the count at which this one call may go to the workers; inlineExpected says whether
  // the loop has to stay on the caller.
  struct Case {
    std::size_t from, n, batch;
    bool inlineExpected;
  } cases[] = {
      {64, 63, 8, true},      // below its own count
      {64, 64, 8, false},     // at it: to the workers
      {64, 5000, 16, false},  // far below the default threshold, still threaded
      {64, 100, 100, true},   // a single batch never leaves the caller
      {0, 0, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(c.n);
    std::atomic<std::size_t> elsewhere{0};
    // The pass counter keeps running across loops, so only its growth during this call is looked
    // at.
    const std::size_t passesBefore = parallelPassesRun();
    parallelFor(
        c.n, c.batch,
        [&](std::size_t i) {
          seen[i].fetch_add(1, std::memory_order_relaxed);
          if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        },
        ParallelFrom{c.from});
    const std::size_t passes = parallelPassesRun() - passesBefore;
    std::size_t wrong = 0;
    for (auto& v : seen) wrong += v.load() != 1;
    EXPECT_EQ(wrong, 0u) << "from=" << c.from << " n=" << c.n;
    if (c.inlineExpected) {
      EXPECT_EQ(elsewhere.load(), 0u) << "from=" << c.from << " n=" << c.n;
      EXPECT_EQ(passes, 0u) << "an inline loop wakes no worker: from=" << c.from << " n=" << c.n;
    } else {
      // One pass however many batches (a single worker runs it inline).
      EXPECT_LE(passes, 1u) << "from=" << c.from << " n=" << c.n;
      // An index seen on another thread proves that the workers were woken, so here the count must
      // be exactly one and not merely at most one.
      if (elsewhere.load() > 0) {
        EXPECT_EQ(passes, 1u) << "from=" << c.from << " n=" << c.n;
      }
    }
  }
  EXPECT_EQ(jobInlineThreshold(), kDefaultJobInlineThreshold) << "the process-wide threshold is untouched";
}

TEST_F(Jobs, NestedParallelForVisitsEveryCellOnce) {
  use(Path::Threads);
  const std::size_t rows = 16, cols = 3000;
  std::vector<std::atomic<int>> seen(rows * cols);
  // With a batch of 1 each row is a batch of its own, and its body waits for an inner loop.
  // Threads that wait inside a body must not block the inner work, or this test would never
  // finish. Cell (2, 5) is counted at 2 * 3000 + 5 = 6005.
  parallelFor(rows, 1, [&](std::size_t r) {
    parallelFor(cols, 100, [&](std::size_t c) { seen[r * cols + c].fetch_add(1, std::memory_order_relaxed); });
  });
  std::size_t wrong = 0;
  for (auto& s : seen) wrong += s.load() != 1;
  EXPECT_EQ(wrong, 0u);
}

// --- JobHandle

TEST_F(Jobs, ScheduledJobIsDoneWhenCompleteReturns) {
  for (Path path : kPaths) {
    use(path);
    for (const Shape& s : kShapes) {
      std::vector<std::atomic<int>> seen(s.n);
      // The body refers to seen, so the job must be over before seen goes away. The handle is
      // declared after it and is therefore destroyed first, even if complete() were not reached.
      JobHandle job = scheduleParallelFor(s.n, s.batch, [&](std::size_t i) { seen[i].fetch_add(1); });
      // The handle is pending until complete() is called, even for a count of 0 or when the
      // threshold keeps the work inline.
      EXPECT_TRUE(job.pending());
      job.complete();
      EXPECT_FALSE(job.pending());
      std::size_t wrong = 0;
      for (auto& c : seen) wrong += c.load() != 1;
      EXPECT_EQ(wrong, 0u) << name(path) << " n=" << s.n << " batch=" << s.batch;
      job.complete();  // a second complete() is a no-op
    }
  }
}

TEST_F(Jobs, ScheduledRangeFormTilesZeroToN) {
  use(Path::Threads);
  std::mutex m;
  std::vector<Range> ranges;
  JobHandle job = scheduleParallelFor(1001, 100, [&](std::size_t b, std::size_t e) {
    std::lock_guard lock(m);
    ranges.push_back({b, e});
  });
  job.complete();
  std::sort(ranges.begin(), ranges.end());
  // 1001 indices in batches of 100 make ten full ranges and a last one, [1000, 1001), with a
  // single index.
  ASSERT_EQ(ranges.size(), 11u);
  EXPECT_EQ(ranges.front().begin, 0u);
  EXPECT_EQ(ranges.back().begin, 1000u);
  EXPECT_EQ(ranges.back().end, 1001u);
}

TEST_F(Jobs, ScheduledJobOwnsACopyOfItsBody) {
  use(Path::Threads);
  std::vector<int> out(5000, 0);
  JobHandle job;
  {
    std::vector<int> source(5000, 7);  // moved into the body, gone from this scope
    // The lambda is a temporary that dies at the end of this statement, and the values live inside
    // it. The job has to hold the body itself; a reference to it would dangle while workers still
    // read. out is only referred to, and it outlives the handle.
    job = scheduleParallelFor(out.size(), 64, [&out, source = std::move(source)](std::size_t i) { out[i] = source[i]; });
  }
  job.complete();
  EXPECT_EQ(std::count(out.begin(), out.end(), 7), 5000);
}

TEST_F(Jobs, DroppingAPendingHandleWaitsForItsJob) {
  use(Path::Threads);
  const std::size_t n = 20'000;
  std::vector<std::atomic<int>> seen(n);
  auto body = [&](std::size_t i) { seen[i].fetch_add(1); };
  // Reads each counter and resets it to 0 in one step, so the next case can reuse seen. That is
  // only valid once no job is running, and a job not waited for would show up as missing visits.
  auto allOnce = [&] {
    std::size_t wrong = 0;
    for (auto& c : seen) wrong += c.exchange(0) != 1;
    return wrong == 0;
  };

  { JobHandle job = scheduleParallelFor(n, 100, body); }
  EXPECT_TRUE(allOnce()) << "destroyed while pending";

  JobHandle job = scheduleParallelFor(n, 100, body);
  // Assigning over a pending handle has to wait for the old job first, since no other handle could
  // do so afterwards.
  job = JobHandle();
  EXPECT_FALSE(job.pending());
  EXPECT_TRUE(allOnce()) << "assigned over while pending";

  JobHandle moved = scheduleParallelFor(n, 100, body);
  // The move hands the job to target, which alone is pending from here on; completing it accounts
  // for the visits once.
  JobHandle target(std::move(moved));
  EXPECT_FALSE(moved.pending());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  EXPECT_TRUE(target.pending());
  target.complete();
  EXPECT_TRUE(allOnce()) << "moved then completed";

  JobHandle().complete();  // an empty handle completes at once
}

// --- Exceptions

TEST_F(Jobs, ExceptionFromABodyReachesTheWaiter) {
  const std::size_t n = 10'000;
  // Exactly one index throws, so there is just one message to expect, whichever thread runs the
  // batch 6700 to 6799 that holds it.
  auto body = [](std::size_t i) {
    if (i == 6789) throw std::runtime_error("bad index 6789");
  };
  // Turns the outcome of a wait into text, so that a missing exception also shows up as a readable
  // mismatch. Other exception types pass through and fail the test.
  auto message = [](auto&& wait) -> std::string {
    try {
      wait();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(nothing thrown)";
  };
  for (Path path : kPaths) {
    use(path);
    EXPECT_EQ(message([&] { parallelFor(n, 100, body); }), "bad index 6789") << name(path);
    EXPECT_EQ(message([&] {
                parallelFor(n, 100, [&](std::size_t b, std::size_t e) {
                  for (std::size_t i = b; i < e; ++i) body(i);
                });
              }),
              "bad index 6789")
        << name(path) << " range form";

    JobHandle job;
    // Even when the body runs inline the exception has to be kept in the handle, because the
    // caller only expects it from complete().
    EXPECT_NO_THROW(job = scheduleParallelFor(n, 100, body)) << name(path) << ": schedule must not throw";
    EXPECT_EQ(message([&] { job.complete(); }), "bad index 6789") << name(path) << " complete()";
    // A complete() that threw has still used up the handle.
    EXPECT_FALSE(job.pending());
  }
}

TEST_F(Jobs, ExceptionOfAHandleNeverCompletedIsLogged) {
  std::vector<std::string> lines;
  // The sink writes to lines, so the guard is declared after it and is destroyed before it.
  LogSinkGuard guard([&](std::string_view l) { lines.emplace_back(l); }, false);
  for (Path path : kPaths) {
    use(path);
    lines.clear();
    {
      // The closing brace destroys the handle with nobody to catch the error. A destructor must
      // not let an exception escape, so the message is expected in the log, as exactly one line.
      JobHandle job = scheduleParallelFor(1000, 10, [](std::size_t i) {
        if (i == 500) throw std::runtime_error("lost in the job");
      });
    }
    ASSERT_EQ(lines.size(), 1u) << name(path);
    EXPECT_NE(lines[0].find("lost in the job"), std::string::npos) << lines[0];
  }
}

// --- ScratchArray

TEST(ScratchArray, GivesNZeroedElements) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{100'000}}) {
    ScratchArray<Vec3> a(n);
    EXPECT_EQ(a.size(), n);
    EXPECT_EQ(a.span().size(), n);
    EXPECT_EQ(a.empty(), n == 0);
    // An empty array passes as well, even with a null pointer, because address 0 is a multiple of
    // any alignment.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % kScratchAlignment, 0u);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }))
        << "n=" << n;
    for (std::size_t i = 0; i < n; ++i) a[i] = {1, 2, 3};  // every element is writable
    std::span<const Vec3> view = a;
    EXPECT_EQ(view.size(), n);
  }
}

TEST(ScratchArray, FramesReuseThePoolsBuffersAndStillZeroThem) {
  trimScratchPool();
  const auto before = scratchPoolStats();
  // One simulated frame: four arrays are alive together and go back to the pool on return. The
  // count runs from 1000 up to 1060 at f=6 and starts over at f=7.
  auto frame = [](int f) {
    // A count that drifts from frame to frame, like the agent count.
    const std::size_t n = 1000 + static_cast<std::size_t>(f % 7) * 10;
    ScratchArray<Vec3> positions(n), forwards(n);
    ScratchArray<float> distances(n), dots(n);
    const bool zeroed = std::all_of(distances.begin(), distances.end(), [](float d) { return d == 0; }) &&
                        std::all_of(positions.begin(), positions.end(), [](const Vec3& v) { return v.x == 0; });
    // Leaves non-zero values behind, so a later frame that gets one of these buffers back without
    // zeroing reports false.
    std::fill(distances.begin(), distances.end(), 42.f);
    std::fill(positions.begin(), positions.end(), Vec3{5, 5, 5});
    return zeroed;
  };
  for (int f = 0; f < 7; ++f) EXPECT_TRUE(frame(f)) << "frame " << f;
  const auto warm = scratchPoolStats();
  // The pool was empty and four arrays are alive at once, so at least four allocations are needed.
  // Eight leaves room for each of them to be replaced by a bigger one once.
  EXPECT_GE(warm.allocations - before.allocations, 4u);
  EXPECT_LE(warm.allocations - before.allocations, 8u) << "a drifting count may grow a buffer once, not every frame";

  for (int f = 7; f < 100; ++f) EXPECT_TRUE(frame(f)) << "frame " << f;
  const auto after = scratchPoolStats();
  // The first seven frames covered every count of the cycle, the largest included, so the later
  // ones find buffers that fit.
  EXPECT_EQ(after.allocations, warm.allocations) << "frames after the first cycle allocate nothing";
  EXPECT_EQ(after.idleBuffers, warm.allocations - before.allocations) << "every buffer went back to the pool";

  trimScratchPool();
  EXPECT_EQ(scratchPoolStats().idleBuffers, 0u);
  EXPECT_EQ(scratchPoolStats().idleBytes, 0u);
}

TEST(ScratchArray, ABiggerRequestTakesANewBufferAndThePoolKeepsBoth) {
  trimScratchPool();
  const auto before = scratchPoolStats();
  { ScratchArray<float> small(100); }
  { ScratchArray<float> big(1'000'000); }
  { ScratchArray<float> small(100); }  // best fit: the small buffer, not the big one
  { ScratchArray<float> big(900'000); }
  const auto after = scratchPoolStats();
  // The first two arrays allocate, then 100 fits the small buffer again and 900'000 fits the one
  // made for a million. Had the third array taken the big buffer, both would still be idle at the
  // end.
  EXPECT_EQ(after.allocations - before.allocations, 2u);
  EXPECT_EQ(after.idleBuffers, 2u);
  EXPECT_GE(after.idleBytes, 1'000'000 * sizeof(float) + 100 * sizeof(float));
  trimScratchPool();
}

TEST(ScratchArray, PoolKeepsABoundedNumberOfIdleBuffers) {
  trimScratchPool();
  {
    std::vector<ScratchArray<float>> many;
    // All 40 arrays are alive together, so none can reuse another's buffer, and they all come back
    // when the vector is destroyed. The pool may keep 16 of them at most.
    for (int i = 0; i < 40; ++i) many.emplace_back(10);
  }
  EXPECT_LE(scratchPoolStats().idleBuffers, 16u);
  trimScratchPool();
}

TEST(ScratchArray, MovesHandOverTheBuffer) {
  trimScratchPool();
  ScratchArray<float> a(64);
  a[3] = 9.f;
  // Comparing this address later proves that a move passes the buffer on instead of copying its
  // elements.
  float* buffer = a.data();

  ScratchArray<float> b(std::move(a));
  EXPECT_EQ(b.data(), buffer);
  EXPECT_EQ(b[3], 9.f);
  EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  EXPECT_EQ(a.data(), nullptr);

  // The first buffer is still in use by b, so c gets a second one. The move assignment below sends
  // that one back, making one idle buffer, and assigning an empty array then returns the first,
  // making two.
  ScratchArray<float> c(32);
  c = std::move(b);  // c's own buffer goes back to the pool
  EXPECT_EQ(c.data(), buffer);
  EXPECT_EQ(scratchPoolStats().idleBuffers, 1u);
  c = ScratchArray<float>();
  EXPECT_EQ(scratchPoolStats().idleBuffers, 2u);
  trimScratchPool();
}

TEST_F(Jobs, ScratchArraysServeAsInputAndOutput) {
  use(Path::Threads);
  const std::size_t n = 5000;
  ScratchArray<Vec3> positions(n);
  ScratchArray<float> distances(n);
  for (std::size_t i = 0; i < n; ++i) positions[i] = {static_cast<float>(i), 0, 0};
  std::span<const Vec3> in = positions;
  std::span<float> out = distances;
  // The spans are captured by value but own nothing. That works because parallelFor returns only
  // when the loop is done, while both arrays are still alive.
  parallelFor(n, 100, [in, out](std::size_t i) { out[i] = std::abs(in[i].x - 1.f); });
  EXPECT_EQ(distances[0], 1.f);
  // The last input is 4999, and 4999 - 1 = 4998 is exact in a float, so no tolerance is needed.
  EXPECT_EQ(distances[4999], 4998.f);
}

#ifndef NDEBUG
TEST(ScratchArrayDeathTest, IndexOutOfRangeAsserts) {
  // This style starts the test program afresh for the dying child instead of only forking, which
  // matters once other threads are running in the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchArray<float> a(4);
  EXPECT_DEATH(a[4] = 1.f, "ScratchArray index out of range");
  // A moved-from array has size 0, so even index 0 is out of range, and it is told apart by a
  // message of its own.
  ScratchArray<float> moved(std::move(a));
  EXPECT_DEATH(a[0] = 1.f, "moved-from array has size 0");  // NOLINT(bugprone-use-after-move)
}
#endif

#if defined(__SANITIZE_ADDRESS__)
TEST(ScratchArrayDeathTest, SanitizerCatchesASpanKeptPastItsArray) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::span<float> stale;
  {
    ScratchArray<float> a(100);
    stale = a.span();
  }
  // The buffer went back to the pool and was not freed, so the sanitizer can only notice this
  // write if idle buffers are poisoned.
  EXPECT_DEATH(stale[10] = 1.f, "use-after-poison");
  ScratchArray<float> b(100);
  // One element past the requested 100. This must be caught while b is alive, even if its buffer
  // is larger than what was asked for.
  float* past = b.data() + 100;
  EXPECT_DEATH(*past = 1.f, "use-after-poison");
}
#endif

}  // namespace
}  // namespace engine
