/*
 * Runs short scripts against a small world and checks how they are parsed, how paths reach values,
 * and what the runner counts, prints and refuses. Most tests go through the fixture's tryPlay,
 * which parses the text, hands the commands to a runner that steps the world through a callback,
 * and keeps the printed output. Buttons, keys, the store and the stop request are reached through
 * hooks, which a test sets before it plays. A failed check is only counted, while a bad command or
 * path ends the run with an error.
 */
#include "app/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/field_path.h"
#include "platform/store/key_value_store.h"
#include "platform/ui/widgets.h"
#include "platform/core/reflect_registry.h"
#include "support/test_world.h"

namespace amble {
namespace {

// Not a component, only a described struct, so paths have to step through it to reach a value, as
// in humanBody.steps.
struct Body {
  bool isMoving = false;
  int steps = 0;
  static void describe(engine::Describe<Body>& d) { d.field("isMoving", &Body::isMoving).field("steps", &Body::steps); }
};

// Gives scripts one of each kind of value a path can meet: a nested struct, a text, a colour, a
// list, a reference to another component, computed values and an operation.
struct Walker : engine::Component {
  Body humanBody;
  std::string sign;
  engine::Color tint{1, 1, 1, 1};
  std::vector<engine::Vector3> waypoints{{1, 2, 3}, {4, 5, 6}};
  engine::Handle<Walker> buddy;
  // Left out of describe, so scripts can turn walking on only by calling Walk.
  bool walking = false;
  void update() override {
    if (walking) {
      // One step per update, so "frames 3" after Walk leaves steps at 3. The tests rely on this to
      // tell how many frames ran.
      humanBody.isMoving = true;
      ++humanBody.steps;
    }
  }
  void Walk() { walking = true; }
  int stepsTaken() const { return humanBody.steps; }
  struct Tally {
    std::string name;
    int value = 0;
    static void describe(engine::Describe<Tally>& d) { d.field("name", &Tally::name).field("value", &Tally::value); }
  };
  // Built anew at each read, so "pears" follows the current steps. The name field lets a path pick
  // an element by name as well as by place: tallies.pears.value and tallies.1.value read the same
  // number.
  std::vector<Tally> tallies() const { return {{"apples", 3}, {"pears", humanBody.steps}}; }
  // Only goes up, and keeps counting from test to test, so a test must compare it with a value
  // read earlier and not with a fixed number.
  static inline int made = 0;
  Walker() { ++made; }
  static void describe(engine::Describe<Walker>& d) {
    // Values given as field can be read and set; those given as reading can only be read.
    // humanBody is listed both ways, so one piece of data can be set as humanBody.steps but not as
    // body.steps.
    d.field("humanBody", &Walker::humanBody).field("waypoints", &Walker::waypoints).field("buddy", &Walker::buddy);
    d.field("sign", &Walker::sign).field("tint", &Walker::tint);
    d.reading("stepsTaken", &Walker::stepsTaken)
        .reading("tallies", &Walker::tallies)
        .reading("made", +[] { return Walker::made; })
        .reading("body", &Walker::humanBody);
    d.op("Walk", &Walker::Walk);
  }
};
// Paths use this registered name, not the name of the class.
const engine::Register<Walker> registerWalker("ScenarioWalker");

class ScenarioTest : public ::testing::Test {
 protected:
  ScenarioTest() {
    auto& root = world->createObject("World");
    auto& player = world->createObject("Player", &root.transform());
    walker = &player.addComponent<Walker>();
    auto& other = world->createObject("Other");
    walker->buddy = &other.addComponent<Walker>();
    // Seven steps on the buddy against none on the player's own walker, so a path that fails to
    // follow the reference reads a different number.
    other.getComponent<Walker>()->humanBody.steps = 7;
  }
  // For scripts that should run to the end. If one does not, the test is marked as failed and gets
  // an empty result, so the checks after it can still run.
  ScenarioResult play(const std::string& script) {
    auto r = tryPlay(script);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : ScenarioResult{};
  }
  // Plays a script; `printed` gets what the runner wrote.
  engine::Result<ScenarioResult> tryPlay(const std::string& script) {
    // The whole script is parsed before anything runs, so a mistake in its last line leaves the
    // world untouched.
    auto commands = parseScenario(script, "test.scenario");
    if (!commands) return engine::fail(commands.error());
    // The runner does not step the world itself: for each frame it calls back with the frame time,
    // and the callback runs exactly one frame of that length.
    ScenarioRunner runner(*world, input, [this](float dt) { world.frames(1, dt); });
    // The runner writes to a FILE, so a temporary one collects the output. It is rewound to be
    // read back and disappears when closed.
    std::FILE* sink = std::tmpfile();
    auto r = runner.run(*commands, sink);
    std::rewind(sink);
    printed.clear();
    // The character is held in an int because EOF has to stay distinct from every byte.
    for (int c; (c = std::fgetc(sink)) != EOF;) printed += char(c);
    std::fclose(sink);
    return r;
  }
  std::string printed;

