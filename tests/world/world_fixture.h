#pragma once
// A world with headless rendering and audio, a temporary store, the content
// folder, a pinned culture and device clock. The game frame is not linked
// here: the fixture hands the clock and the sound manager what the registry
// and the dialogue bridge would.
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/render/render_module.h"
#include "platform/resources/resources.h"
#include "platform/store/key_value_store.h"
#include "support/test_world.h"
#include "world/audio_events_manager.h"
#include "world/culture.h"
#include "world/game_store.h"
#include "world/time_manager.h"

namespace amble::testing {

// The device's wall clock in these tests: Tuesday 5 March 2024, 19:08:09.
inline constexpr DateTime kDeviceNow{2024, 3, 5, 19, 8, 9};

class WorldFixture : public ::testing::Test {
 protected:
  WorldFixture() {
    engine::Resources::setRoot(AMBLE_TEST_CONTENT);
    EXPECT_TRUE(Culture::setCurrent("en-US").ok());
    setDeviceClock([] { return kDeviceNow; });
    auto opened = engine::KeyValueStore::openTemporary();
    EXPECT_TRUE(opened.ok());
    store = std::move(opened).value();
    w->addModule<GameStore>(*store);
    render = &w->addModule<engine::RenderModule>(64, 64);
    audio = &w->addModule<engine::AudioModule>(std::make_unique<engine::HeadlessAudioDevice>());
  }
  ~WorldFixture() override {
    w.world.reset();
    setDeviceClock({});
    (void)Culture::setCurrent("");
    engine::Resources::setRoot(AMBLE_TEST_CONTENT);
  }

  // The persistent object as the game has it: clock, sound manager, ambient player.
  engine::GameObject& makeRegistryObject() {
    engine::GameObject& go = w->createObject("Managers");
    clock = &go.addComponent<TimeManager>();
    sound = &go.addComponent<AudioEventsManager>();
    ambient = &go.addComponent<engine::AudioSource>();
    ambient->playOnAwake = false;
    clock->soundManager = sound;
    sound->ambientPlayer = ambient;
    sound->clock = clock;
    return go;
  }

  // A playable world's dialogue bridge, stood in for by an object that hands
  // itself to the clock and counts the clock's "SETLIGHT" broadcasts; false
  // destroys it.
  void setBridge(bool on) {
    if (!on) {
      if (bridge) w->destroyImmediate(bridge->gameObject());
      return;
    }
    if (bridge) return;
    engine::GameObject& go = w->createObject("Bridge");
    bridge = &go.addComponent<engine::AudioSource>();
    if (clock) clock->bridge = bridge;
    w->messages().subscribe(TimeManager::kSetLightMessage, [this] { ++eventsSetups; }, go.objectId());
  }

  engine::HeadlessAudioDevice& device() { return *audio->headless(); }

  engine::testing::LogCapture logs;
  engine::testing::TestWorld w;
  std::unique_ptr<engine::KeyValueStore> store;
  engine::RenderModule* render = nullptr;
  engine::AudioModule* audio = nullptr;
  engine::Handle<TimeManager> clock;
  engine::Handle<AudioEventsManager> sound;
  engine::Handle<engine::AudioSource> ambient;
  engine::Handle<engine::AudioSource> bridge;
  int eventsSetups = 0;
};

}  // namespace amble::testing
