/*
 * Checks loading assets by a path relative to the content root, from the path rules and the cache
 * to data assets read from JSON. Two small loaders and two data asset types are registered before
 * the tests run, and the fixture gives each test a fresh root. Failures take two forms: tryLoad
 * returns the error, while load and loadAll log it and give back nothing for that asset. Since the
 * root and the loaders are shared by the process, the fixture restores the earlier root when a
 * test ends.
 */
#include "platform/resources/resources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/core/asset_loader.h"
#include "platform/resources/data_asset.h"
#include "support/test_world.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// A plain text asset; files starting with "bad" fail to load.
struct Note : Asset {
  static constexpr std::string_view kAssetKind = "note";
  std::string_view kind() const override { return kAssetKind; }
  std::string text;
};

// Reads in binary so the bytes arrive unchanged. A file that cannot be opened reads as empty text.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Constructing this object registers the loader. Both extensions give the same kind, so "c.txt"
// and "a.note" are equally notes. The error names only the file, not its folder.
const RegisterAssetLoader noteLoader({"note", {".note", ".txt"}, [](const fs::path& file, std::string_view) -> Result<std::shared_ptr<Asset>> {
                                        std::string text = readText(file);
                                        if (text.rfind("bad", 0) == 0) return fail("broken note: " + file.filename().string());
                                        auto n = std::make_shared<Note>();
                                        n->text = text;
                                        return std::shared_ptr<Asset>(n);
                                      }});

// A second kind on ".json" that only takes files with a "shader": the case of
// data kinds sharing an extension.
struct Shaded : Asset {
  static constexpr std::string_view kAssetKind = "shaded";
  std::string_view kind() const override { return kAssetKind; }
};
const RegisterAssetLoader shadedLoader({"shaded", {".json"}, [](const fs::path& file, std::string_view) -> Result<std::shared_ptr<Asset>> {
                                          // The refusal depends on the content, not the extension,
                                          // so a ".json" file can be turned down here and still
                                          // load as a data asset.
                                          if (readText(file).find("\"shader\"") == std::string::npos) return fail("not a shaded asset");
                                          return std::shared_ptr<Asset>(std::make_shared<Shaded>());
                                        }});

enum class Mode { walk, run, fly };

// The initial values matter: a field the JSON leaves out keeps them, so count stays 3 and speed
// 1.5.
struct Settings : DataAsset {
  std::vector<std::string> scenes;
  std::vector<std::string> loadAtStartScenes;
  int count = 3;
  float speed = 1.5f;
  Mode mode = Mode::walk;
  AssetRef<Note> note;
  // Ties each JSON key to a member. A key that is not listed here is an error when a file is read,
  // not something to skip.
  static void describe(Describe<Settings>& d) {
    d.field("scenes", &Settings::scenes)
        .field("loadAtStartScenes", &Settings::loadAtStartScenes)
        .field("count", &Settings::count)
        .field("speed", &Settings::speed)
        .field("mode", &Settings::mode)
        .field("note", &Settings::note);
  }
};
// "TestSettings" is the name a file gives in "type", independent of the C++ name.
const RegisterDataAsset<Settings> registerSettings("TestSettings");
// The comma expression runs the registration while this constant is initialised; the value true
// itself carries no meaning.
const bool modeNames = (registerEnum<Mode>("Mode", {{"walk", 0}, {"run", 1}, {"fly", 2}}), true);

// A reference to its own type lets files form chains and loops, and the object handle gives the
// error cases a field that a data asset cannot fill.
struct Chain : DataAsset {
  AssetRef<Chain> next;
  Handle<GameObject> target;
  static void describe(Describe<Chain>& d) { d.field("next", &Chain::next).field("target", &Chain::target); }
};
const RegisterDataAsset<Chain> registerChain("TestChain");

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "resources-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The root is one level below the temporary folder, so a test can put files beside it that are
    // outside the root but still removed in TearDown.
    root_ = dir_ / "content";
    fs::create_directories(root_);
    previous_ = Resources::root();
    Resources::setRoot(root_);
  }
  void TearDown() override {
    Resources::setRoot(previous_);
    fs::remove_all(dir_);
  }
  // Creates the folders on the way and replaces a file that is already there, which the tests that
  // reuse one path depend on.
  void write(const std::string& relative, const std::string& text) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_, root_, previous_;
};

