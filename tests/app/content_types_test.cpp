// Every component type and asset the content names is known after the one
// registration call the game makes at start, in any build (a static build has
// no library initialisers to lean on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/game_types.h"
#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"
#include "platform/scene/scene_file.h"

namespace amble {
namespace {

namespace fs = std::filesystem;

// Without the variable the path is relative, so the tests must then be run from the folder that
// holds "content".
fs::path contentRoot() {
  const char* root = std::getenv("AMBLE_CONTENT");
  return root ? root : "content";
}

struct ContentFile {
  fs::path path;
  std::string name;  // "scenes/Demo.json"
  engine::SceneFileKind kind;
};

// The scenes and templates: the files that name component types.
std::vector<ContentFile> sceneAndTemplateFiles() {
  std::vector<ContentFile> out;
  for (auto [folder, kind] : {std::pair{"scenes", engine::SceneFileKind::scene},
                              std::pair{"templates", engine::SceneFileKind::templateFile}}) {
    // Goes into subfolders too. A missing scenes or templates folder makes the iterator throw, so
    // the test fails and does not quietly see fewer files.
    for (const auto& e : fs::recursive_directory_iterator(contentRoot() / folder)) {
      // JSON files named "build" are left out, as they are not read as scenes or templates.
      if (e.path().extension() != ".json" || e.path().stem() == "build") continue;
      // The name is relative to the content root and uses forward slashes on every platform, so
      // messages read the same wherever the content lies.
      out.push_back({e.path(), fs::relative(e.path(), contentRoot()).generic_string(), kind});
    }
  }
  return out;
}

class ContentTypesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so each test finds the types registered whatever
  // order they run in.
  static void SetUpTestSuite() {
    registerGameTypes();
    engine::Resources::setRoot(contentRoot());
  }
};

TEST_F(ContentTypesTest, EveryComponentTypeTheContentNamesIsRegistered) {
  const auto files = sceneAndTemplateFiles();
  // Without files the loops below would have nothing to check and would pass.
  ASSERT_GE(files.size(), 4u) << "no content under " << contentRoot();
  std::set<std::string> named;
  for (const ContentFile& f : files) {
    auto doc = engine::readJsonFile(f.path, f.name);
    ASSERT_TRUE(doc.ok()) << doc.error();
    // at() throws when the key is missing, so a file without "objects" fails the test. Only
    // "components" may be left out.
    for (const auto& object : doc->value.at("objects")) {
      if (!object.contains("components")) continue;
      for (const auto& component : object.at("components")) {
        const std::string type = component.at("type").get<std::string>();
        named.insert(type);
        // Expected and not asserted, so one run reports every unregistered type in the content.
        EXPECT_NE(engine::TypeRegistry::instance().find(type), nullptr) << f.name << " names " << type;
      }
    }
  }
  // The content's core types, so that an empty walk cannot pass.
  for (const char* type : {"Camera", "MeshRenderer", "Animator", "SystemContainter", "Door"}) {
    EXPECT_TRUE(named.count(type)) << "the content no longer names " << type;
  }
}

TEST_F(ContentTypesTest, EverySceneAndTemplateReadsAndFindsItsAssets) {
  for (const ContentFile& f : sceneAndTemplateFiles()) {
    SCOPED_TRACE(f.name);
    auto data = engine::readSceneFile(f.path, f.name, f.kind);
    ASSERT_TRUE(data.ok()) << data.error();
    // Two separate steps: reading fails on a file that cannot be parsed into a scene, resolving
    // fails on an asset that cannot be found.
    engine::Status assets = engine::resolveSceneAssets(*data.value());
    EXPECT_TRUE(assets.ok()) << assets.error();
  }
}

TEST_F(ContentTypesTest, RegisteringAgainChangesNothing) {
  // The suite's setup has already registered everything once, so these counts are taken between
  // the first call and the second. A type or loader entered twice would raise them.
  const size_t types = engine::TypeRegistry::instance().all().size();
  const size_t loaders = engine::assetLoaders().size();
  registerGameTypes();
  EXPECT_EQ(engine::TypeRegistry::instance().all().size(), types);
  EXPECT_EQ(engine::assetLoaders().size(), loaders);
}

}  // namespace
}  // namespace amble
