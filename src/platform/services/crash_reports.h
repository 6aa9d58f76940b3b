#pragma once
// Crash reports: a handler for fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGILL,
// SIGBUS) and for std::terminate (uncaught exceptions) writes a report with a
// backtrace into <data dir>/crashes/ and lets the crash go on as it would have.
// The next run lists the reports, shows them and removes them.
//
//   engine::installCrashHandler(dataDir);          // early in main
//   engine::CrashReports reports(dataDir);
//   for (const auto& r : reports.list()) ...       // oldest first
//   reports.remove(r.id);
//
// Reports are named by the handler ("crash-<unix seconds>-<pid>.txt"); remove
// takes an id from the list, never a path, and nothing outside crashes/ is
// read or removed.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace engine {

// Creates <dataDir>/crashes/ and installs the handlers (again: moves them to a
// new data directory). The handler itself only opens, writes and renames.
Status installCrashHandler(const std::filesystem::path& dataDir);
// Puts back the handlers that were there before.
void uninstallCrashHandler();

struct CrashReport {
  std::string id;        // the report's file name
  std::time_t time = 0;  // when it crashed, seconds since 1970 (UTC)
  std::string dateTime;  // that moment in local time, "2024-05-01 14:03:59"
  std::string text;      // what happened and the backtrace
};

class CrashReports {
 public:
  explicit CrashReports(std::filesystem::path dataDir);

  // The reports of earlier runs, oldest first. Files that are not reports are passed over.
  std::vector<CrashReport> list() const;
  // Removes one report by its id from list().
  Status remove(std::string_view id);
  Status removeAll();

  // The longest report text read; a longer one is cut and says so.
  static constexpr size_t kMaxReportBytes = size_t(1) << 20;

 private:
  std::filesystem::path dir_;
};

// Whether `name` is a report file name the handler could have written.
bool isCrashReportName(std::string_view name);

}  // namespace engine
