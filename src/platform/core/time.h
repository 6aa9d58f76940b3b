#pragma once
#include <cstdint>

namespace engine {

// The world's clocks. `time` and `deltaTime` are game time (the dt given to
// World::step); inside a physics step (fixedUpdate, physics callbacks) they read
// that step's: fixedDeltaTime and fixedTime. `realtimeSinceStartup` comes from
// the world's real clock.
struct Time {
  static constexpr float fixedDeltaTime = 0.02f;  // seconds per physics step
  static constexpr int maxFixedStepsPerFrame = 16;

  float deltaTime = 0;             // seconds, this frame
  double time = 0;                 // seconds of game time since the world started
  double fixedTime = 0;            // game time of the last physics step
  double realtimeSinceStartup = 0; // seconds of real time
  double sceneLoadedAt = 0;        // game time when the last single-mode load finished
  uint64_t frameCount = 0;         // frames stepped so far; the first step is frame 1

  double timeSinceLevelLoad() const { return time - sceneLoadedAt; }
};

// Where real time comes from. Tests use ManualClock, the game SteadyClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;  // seconds since an arbitrary start
};

class SteadyClock final : public Clock {
 public:
  SteadyClock();
  double now() override;

 private:
  int64_t start_;
};

class ManualClock final : public Clock {
 public:
  double now() override { return t_; }
  void advance(double seconds) { t_ += seconds; }

 private:
  double t_ = 0;
};

}  // namespace engine
