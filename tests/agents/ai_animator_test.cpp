// The agents' animation driver: who is hidden at which distance and camera
// test, the player's gait by navigation speed, and a townsperson's gait from
// its smoothed movement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "agents/ai_animator_system.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"
#include "platform/anim/anim_fixture.h"
#include "agents/humanoid_controller.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

// Stands for a camera angle that cannot be worked out. An ordered comparison with NaN is false, so
// the facing test cannot hide an agent that has this value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs the animation driver on hand-built agents. By default there is no floor and no animation
// system, so tests read the parameters the driver writes rather than a playing state.
class AnimatorSystemTest : public ::testing::Test {
 protected:
  AnimatorSystemTest() {
    using namespace engine::anim_testing;
    // Holds the four parameters the driver writes and a single state. A test that needs real
    // transitions replaces it before calling makeAgent.
    controller = refTo(controllerFrom(R"({"kind": "animatorController",
        "parameters": {"isWalking": false, "isRunning": false, "isGrounded": false, "isSitting": false},
        "states": [{"name": "Idle"}]})", {}));
    w->createObject("Systems").addComponent<AIAnimatorSystem>();
  }
  ~AnimatorSystemTest() override {
    // Agents leave the static list as the world destroys them, so the world has to go before the
    // list is cleared.
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  void floor() {
    auto& nav = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    engine::Scene& level = w->createScene("Level");
    GameObject& o = w->createObjectInScene("Floor", level);
    o.transform().setPosition({0, -0.1f, 0});
    // 40 m square, which leaves room for lanes of 20 m along z next to each other.
    o.addComponent<engine::NavMeshSource>().size = {40, 0.2f, 40};
    nav.buildForScene(level);
    nav.waitForBuilds();
  }

  AIComponent& makeAgent(bool player = false, float speed = 1.4f) {
    GameObject& go = engine::anim_testing::buildHumanoid(*w, player ? "Player" : "Townsperson");
    go.setActive(false);
    go.tag = player ? "Player" : "NPC";
    go.addComponent<engine::Animator>().controller = controller;
    // Added before the agent wakes, so that it finds the renderer and culling has something to
    // switch off.
    go.addComponent<engine::MeshRenderer>();
    go.addComponent<engine::Character>();
    go.addComponent<engine::CharacterController>();
    go.addComponent<engine::NavMeshAgent>().speed = speed;
    auto& ai = go.addComponent<AIComponent>();
    ai.TurnOnStart = player;
    go.setActive(true);
    return ai;
  }
  static bool param(AIComponent& ai, const char* name) { return ai.humanAnimator->getBool(name); }
  static engine::NavMeshAgent& nav(AIComponent& ai) { return *ai.navigation.agent; }
  // Steps until the townsperson shows as moving; false if it never does.
  bool walkUntilMoving(AIComponent& ai, Vector3 to) {
    nav(ai).setDestination(to);
    // Stops at the first frame in which the body shows as moving, so callers see the values of
    // that very step. The limit of 100 frames keeps a townsperson that never starts from hanging
    // the test.
    for (int i = 0; i < 100 && !ai.humanBody->isMoving; ++i) w.frames(1);
    return ai.humanBody->isMoving;
  }

  engine::AssetRef<engine::AnimatorController> controller;
  engine::testing::LogCapture logs;
  engine::testing::TestWorld w;
};

TEST_F(AnimatorSystemTest, HidesAgentsFarAwayOrBehindTheCameraAndShowsThemAgain) {
  struct Case {
    const char* name;
    float distance, cameraDot;
    bool culled;
  };
  // The rows run on one agent, so their order matters: it is hidden, shown, hidden and shown
  // again. Behind the camera the limit is 3 m and in front it is 30 m, both exclusive. A dot of
  // 0.5 counts as behind, while 0.1 does not yet.
  const Case cases[] = {
      {"3.0 m behind the camera", 3.0f, 0.5f, false},
      {"3.01 m behind the camera", 3.01f, 0.5f, true},
      {"back in front", 10, -0.5f, false},
      {"3.01 m just at the edge", 3.01f, 0.1f, false},
      {"30 m in front", 30, -1, false},
      {"30.01 m in front", 30.01f, -1, true},
      {"the player itself: distance 0, no facing", 0, kNaN, false},
      {"an agent at the camera: no facing", 5, kNaN, false},
  };
  AIComponent& ai = makeAgent();
  auto* renderer = ai.gameObject().getComponent<engine::MeshRenderer>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the bare rule first, then lets a frame apply it, so a failure tells a wrong limit
    // from a wrong switch.
    EXPECT_EQ(AIAnimatorSystem::culls(c.distance, c.cameraDot), c.culled);
    ai.playerRelative = {c.distance, 0, c.cameraDot};
    w.frames(1);
    EXPECT_EQ(ai.culled(), c.culled);
    EXPECT_EQ(renderer->enabled(), !c.culled);
    EXPECT_EQ(ai.humanAnimator->enabled(), !c.culled);
  }
}

