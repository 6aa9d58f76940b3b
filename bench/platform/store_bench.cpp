// A save: sixteen int keys in one batch. What the frame pays (building and
// queuing the batch) and how long until the save is durable (one fsync'd WAL
// commit on the writer thread, now and then a checkpoint) are measured apart.
#include "platform/store/key_value_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

// (b) From the start of a save until it is durable.
void BM_Save16Keys_UntilDurable(benchmark::State& state) {
  auto store = openStore(state);
  if (!store) return;
  double worst = 0;
  std::int32_t n = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!store->waitDurable(save(*store, ++n)).ok()) state.SkipWithError("save failed");
    double took = seconds(Clock::now() - start);
    state.SetIterationTime(took);
    worst = std::max(worst, took);
  }
  state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_Save16Keys_UntilDurable)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
