// A save: sixteen int keys in one batch. What the frame pays (building and
// queuing the batch) and how long until the save is durable (one fsync'd WAL
// commit on the writer thread; the log is copied back into the file apart
// from it) are measured apart. A durable save's worst case is the goal (at
// most 1 ms): the rows report the mean, the 99th and 99.9th percentiles and
// the maximum, beside the disk's own floor, one 4 KiB write and fdatasync.
#include "platform/store/key_value_store.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSaveKeys[16] = {"year",     "month",  "day",    "hours", "minutes", "seconds",
                                       "HairColor", "Eyes",   "Hair",   "UpBody", "Accessory", "BotBody",
                                       "Skirts",   "Socks",  "Shoes",  "Money"};

std::unique_ptr<engine::KeyValueStore> openStore(benchmark::State& state) {
  auto store = engine::KeyValueStore::openTemporary();
  if (!store) {
    state.SkipWithError(store.error().c_str());
    return nullptr;
  }
  return std::move(store).value();
}

engine::CommitTicket save(engine::KeyValueStore& store, std::int32_t n) {
  auto batch = store.batch();
  for (const char* key : kSaveKeys) batch.setInt(key, n);
  return batch.commit();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Mean, tail and worst of a run, in microseconds.
void reportSpread(benchmark::State& state, std::vector<double> took) {
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  auto at = [&](double share) { return took[std::min(took.size() - 1, size_t(share * double(took.size())))] * 1e6; };
  state.counters["p99_us"] = at(0.99);
  state.counters["p999_us"] = at(0.999);
  state.counters["worst_us"] = took.back() * 1e6;
}

// (a) The frame thread's cost of one save. Each save is waited for outside the
// timed part, as a game saves now and then, not every frame.
void BM_Save16Keys_FrameThreadCost(benchmark::State& state) {
  auto store = openStore(state);
  if (!store) return;
  double worst = 0;
  std::int32_t n = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto ticket = save(*store, ++n);
    double took = seconds(Clock::now() - start);
    state.SetIterationTime(took);
    worst = std::max(worst, took);
    if (!store->waitDurable(ticket).ok()) state.SkipWithError("save failed");
  }
  state.counters["worst_us"] = worst * 1e6;
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_Save16Keys_FrameThreadCost)->UseManualTime()->Unit(benchmark::kMicrosecond);

// (b) From the start of a save until it is durable, over enough saves for the
// log to be copied back into the file several times.
void BM_Save16Keys_UntilDurable(benchmark::State& state) {
  auto store = openStore(state);
  if (!store) return;
  std::vector<double> took;
  std::int32_t n = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!store->waitDurable(save(*store, ++n)).ok()) state.SkipWithError("save failed");
    took.push_back(seconds(Clock::now() - start));
    state.SetIterationTime(took.back());
  }
  reportSpread(state, std::move(took));
}
BENCHMARK(BM_Save16Keys_UntilDurable)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The anchor: what the disk takes for the least a durable save must do, one
// page overwritten in place and synced, in the same run.
void BM_DiskFloor_4KiBWriteAndSync(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "store-floor-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  std::vector<char> page(4096, 'x');
  std::vector<double> took;
  for (auto _ : state) {
    auto start = Clock::now();
    if (pwrite(fd, page.data(), page.size(), 0) != ssize_t(page.size()) || fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    took.push_back(seconds(Clock::now() - start));
    state.SetIterationTime(took.back());
  }
  close(fd);
  unlink(pattern.c_str());
  reportSpread(state, std::move(took));
}
BENCHMARK(BM_DiskFloor_4KiBWriteAndSync)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// (a) again while saving every frame without waiting: the writer is always busy
// (checkpoints included), queued saves merge into one transaction, and the
// frame's cost must stay flat.
void BM_Save16Keys_FrameThreadCostSavingEveryFrame(benchmark::State& state) {
  auto store = openStore(state);
  if (!store) return;
  double worst = 0;
  std::int32_t n = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(save(*store, ++n));
    double took = seconds(Clock::now() - start);
    state.SetIterationTime(took);
    worst = std::max(worst, took);
  }
  if (!store->flush().ok()) state.SkipWithError("save failed");
  state.counters["worst_us"] = worst * 1e6;
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_Save16Keys_FrameThreadCostSavingEveryFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
