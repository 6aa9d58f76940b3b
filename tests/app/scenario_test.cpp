#include "app/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/field_path.h"
#include "platform/core/reflect.h"
#include "support/test_world.h"

namespace amble {
namespace {

struct Body {
  bool isMoving = false;
  int steps = 0;
  static void describe(engine::Describe<Body>& d) { d.field("isMoving", &Body::isMoving).field("steps", &Body::steps); }
};

struct Walker : engine::Component {
  Body humanBody;
  std::vector<engine::Vector3> waypoints{{1, 2, 3}, {4, 5, 6}};
  engine::Handle<Walker> buddy;
  bool walking = false;
  void update() override {
    if (walking) {
      humanBody.isMoving = true;
      ++humanBody.steps;
    }
  }
  void Walk() { walking = true; }
  static void describe(engine::Describe<Walker>& d) {
    d.field("humanBody", &Walker::humanBody).field("waypoints", &Walker::waypoints).field("buddy", &Walker::buddy);
    d.op("Walk", &Walker::Walk);
  }
};
const engine::Register<Walker> registerWalker("ScenarioWalker");

class ScenarioTest : public ::testing::Test {
 protected:
  ScenarioTest() {
    auto& root = world->createObject("World");
    auto& player = world->createObject("Player", &root.transform());
    walker = &player.addComponent<Walker>();
    auto& other = world->createObject("Other");
    walker->buddy = &other.addComponent<Walker>();
    other.getComponent<Walker>()->humanBody.steps = 7;
  }
  ScenarioResult play(const std::string& script) {
    auto commands = parseScenario(script, "test.scenario");
    EXPECT_TRUE(commands.ok()) << (commands.ok() ? "" : commands.error());
    ScenarioRunner runner(*world, input, [this](float dt) { world.frames(1, dt); });
    std::FILE* sink = std::tmpfile();
    auto r = runner.run(*commands, sink);
    std::fclose(sink);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : ScenarioResult{};
  }
  engine::testing::TestWorld world;
  Walker* walker = nullptr;
  ScenarioInput input;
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
  EXPECT_EQ(r.checks, 7);
  EXPECT_EQ(r.failed, 1);
}

TEST_F(ScenarioTest, SecondsStepWholeFrames) {
  play("dt 0.1\nseconds 1\n");
  EXPECT_NEAR(world->time().time, 1.0, 1e-6);
  EXPECT_EQ(world->time().frameCount, 10u);
}

TEST_F(ScenarioTest, InputHooksAreDrivenInOrder) {
  std::vector<std::string> seen;
  input.setButton = [&](bool held) { seen.push_back(held ? "down" : "up"); };
  input.setHead = [&](float y, float p) { seen.push_back("head " + std::to_string(int(y)) + " " + std::to_string(int(p))); };
  play("hold\nrelease\npress\nhead 30 -10\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "down", "up", "head 30 -10"}));
}

TEST_F(ScenarioTest, LogChecksSeeLinesWrittenDuringTheRun) {
  engine::testing::LogCapture quiet;
  world->messages().subscribe("PING", [] { engine::log("pong heard"); });
  auto r = play("broadcast PING\nlog \"pong heard\"\nno-log \"never said\"\nlog \"never said\"\n");
  EXPECT_EQ(r.checks, 3);
  EXPECT_EQ(r.failed, 1);
}

TEST(ScenarioParse, BadScriptsNameTheLine) {
  struct Case {
    const char* script;
    const char* fragment;
  } cases[] = {
      {"frames 1\njump 3\n", "test.scenario:2: unknown command \"jump\""},
      {"check a ==\n", "test.scenario:1: \"check\" takes 3 arguments"},
      {"log \"unterminated\n", "test.scenario:1: unterminated quote"},
  };
  for (const auto& c : cases) {
    auto r = parseScenario(c.script, "test.scenario");
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
}

TEST(ScenarioPaths, BadPathsGiveClearErrors) {
  engine::testing::TestWorld world;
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
  for (const char* tag : {"first", "second", "third"}) {
    engine::GameObject& copy = world->createObject("Button", &menu.transform());
    copy.tag = tag;
  }
  world->createObject("Label", &world->find("Menu")->transform().child(1));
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
    EXPECT_EQ(*r, c.value) << c.path;
  }
}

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

}  // namespace
}  // namespace amble
