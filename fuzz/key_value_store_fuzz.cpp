// Store files: any bytes in the place of a store either open as a store (and
// take a write) or are moved aside whole and replaced by a fresh store; never
// a crash, and never a file lost without a trace.
#include <filesystem>
#include <string>

#include "fuzz_target.h"
#include "platform/store/key_value_store.h"

namespace {

using namespace amble::fuzz;
namespace fs = std::filesystem;

size_t filesIn(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) n += e.is_regular_file(ec) ? 1 : 0;
  return n;
}

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const fs::path dir = scratchDir() / "store";
  clearScratch("store");
  const fs::path file = writeScratchFile("store/save.db", bytes);
  {
    auto opened = engine::KeyValueStore::open(file);
    if (!opened.ok()) {
      expect(opened.error().find(file.string()) != std::string::npos, "a store that does not open names its file");
      clearScratch("store");
      return;
    }
    engine::KeyValueStore& store = *opened.value();
    if (const auto& recovery = store.recovery()) {
      expect(fs::exists(recovery->movedTo), "an unreadable store is kept under another name");
      expect(fs::file_size(recovery->movedTo) == bytes.size(), "an unreadable store is moved aside whole");
      expect(!recovery->reason.empty(), "a recovery says why");
    }
    // Whatever it held reads back as values, and it takes a write.
    (void)store.getInt("coins");
    (void)store.getString("outfit");
    expect(!store.hasKey("fuzz-written"), "a fresh key is not there before it is written");
    store.setInt("fuzz-written", 7);
    expect(store.getInt("fuzz-written") == 7, "a write reads back at once");
    engine::Status flushed = store.flush();
    expect(flushed.ok() || !flushed.error().empty(), "a failed flush says why");
  }
  expect(filesIn(dir) >= 1, "closing a store leaves its file");
  clearScratch("store");
}

}  // namespace

AMBLE_FUZZ_TARGET("key_value_store", fuzzOne)
