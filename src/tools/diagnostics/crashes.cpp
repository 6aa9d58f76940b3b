/*
 * Draws the crash list from a cached copy of the reports, which is read again only after the cache
 * is reset.
 */
#include "tools/diagnostics/crashes.h"

#include <ctime>

#include "platform/core/log.h"
#include "world/culture.h"
#include "world/date_time.h"

namespace amble {

namespace {

std::string crashTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // std::tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
  const DateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return Culture::current().generalDateTime(t);
}

}  // namespace

void Crashes::onGui(engine::DevGui& gui) {
  CrashReportShelf* shelf = world().module<CrashReportShelf>();
  if (!listed_) listed_ = shelf ? shelf->reports().list() : std::vector<engine::CrashReport>{};
  gui.begin("Crashes");
  gui.label(kTitle);
  // A copy, because Remove resets listed_ while the loop is still running; the row disappears at
  // the next draw.
  const std::vector<engine::CrashReport> reports = *listed_;
  for (const engine::CrashReport& report : reports) {
    gui.beginRow();
    gui.label("Crash: " + crashTime(report.time));
    if (gui.button("Log")) engine::log(report.text);
    if (gui.button("Remove") && shelf) {
      if (engine::Status s = shelf->reports().remove(report.id); !s) engine::log(s.error());
      listed_.reset();
    }
    gui.endRow();
  }
  gui.end();
}

}  // namespace amble
