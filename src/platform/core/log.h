#pragma once
// The game's log: plain lines, no levels, no prefixes. Every line goes to stderr
// and to each installed sink (tests read lines through a sink).
#include <functional>
#include <string>
#include <string_view>

namespace engine {

void log(std::string_view line);

using LogSink = std::function<void(std::string_view)>;

// Installs a sink for as long as the returned guard lives. Sinks may be nested.
class LogSinkGuard {
 public:
  explicit LogSinkGuard(LogSink sink, bool alsoToStderr = true);
  ~LogSinkGuard();
  LogSinkGuard(const LogSinkGuard&) = delete;
  LogSinkGuard& operator=(const LogSinkGuard&) = delete;

 private:
  int id_;
};

}  // namespace engine
