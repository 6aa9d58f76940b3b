/*
 * Gives each test its own world and a throwaway content folder. SetUp copies the test data to a
 * fresh temporary directory, points the shared Resources root at it and fetches the world's scene
 * manager; TearDown drops the world, restores the root and deletes the directory. The helpers
 * write files there, step loads to their end and read back the state.
 */
#pragma once
// A world with a scene manager over a copy of tests/platform/scene/data, so
// that each test may add its own (bad) files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/resources/resources.h"
#include "platform/scene/scene_manager.h"
#include "platform/scene/scene_test_types.h"
#include "support/test_world.h"

namespace engine::scenetest {

namespace fs = std::filesystem;

class SceneFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "scene-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path from here on.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // One level down, so a test can put files outside the content folder that still get deleted.
    root_ = fs::path(pattern) / "content";
    fs::copy(AMBLE_SCENE_TEST_DATA, root_, fs::copy_options::recursive);
    previous_ = Resources::root();
    Resources::setRoot(root_);
    events().clear();
    scenes = &SceneManager::of(*w);
  }
  void TearDown() override {
    // The world goes first, while its content root is still set.
    w.world.reset();
    Resources::setRoot(previous_);
    fs::remove_all(root_.parent_path());
  }

  void write(const std::string& relative, const std::string& text) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  nlohmann::json readJson(const std::string& relative) {
    std::ifstream in(root_ / relative);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The last two arguments make malformed text throw and let the file contain comments.
    return nlohmann::json::parse(text, nullptr, true, true);
  }

  std::vector<std::string> sceneNames() const {
    std::vector<std::string> out;
    for (Scene* s : w.world->loadedScenes()) out.push_back(s->name + (s->isLoaded ? "" : " (loading)"));
    return out;
  }
  size_t objectCount() const { return w.world->objects().size(); }
  // Steps until the operation is done, at most `limit` frames.
  bool stepUntilDone(const std::shared_ptr<SceneLoadOperation>& op, int limit = 100) {
    for (int i = 0; i < limit && !op->isDone(); ++i) {
      // Finishing the reading before each frame keeps the frame count independent of thread
      // timing.
      scenes->finishBackgroundWork();
      w.frames(1);
    }
    return op->isDone();
  }
  Recorder* recorder(std::string_view path) const {
    // `true` finds inactive objects as well. A missing object or component gives null.
    GameObject* o = w.world->find(path, true);
    return o ? o->getComponent<Recorder>() : nullptr;
  }

  testing::TestWorld w;
  SceneManager* scenes = nullptr;
  fs::path root_, previous_;
};

}  // namespace engine::scenetest
