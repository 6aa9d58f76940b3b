/*
 * Keeps the state that the fuzz targets share: the table of targets, the list of broken promises
 * and the scratch folder, each a function-local static built on first use. Registration fills the
 * table during static initialisation in the replay build, where expect() collects failures until
 * takeBrokenPromises() empties the list. In the other build expect() aborts at the first failure.
 */
#include "fuzz_target.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace amble::fuzz {
namespace fs = std::filesystem;
namespace {

// Registrations in different source files run in no fixed order; a static inside the function is
// built before whichever comes first.
std::vector<Target>& registry() {
  static std::vector<Target> all;
  return all;
}

struct BrokenPromises {
  std::mutex mutex;
  std::vector<std::string> list;
};

BrokenPromises& broken() {
  static BrokenPromises b;
  return b;
}

class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "amble-fuzz-XXXXXX").string();
    if (ec) pattern = "/tmp/amble-fuzz-XXXXXX";
    // In memory where the system has a tmpfs: a store's syncs and renames then
    // cost next to nothing, and the store target runs hundreds of inputs a second.
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) pattern = "/dev/shm/amble-fuzz-XXXXXX";
    // mkdtemp() writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      std::fprintf(stderr, "fuzz: cannot make a scratch folder from %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    dir_ = buffer.data();
  }
  // The error_code overload reports failure without throwing out of the destructor. std::abort()
  // skips this cleanup.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

}  // namespace

std::vector<Target> targets() {
  std::vector<Target> sorted = registry();
  std::sort(sorted.begin(), sorted.end(), [](const Target& a, const Target& b) { return a.name < b.name; });
  return sorted;
}

RegisterTarget::RegisterTarget(std::string name, TargetFn run) {
  // Checked before name is moved from below.
  assert(std::none_of(registry().begin(), registry().end(), [&](const Target& t) { return t.name == name; }) &&
         "two fuzz targets share a name: each corpus folder belongs to one target");
  registry().push_back({std::move(name), run});
}

void expect(bool holds, std::string_view what) {
  if (holds) return;
#ifdef AMBLE_FUZZ_REPLAY
  BrokenPromises& b = broken();
  std::lock_guard lock(b.mutex);
  // Copies the text, because callers often pass a view of a temporary string.
  b.list.emplace_back(what);
#else
  std::fprintf(stderr, "fuzz: broken promise: %.*s\n", int(what.size()), what.data());
  std::abort();
#endif
}

std::vector<std::string> takeBrokenPromises() {
  BrokenPromises& b = broken();
  std::lock_guard lock(b.mutex);
  return std::exchange(b.list, {});
}

std::string text(Bytes bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

const fs::path& scratchDir() {
  static Scratch scratch;
  return scratch.dir();
}

fs::path writeScratchFile(const fs::path& relative, std::string_view text) {
  // Pass only relative paths: an absolute one would replace the scratch folder in this join.
  fs::path file = scratchDir() / relative;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  // Closing flushes, so the test below also catches late write errors, as well as a folder that
  // could not be made.
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
    std::abort();
  }
  return file;
}

fs::path writeScratchFile(const fs::path& relative, Bytes bytes) {
  return writeScratchFile(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void clearScratch(const fs::path& relative) {
  fs::path dir = scratchDir() / relative;
  std::error_code ec;
  // A folder that does not exist yet only sets ec, and the loop runs zero times.
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace amble::fuzz
