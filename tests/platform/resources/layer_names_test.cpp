/*
 * Checks that layer names and numbers map to each other, from the engine's own names joined with
 * those in Settings/Layers.json under the content root. Each test writes its file, or none, into a
 * temporary folder and points Resources at it before the first lookup. layerFromName reports why a
 * lookup failed, while nameToLayer only gives -1. The root is shared by the whole process, so the
 * fixture puts the earlier one back.
 */
#include "platform/resources/layer_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/resources/resources.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A content root of its own holding (or not) a layers file.
class LayerNamesTest : public ::testing::Test {
 protected:
  LayerNamesTest() {
    std::string pattern = (fs::temp_directory_path() / "amble-layers-XXXXXX").string();
    // mkdtemp writes the real folder name over the Xs, so pattern holds the created path
    // afterwards. EXPECT is used because ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    previous_ = Resources::root();
  }
  ~LayerNamesTest() override {
    Resources::setRoot(previous_);
    // With an error code, remove_all reports a failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Null means no file, and then the Settings folder is not created either.
  void useLayersFile(const std::string* text) {
    if (text) {
      fs::create_directories(root_ / "Settings");
      std::ofstream(root_ / "Settings" / "Layers.json") << *text;
    }
    Resources::setRoot(root_);
  }

  fs::path root_, previous_;
};

TEST_F(LayerNamesTest, ProjectNamesJoinTheEnginesOwn) {
  const std::string file = R"(// the project's layers
    {"layers": {"WorldUI": 8, "Player": 9, "GroundProbeIgnored": 10}})";
  useLayersFile(&file);
  struct Case {
    const char* name;
    int layer;
  };
  for (const Case& c : {Case{"Default", 0}, Case{"Ignore Raycast", 2}, Case{"UI", 5}, Case{"WorldUI", 8},
                        Case{"Player", 9}, Case{"GroundProbeIgnored", 10}}) {
    Result<int> layer = layerFromName(c.name);
    ASSERT_TRUE(layer.ok()) << c.name << ": " << layer.error();
    EXPECT_EQ(layer.value(), c.layer) << c.name;
    EXPECT_EQ(layerToName(c.layer), c.name);
  }
  EXPECT_EQ(nameToLayer("worldui"), -1) << "names are matched exactly";
  EXPECT_EQ(layerToName(11), "");
  // 40 is outside the range 0 to 31, yet it gives an empty name just like the unused layer 11.
  EXPECT_EQ(layerToName(40), "");
}

TEST_F(LayerNamesTest, WithoutAFileOnlyTheEnginesNamesResolve) {
  useLayersFile(nullptr);
  EXPECT_EQ(nameToLayer("Water"), 4);
  Result<int> missing = layerFromName("WorldUI");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no layer is named \"WorldUI\""), std::string::npos) << missing.error();
}

TEST_F(LayerNamesTest, BadFilesMakeEveryLookupSayWhatIsWrong) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "{\"layers\": {", "Settings/Layers.json"},
      {"no list", R"({"names": {}})", "needs \"layers\""},
      {"out of range", R"({"layers": {"Far": 32}})", "layer \"Far\" must be a whole number from 0 to 31, got the number 32"},
      {"not a number", R"({"layers": {"Far": "8"}})", "layer \"Far\" must be a whole number"},
      {"two names for one layer", R"({"layers": {"A": 8, "B": 8}})", "layer 8 is named both \"A\" and \"B\""},
      {"renaming an engine layer", R"({"layers": {"Floor": 0}})", "layer 0 is named both \"Default\" and \"Floor\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a root of its own, so no case sees the file of the one before.
    fs::path sub = root_ / c.what;
    fs::create_directories(sub / "Settings");
    std::ofstream(sub / "Settings" / "Layers.json") << c.text;
    Resources::setRoot(sub);
    // "Default" is an engine name and in none of these files, yet it must fail too: a bad file
    // blocks all names instead of being passed over.
    Result<int> layer = layerFromName("Default");
    ASSERT_FALSE(layer.ok());
    EXPECT_NE(layer.error().find(c.message), std::string::npos) << layer.error();
    EXPECT_EQ(nameToLayer("Default"), -1);
  }
}

}  // namespace
}  // namespace engine