TEST_F(AnimatorSystemTest, ThePlayersGaitFollowsItsNavigationSpeedWhileItMoves) {
  struct Case {
    float speed;
    bool moving;
    bool walking, running;
  };
  // Below 2.5 the gait is a walk, from 2.5 up to but not including 50 it is a run, and from 50 on
  // it is neither. A standing player has no gait at any of these speeds.
  const Case cases[] = {
      {2, true, true, false},    {2.49f, true, true, false}, {2.5f, true, false, true}, {3, true, false, true},
      {49.9f, true, false, true}, {50, true, false, false},  {80, true, false, false},  {2, false, false, false},
      {3, false, false, false},
  };
  AIComponent& player = makeAgent(true);
  ASSERT_TRUE(player.playerControlled());
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + (c.moving ? ", moving" : ", standing"));
    // There is no mesh in this test. The player's gait is taken from the speed setting and the
    // isMoving flag, not from distance covered.
    nav(player).speed = c.speed;
    player.humanBody->isMoving = c.moving;
    w.frames(1);
    EXPECT_EQ(param(player, "isWalking"), c.walking);
    EXPECT_EQ(param(player, "isRunning"), c.running);
  }
  // Both flags are passed on to the parameters of the same name, even though the player is
  // standing after the last row.
  player.humanBody->isGrounded = true;
  player.humanBody->isSitting = true;
  w.frames(1);
  EXPECT_TRUE(param(player, "isGrounded"));
  EXPECT_TRUE(param(player, "isSitting"));
  EXPECT_TRUE(player.humanBody->isMoving == false) << "the player's own flag is not rewritten";
}

TEST_F(AnimatorSystemTest, ATownspersonWalksOrRunsByItsSpeedWhileItMoves) {
  floor();
  struct Case {
    float speed;
    bool walking, running;
  };
  // The same limit of 2.5 as for the player, but here isMoving is worked out by the driver from
  // the agent's movement.
  const Case cases[] = {{1.4f, true, false}, {2.49f, true, false}, {2.5f, false, true}, {4, false, true}};
  float x = -15;
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    AIComponent& ai = makeAgent(false, c.speed);
    ai.transform().setPosition({x, 0, -10});
    // The body and its path agent are placed separately, so both must be sent to the start of the
    // lane. Lanes lie 10 m apart, at x = -15, -5, 5 and 15, which keeps earlier townspeople out of
    // the way.
    nav(ai).warp({x, 0, -10});
    ASSERT_TRUE(walkUntilMoving(ai, {x, 0, 10}));
    EXPECT_EQ(param(ai, "isWalking"), c.walking);
    EXPECT_EQ(param(ai, "isRunning"), c.running);
    EXPECT_EQ(ai.velocity, ai.smootDeltaPosition / w->time().deltaTime);
    // Its first step ahead, along its own forward axis, eased in by the smoothing.
    EXPECT_NEAR(ai.smootDeltaPosition.y, w->time().deltaTime / AIAnimatorSystem::kSmoothing, 1e-3f);
    EXPECT_NEAR(ai.smootDeltaPosition.x, 0, 1e-3f);
    x += 10;
  }
}

