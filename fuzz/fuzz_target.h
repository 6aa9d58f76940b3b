#pragma once
// One fuzz target per data loader. A target feeds arbitrary bytes to its loader
// and checks what it promises: any input gives a value or an error, never a
// crash, a hang or a leak. Each source names its target once:
//
//   void fuzzOne(amble::fuzz::Bytes bytes) { ... }
//   AMBLE_FUZZ_TARGET("json_file", fuzzOne)
//
// Built for libFuzzer (AMBLE_FUZZ=ON with clang) that line is the
// LLVMFuzzerTestOneInput entry point of the target's own binary. Built with
// AMBLE_FUZZ_REPLAY it adds the target to the table that the corpus replayer
// test walks, so one test binary holds every target and CI replays
// fuzz/corpus/<name>/ through it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"

namespace amble::fuzz {

using Bytes = std::span<const uint8_t>;
using TargetFn = void (*)(Bytes);

struct Target {
  std::string name;  // also the corpus folder's name
  TargetFn run = nullptr;
};

// Every target linked into this binary, in name order.
std::vector<Target> targets();

struct RegisterTarget {
  RegisterTarget(std::string name, TargetFn run);
};

// A promise of the loader that an input broke (an error without a message, a
// value that contradicts its own rules). Fuzzing aborts on it so that libFuzzer
// keeps the input; the replayer collects it as a test failure.
void expect(bool holds, std::string_view what);
// What expect() collected since the last call (replay only; empty otherwise).
std::vector<std::string> takeBrokenPromises();

std::string text(Bytes bytes);
bool startsWith(std::string_view s, std::string_view prefix);

// A folder of this process's own (in /dev/shm where there is one), made on
// first use and removed at exit.
// Loaders that only read files get their bytes through it.
const std::filesystem::path& scratchDir();
// Writes the bytes to scratchDir()/relative (folders made as needed).
std::filesystem::path writeScratchFile(const std::filesystem::path& relative, Bytes bytes);
std::filesystem::path writeScratchFile(const std::filesystem::path& relative, std::string_view text);
// Removes everything below scratchDir()/relative (the folder itself stays).
void clearScratch(const std::filesystem::path& relative);

// Keeps the loaders' log lines off stderr while one input runs.
class QuietLog {
 public:
  QuietLog() : guard_([](std::string_view) {}, false) {}

 private:
  engine::LogSinkGuard guard_;
};

}  // namespace amble::fuzz

#ifdef AMBLE_FUZZ_REPLAY
#define AMBLE_FUZZ_TARGET(name, fn) static const ::amble::fuzz::RegisterTarget ambleFuzzTarget(name, fn);
#else
#define AMBLE_FUZZ_TARGET(name, fn)                                             \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
    fn(::amble::fuzz::Bytes(data, size));                                       \
    return 0;                                                                   \
  }
#endif