  struct Refusal {
    const char* script;
    const char* fragment;  // what the error says
  };
  // Covers refusals by the parser and by the runner alike, since tryPlay returns the error of
  // whichever failed.
  void expectRefused(std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
      auto r = tryPlay(c.script);
      ASSERT_FALSE(r.ok()) << c.script;
      EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
    }
  }
  engine::testing::TestWorld world;
  Walker* walker = nullptr;
  ScenarioHooks input;
};

TEST_F(ScenarioTest, ChecksPassAndFailOnReflectedFields) {
  auto r = play(
      "check World/Player/ScenarioWalker.humanBody.isMoving == false\n"
      "call World/Player/ScenarioWalker.Walk\n"
      "frames 3\n"
      "check World/Player/ScenarioWalker.humanBody.isMoving == true\n"
      "check World/Player/ScenarioWalker.humanBody.steps == 3\n"
      "check World/Player/ScenarioWalker.humanBody.steps == 4   # fails\n"
      "check World/Player/ScenarioWalker.waypoints.1 == [4, 5, 6]\n"
      "check World/Player/ScenarioWalker.buddy.humanBody.steps == 7\n"
      "check World/Player/GameObject.activeSelf == true\n");
  // The failing check is the fourth of seven, so the count of 7 also shows that a failed check
  // does not end the run.
  EXPECT_EQ(r.checks, 7);
  EXPECT_EQ(r.failed, 1);
}

TEST_F(ScenarioTest, SecondsStepWholeFrames) {
  play("dt 0.1\nseconds 1\n");
  EXPECT_NEAR(world->time().time, 1.0, 1e-6);
  // A time of 1 second at 0.1 per frame takes 10 frames.
  EXPECT_EQ(world->time().frameCount, 10u);
}

TEST_F(ScenarioTest, InputHooksAreDrivenInOrder) {
  std::vector<std::string> seen;
  input.setButton = [&](bool held) { seen.push_back(held ? "down" : "up"); };
  input.setHead = [&](float y, float p) { seen.push_back("head " + std::to_string(int(y)) + " " + std::to_string(int(p))); };
  play("hold\nrelease\npress\nhead 30 -10\n");
  // "press" arrives as a hold followed by a release, which accounts for the second pair.
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "down", "up", "head 30 -10"}));
}

TEST_F(ScenarioTest, LogChecksSeeLinesWrittenDuringTheRun) {
  engine::testing::LogCapture quiet;
  world->messages().subscribe("PING", [] { engine::log("pong heard"); });
  auto r = play("broadcast PING\nlog \"pong heard\"\nno-log \"never said\"\nlog \"never said\"\n");
  // Both log commands and "no-log" count as checks. The last one looks for a line that was never
  // written, so it is the one failure.
  EXPECT_EQ(r.checks, 3);
  EXPECT_EQ(r.failed, 1);
}