TEST_F(AnimatorSystemTest, ATownspersonThatHasArrivedStopsAtOnceWhateverItsSmoothedSpeed) {
  floor();
  AIComponent& ai = makeAgent();
  w.frames(1);
  // Forces a high smoothed speed onto an agent that has no path. Speed alone would then call it
  // moving, and the remaining distance has to overrule that.
  ai.smootDeltaPosition = {0, 1};
  ai.humanBody->isMoving = true;
  w.frames(1);
  EXPECT_GT(glm::length(ai.velocity), AIAnimatorSystem::kMovingSpeed);
  EXPECT_FALSE(ai.humanBody->isMoving) << "no path left: remaining distance is within its radius";
  EXPECT_FALSE(param(ai, "isWalking"));
  // The smoothing eases the direction towards standing still.
  EXPECT_NEAR(ai.smootDeltaPosition.y, 1 - w->time().deltaTime / AIAnimatorSystem::kSmoothing, 1e-5f);
}

TEST_F(AnimatorSystemTest, AHiddenOrStoppedTownspersonKeepsItsLastGait) {
  floor();
  struct Case {
    const char* name;
    void (*hold)(AIComponent&);
  };
  // Two ways to keep the driver from updating the gait. The first sets a distance of 31 m, just
  // past the 30 m limit. The lambdas capture nothing, so they convert to plain function pointers.
  const Case cases[] = {
      {"culled", [](AIComponent& ai) { ai.playerRelative.distance = 31; }},
      {"navigation agent disabled", [](AIComponent& ai) { ai.navigation.agent->setEnabled(false); }},
  };
  float x = -10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AIComponent& ai = makeAgent();
    ai.transform().setPosition({x, 0, -10});
    nav(ai).warp({x, 0, -10});
    x += 10;
    // x has already moved on to the next lane, so x - 10 is this agent's own lane and it walks
    // straight along z.
    ASSERT_TRUE(walkUntilMoving(ai, {x - 10, 0, 10}));
    const engine::Vector2 velocity = ai.velocity;
    c.hold(ai);
    // The path is still unfinished, so an update during these frames would change the velocity.
    // Equal values show that none took place.
    w.frames(5);
    EXPECT_TRUE(ai.humanBody->isMoving);
    EXPECT_EQ(ai.velocity, velocity);
    ai.humanAnimator->setEnabled(true);  // parameters read the same with the animator on or off
    EXPECT_TRUE(param(ai, "isWalking"));
  }
}

TEST_F(AnimatorSystemTest, ATownspersonWhoseBodyFollowsItsAgentShowsTheWalkWhileItWalks) {
  floor();
  w->addModule<engine::AnimationSystem>();
  // Replaces the bare test controller before the agent is made, because this test reads states and
  // needs one that can change from Idle to Walk.
  controller = testing::humanoidController();
  ASSERT_TRUE(controller);
  AIComponent& ai = makeAgent();
  ASSERT_NE(ai.gameObject().getComponent<OnAnMove>(), nullptr);
  ASSERT_TRUE(walkUntilMoving(ai, {0, 0, 8}));
  w.seconds(0.5);
  EXPECT_TRUE(ai.humanBody->isMoving);
  EXPECT_EQ(ai.humanAnimator->currentState(), "Walk");
  EXPECT_NEAR(glm::distance(ai.transform().position(), nav(ai).nextPosition()), 0, 1e-4f)
      << "the body keeps up with its agent";
  // The way is 8 m at 1.4 m/s, about 5.7 s, so 8 s is enough to arrive and settle back into Idle.
  w.seconds(8);
  EXPECT_FALSE(ai.humanBody->isMoving) << "arrived";
  EXPECT_EQ(ai.humanAnimator->currentState(), "Idle");
}

