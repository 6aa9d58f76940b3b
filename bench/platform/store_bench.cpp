// A save: sixteen int keys in one batch. What the frame pays (building and
// queuing the batch) and how long until the save is durable (one fsync'd WAL
// commit on the writer thread; the log is copied back into the file apart
// from it) are measured apart. A durable save's worst case is the goal (at
// most 1 ms): the rows report the mean, the 99th and 99.9th percentiles and
// the maximum, beside the disk's own floor: one 4 KiB write and fdatasync in
// place, and a commit's bytes appended to a growing file and synced.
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
#include <thread>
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
void reportSpread(benchmark::State& state, std::vector<double> took, const std::string& prefix = "") {
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  auto at = [&](double share) { return took[std::min(took.size() - 1, size_t(share * double(took.size())))] * 1e6; };
  state.counters[prefix + "p99_us"] = at(0.99);
  state.counters[prefix + "p999_us"] = at(0.999);
  state.counters[prefix + "worst_us"] = took.back() * 1e6;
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

// A file of the floor rows' own in the temporary folder, gone when they end.
struct ScratchFile {
  std::string path = (std::filesystem::temp_directory_path() / "store-floor-XXXXXX").string();
  int fd = mkstemp(path.data());
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    if (fd < 0) return;
    close(fd);
    unlink(path.c_str());
  }
};

// The anchor: what the disk takes for the least a durable save must do, one
// page overwritten in place and synced, in the same run.
void BM_DiskFloor_4KiBWriteAndSync(benchmark::State& state) {
  ScratchFile file;
  if (file.fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const int fd = file.fd;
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
  reportSpread(state, std::move(took));
}
BENCHMARK(BM_DiskFloor_4KiBWriteAndSync)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// (b) again as a game saves, now and then, each save beside the disk's floor
// at the same moment: after each durable save the same bytes (a 24-byte frame
// header and a 4 KiB page) are written in place to a file of their own and
// synced, then a short pause lets the log's copy into the file finish, so the
// log starts again from its beginning as it does between a player's saves.
// The disk is shared and its syncs vary by the second: the pairs see the same
// weather. Counters: the save's spread (as above) and the floor's (floor_*).
void BM_Save16Keys_UntilDurable_PacedBesideFloor(benchmark::State& state) {
  auto store = openStore(state);
  if (!store) return;
  const std::filesystem::path floorFile = store->file().parent_path() / "floor";
  const int fd = ::open(floorFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("no floor file");
    return;
  }
  std::vector<char> header(24, 'h'), page(4096, 'x');
  std::vector<double> took, floor;
  std::int32_t n = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!store->waitDurable(save(*store, ++n)).ok()) state.SkipWithError("save failed");
    took.push_back(seconds(Clock::now() - start));
    state.SetIterationTime(took.back());
    start = Clock::now();
    if (pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size()) ||
        pwrite(fd, page.data(), page.size(), off_t(header.size())) != ssize_t(page.size()) || fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    floor.push_back(seconds(Clock::now() - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(fd);
  reportSpread(state, std::move(took));
  double sum = 0;
  for (double f : floor) sum += f;
  state.counters["floor_mean_us"] = sum / double(floor.size()) * 1e6;
  reportSpread(state, std::move(floor), "floor_");
}
BENCHMARK(BM_Save16Keys_UntilDurable_PacedBesideFloor)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The bytes of one save's commit, a 24-byte frame header and a 4 KiB page,
// appended to a file that grows with each one and synced: what a commit pays
// while the log grows (its sync also waits for the file's new length).
void BM_DiskFloor_AppendedFrameAndSync(benchmark::State& state) {
  ScratchFile file;
  if (file.fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const int fd = file.fd;
  std::vector<char> header(24, 'h'), page(4096, 'x');
  std::vector<double> took;
  off_t at = 32;
  for (auto _ : state) {
    auto start = Clock::now();
    if (pwrite(fd, header.data(), header.size(), at) != ssize_t(header.size()) ||
        pwrite(fd, page.data(), page.size(), at + off_t(header.size())) != ssize_t(page.size()) || fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
    }
    at += off_t(header.size() + page.size());
    took.push_back(seconds(Clock::now() - start));
    state.SetIterationTime(took.back());
  }
  reportSpread(state, std::move(took));
}
BENCHMARK(BM_DiskFloor_AppendedFrameAndSync)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