// No world exists here, so each of these mistakes has to be found by parsing alone, before a
// command could run.
TEST(ScenarioParse, BadScriptsNameTheLine) {
  struct Case {
    const char* script;
    const char* fragment;
  } cases[] = {
      {"frames 1\njump 3\n", "test.scenario:2: unknown command \"jump\""},
      {"check a ==\n", "test.scenario:1: \"check\" takes 3 arguments"},
      {"log \"unterminated\n", "test.scenario:1: unterminated quote"},
      {"log \"bad \\q\"\n", "test.scenario:1: unknown escape \\q"},
      // Numbers are read whole and must be in range; the line is named.
      {"frames 1\nframes 99999999999999\n", "test.scenario:2: frame count \"99999999999999\" is out of range"},
      {"frames 99999999999999999999999\n", "out of range"},
      {"frames -1\n", "out of range"},
      {"frames 1.5\n", "\"1.5\" is not a whole number"},
      {"frames abc\n", "\"abc\" is not a whole number"},
      {"dt nan\n", "test.scenario:1: frame time \"nan\" is not a finite number"},
      {"dt inf\n", "\"inf\" is not a finite number"},
      {"dt 0\n", "frame time \"0\" is out of range"},
      {"dt 0.1s\n", "\"0.1s\" is not a number"},
      {"seconds nan\n", "test.scenario:1: time \"nan\" is not a finite number"},
      {"seconds 1e300\n", "out of range"},
      {"head 1 nan\n", "not a finite number"},
      {"axis Horizontal inf\n", "not a finite number"},
      {"call A/B.c nan\n", "not a finite number"},
      // Every other argument that can be known before the run is checked too.
      {"frames 1\ncheck A/B.c =~ 1\n", "test.scenario:2: unknown comparison \"=~\""},
      {"store-check Money is 3\n", "unknown comparison \"is\""},
      {"check-count Stall === 3\n", "unknown comparison"},
      {"check-count Stall == many\n", "count \"many\" is not a whole number"},
      {"key NoSuchKey\n", "unknown key \"NoSuchKey\""},
      {"key-down\n", "\"key-down\" takes 1 argument"},
      {"set A/B.c [1,\n", "is not a value"},
      {"store-set Money 1.5\n", "store values are 32-bit integers"},
      {"store-set Money 99999999999\n", "out of range"},
      {"load-scene Town sideways\n", "load mode \"sideways\""},
      {"screenshot ../menu.png\n", "give a plain file name ending in .png"},
      {"screenshot menu.jpg\n", "give a plain file name ending in .png"},
      {"log-order \"one\"\n", "\"log-order\" takes 2 or more arguments"},
  };
  for (const auto& c : cases) {
    auto r = parseScenario(c.script, "test.scenario");
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
}

TEST(ScenarioPaths, BadPathsGiveClearErrors) {
  engine::testing::TestWorld world;
  // The buddy is never set in this world, so a path through it meets an empty reference. The
  // waypoints keep their two default points, so index 9 lies past the end.
  world->createObject("Player").addComponent<Walker>();
  struct Case {
    const char* path;
    const char* fragment;
  } cases[] = {
      {"Nobody/ScenarioWalker.walking", "no object \"Nobody\""},
      {"Player/NoSuchType.x", "unknown component type \"NoSuchType\""},
      {"Player/ScenarioWalker.nothing", "no field \"nothing\""},
      {"Player/ScenarioWalker.waypoints.9", "past the end"},
      {"Player/ScenarioWalker.buddy.humanBody", "reference before \"humanBody\" is empty"},
      {"Player", "no object part"},
      {"Player/ScenarioWalker.tint.x", "\"x\" follows a value that has no fields"},
      {"Player/ScenarioWalker.waypoints.0.w", "\"w\" follows a value that has no fields"},
  };
  for (const auto& c : cases) {
    auto r = readPath(*world, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << c.path << ": " << r.error();
  }
}

TEST(ScenarioPaths, SameNamedChildrenAreTakenByTheirPlace) {
  engine::testing::TestWorld world;
  engine::GameObject& menu = world->createObject("Menu");
  // The copies share a name, and the tag tells which one a path has found.
  for (const char* tag : {"first", "second", "third"}) {
    engine::GameObject& copy = world->createObject("Button", &menu.transform());
    copy.tag = tag;
  }
  // Goes under the second Button only, so Button#1/Label can be reached only if counting starts at
  // 0.
  world->createObject("Label", &world->find("Menu")->transform().child(1));
  // A name without a number means the first match, the same as #0. With three buttons #3 finds
  // nothing, and #x is not a number. Menu#1 fails because there is just one Menu.
  struct Case {
    const char* path;
    const char* value;  // null: the path finds nothing
  } cases[] = {
      {"Menu/Button/GameObject.tag", "\"first\""},
      {"Menu/Button#0/GameObject.tag", "\"first\""},
      {"Menu/Button#2/GameObject.tag", "\"third\""},
      {"Menu/Button#1/Label/GameObject.name", "\"Label\""},
      {"Menu/GameObject.childCount", "3"},
      {"Menu/Button#1/Transform.position.y", "0"},
      {"Menu/Button#1/Transform.position", "[0, 0, 0]"},
      {"Menu/Button#1/Transform.position.w", nullptr},
      {"Menu/Button#3/GameObject.tag", nullptr},
      {"Menu/Button#x/GameObject.tag", nullptr},
      {"Menu#1/GameObject.tag", nullptr},
  };
  for (const auto& c : cases) {
    auto r = readPath(*world, c.path);
    if (!c.value) {
      EXPECT_FALSE(r.ok()) << c.path;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    // Values come back in their printed form, so a text carries its quotes.
    EXPECT_EQ(*r, c.value) << c.path;
  }
}

// The cases bracket the tolerance: 1.0004 still equals 1, while 1.01 does not. Inside a list the
// numbers get the same leeway, but a list of another length does not match.
TEST(ScenarioValues, MatchNumbersWithinToleranceAndTextExactly) {
  struct Case {
    const char *actual, *op, *expected;
    bool match;
  } cases[] = {
      {"1.0004", "==", "1", true},   {"1.01", "==", "1", false},       {"[1, 2, 3]", "==", "[1, 2, 3.0001]", true},
      {"[1, 2]", "==", "[1, 2, 3]", false}, {"2", "<", "3", true},      {"3", ">=", "3", true},
      {"\"Loading\"", "==", "\"Loading\"", true}, {"\"Loading\"", "!=", "\"\"", true}, {"true", "==", "false", false},
      {"\"Open door\"", "contains", "\"door\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valuesMatch(c.actual, c.op, c.expected), c.match) << c.actual << " " << c.op << " " << c.expected;
  }
}

TEST_F(ScenarioTest, ReadOnlyValuesAreReadLikeFieldsAndNeverSet) {
  // Read before the script, because the counter already includes walkers from other tests. The
  // script makes none, so the value must be the same at the end.
  const int made = Walker::made;
  auto r = play(R"(check World/Player/ScenarioWalker.stepsTaken == 0
call World/Player/ScenarioWalker.Walk
frames 3
check World/Player/ScenarioWalker.stepsTaken == 3
check World/Player/ScenarioWalker.body.steps == 3
check World/Player/ScenarioWalker.buddy.stepsTaken == 7
check World/Player/ScenarioWalker.tallies.pears.value == 3
check World/Player/ScenarioWalker.tallies.1.name == "pears"
check World/Player/ScenarioWalker.tallies.apples == {name: "apples", value: 3}
)");
  EXPECT_EQ(r.checks, 7);
  EXPECT_EQ(r.failed, 0) << printed;
  EXPECT_EQ(readPath(*world, "Other/ScenarioWalker.made").value(), std::to_string(made));

  // Both walker values here are refused although the data behind body.steps can be set through
  // humanBody. The final check for 3 shows that the refused writes of 4 changed nothing.
  expectRefused({
      {"set World/Player/ScenarioWalker.stepsTaken 4\n", "stepsTaken is read-only"},
      {"set World/Player/ScenarioWalker.body.steps 4\n", "body.steps is read-only"},
      {"set World/Player/ScenarioWalker.tallies.apples.value 4\n", "is read-only"},
      {"print World/Player/ScenarioWalker.tallies.plums\n", "no element named \"plums\""},
      {"print World/Player/ScenarioWalker.tallies.9\n", "past the end"},
      {"print World/Player/ScenarioWalker.waypoints.first\n", "\"first\" is not a list index"},
  });
  EXPECT_EQ(walker->humanBody.steps, 3);
}

TEST_F(ScenarioTest, QuotedTextsHoldEscapesAndPathsHoldSpaces) {
  // The object's name holds a space, so the script has to quote the whole path.
  auto& stall = world->createObject("Market stall").addComponent<Walker>();
  // In a raw string the backslashes reach the scenario parser unchanged, so it is the parser that
  // turns \n into a line break. The expected text below is an ordinary literal, decoded by C++,
  // and the two must agree. The last check has a space in place of the line break and is the one
  // that fails.
  auto r = play(R"(set "Market stall/ScenarioWalker.sign" "Fresh\nbread \"today\" \\ 2"
check "Market stall/ScenarioWalker.sign" == "Fresh\nbread \"today\" \\ 2"
check "Market stall/ScenarioWalker.sign" contains "\nbread"
check "Market stall/ScenarioWalker.sign" == "Fresh bread"
)");
  EXPECT_EQ(stall.sign, "Fresh\nbread \"today\" \\ 2");
  EXPECT_EQ(r.checks, 3);
  EXPECT_EQ(r.failed, 1);
}

TEST_F(ScenarioTest, OneComponentOfAVectorOrColourIsReadAndWritten) {
  // Writing one part must leave its neighbours alone: point 0 starts as (1, 2, 3) and becomes (1,
  // 2, 9), and the colour changes only in its alpha.
  auto r = play(R"(check World/Player/ScenarioWalker.waypoints.1.y == 5
set World/Player/ScenarioWalker.waypoints.0.z 9
check World/Player/ScenarioWalker.waypoints.0 == [1, 2, 9]
set World/Player/ScenarioWalker.tint.a 0.5
check World/Player/ScenarioWalker.tint == [1, 1, 1, 0.5]
check World/Player/ScenarioWalker.tint.g == 1
)");
  EXPECT_EQ(r.checks, 4);
  EXPECT_EQ(r.failed, 0);
  EXPECT_FLOAT_EQ(walker->waypoints[0].z, 9);
  EXPECT_FLOAT_EQ(walker->tint.a, 0.5f);
  EXPECT_FLOAT_EQ(walker->tint.r, 1);
}

TEST_F(ScenarioTest, SetPlacesObjectsByTheirTransform) {
  // Raising the parent makes local and world positions differ: a local (0, 0, 4) under World is
  // (0, 1, 4) in the world.
  world->find("World")->transform().setPosition({0, 1, 0});
  auto r = play(R"(set Other/Transform.position [1, 2, 3]
check Other/Transform.position == [1, 2, 3]
set Other/Transform.position.x 5
check Other/Transform.position == [5, 2, 3]
set Other/Transform.rotation [0, 90, 0]
check Other/Transform.eulerAngles ~= [0, 90, 0]
set World/Player/Transform.localPosition [0, 0, 4]
check World/Player/Transform.position == [0, 1, 4]
set World/Player/Transform.localScale [2, 2, 2]
set World/Player/GameObject.activeSelf false
check World/Player/GameObject.activeSelf == false
)");
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.checks, 5);
  // The script has just switched Player off, so find is told to include inactive objects.
  EXPECT_FLOAT_EQ(world->find("World/Player", true)->transform().localScale().y, 2);

  // The mistakes here are in the path or in the kind of value, so they are found only when the
  // command runs against the world.
  expectRefused({
      {"set Other/Transform.position \"far\"\n", "Other/Transform.position:"},
      {"set Other/Transform.size [1, 1, 1]\n", "Transform has no value \"size\""},
      {"set Other/Transform.position.w 1\n", "no part \"w\""},
      {"set Other/GameObject.name \"x\"\n", "only activeSelf can be set"},
      {"set Other/ScenarioWalker.humanBody.steps \"many\"\n", "line 1: Other/ScenarioWalker.humanBody.steps"},
  });
}

TEST_F(ScenarioTest, LogLinesAreCheckedWholeAndInOrder) {
  engine::testing::LogCapture quiet;
  // Each broadcast writes two separate lines, which gives the order checks something to tell
  // apart.
  world->messages().subscribe("PING", [] {
    engine::log("pong heard");
    engine::log("second line");
  });
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"log-line \"pong heard\"", true},
      {"log-line \"pong\"", false},  // a part of a line is not the line
      {"log-order \"pong\" \"second\"", true},
      {"log-order \"pong\" \"heard\"", false},  // both in one line: not one after the other
      {"log-order \"second\" \"pong\"", false},
      {"log-order \"pong\" \"pong\"", false},
      {"log-order \"pong\" \"nowhere\"", false},
  };
  for (const auto& c : cases) {
    // All cases share one world, so each run logs the same two lines again. "second" before "pong"
    // must still fail, although an earlier run's second line does come before this run's first: a
    // check looks only at lines from its own run.
    auto r = play("broadcast PING\n" + std::string(c.line) + "\n");
    EXPECT_EQ(r.failed, c.ok ? 0 : 1) << c.line << "\n" << printed;
  }
}

TEST_F(ScenarioTest, KeysAreHeldAndReleased) {
  std::vector<std::string> seen;
  // The hooks return a status, so they can report a failure to the runner; a default one means all
  // went well.
  input.holdKey = [&](const std::string& key, bool held) {
    seen.push_back((held ? "hold " : "release ") + key);
    return engine::Status{};
  };
  input.pressKey = [&](const std::string& key) {
    seen.push_back("press " + key);
    return engine::Status{};
  };
  play("key-down LeftShift\nframes 2\nkey-up LeftShift\nkey \"J\"\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"hold LeftShift", "release LeftShift", "press J"}));
  // Both frames come from "frames 2"; holding, releasing or pressing a key steps none by itself.
  EXPECT_EQ(world->time().frameCount, 2u);
}

TEST_F(ScenarioTest, StoreKeysAreSetCheckedAndPrinted) {
  auto store = engine::KeyValueStore::openTemporary();
  ASSERT_TRUE(store.ok()) << store.error();
  (*store)->setInt("Money", 40);
  // The hook only borrows the store, which the local result owns, so it must stay alive while
  // scripts run.
  input.store = store->get();
  // The word absent matches a key that has no value, so it holds for Nothing and fails for Money.
  // That is the one failure among five checks.
  auto r = play(R"(store-check Money == 40
store-set Name "Ann Lee"
store-check Name == "Ann Lee"
store-set Money -41
store-check Money < -40
store-check Nothing == absent
store-check Money == absent
store-print Money
)");
  EXPECT_EQ(r.checks, 5);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ((*store)->getString("Name"), "Ann Lee");
  EXPECT_EQ((*store)->getInt("Money"), -41);
  EXPECT_NE(printed.find("store Money = -41"), std::string::npos) << printed;

  input.store = nullptr;
  // The command itself is well formed and passes the parser. It is refused when it runs, with its
  // line named.
  expectRefused({{"store-print Money\n", "line 1: this run has no save store"}});
}

TEST_F(ScenarioTest, ObjectsAreCountedByNameAndFoundAbsent) {
  world->createObject("Stall");
  // Nested under another object and switched off, yet it still counts: "check-count" expects 2.
  world->createObject("Stall", &world->find("World")->transform()).setActive(false);
  auto r = play(R"(check-count Stall == 2
check-count Stall > 2
check-count Nobody == 0
check-absent World/Ghost
check-absent World/Player
)");
  EXPECT_EQ(r.checks, 5);
  EXPECT_EQ(r.failed, 2);
}

TEST_F(ScenarioTest, ClickTakesOnlyShownInteractableButtons) {
  auto& panel = world->createObject("Panel");
  world->createObject("Ok", &panel.transform()).addComponent<engine::Button>();
  world->createObject("Off", &panel.transform()).addComponent<engine::Button>().interactable = false;
  world->createObject("Hidden", &panel.transform()).addComponent<engine::Button>().gameObject().setActive(false);
  // Each click counts as a check. A button that is disabled or hidden makes the check fail, while
  // an object with no Button at all ends the run with an error, as the last line shows.
  auto r = play("click Panel/Ok\nclick Panel/Off\nclick Panel/Hidden\n");
  EXPECT_EQ(r.checks, 3);
  EXPECT_EQ(r.failed, 2);
  expectRefused({{"click World/Player\n", "has no Button"}});
}

TEST_F(ScenarioTest, AStopRequestEndsTheRunBetweenFrames) {
  // The request is looked at between frames, so "frames 10" ends after the third. The check on the
  // next line never runs, which is why none is counted, and the run still returns a result, marked
  // as stopped.
  input.stopRequested = [this] { return world->time().frameCount >= 3; };
  auto r = play("frames 10\ncheck World/Player/GameObject.activeSelf == true\n");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(world->time().frameCount, 3u);
  EXPECT_EQ(r.checks, 0);
  EXPECT_NE(printed.find("stopped at line 1"), std::string::npos) << printed;
}

TEST_F(ScenarioTest, TheDigestFollowsEveryReflectedValue) {
  const uint64_t start = stateDigest(*world);
  EXPECT_EQ(stateDigest(*world), start);
  walker->humanBody.steps = 1;
  EXPECT_NE(stateDigest(*world), start);
  // Putting the value back must bring the first digest back too: it depends on the state alone,
  // not on how the world got there.
  walker->humanBody.steps = 0;
  EXPECT_EQ(stateDigest(*world), start);
  // A step too small for the printed values still changes the state.
  engine::Transform& other = world->find("Other")->transform();
  other.setLocalPosition({0, 0, 1e-7f});
  EXPECT_NE(stateDigest(*world), start);
  other.setLocalPosition({0, 0, 0});
  // Whether a component is enabled belongs to the state. It is switched on again before the next
  // step, so the new object alone must account for the last difference.
  walker->setEnabled(false);
  EXPECT_NE(stateDigest(*world), start);
  walker->setEnabled(true);
  world->createObject("Extra");
  EXPECT_NE(stateDigest(*world), start);
  play("digest\n");
  EXPECT_NE(printed.find("digest "), std::string::npos) << printed;
}

TEST(ScenarioFiles, OnlyRegularFilesWithinTheCapAreRead) {
  auto dir = std::filesystem::temp_directory_path() / ("scenario_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "good.scenario") << "frames 1\n"; }
  {
    // Each line is 1023 characters and a line break, so 1024 bytes. 16 * 1024 of them make 16 MiB,
    // and the one extra line takes the file over the cap. The inner block closes the stream, so
    // everything is on disk before it is loaded.
    std::ofstream big(dir / "big.scenario");
    // The lines are script comments, so size is the only thing to refuse the file for.
    std::string line(1023, '#');
    for (int i = 0; i < 16 * 1024 + 1; ++i) big << line << '\n';
  }
  // "/dev/zero" never ends, so it has to be refused by its kind before anything is read from it.
  struct Case {
    std::filesystem::path file;
    const char* fragment;  // null: it loads
  } cases[] = {
      {dir / "good.scenario", nullptr},
      {dir, "is a folder, not a file"},
      {"/dev/zero", "is not a regular file"},
      {dir / "missing.scenario", "no such file"},
      {dir / "big.scenario", "file is too big"},
  };
  for (const auto& c : cases) {
    auto r = loadScenario(c.file);
    if (!c.fragment) {
      EXPECT_TRUE(r.ok()) << c.file << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace amble
