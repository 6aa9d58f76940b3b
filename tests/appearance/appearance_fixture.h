#pragma once
// A game world for the outfit and mirror tests: headless rendering, a temporary
// save store, the registry with its clock and culling service, and a content
// folder of the test's own in which each test puts the eye and hair textures
// it wants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/render/culling.h"
#include "platform/render/render_module.h"
#include "platform/render/texture.h"
#include "platform/resources/resources.h"
#include "platform/store/key_value_store.h"
#include "support/test_world.h"
#include "world/culture.h"
#include "world/game_store.h"
#include "world/time_manager.h"

namespace amble::testing {

namespace fs = std::filesystem;

class AppearanceFixture : public ::testing::Test {
 protected:
  AppearanceFixture() {
    root_ = makeTempDir("amble-appearance");
    fs::copy(fs::path(AMBLE_TEST_CONTENT) / "skybox", root_ / "skybox", fs::copy_options::recursive);
    engine::Resources::setRoot(root_);
    EXPECT_TRUE(Culture::setCurrent("en-US").ok());
    setDeviceClock([] { return DateTime{2024, 3, 5, 19, 8, 9}; });
    auto opened = engine::KeyValueStore::openTemporary();
    EXPECT_TRUE(opened.ok());
    store = std::move(opened).value();
    w->addModule<GameStore>(*store);
    w->addModule<engine::RenderModule>(64, 64);
  }
  ~AppearanceFixture() override {
    w.world.reset();
    setDeviceClock({});
    (void)Culture::setCurrent("");
    engine::Resources::setRoot(AMBLE_TEST_CONTENT);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // `count` plain textures in a content folder ("Eyes", "Hair"), named in the
  // order they load; each is one pixel whose red channel is its place / 255.
  void writeTextures(const std::string& folder, int count) {
    fs::create_directories(root_ / folder);
    for (int i = 0; i < count; ++i) {
      engine::Image one(1, 1, {float(i) / 255.f, 0, 0, 1});
      EXPECT_TRUE(engine::writePng(root_ / folder / ("t" + std::to_string(10 + i) + ".png"), one).ok());
    }
  }
  // Which texture of writeTextures a texture is (-1 for none).
  static int placeOf(const engine::Texture* t) {
    if (!t || t->width() < 1) return -1;
    return int(t->image().rgba[0]);
  }

  // The persistent registry object with the clock and the culling service.
  Managers& makeRegistry() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Managers");
    auto& m = go.addComponent<Managers>();
    go.addComponent<TimeManager>();
    go.addComponent<engine::CullingService>();
    return m;
  }
  Managers& registry() { return *Managers::instance; }

  engine::testing::LogCapture logs;
  fs::path root_;
  std::unique_ptr<engine::KeyValueStore> store;
  engine::testing::TestWorld w;
};

}  // namespace amble::testing