TEST_F(ResourcesTest, LoadsByPathWithoutExtensionAndCachesByPath) {
  write("Audio/click.note", "tick");
  auto first = Resources::load<Note>("Audio/click");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "tick");
  EXPECT_EQ(first->path, "Audio/click");
  EXPECT_EQ(first->name, "click");
  // Both forms of load give the very same object, so the cache is shared between the typed call
  // and the one that takes the kind as text.
  EXPECT_EQ(Resources::load<Note>("Audio/click"), first);
  EXPECT_EQ(Resources::load("Audio/click", "note"), first);

  Resources::clearCache();
  auto again = Resources::load<Note>("Audio/click");
  ASSERT_TRUE(again);
  // The variable first still holds the old asset, so its address cannot be reused and a different
  // pointer proves a new load.
  EXPECT_NE(again, first);
}

TEST_F(ResourcesTest, MissingOrWrongKindGivesEmptyAndOneLine) {
  write("Audio/click.note", "tick");
  write("Audio/broken.note", "bad data");
  write("Plain.json", R"({"type": "TestSettings"})");
  struct Case {
    const char* name;
    const char* path;
    const char* kind;
    const char* expected;
  } cases[] = {
      {"missing file", "Audio/nope", "note", "Resource \"Audio/nope\" (note) not found"},
      {"missing folder", "Nowhere/click", "note", "Resource \"Nowhere/click\" (note) not found"},
      {"a note asked for as data", "Audio/click", "data", "Resource \"Audio/click\" is not a data"},
      {"data json that is not shaded", "Plain", "shaded", "Resource \"Plain\" is not a shaded"},
      {"a kind nobody loads", "Audio/click", "hologram", "no loader reads hologram assets"},
      {"the loader's own error", "Audio/broken", "note", "broken note: broken.note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(Resources::load(c.path, c.kind), nullptr);
    // Exactly one line: a failed load must be neither silent nor reported twice.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(c.expected), std::string::npos) << log.lines[0];
  }
  // A data asset of another class than asked for.
  write("Other.json", R"({"type": "TestChain"})");
  // The file is valid and its kind is "data", so only the check of the class can turn it down.
  LogCapture log;
  EXPECT_EQ(Resources::load<Settings>("Other"), nullptr);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(ResourcesTest, PathsNeverLeaveTheRoot) {
  write("Audio/click.note", "tick");
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "secret.note") << "secret";
  // One link leads to a folder and one to a file. Both have harmless-looking paths, so they test
  // where a path ends up and not how it is written.
  fs::create_symlink(dir_ / "outside", root_ / "link");
  fs::create_symlink(dir_ / "outside" / "secret.note", root_ / "Audio" / "linked.note");

  // These are refused for their form alone. "Audio/./click" would stay inside the root and name an
  // existing file, but is still not allowed.
  const char* notAllowed[] = {
      "/etc/passwd", "../outside/secret", "Audio/../../outside/secret", "Audio/./click", "Audio\\click",
      "", "Audio//click", "Audio/cl*ck", "Audio/click\n", "C:/Windows/x", "~/secret",
  };
  for (const char* path : notAllowed) {
    SCOPED_TRACE(path);
    LogCapture log;
    EXPECT_EQ(Resources::load(path, "note"), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("is not allowed"), std::string::npos) << log.lines[0];
  }
  // 300 characters of a permitted letter, so the length is the only thing unusual about its form.
  std::string longPath(300, 'a');
  EXPECT_FALSE(Resources::tryLoad(longPath, "note").ok());

  for (const char* path : {"link/secret", "Audio/linked"}) {
    SCOPED_TRACE(path);
    Result<std::shared_ptr<Asset>> r = Resources::tryLoad(path, "note");
    ASSERT_FALSE(r.ok());
    // A different message from the one above: these paths pass the check of their form and fail
    // once the links are followed.
    EXPECT_NE(r.error().find("leads outside the content folder"), std::string::npos) << r.error();
  }
  // resolveFile takes the path with its extension, unlike load, and keeps to the same borders.
  EXPECT_FALSE(Resources::resolveFile("../outside/secret.note").ok());
  EXPECT_FALSE(Resources::resolveFile("link/secret.note").ok());
  EXPECT_TRUE(Resources::resolveFile("Audio/click.note").ok());
}

TEST_F(ResourcesTest, FolderLoadsInNameOrderAndPassesOverOtherKinds) {
  for (const char* name : {"b.note", "a.note", "10.note", "2.note", "c.txt"}) write(std::string("Eyes/") + name, name);
  write("Eyes/readme.md", "no loader for this");
  write("Eyes/settings.json", R"({"type": "TestSettings"})");
  write("Eyes/sub/deeper.note", "not inside the folder itself");
  write("Eyes/.hidden.note", "hidden");
  write("Eyes/broken.note", "bad");

  LogCapture log;
  auto eyes = Resources::loadAll<Note>("Eyes/");
  std::vector<std::string> names;
  for (auto& n : eyes) names.push_back(n->name);
  // Names are ordered as text, not as numbers: "10" comes before "2" because "1" sorts before "2".
  // The hidden file and the one in the subfolder are missing from the list.
  EXPECT_EQ(names, (std::vector<std::string>{"10", "2", "a", "b", "c"}));
  // The broken one is logged and left out; other kinds pass silently.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("broken note"), std::string::npos);

  log.clear();
  auto again = Resources::loadAll<Note>("Eyes");
  ASSERT_EQ(again.size(), eyes.size());
  // The second call leaves out the trailing slash and still gives the same objects, so both
  // spellings name one folder.
  for (size_t i = 0; i < eyes.size(); ++i) EXPECT_EQ(again[i], eyes[i]);
  // Index 2 is "a", after "10" and "2". Loading it singly finds the object the folder load made.
  EXPECT_EQ(Resources::load<Note>("Eyes/a"), eyes[2]);

  EXPECT_TRUE(Resources::loadAll<Note>("Missing/").empty());
  EXPECT_TRUE(Resources::loadAll<Note>("../").empty());
  EXPECT_TRUE(Resources::loadAll<Note>("/tmp").empty());
  EXPECT_EQ(log.lines.size(), 4u);  // the broken note again, then one line per bad folder
}

TEST_F(ResourcesTest, ConcurrentLoadsShareOneAsset) {
  write("Audio/click.note", "tick");
  std::shared_ptr<Note> seen[4];
  std::vector<std::thread> threads;
  // Nothing has loaded the note beforehand, so the threads may all find the cache empty together.
  // Each writes only its own slot, and the slots are read after every thread is joined.
  for (auto& s : seen) threads.emplace_back([&s] { s = Resources::load<Note>("Audio/click"); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(seen[0]);
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
}

// ---- data assets ----

TEST_F(ResourcesTest, DataAssetReadsItsFieldsAndKeepsTheRest) {
  write("Audio/click.note", "tick");
  write("SceneControllerSettings.json", R"(// the scene lists
    { "type": "TestSettings",
      "scenes": ["Town", "School"],
      "loadAtStartScenes": ["Town"],
      "mode": "run",
      "note": {"asset": "Audio/click"} })");
  auto s = Resources::load<Settings>("SceneControllerSettings");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->scenes, (std::vector<std::string>{"Town", "School"}));
  EXPECT_EQ(s->loadAtStartScenes, (std::vector<std::string>{"Town"}));
  // Neither count nor speed is in the file, so both show the defaults of the struct.
  EXPECT_EQ(s->count, 3);
  EXPECT_FLOAT_EQ(s->speed, 1.5f);
  EXPECT_EQ(s->mode, Mode::run);
  ASSERT_TRUE(s->note);
  // The reference is loaded through the same cache, so it points to the same note as a direct
  // load.
  EXPECT_EQ(s->note.get(), Resources::load<Note>("Audio/click").get());
  EXPECT_EQ(s->note.path, "Audio/click");
}

TEST_F(ResourcesTest, DataAssetWritesBackTheSameForm) {
  write("Audio/click.note", "tick");
  // The empty list needs json::array(), as empty braces would not make a list. The double braces
  // after "note" make an object with one key instead of a list of two strings.
  const nlohmann::json file = {
      {"type", "TestSettings"},       {"scenes", {"Town", "Roof"}}, {"loadAtStartScenes", nlohmann::json::array()},
      {"count", 7},                   {"speed", 0.1},               {"mode", "fly"},
      {"note", {{"asset", "Audio/click"}}},
  };
  write("Round.json", file.dump(2));
  auto s = Resources::load<Settings>("Round");
  ASSERT_TRUE(s);
  // JSON objects compare by content, so the order of keys does not matter. Speed is the delicate
  // one: 0.1 stored as a float and widened to double is about 0.1000000015, which would not equal
  // the 0.1 in the file.
  EXPECT_EQ(writeDataAsset(*s), file);
}

TEST_F(ResourcesTest, BadDataAssetsNameFileLineAndField) {
  struct Case {
    const char* name;
    const char* text;
    // Parts that must all appear in the one line logged by the first load. In "wrong value" the 3
    // is on the third line and is the second entry, hence "Bad.json:3:" and "scenes[1]".
    std::vector<std::string> expected;
  } cases[] = {
      {"unknown type", "{\n \"type\": \"Nope\"\n}", {"Bad.json:2:", "unknown data asset type \"Nope\""}},
      {"unknown field", "{\"type\": \"TestSettings\",\n \"scens\": []}", {"Bad.json:2:", "TestSettings", "unknown field \"scens\""}},
      {"wrong value", "{\"type\": \"TestSettings\",\n \"scenes\": [\"a\",\n 3]}",
       {"Bad.json:3:", "field \"scenes[1]\"", "expected a string, got the number 3"}},
      {"missing asset", "{\"type\": \"TestSettings\", \"note\": {\"asset\": \"Audio/none\"}}",
       {"Bad.json:1:", "field \"note\"", "Resource \"Audio/none\" (note) not found"}},
      {"object references", "{\"type\": \"TestChain\", \"target\": {\"ref\": \"x\"}}",
       {"field \"target\"", "object references cannot be used here"}},
      {"malformed", "{\"type\": \"TestSettings\",\n\n \"scenes\": [,]}", {"Bad.json:3:", "malformed JSON"}},
      {"too deep", "{\"type\": \"TestSettings\", \"scenes\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
       {"Bad.json:1:", "nested deeper than 64 levels"}},
      {"a json that is no data asset", "{\"objects\": []}", {"Resource \"Bad\" is not a data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the path "Bad", so nothing kept from an earlier case may answer for it.
    Resources::clearCache();
    write("Bad.json", c.text);
    LogCapture log;
    EXPECT_EQ(Resources::load<Settings>("Bad"), nullptr);
    EXPECT_EQ(Resources::load<Chain>("Bad"), nullptr);
    // One line for each of the two loads: a failure is reported again when the same path is asked
    // for again, whatever the class.
    ASSERT_EQ(log.lines.size(), 2u);
    for (const std::string& e : c.expected) EXPECT_NE(log.lines[0].find(e), std::string::npos) << log.lines[0];
  }
}

TEST_F(ResourcesTest, AnAssetThatNamesItselfFailsInsteadOfLoopingForever) {
  write("Loop.json", R"({"type": "TestChain", "next": {"asset": "Loop"}})");
  // A names B and B names A, so the loop shows only after a second file is opened; "Loop" closes
  // on itself at once.
  write("A.json", R"({"type": "TestChain", "next": {"asset": "B"}})");
  write("B.json", R"({"type": "TestChain", "next": {"asset": "A"}})");
  write("End.json", R"({"type": "TestChain", "next": {"asset": "Tail"}})");
  write("Tail.json", R"({"type": "TestChain"})");
  for (const char* path : {"Loop", "A"}) {
    Result<std::shared_ptr<Asset>> r = Resources::tryLoad(path, "data");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("names itself while it loads"), std::string::npos) << r.error();
  }
  // A chain that ends must still load, so a reference to another asset of the same type is not
  // taken for a loop.
  auto end = Resources::load<Chain>("End");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->next.get(), Resources::load<Chain>("Tail").get());
}

}  // namespace
}  // namespace engine
