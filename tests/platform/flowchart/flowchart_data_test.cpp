// Flowchart files: what a good file reads as, how each mistake is reported
// (naming the file, the line and the block), and loading through Resources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/flowchart/flowchart.h"
#include "platform/flowchart/flowchart_asset.h"
#include "platform/resources/resources.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Kind = FlowCommand::Kind;

// One file that uses most features at once; the checks below look at the parsed structure, and
// nothing is run.
TEST(FlowchartData, AGoodFileReadsAsWritten) {
  auto parsed = parseFlowchart(R"json({
    // comments are allowed
    "kind": "flowchart",
    "variables": { "Coins": 0, "Met": -2 },
    "characters": [ { "id": "baker", "nameText": "Baker", "color": [1, 0.5, 0] },
                    { "id": "cop", "nameText": "Officer", "color": "#00FF0080" } ],
    "blocks": [
      { "name": "Greet", "message": "Baker", "commands": [
        { "command": "say", "character": "cop", "text": "Stop!" },
        { "command": "menu", "text": "Run", "target": "Run" },
        { "command": "if", "variable": "Coins", "compare": "<=", "value": 3,
          "then": [ { "command": "wait", "seconds": 0.5 } ] },
        { "command": "call", "object": "World/Bridge", "component": "FlowProbe", "operation": "Speed", "argument": 2 } ] },
      { "name": "Run" } ]
  })json", "flowcharts/Good.json");
  // The value is dereferenced on the next line, so a failed parse has to end the test here and
  // print its error.
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const FlowchartAsset& f = *parsed.value();
  EXPECT_EQ(f.file, "flowcharts/Good.json");
  ASSERT_NE(f.variable("Met"), nullptr);
  EXPECT_EQ(f.variable("Met")->initial, -2);
  ASSERT_EQ(f.characters.size(), 2u);
  // Three numbers leave the alpha out, and it becomes 1.
  EXPECT_EQ(f.characters[0].color, (Color{1, 0.5f, 0, 1}));
  // The last hex pair of "#00FF0080" is the alpha: 80 in hex is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(f.characters[1].color.a, 128 / 255.0f, 1e-6);
  const FlowBlock* greet = f.block("Greet");
  ASSERT_NE(greet, nullptr);
  EXPECT_EQ(greet->message, "Baker");
  ASSERT_EQ(greet->commands.size(), 4u);
  EXPECT_EQ(greet->commands[0].kind, Kind::say);
  // A speaker is stored as an index into the characters list, not as its id: "cop" is the second
  // entry, so 1.
  EXPECT_EQ(greet->commands[0].character, 1);
  EXPECT_EQ(greet->commands[0].line, 9u);
  // The JSON word "if" is read as the kind called branch.
  EXPECT_EQ(greet->commands[2].kind, Kind::branch);
  EXPECT_EQ(greet->commands[2].compare, FlowCompare::lessOrEqual);
  ASSERT_EQ(greet->commands[2].then.size(), 1u);
  EXPECT_DOUBLE_EQ(greet->commands[2].then[0].seconds, 0.5);
  // The kind comes from the operation's parameter, not from how the number is written: Speed takes
  // a float, so 2 is stored as 2.0.
  EXPECT_EQ(greet->commands[3].argKind, ArgKind::floating);
  EXPECT_FLOAT_EQ(greet->commands[3].argument.f, 2.0f) << "a whole number is fine where a number is wanted";
  // "Run" has no "commands" field at all and still reads as an empty block. It is also named as a
  // menu target before it is defined, so targets cannot depend on the order of blocks.
  EXPECT_TRUE(f.block("Run")->commands.empty());
}

// Each text is put inside {"kind": "flowchart", ..., "blocks": [ <blocks> ]}.
struct BadCase {
  // Only used to tell the cases apart in failure output.
  const char* name;
  const char* top;     // extra top-level fields, with a trailing comma
  const char* blocks;  // the blocks list's contents
  // Each fragment must occur somewhere in the error text; the rest of the message is left open.
  std::vector<std::string> fragments;
};

