// Every input of fuzz/corpus/<target>/ runs through its fuzz target: seeds of
// each format, edge cases, and every crash or broken promise a fuzzer found
// (kept so that it stays fixed). A crash fails the test binary; a broken
// promise fails the target's test and names the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace amble::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = AMBLE_FUZZ_CORPUS;

std::vector<std::string> targetNames() {
  std::vector<std::string> names;
  for (const Target& t : targets()) names.push_back(t.name);
  return names;
}

std::vector<fs::path> inputsOf(const std::string& name) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kCorpus / name, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, EveryInputGivesAValueOrAnError) {
  const std::vector<Target> all = targets();
  auto target = std::find_if(all.begin(), all.end(), [&](const Target& t) { return t.name == GetParam(); });
  ASSERT_NE(target, all.end());
  const std::vector<fs::path> inputs = inputsOf(target->name);
  ASSERT_FALSE(inputs.empty()) << "fuzz/corpus/" << target->name << "/ holds no inputs: add a few seeds";
  takeBrokenPromises();
  for (const fs::path& input : inputs) {
    const std::vector<uint8_t> bytes = readBytes(input);
    // An exception out of a loader ends the game as surely as a crash; under
    // libFuzzer it aborts. Here it fails the input and the rest still run.
    try {
      target->run(Bytes(bytes.data(), bytes.size()));
    } catch (const std::exception& e) {
      ADD_FAILURE() << target->name << "/" << input.filename().string() << ": exception escaped the loader: " << e.what();
    } catch (...) {
      ADD_FAILURE() << target->name << "/" << input.filename().string() << ": exception escaped the loader";
    }
    // Each broken promise once per input, however often the input broke it.
    std::map<std::string, int> broken;
    for (std::string& b : takeBrokenPromises()) ++broken[std::move(b)];
    for (const auto& [what, times] : broken) {
      ADD_FAILURE() << target->name << "/" << input.filename().string() << ": " << what
                    << (times > 1 ? " (" + std::to_string(times) + " times)" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(CorpusFolders, EachBelongsToATarget) {
  const std::vector<std::string> names = targetNames();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kCorpus, ec)) {
    if (!e.is_directory()) continue;
    std::string folder = e.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end())
        << "fuzz/corpus/" << folder << "/ names no fuzz target linked into the replayer";
  }
  EXPECT_FALSE(ec) << kCorpus << ": " << ec.message();
}

}  // namespace
}  // namespace amble::fuzz
