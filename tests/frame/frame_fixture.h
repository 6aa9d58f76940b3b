/*
 * Builds and tears down the surroundings that the frame tests share. The constructor first points
 * process-wide state (resource root, culture, device clock) at test values, then opens the store
 * and adds the modules that use them; the destructor removes the world before it puts that state
 * back. Tests then call makeRegistry() or load a scene, and reach the game's services through
 * registry(), clock() and settings(). Those helpers dereference Managers::instance, so a registry
 * has to exist first.
 */
#pragma once
// A game world for the frame's tests: headless engine modules, a temporary
// store handed over as the game's save store, a content folder of its own
// (scenes with a build list, the sky set), a pinned culture and device clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "frame/flowchart_synchornizer.h"
#include "frame/game_settings.h"
#include "world/game_store.h"
#include "frame/managers.h"
#include "frame/start_menu.h"
#include "platform/audio/audio_module.h"
#include "platform/audio/headless_audio_device.h"
#include "platform/core/game_object.h"
#include "platform/flowchart/flowchart.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input_source.h"
#include "platform/render/culling.h"
#include "platform/render/render_module.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_manager.h"
#include "platform/services/advertising.h"
#include "platform/services/application.h"
#include "platform/store/key_value_store.h"
#include "platform/viewer/xr_settings.h"
#include "support/test_world.h"
#include "world/audio_events_manager.h"
#include "world/culture.h"
#include "world/time_manager.h"

namespace amble::testing {

namespace fs = std::filesystem;

// The two dates differ in every field, so a test can tell device time from game time.
inline constexpr DateTime kDeviceNow{2024, 3, 5, 19, 8, 9};
inline constexpr DateTime kStartDate{2007, 6, 1, 10, 0, 0};

// A content folder of the test's own, removed afterwards.
class TempContent {
 public:
  TempContent() {
    root_ = makeTempDir("amble-frame");
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "skybox", root_ / "skybox", fs::copy_options::recursive);
    // The order gives the build indices: Menu is 0 and World is 1.
    write("scenes/build.json", R"({"scenes": ["Menu", "World"]})");
    write("scenes/Menu.json", R"({"objects": [{"id": "menu", "name": "Menu"}]})");
    write("scenes/World.json", R"({"objects": [{"id": "street", "name": "Street"}]})");
  }
  ~TempContent() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Creates missing parent folders and replaces a file that is already there.
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

class FrameFixture : public ::testing::Test {
 protected:
  FrameFixture() {
    engine::Resources::setRoot(content.root());
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(Culture::setCurrent("en-US").ok());
    setDeviceClock([] { return kDeviceNow; });
    auto opened = engine::KeyValueStore::openTemporary();
    EXPECT_TRUE(opened.ok());
    store = std::move(opened).value();

    auto input = std::make_unique<engine::ScriptedInputSource>();
    // Taken before ownership moves into the input module, so tests can still drive the source;
    // valid as long as the world lives.
    script = input.get();
    w->addModule<engine::Input>(std::move(input));
    w->addModule<GameStore>(*store);
    render = &w->addModule<engine::RenderModule>(64, 64);
    xr = &w->addModule<engine::XRSettings>(*w);
    w->addModule<engine::AudioModule>(std::make_unique<engine::HeadlessAudioDevice>());
    engine::AdSettings adSettings;
    adSettings.fillDelaySeconds = 2;
    adSettings.showSeconds = 3;
    adverts = &w->addModule<engine::AdvertisingModule>(adSettings).service();
    scenes = &engine::SceneManager::of(*w);
  }
  ~FrameFixture() override {
    // The world goes first, while the store, culture, clock and content folder that its objects
    // may use are still there.
    w.world.reset();
    setDeviceClock({});
    (void)Culture::setCurrent("");
    engine::Resources::setRoot(AMBLE_TEST_CONTENT);
  }

  // The persistent registry object as the start menu has it.
  Managers& makeRegistry(bool withCulling = true) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Managers");
    auto& m = go.addComponent<Managers>();
    go.addComponent<TimeManager>();
    go.addComponent<GameSettingsManager>();
    go.addComponent<AudioEventsManager>();
    go.addComponent<engine::AudioSource>().playOnAwake = false;
    if (withCulling) go.addComponent<engine::CullingService>();
    return m;
  }
  // The world's dialogue bridge with an inline flowchart.
  FlowchartSynchornizer& makeBridge(const std::string& flowchartJson = kFlowchart, const std::string& name = "Bridge") {
    // The bridge reads its flowchart as it activates, so flow.json and bridge.flow must both be
    // set before the batch closes at the return.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject(name);
    auto& flow = go.addComponent<engine::Flowchart>();
    flow.json = flowchartJson;
    auto& bridge = go.addComponent<FlowchartSynchornizer>();
    bridge.flow = &flow;
    return bridge;
  }

  Managers& registry() { return *Managers::instance; }
  TimeManager& clock() { return *registry().TimeManager; }
  GameSettingsManager& settings() { return *registry().GameSettingsManager; }

  static inline const std::string kFlowchart = R"({"kind": "flowchart",
    "variables": {"Coins": 0},
    "blocks": [{"name": "Earn", "commands": [{"command": "add", "variable": "Coins", "value": 5}]}]})";

  // Order matters: members are destroyed in reverse, so the store outlives the world whose
  // GameStore refers to it, and the content folder outlives both.
  engine::testing::LogCapture logs;
  TempContent content;
  std::unique_ptr<engine::KeyValueStore> store;
  engine::testing::TestWorld w;
  // These pointers own nothing. They point into modules of the world and are dead once it is
  // reset.
  engine::ScriptedInputSource* script = nullptr;
  engine::RenderModule* render = nullptr;
  engine::XRSettings* xr = nullptr;
  engine::AdvertisingService* adverts = nullptr;
  engine::SceneManager* scenes = nullptr;
};

}  // namespace amble::testing
