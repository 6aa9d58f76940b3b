#pragma once
// The clock and the sound manager sit below the game frame (the registry, the
// dialogue bridge, the save store) but reach a few of its things. The frame
// fills these in when its library loads (frame/frame_links.cpp); where it is
// not linked (the world's own tests, tools) each reads as absent, and tests
// set the ones they need.
#include <functional>

namespace engine {
class AudioSource;
class KeyValueStore;
class World;
}  // namespace engine

namespace amble {

class TimeManager;
class AudioEventsManager;

struct FrameLinks {
  // Whether the dialogue bridge has its single instance (the clock runs only then).
  std::function<bool()> bridgePresent;
  // The bridge's day/night visibility of its objects.
  std::function<void()> bridgeEventsSetup;
  // The registry's clock, sound manager and ambient audio player; null when absent.
  std::function<TimeManager*()> clock;
  std::function<AudioEventsManager*()> soundManager;
  std::function<engine::AudioSource*()> ambientPlayer;
  // The key-value store of a world's game; null when there is none.
  std::function<engine::KeyValueStore*(engine::World&)> store;

  bool hasBridge() const { return bridgePresent && bridgePresent(); }
  TimeManager* registryClock() const { return clock ? clock() : nullptr; }
  AudioEventsManager* registrySoundManager() const { return soundManager ? soundManager() : nullptr; }
  engine::AudioSource* registryAmbientPlayer() const { return ambientPlayer ? ambientPlayer() : nullptr; }
  engine::KeyValueStore* gameStore(engine::World& world) const { return store ? store(world) : nullptr; }
};

FrameLinks& frameLinks();

}  // namespace amble
