#include "platform/core/log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace engine {
namespace {

struct Installed {
  int id;
  LogSink sink;
  bool alsoToStderr;
};

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
std::vector<Installed>& sinks() {
  static std::vector<Installed> s;
  return s;
}
int nextId = 1;

}  // namespace

void log(std::string_view line) {
  std::lock_guard lock(logMutex());
  // The innermost sink decides whether stderr sees the line, so a test that
  // expects an error can keep it out of the test output.
  bool toStderr = sinks().empty() || sinks().back().alsoToStderr;
  if (toStderr) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  for (auto& s : sinks()) s.sink(line);
}

LogSinkGuard::LogSinkGuard(LogSink sink, bool alsoToStderr) {
  std::lock_guard lock(logMutex());
  id_ = nextId++;
  sinks().push_back({id_, std::move(sink), alsoToStderr});
}

LogSinkGuard::~LogSinkGuard() {
  std::lock_guard lock(logMutex());
  auto& s = sinks();
  for (auto it = s.begin(); it != s.end(); ++it) {
    if (it->id == id_) {
      s.erase(it);
      break;
    }
  }
}

}  // namespace engine
