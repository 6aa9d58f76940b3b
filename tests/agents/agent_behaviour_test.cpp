// Agent types and behaviours: what each type installs, that a started
// behaviour stays, the wanderer's thresholds and seeded destinations, and that
// one failing agent does not stop the others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "agents/agent_type.h"
#include "platform/core/game_object.h"
#include "platform/core/random_source.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/jobs/jobs.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

// Seeds the world's RandomSource and, in the tests of draws, a second generator that works out the
// expected points.
constexpr uint64_t kSeed = 7;

// Gives each test a world with a flat 60 by 60 m floor, its finished navigation mesh and a way to
// make agents on it. The agent list is static and outlives the world, so the destructor empties
// it.
class BehaviourTest : public ::testing::Test {
 protected:
  BehaviourTest() {
    w->addModule<engine::RandomSource>(kSeed);
    auto& nav = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    engine::Scene& level = w->createScene("Level");
    GameObject& floor = w->createObjectInScene("Floor", level);
    // The floor is 0.2 m thick, so centring it at -0.1 puts its top at y = 0, where the agents
    // stand.
    floor.transform().setPosition({0, -0.1f, 0});
    floor.addComponent<engine::NavMeshSource>().size = {60, 0.2f, 60};
    nav.buildForScene(level);
    // Without this wait, a test could place agents before the mesh is there.
    nav.waitForBuilds();
  }
  ~BehaviourTest() override {
    // The world goes first, taking its agents with it; the statics are then cleared so that the
    // next test does not start with this one's agents.
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  AIComponent& makeAgent(std::shared_ptr<AgentType> type, bool withNavigation = true, Vector3 at = {0, 0, 0}) {
    GameObject& go = w->createObject("Agent" + std::to_string(AIComponent::AIs.size()));
    // Kept inactive while it is assembled, so the components first become active with the position
    // and type already set.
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
  // Dereferences the navigation agent unchecked, so it must not be called for an agent made with
  // withNavigation false.
  engine::NavMeshAgent& nav(AIComponent& ai) { return *ai.navigation.agent; }

  // One frame with the behaviour system in the world.
  void runSystem() {
    // Created on the first call and not in the constructor. A test can therefore run plain frames
    // with w.frames and no behaviour system, then call a calculation itself.
    if (!systems) systems = &w->createObject("Systems").addComponent<AgentTypeBehaviourSystem>();
    w.frames(1);
  }

  AgentTypeBehaviourSystem* systems = nullptr;
  // Declared before w, so the capture is in place when the world is built and is still there when
  // it is destroyed.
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
    // A state not started is the one a Citizen or PlayerType would replace, so its survival shows
    // that these types install nothing.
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
    // Without a given state, sceneStateStarted has no effect and the agent keeps what it was made
    // with.
    if (c.sceneStateGiven) {
      scene = std::make_shared<AgentActionBehaviour>();
      scene->started = c.sceneStateStarted;
      ai.action.state = scene;
    }
    runSystem();
    ASSERT_TRUE(ai.action.state);
    // Turned into a std::string so that the comparisons below look at the text and not at
    // pointers.
    const std::string expected = c.expected;
    if (expected == "scene") {
      EXPECT_EQ(ai.action.state, scene);
    } else if (expected == "wanderer") {
      EXPECT_NE(dynamic_cast<iAgentWandererSystem*>(ai.action.state.get()), nullptr);
    } else if (expected == "player") {
      EXPECT_NE(dynamic_cast<IPlayerMovementSystem*>(ai.action.state.get()), nullptr);
    }
    EXPECT_TRUE(ai.action.state->started) << "an installed behaviour is started from birth";
    // Holding this shared pointer keeps the first behaviour alive, so a replacement could not land
    // at the same address and pass as equal.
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
  // Increased before use, so the four agents stand at x = -10, 0, 10 and 20, well inside the
  // floor's edge at 30.
  float x = -20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x += 10;  // agents apart, so none steers round another
    AIComponent& ai = makeAgent(std::make_shared<Citizen>(), true, {x, 0, 0});
    // Puts the agent on the mesh. No behaviour system exists in this test, so the frame chooses no
    // destination.
    w.frames(1);
    ASSERT_TRUE(nav(ai).isOnNavMesh());
    const Vector3 goal{x, 0, c.goalAhead};
    ASSERT_TRUE(nav(ai).setDestination(goal));
    // The floor is open, so the path is straight and its length equals goalAhead. The tolerance is
    // far below the 0.01 m that separates the first two cases.
    ASSERT_NEAR(nav(ai).remainingDistance(), c.goalAhead, 1e-4f);
    // Comes after setDestination, so the last case has 0 m left and would qualify for a new point
    // by distance; only the disabled agent holds it back.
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
  // Starts from the same seed as the world's generator, so its first draw should match the one the
  // calculation makes.
  engine::Random expected(kSeed);
  // Draws made before ours by this world would shift the stream: there are none.
  const Vector3 point = expected.insideUnitSphere() * iAgentWandererSystem::kRadius + Vector3(2, 0, 3);
  Citizen().BehaviourCalculation(ai);
  const Vector3 goal = nav(ai).destination();
  // Only x and z are compared, because the draw comes from a sphere while the goal lies on the
  // flat mesh. From (2, 0, 3) a 15 m draw stays within x -13 to 17 and z -12 to 18, so the floor's
  // edge cannot shift the goal.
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
  // The frame limit turns a wanderer that stops choosing goals into a failed count instead of an
  // endless loop. The goal set by runSystem counts as the first, so three changes are needed.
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
  // Has no navigation agent, which is what makes its calculation fail. It is made before the
  // healthy agent so that the failure comes first in the frame.
  AIComponent& broken = makeAgent(std::make_shared<Citizen>(), false);
  AIComponent& after = makeAgent(std::make_shared<Citizen>(), true, {5, 0, 0});
  runSystem();
  EXPECT_EQ(logs.count("error in agentBehaviour"), 1u);
  EXPECT_NE(dynamic_cast<iAgentWandererSystem*>(after.action.state.get()), nullptr);
  // Either answer will do, since the path may still be waiting to be computed when the frame ends.
  EXPECT_TRUE(nav(after).pathPending() || nav(after).hasPath());
  runSystem();
  EXPECT_EQ(logs.count("error in agentBehaviour"), 2u) << "the failing agent is tried again each frame";
  EXPECT_NE(broken.action.state, nullptr);
}

// A type or behaviour the game does not know: it must be asked every frame.
class Stranger : public AgentType {
 public:
  // Only counts, so a test can read off how often the system asked this type.
  void BehaviourCalculation(AIComponent& /*agent*/) override { ++calls; }
  int calls = 0;
};
// Adds nothing to its base. Its class alone sets it apart from the plain behaviour, which HasWork
// reports as no work.
class OwnWalk : public AgentActionBehaviour {};

TEST_F(BehaviourTest, OnlyAgentsWithSomethingToDoAreSortedOutForTheirCalculation) {
  struct Case {
    const char* name;
    std::shared_ptr<AgentType> type;
    std::shared_ptr<AgentActionBehaviour> state;  // null: none given
    bool navigation;
    float goalAhead;  // < 0: no destination
    bool navigationEnabled;
    bool hasWork;
  };
  // Returns the behaviour unchanged, relying on it being started from construction; the name only
  // makes the rows below readable.
  auto started = [](std::shared_ptr<AgentActionBehaviour> b) { return b; };
  auto notStarted = [](std::shared_ptr<AgentActionBehaviour> b) {
    b->started = false;
    return b;
  };
  // A row without work is one whose calculation would change nothing. The wanderer without
  // navigation still counts as work, because its error has to reach the log in every frame.
  const Case cases[] = {
      {"the plain type", std::make_shared<AgentType>(), nullptr, true, -1, true, false},
      {"a cop", std::make_shared<CopAgentType>(), nullptr, true, -1, true, false},
      {"a type of its own", std::make_shared<Stranger>(), nullptr, true, -1, true, true},
      {"a citizen with nothing installed", std::make_shared<Citizen>(), nullptr, true, 6, true, true},
      {"a citizen over a state not started", std::make_shared<Citizen>(),
       notStarted(std::make_shared<iAgentWandererSystem>()), true, 6, true, true},
      {"a wanderer far from its point", std::make_shared<Citizen>(), started(std::make_shared<iAgentWandererSystem>()),
       true, 6, true, false},
      {"a wanderer 1.0 m from its point", std::make_shared<Citizen>(),
       started(std::make_shared<iAgentWandererSystem>()), true, 1.0f, true, false},
      {"a wanderer 0.99 m from its point", std::make_shared<Citizen>(),
       started(std::make_shared<iAgentWandererSystem>()), true, 0.99f, true, true},
      {"a wanderer whose navigation is disabled", std::make_shared<Citizen>(),
       started(std::make_shared<iAgentWandererSystem>()), true, 0.5f, false, false},
      {"a wanderer without navigation (it fails)", std::make_shared<Citizen>(),
       started(std::make_shared<iAgentWandererSystem>()), false, -1, true, true},
      {"a citizen over the plain behaviour", std::make_shared<Citizen>(),
       started(std::make_shared<AgentActionBehaviour>()), true, -1, true, false},
      {"a citizen over a behaviour of its own", std::make_shared<Citizen>(), started(std::make_shared<OwnWalk>()),
       true, -1, true, true},
      {"the player moved by its systems", std::make_shared<PlayerType>(),
       started(std::make_shared<IPlayerMovementSystem>()), true, -1, true, false},
      {"the player with nothing installed", std::make_shared<PlayerType>(), nullptr, true, -1, true, true},
  };
  // Each of the 14 rows moves 3.5 m along before use, so the agents stand from x = -21.5 to 24,
  // all on the floor.
  float x = -25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    x += 3.5f;
    AIComponent& ai = makeAgent(c.type, c.navigation, {x, 0, 0});
    w.frames(1);
    // Assigned after the frame, so HasWork sees exactly the state of the row, including none at
    // all.
    ai.action.state = c.state;
    // Rows with -1 skip this block. The row without navigation is one of them, which keeps nav
    // from dereferencing a missing agent.
    if (c.goalAhead >= 0) {
      ASSERT_TRUE(nav(ai).setDestination({x, 0, c.goalAhead}));
      ASSERT_NEAR(nav(ai).remainingDistance(), c.goalAhead, 1e-4f);
    }
    if (c.navigation) nav(ai).setEnabled(c.navigationEnabled);
    EXPECT_EQ(ai.type->HasWork(ai), c.hasWork);
  }
}

TEST_F(BehaviourTest, ACalculationSortedOutIsNeverMadeAndOneSortedInIsMadeEveryFrame) {
  auto stranger = std::make_shared<Stranger>();
  auto plain = std::make_shared<AgentType>();
  makeAgent(stranger, true, {-3, 0, 0});
  makeAgent(plain, true, {3, 0, 0});
  // The first call creates the system before running its frame, so three calls amount to three
  // calculations.
  for (int i = 0; i < 3; ++i) runSystem();
  EXPECT_EQ(stranger->calls, 3);
}

// The crowd is sorted on the workers; the draws still fall in AIs order, so a
// seeded run gives every agent the point it always had.
TEST_F(BehaviourTest, SortedOnTheWorkersEveryWandererGetsTheSeededDrawOfItsTurn) {
  // At 0 even a small batch is no longer run inline. The setting is global, so the default is put
  // back before the checks, and no assertion in between can leave the test early.
  engine::setJobInlineThreshold(0);
  std::vector<AIComponent*> crowd;
  for (int i = 0; i < 300; ++i) {
    // A grid of 18 columns spaced 1.1 m: agent 20 is in column 2, row 1, at (-7.3, 0, -8.4). The
    // whole grid lies within 9.5 m of the centre on each axis, so draws of up to 15 m stay on the
    // floor.
    crowd.push_back(&makeAgent(std::make_shared<Citizen>(), true,
                               {-9.5f + 1.1f * float(i % 18), 0, -9.5f + 1.1f * float(i / 18)}));
  }
  w.frames(1);  // on the mesh, no point yet
  runSystem();
  engine::setJobInlineThreshold(engine::kDefaultJobInlineThreshold);
  // One generator serves the whole loop, so the n-th agent is checked against the n-th draw.
  // Walking the crowd in another order than it was made would mismatch them.
  engine::Random expected(kSeed);
  for (AIComponent* ai : crowd) {
    SCOPED_TRACE(ai->gameObject().name);
    // Can be read after the frame because the body stays where it was put; in these tests it
    // follows its navigation agent only when moved by hand.
    const Vector3 at = ai->transform().position();
    const Vector3 point = expected.insideUnitSphere() * iAgentWandererSystem::kRadius + at;
    const Vector3 goal = nav(*ai).destination();
    EXPECT_NEAR(goal.x, point.x, 0.05f);
    EXPECT_NEAR(goal.z, point.z, 0.05f);
  }
}

}  // namespace
}  // namespace amble
