#pragma once
// The on-screen list of crash reports kept from earlier runs: one row per
// report with its date, a button that writes the report to the log and one
// that deletes it. A developer panel (Dear ImGui), not the game's HUD.
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/reflect.h"
#include "platform/core/world.h"
#include "platform/services/crash_reports.h"
#include "platform/ui/dev_gui.h"

namespace amble {

// The crash reports of the running game, handed to the world by whoever knows
// the data directory (the executable; tests a folder of their own). Without
// it the list stays empty.
class CrashReportShelf final : public engine::WorldModule {
 public:
  explicit CrashReportShelf(std::filesystem::path dataDir) : reports_(std::move(dataDir)) {}
  engine::CrashReports& reports() { return reports_; }

 private:
  engine::CrashReports reports_;
};

class Crashes final : public engine::DevGuiComponent {
 public:
  void onGui(engine::DevGui& gui) override;

  static constexpr const char* kTitle = "Crash reports:";
  static void describe(engine::Describe<Crashes>&) {}

 protected:
  void onEnable() override { listed_.reset(); }

 private:
  // Read from the folder when first drawn and after each removal, not every frame.
  std::optional<std::vector<engine::CrashReport>> listed_;
};

}  // namespace amble