// Where something draws, a townsperson no camera saw rests its animator, walks
// on all the same, and takes up its walk from where it left it when seen again.
TEST_F(AnimatorSystemTest, ATownspersonOutOfViewRestsItsAnimatorAndWalksOn) {
  floor();
  w->addModule<engine::AnimationSystem>();
  w->addModule<engine::RenderModule>();
  controller = testing::humanoidController();
  ASSERT_TRUE(controller);
  GameObject& eye = w->createObject("Camera");
  // Six metres behind the townsperson and facing along +z, so it is in view from the start and
  // stays in view as it walks away.
  eye.transform().setPosition({0, 1, -6});
  eye.addComponent<engine::Camera>();
  AIComponent& ai = makeAgent();
  // Gives the renderer a shape to draw; the animator's visible flag depends on a camera seeing it.
  ai.gameObject().addComponent<engine::MeshFilter>().primitive = "box";
  ai.renderers.emplace_back(ai.gameObject().getComponent<engine::MeshRenderer>());
  engine::Animator& anim = *ai.humanAnimator;
  ASSERT_TRUE(walkUntilMoving(ai, {0, 0, 8}));
  w.seconds(0.3);
  EXPECT_TRUE(anim.visible) << "in front of the camera";
  EXPECT_EQ(anim.currentState(), "Walk");

  eye.transform().setEulerAngles({0, 180, 0});  // looking away
  // Two frames let the result of drawing reach the animator before the flag and the clip time are
  // read.
  w.frames(2);
  EXPECT_FALSE(anim.visible);
  const float held = anim.normalizedTime();
  const Vector3 from = ai.transform().position();
  w.seconds(0.5);
  EXPECT_EQ(anim.normalizedTime(), held) << "the walk stands still out of view";
  // Half a second at 1.4 m/s is about 0.7 m, so more than 0.3 m proves the walk went on without
  // leaning on the exact distance.
  EXPECT_GT(glm::distance(ai.transform().position(), from), 0.3f) << "but the townsperson walks on";
  // Looser than the 0.0001 m used for a visible body: while the animator rests, the body may trail
  // its agent slightly.
  EXPECT_NEAR(glm::distance(ai.transform().position(), nav(ai).nextPosition()), 0, 0.1f)
      << "its body with its agent";

  eye.transform().setEulerAngles({0, 0, 0});
  w.frames(2);
  EXPECT_TRUE(anim.visible) << "seen again";
  EXPECT_GT(anim.normalizedTime(), held) << "the walk goes on from where it stood";
  // Only two frames have passed since it came back into view. The upper bound rules out a jump
  // that makes up for the time spent unseen.
  EXPECT_LT(anim.normalizedTime(), held + 0.2f);
  EXPECT_EQ(anim.currentState(), "Walk");
}

TEST_F(AnimatorSystemTest, AFrameTooShortToMeasureKeepsTheVelocity) {
  floor();
  AIComponent& ai = makeAgent();
  ASSERT_TRUE(walkUntilMoving(ai, {0, 0, 10}));
  const engine::Vector2 velocity = ai.velocity;
  // Velocity is the smoothed step divided by the frame time. At 0.000005 s that would multiply the
  // step by 200000, so the driver must leave the old value alone.
  w.frames(1, 0.000005f);
  EXPECT_EQ(ai.velocity, velocity);
}

// Enough townspeople for their share of the pass to run on the worker
// threads: each gets its own culling and gait, as one alone would, and a
// missing parameter is still reported once per animator.
class AnimatorCrowdTest : public AnimatorSystemTest {
 protected:
  // A multiple of 4, so each of the four kinds gets 20 townspeople.
  static constexpr int kCount = 80;
  enum Kind { kFar, kWalks, kRuns, kStands };
  static Kind kindOf(int i) { return Kind(i % 4); }