TEST(FlowchartData, MistakesNameTheFileAndTheBlock) {
  // Prefix for mistakes that belong to a block. Cases about variables, characters, top-level
  // fields or a block without a name have no such block to point at, so they leave it out.
  const std::string b = "block \"Greet\": ";
  // The "call" cases need the FlowProbe type to be registered, which happens in
  // flowchart_run_test.cpp; without it they would all report an unknown component type instead of
  // the mistake they are about.
  const BadCase cases[] = {
      {"unknown command", "", R"({"name": "Greet", "commands": [{"command": "shout", "text": "hey"}]})",
       {b + "unknown command \"shout\""}},
      {"menu target missing", "", R"({"name": "Greet", "commands": [{"command": "menu", "text": "Go", "target": "Nowhere"}]})",
       {b + "target block \"Nowhere\" does not exist"}},
      {"jump target missing", "", R"({"name": "Greet", "commands": [{"command": "jump", "block": "Later"}]})",
       {b + "target block \"Later\" does not exist"}},
      {"runBlock target missing", "", R"({"name": "Greet", "commands": [{"command": "runBlock", "block": "Sub"}]})",
       {b + "target block \"Sub\" does not exist"}},
      {"unknown character", "", R"({"name": "Greet", "commands": [{"command": "say", "character": "ghost", "text": "boo"}]})",
       {b + "unknown character \"ghost\""}},
      {"unknown variable in add", R"("variables": {"Coins": 0},)",
       R"({"name": "Greet", "commands": [{"command": "add", "variable": "Gold", "value": 1}]})",
       {b + "unknown variable \"Gold\""}},
      {"unknown variable in if", "",
       R"({"name": "Greet", "commands": [{"command": "if", "variable": "Gold", "compare": "==", "value": 1}]})",
       {b + "unknown variable \"Gold\""}},
      {"unknown comparison", R"("variables": {"Coins": 0},)",
       R"({"name": "Greet", "commands": [{"command": "if", "variable": "Coins", "compare": "=<", "value": 1}]})",
       {b + "unknown comparison \"=<\""}},
      {"variable not whole", R"("variables": {"Coins": 1.5},)", R"({"name": "Greet"})",
       {"variable \"Coins\" must be a whole number"}},
      {"variable out of range", R"("variables": {"Coins": 3000000000},)", R"({"name": "Greet"})",
       {"variable \"Coins\" is out of the integer range"}},
      {"set value not whole", R"("variables": {"Coins": 0},)",
       R"({"name": "Greet", "commands": [{"command": "set", "variable": "Coins", "value": "five"}]})",
       {b + "\"value\" must be a whole number"}},
      {"say without text", "", R"({"name": "Greet", "commands": [{"command": "say"}]})", {b + "missing \"text\""}},
      {"misspelt field", "", R"({"name": "Greet", "commands": [{"command": "say", "txt": "hi", "text": "hi"}]})",
       {b + "unknown field \"txt\""}},
      {"command not an object", "", R"({"name": "Greet", "commands": ["say hi"]})", {b + "a command must be an object"}},
      {"unknown component", "",
       R"({"name": "Greet", "commands": [{"command": "call", "object": "X", "component": "Nope", "operation": "Go"}]})",
       {b + "unknown component type \"Nope\""}},
      {"unknown operation", "",
       R"({"name": "Greet", "commands": [{"command": "call", "object": "X", "component": "FlowProbe", "operation": "Fly"}]})",
       {b + "FlowProbe has no operation \"Fly\""}},
      {"argument of the wrong kind", "",
       R"({"name": "Greet", "commands": [{"command": "call", "object": "X", "component": "FlowProbe",
           "operation": "LoadLevel", "argument": "one"}]})",
       {b + "FlowProbe.LoadLevel takes a whole number, found"}},
      {"argument missing", "",
       R"({"name": "Greet", "commands": [{"command": "call", "object": "X", "component": "FlowProbe",
           "operation": "TurnLoading"}]})",
       {b + "FlowProbe.TurnLoading takes a whole number, and no \"argument\" is given"}},
      {"argument not taken", "",
       R"({"name": "Greet", "commands": [{"command": "call", "object": "X", "component": "FlowProbe",
           "operation": "Poke", "argument": 1}]})",
       {b + "FlowProbe.Poke takes no argument"}},
      {"negative wait", "", R"({"name": "Greet", "commands": [{"command": "wait", "seconds": -1}]})",
       {b + "\"seconds\" must be a number of at least 0"}},
      {"bad command inside an if", R"("variables": {"Coins": 0},)",
       R"({"name": "Greet", "commands": [{"command": "if", "variable": "Coins", "compare": "==", "value": 0,
           "else": [{"command": "dance"}]}]})",
       {b + "unknown command \"dance\""}},
      {"two blocks of one name", "", R"({"name": "Greet"}, {"name": "Greet"})", {b + "a second block has this name"}},
      {"block without name", "", R"({"commands": []})", {"missing \"name\""}},
      {"character twice", R"("characters": [{"id": "a", "nameText": "A"}, {"id": "a", "nameText": "B"}],)",
       R"({"name": "Greet"})", {"character \"a\" is defined twice"}},
      {"bad colour", R"("characters": [{"id": "a", "nameText": "A", "color": "red"}],)", R"({"name": "Greet"})",
       {"a colour is [r, g, b], [r, g, b, a] or \"#RRGGBB\""}},
      {"unknown top-level field", R"("blockz": [],)", R"({"name": "Greet"})", {"unknown field \"blockz\""}},
  };
  for (const BadCase& c : cases) {
    std::string text = std::string("{\"kind\": \"flowchart\",\n") + c.top + "\n\"blocks\": [\n" + c.blocks + "\n]}";
    auto parsed = parseFlowchart(text, "flowcharts/Bad.json");
    // A plain failure and a continue, not an ASSERT, so the remaining cases still run and error()
    // is not read from a successful result.
    if (parsed.ok()) {
      ADD_FAILURE() << c.name << ": read without error";
      continue;
    }
    const std::string& e = parsed.error();
    // rfind with position 0 can only match at the very start, so this checks that the message
    // begins with the file name and a colon.
    EXPECT_EQ(e.rfind("flowcharts/Bad.json:", 0), 0u) << c.name << ": " << e;
    for (const std::string& f : c.fragments) EXPECT_NE(e.find(f), std::string::npos) << c.name << ": " << e;
  }
}

