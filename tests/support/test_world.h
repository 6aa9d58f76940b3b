#pragma once
// Test support: a world stepped deterministically with a manual real clock, and
// a capture of every log line written while a test runs.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace engine::testing {

// Captures log lines; by default keeps them out of stderr (tests that expect
// errors stay quiet).
class LogCapture {
 public:
  explicit LogCapture(bool alsoToStderr = false)
      : guard_([this](std::string_view l) { lines.emplace_back(l); }, alsoToStderr) {}
  bool contains(std::string_view needle) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  bool hasLine(std::string_view exact) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == exact; });
  }
  size_t count(std::string_view exact) const {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == exact; }));
  }
  void clear() { lines.clear(); }
  std::vector<std::string> lines;

 private:
  LogSinkGuard guard_;
};

class TestWorld {
 public:
  static constexpr float kDt = 0.02f;

  TestWorld() {
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    world = std::make_unique<World>(std::move(clock));
  }

  // Steps n frames of dt seconds; real time advances with game time.
  void frames(int n, float dt = kDt) {
    for (int i = 0; i < n; ++i) {
      clock_->advance(dt);
      world->step(dt);
    }
  }
  // Steps whole frames of dt until at least `s` seconds of game time passed.
  void seconds(double s, float dt = kDt) {
    double end = world->time().time + s - 1e-9;
    while (world->time().time < end) frames(1, dt);
  }

  World& operator*() { return *world; }
  World* operator->() { return world.get(); }

  std::unique_ptr<World> world;
  ManualClock* clock_ = nullptr;
};

}  // namespace engine::testing
