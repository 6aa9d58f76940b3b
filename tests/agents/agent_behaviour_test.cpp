// Agent types and behaviours: what each type installs, that a started
// behaviour stays, the wanderer's thresholds and seeded destinations, and that
// one failing agent does not stop the others.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agents/agent_component.h"
#include "agents/agent_type.h"
#include "platform/core/game_object.h"
#include "platform/core/random_source.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

constexpr uint64_t kSeed = 7;

class BehaviourTest : public ::testing::Test {
 protected:
  BehaviourTest() {
    w->addModule<engine::RandomSource>(kSeed);
    auto& nav = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    engine::Scene& level = w->createScene("Level");
    GameObject& floor = w->createObjectInScene("Floor", level);
    floor.transform().setPosition({0, -0.1f, 0});
    floor.addComponent<engine::NavMeshSource>().size = {60, 0.2f, 60};
    nav.buildForScene(level);
    nav.waitForBuilds();
  }
  ~BehaviourTest() override {
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  AIComponent& makeAgent(std::shared_ptr<AgentType> type, bool withNavigation = true, Vector3 at = {0, 0, 0}) {
    GameObject& go = w->createObject("Agent" + std::to_string(AIComponent::AIs.size()));
    go.setActive(false);
    go.transform().setPosition(at);
    go.addComponent<engine::Character>();
    go.addComponent<engine::CharacterController>();
    if (withNavigation) go.addComponent<engine::NavMeshAgent>();
    auto& ai = go.addComponent<AIComponent>();
    ai.type = std::move(type);
    go.setActive(true);
    return ai;
  }
  engine::NavMeshAgent& nav(AIComponent& ai) { return *ai.navigation.agent; }

  // One frame with the behaviour system in the world.
  void runSystem() {
    if (!systems) systems = &w->createObject("Systems").addComponent<AgentTypeBehaviourSystem>();
    w.frames(1);
  }

  AgentTypeBehaviourSystem* systems = nullptr;
  engine::testing::LogCapture logs;
  engine::testing::TestWorld w;
};

TEST_F(BehaviourTest, TypesThatDoNothingLeaveTheAgentAsItWas) {
  struct Case {
    const char* name;
    std::shared_ptr<AgentType> type;
  };
  const Case cases[] = {
      {"AgentType", std::make_shared<AgentType>()},
      {"CopAgentType", std::make_shared<CopAgentType>()},
      {"no type", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AIComponent& ai = makeAgent(c.type);
    auto unstarted = std::make_shared<AgentActionBehaviour>();
    unstarted->started = false;
    ai.action.state = unstarted;
    runSystem();
    runSystem();
    EXPECT_EQ(ai.action.state, unstarted);
    EXPECT_FALSE(nav(ai).hasPath() || nav(ai).pathPending());
  }
  EXPECT_TRUE(logs.lines.empty());
}

TEST_F(BehaviourTest, EachTypeInstallsItsBehaviourOnlyOverAStateNotStarted) {
  struct Case {
    const char* name;
    std::shared_ptr<AgentType> type;
    bool sceneStateStarted;
    bool sceneStateGiven;
    const char* expected;  // the state's class after a frame; "scene" keeps the scene's own
  };
  const Case cases[] = {
      {"citizen over a state not started", std::make_shared<Citizen>(), false, true, "wanderer"},
      {"citizen without a state", std::make_shared<Citizen>(), false, false, "wanderer"},
      {"citizen over a started state", std::make_shared<Citizen>(), true, true, "scene"},
      {"player over a state not started", std::make_shared<PlayerType>(), false, true, "player"},
      {"player over a started state", std::make_shared<PlayerType>(), true, true, "scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AIComponent& ai = makeAgent(c.type);
    std::shared_ptr<AgentActionBehaviour> scene;
    if (c.sceneStateGiven) {
      scene = std::make_shared<AgentActionBehaviour>();
      scene->started = c.sceneStateStarted;
      ai.action.state = scene;
    }
    runSystem();
    ASSERT_TRUE(ai.action.state);
    const std::string expected = c.expected;
    if (expected == "scene") {
      EXPECT_EQ(ai.action.state, scene);
    } else if (expected == "wanderer") {
      EXPECT_NE(dynamic_cast<iAgentWandererSystem*>(ai.action.state.get()), nullptr);
    } else if (expected == "player") {
      EXPECT_NE(dynamic_cast<IPlayerMovementSystem*>(ai.action.state.get()), nullptr);
    }
    EXPECT_TRUE(ai.action.state->started) << "an installed behaviour is started from birth";
    const auto installed = ai.action.state;
    runSystem();
    EXPECT_EQ(ai.action.state, installed) << "a started behaviour is stepped, never replaced";
  }
}

TEST_F(BehaviourTest, APlayerBehaviourMovesNothing) {
  AIComponent& ai = makeAgent(std::make_shared<PlayerType>());
  runSystem();
  w.frames(10);
  EXPECT_FALSE(nav(ai).hasPath() || nav(ai).pathPending());
  EXPECT_EQ(ai.transform().position(), Vector3(0));
}

TEST_F(BehaviourTest, AWandererChoosesANewPointOnlyWithinAMetreOfItsGoal) {
  struct Case {
    const char* name;
    float goalAhead;  // metres from the agent to its current destination
    bool navigationEnabled;
    bool newPoint;
  };
  const Case cases[] = {
      {"0.99 m left", 0.99f, true, true},
      {"1.0 m left", 1.0f, true, false},
      {"far from its goal", 6.0f, true, false},
      {"disabled navigation agent", 0.0f, false, false},
  };
  float x = -20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x += 10;  // agents apart, so none steers round another
    AIComponent& ai = makeAgent(std::make_shared<Citizen>(), true, {x, 0, 0});
    w.frames(1);
    ASSERT_TRUE(nav(ai).isOnNavMesh());
    const Vector3 goal{x, 0, c.goalAhead};
    ASSERT_TRUE(nav(ai).setDestination(goal));
    ASSERT_NEAR(nav(ai).remainingDistance(), c.goalAhead, 1e-4f);
    nav(ai).setEnabled(c.navigationEnabled);
    Citizen().BehaviourCalculation(ai);
    const Vector3 after = nav(ai).destination();
    if (c.newPoint) {
      EXPECT_GT(glm::distance(after, goal), 1e-3f);
    } else {
      EXPECT_EQ(after, goal);
    }
  }
}

TEST_F(BehaviourTest, ANewPointIsTheSeededDrawWithinFifteenMetres) {
  AIComponent& ai = makeAgent(std::make_shared<Citizen>(), true, {2, 0, 3});
  w.frames(1);
  engine::Random expected(kSeed);
  // Draws made before ours by this world would shift the stream: there are none.
  const Vector3 point = expected.insideUnitSphere() * iAgentWandererSystem::kRadius + Vector3(2, 0, 3);
  Citizen().BehaviourCalculation(ai);
  const Vector3 goal = nav(ai).destination();
  EXPECT_NEAR(goal.x, point.x, 0.05f);
  EXPECT_NEAR(goal.z, point.z, 0.05f);
  EXPECT_LE(glm::distance(Vector3(goal.x, 0, goal.z), Vector3(2, 0, 3)), iAgentWandererSystem::kRadius + 0.05f);
}

TEST_F(BehaviourTest, WanderersKeepWalkingToNewPointsOnTheMesh) {
  AIComponent& ai = makeAgent(std::make_shared<Citizen>());
  ai.navigation.agent->speed = 3;
  runSystem();
  Vector3 first = nav(ai).destination();
  int goals = 1;
  for (int i = 0; i < 2000 && goals < 4; ++i) {
    w.frames(1);
    ai.transform().setPosition(nav(ai).nextPosition());  // the body follows, as its mover would
    if (nav(ai).destination() != first) {
      first = nav(ai).destination();
      ++goals;
    }
    ASSERT_TRUE(nav(ai).isOnNavMesh());
  }
  EXPECT_EQ(goals, 4) << "each goal reached gives the next one";
}

TEST_F(BehaviourTest, AFailingAgentIsLoggedAndTheAgentsAfterItAreStillCalculated) {
  AIComponent& broken = makeAgent(std::make_shared<Citizen>(), false);
  AIComponent& after = makeAgent(std::make_shared<Citizen>(), true, {5, 0, 0});
  runSystem();
  EXPECT_EQ(logs.count("error in agentBehaviour"), 1u);
  EXPECT_NE(dynamic_cast<iAgentWandererSystem*>(after.action.state.get()), nullptr);
  EXPECT_TRUE(nav(after).pathPending() || nav(after).hasPath());
  runSystem();
  EXPECT_EQ(logs.count("error in agentBehaviour"), 2u) << "the failing agent is tried again each frame";
  EXPECT_NE(broken.action.state, nullptr);
}

}  // namespace
}  // namespace amble
