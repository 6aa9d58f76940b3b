#pragma once
// The scenario runner: a script of timed input, frame steps and checks of
// reflected values, played against a world. One command per line; '#' starts
// a comment. The whole file is checked before anything runs. See the README
// for the commands.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/world.h"

namespace engine {
class KeyValueStore;
}

namespace amble {

// How the runner reaches the game around the world; each may be empty (null)
// when the build or the run has no such thing.
struct ScenarioHooks {
  std::function<void(bool held)> setButton;
  // Key names as the input facility names them ("J", "LeftShift").
  std::function<engine::Status(const std::string& key)> pressKey;
  std::function<engine::Status(const std::string& key, bool held)> holdKey;
  std::function<void(float yaw, float pitch)> setHead;
  std::function<void(float dx, float dy)> moveMouse;
  std::function<engine::Status(const std::string& axis, float value)> setAxis;
  // Writes the frame drawn last to a PNG of that name; empty where nothing is drawn.
  std::function<engine::Status(const std::string& name)> screenshot;
  // True once the game was asked to end (a signal): the run stops between frames.
  std::function<bool()> stopRequested;
  // The save store the game plays on.
  engine::KeyValueStore* store = nullptr;
};

struct ScenarioCommand {
  int line = 0;
  std::string verb;
  // Quoted words keep their quotes (values compare as written), escapes decoded.
  std::vector<std::string> args;
};

struct ScenarioResult {
  int checks = 0;
  int failed = 0;
  bool stopped = false;  // ended early because the game was asked to end
};

engine::Result<std::vector<ScenarioCommand>> parseScenario(const std::string& text, const std::string& fileName);
// Reads a regular file of at most the data files' size.
engine::Result<std::vector<ScenarioCommand>> loadScenario(const std::filesystem::path& file);

class ScenarioRunner {
 public:
  // `step` advances the world one frame of dt seconds (the app also renders).
  ScenarioRunner(engine::World& world, ScenarioHooks hooks, std::function<void(float dt)> step);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Runs every command; prints what it does to `out`. Returns the tally, or an
  // error for a command that cannot run (bad path, missing object).
  engine::Result<ScenarioResult> run(const std::vector<ScenarioCommand>& commands, std::FILE* out);

  struct State;  // what the commands share while they run

 private:
  std::unique_ptr<State> state_;
};

// Compares a read value with an expected text: numbers (and lists of numbers)
// within `tolerance`, everything else as text.
bool valuesMatch(const std::string& actual, const std::string& op, const std::string& expected, double tolerance = 1e-3);

}  // namespace amble