TEST(FlowchartData, ErrorsGiveTheLine) {
  auto parsed = parseFlowchart(
      "{\"kind\": \"flowchart\", \"blocks\": [\n"
      "  {\"name\": \"Greet\", \"commands\": [\n"
      "    {\"command\": \"say\", \"text\": \"hi\"},\n"
      "    {\"command\": \"menu\", \"text\": \"Go\",\n"
      "     \"target\": \"Nowhere\"}]}]}",
      "flowcharts/Bad.json");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "flowcharts/Bad.json:5: block \"Greet\": target block \"Nowhere\" does not exist");
}

TEST(FlowchartData, OtherFilesAreNotFlowcharts) {
  // All three are valid JSON: an object without a "kind", an object of another kind, and something
  // that is no object.
  const std::pair<const char*, const char*> cases[] = {
      {"data asset", R"({"type": "SceneControllerSettingsObject", "scenes": []})"},
      {"other kind", R"({"kind": "animationClip"})"},
      {"a list", "[1, 2]"},
  };
  for (const auto& [name, text] : cases) {
    auto parsed = parseFlowchart(text, "x.json");
    ASSERT_FALSE(parsed.ok()) << name;
    // The message starts with "not a " where a faulty flowchart starts with its file name, so the
    // two outcomes can be told apart.
    EXPECT_EQ(parsed.error().rfind("not a ", 0), 0u) << name << ": " << parsed.error();
  }
  // The text stops inside the blocks list, so this is broken JSON, not another sort of file, and
  // the error must name the file.
  auto broken = parseFlowchart("{\"kind\": \"flowchart\", \"blocks\": [", "flowcharts/Broken.json");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("flowcharts/Broken.json"), std::string::npos) << broken.error();
}

// Gives each test a resource root of its own on disk and puts the former one back afterwards.
class FlowchartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is shared by the whole program, so the old value must be saved before setRoot
    // replaces it.
    oldRoot_ = Resources::root();
    // The process id keeps two test programs running at the same time out of each other's folder.
    root_ = std::filesystem::temp_directory_path() / ("amble-flow-" + std::to_string(::getpid()));
    // Opening an output file does not create its folder, so "flowcharts" has to exist before
    // write() is used.
    std::filesystem::create_directories(root_ / "flowcharts");
    Resources::setRoot(root_);
  }
  void TearDown() override {
    Resources::setRoot(oldRoot_);
    std::filesystem::remove_all(root_);
  }
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the next line loads it.
  void write(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }

  std::filesystem::path root_, oldRoot_;
};

TEST_F(FlowchartFiles, LoadThroughResourcesAndRunInAComponent) {
  write("flowcharts/Town.json", R"({"kind": "flowchart", "variables": {"Coins": 7},
    "blocks": [{"name": "Pay", "message": "Pay", "commands": [{"command": "add", "variable": "Coins", "value": -2}]}]})");
  write("flowcharts/Bad.json", R"({"kind": "flowchart", "blocks": [{"name": "B", "commands": [{"command": "x"}]}]})");
  LogCapture log;
  // Loaded without the extension: "path" keeps the name as asked for, "file" the real name with
  // ".json".
  auto asset = Resources::load<FlowchartAsset>("flowcharts/Town");
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->path, "flowcharts/Town");
  EXPECT_EQ(asset->file, "flowcharts/Town.json");

  TestWorld tw;
  auto& flow = tw->createObject("Flow").addComponent<Flowchart>();
  // The reference pairs the resource path with the asset already loaded.
  flow.flowchart = {"flowcharts/Town", asset};
  EXPECT_EQ(flow.getIntegerVariable("Coins"), 7);
  // The result counts the blocks started, here just "Pay". Its add has already run when the call
  // returns, with no frame in between: 7 - 2 = 5.
  EXPECT_EQ(Flowchart::broadcastMessage(*tw, "Pay"), 1);
  EXPECT_EQ(flow.getIntegerVariable("Coins"), 5);
  EXPECT_EQ(asset->variable("Coins")->initial, 7) << "the asset is shared; the running copy is the component's";

  auto bad = Resources::tryLoad("flowcharts/Bad", "flowchart");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("flowcharts/Bad.json:1: block \"B\": unknown command \"x\""), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace engine::testing
