#pragma once
// Where a benchmark row's frames went on the frame thread, as counters: the
// frame thread's CPU time and wall time per frame, and each part of the frame
// (phase by component type, facility hook by facility) that took at least
// `floorUs` microseconds a frame, in microseconds per frame. With
// AMBLE_BENCH_CPU_SPLIT=1 in the environment, each part's CPU time on the frame
// thread too (_cpu_us; the rest of its wall time is waiting), at the price of
// two kernel clock reads per part.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/core/world.h"

namespace amble::bench {

inline void reportFrameSplit(benchmark::State& state, const engine::FrameProfile& profile, double floorUs = 5) {
  if (profile.frames == 0) return;
  const double frames = profile.frames;
  state.counters["thread_cpu_ms"] = 1e3 * profile.threadCpuSeconds / frames;
  state.counters["wall_ms"] = 1e3 * profile.wallSeconds / frames;
  for (const engine::FrameProfile::Part& part : profile.parts) {
    const double us = 1e6 * part.seconds / frames;
    if (us < floorUs) continue;
    std::string name = part.name;
    for (char& c : name) {
      if (c == ' ') c = '.';
    }
    state.counters[name + "_us"] = us;
    if (profile.cpuPerPart) state.counters[name + "_cpu_us"] = 1e6 * part.cpuSeconds / frames;
  }
}

// Sets the profile on the world for as long as it lives.
class ProfiledFrames {
 public:
  explicit ProfiledFrames(engine::World& world) : world_(world) {
    const char* cpu = std::getenv("AMBLE_BENCH_CPU_SPLIT");
    profile_.cpuPerPart = cpu && std::string(cpu) == "1";
    world_.setProfile(&profile_);
  }
  ~ProfiledFrames() { world_.setProfile(nullptr); }
  ProfiledFrames(const ProfiledFrames&) = delete;
  ProfiledFrames& operator=(const ProfiledFrames&) = delete;
  const engine::FrameProfile& profile() const { return profile_; }

 private:
  engine::World& world_;
  engine::FrameProfile profile_;
};

}  // namespace amble::bench