  void populate() {
    floor();
    for (int i = 0; i < kCount; ++i) {
      AIComponent& ai = makeAgent(false, kindOf(i) == kRuns ? 3.f : 1.4f);
      // Four rows of 20, with 1.5 m between columns and 2 m between rows. Number 25 has column 5
      // and row 1, so it stands at x = -7.5, z = -13. Since 20 is a multiple of 4, a column holds
      // a single kind and its members move alike.
      const Vector3 at{-15 + 1.5f * float(i % 20), 0, -15 + 2.f * float(i / 20)};
      ai.transform().setPosition(at);
      nav(ai).warp(at);
      // 40 m is past the 30 m limit and hides the far kind; 10 m straight ahead keeps the others
      // in view.
      ai.playerRelative = {kindOf(i) == kFar ? 40.f : 10.f, 0, -1};
      if (kindOf(i) == kWalks || kindOf(i) == kRuns) nav(ai).setDestination(at + Vector3(0, 0, 20));
      crowd.push_back(&ai);
    }
    // Time for the walkers and runners to ease into their gait. Their goals are 20 m off, so they
    // are still on the way when the tests look.
    w.frames(60);
  }
  // Filled in creation order, so crowd[i] is of kind kindOf(i). The world owns the agents; these
  // pointers are valid as long as it keeps them.
  std::vector<AIComponent*> crowd;
};

TEST_F(AnimatorCrowdTest, EachTownspersonGetsItsOwnCullingAndGait) {
  populate();
  // Mismatches are summed and checked once, so a broken pass gives one failure instead of one for
  // every townsperson.
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    AIComponent& ai = *crowd[size_t(i)];
    const bool far = kindOf(i) == kFar;
    if (ai.culled() != far || ai.humanAnimator->enabled() == far) ++wrong;
    // A culled agent gets no gait update, so its movement and parameters say nothing here.
    if (far) continue;
    const bool moves = kindOf(i) == kWalks || kindOf(i) == kRuns;
    if (ai.humanBody->isMoving != moves) ++wrong;
    if (param(ai, "isWalking") != (kindOf(i) == kWalks) || param(ai, "isRunning") != (kindOf(i) == kRuns)) ++wrong;
    if (ai.velocity != ai.smootDeltaPosition / w->time().deltaTime) ++wrong;
  }
  EXPECT_EQ(wrong, 0);

  // Brings the whole crowd within range, which means the 20 hidden ones have to get their
  // animators back in the following frame.
  for (int i = 0; i < kCount; ++i) crowd[size_t(i)]->playerRelative = {10, 0, -1};
  w.frames(1);
  wrong = 0;
  for (AIComponent* ai : crowd) wrong += ai->culled() || !ai->humanAnimator->enabled();
  EXPECT_EQ(wrong, 0) << "every one shown again";
}

TEST_F(AnimatorCrowdTest, AMissingGaitParameterIsReportedOncePerAnimator) {
  using namespace engine::anim_testing;
  // Leaves out isRunning, so each attempt to set it is a chance to report.
  controller = refTo(controllerFrom(R"({"kind": "animatorController", "parameters": {"isWalking": false},
      "states": [{"name": "Idle"}]})", {}));
  populate();
  // 80 - 20 = 60 reports. The far kind is culled and sets no parameters, and the other 60 report
  // once each although populate runs 60 frames.
  EXPECT_EQ(logs.count("Animator on Townsperson has no parameter isRunning"), size_t(kCount - kCount / 4))
      << "every one in view, each once";
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    // A missing isRunning must not stop isWalking from being written: true for walkers, false for
    // runners and for those standing.
    if (kindOf(i) != kFar && param(*crowd[size_t(i)], "isWalking") != (kindOf(i) == kWalks)) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "the parameter it has is set";
}

}  // namespace
}  // namespace amble
