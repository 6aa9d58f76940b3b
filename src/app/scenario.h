#pragma once
// The scenario runner: a script of timed input, frame steps and checks of
// reflected values, played against a world. One command per line; '#' starts
// a comment. See the README for the commands.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/world.h"

namespace amble {

// How the runner drives input; each hook may be empty when the build has no input facility.
struct ScenarioInput {
  std::function<void(bool held)> setButton;
  std::function<void(const std::string& key)> pressKey;
  std::function<void(float yaw, float pitch)> setHead;
  std::function<void(float dx, float dy)> moveMouse;
  std::function<void(const std::string& axis, float value)> setAxis;
  // Writes the frame drawn last to a PNG of that name; empty where nothing is drawn.
  std::function<engine::Status(const std::string& name)> screenshot;
};

struct ScenarioCommand {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

struct ScenarioResult {
  int checks = 0;
  int failed = 0;
};

engine::Result<std::vector<ScenarioCommand>> parseScenario(const std::string& text, const std::string& fileName);
engine::Result<std::vector<ScenarioCommand>> loadScenario(const std::filesystem::path& file);

class ScenarioRunner {
 public:
  // `step` advances the world one frame of dt seconds (the app also renders).
  ScenarioRunner(engine::World& world, ScenarioInput input, std::function<void(float dt)> step);
  // Runs every command; prints what it does to `out`. Returns the tally, or an
  // error for a command that cannot run (unknown verb, bad path).
  engine::Result<ScenarioResult> run(const std::vector<ScenarioCommand>& commands, std::FILE* out);

 private:
  engine::Status runOne(const ScenarioCommand& c, std::FILE* out, ScenarioResult& r);
  engine::World& world_;
  ScenarioInput input_;
  std::function<void(float)> step_;
  float dt_ = 1.f / 60.f;
  std::vector<std::string> log_;
};

// Compares a read value with an expected text: numbers (and lists of numbers)
// within `tolerance`, everything else as text.
bool valuesMatch(const std::string& actual, const std::string& op, const std::string& expected, double tolerance = 1e-3);

}  // namespace amble
