// Agents: destinations, warps, links, masks, position updates, velocity,
// avoidance and unreachable targets.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "platform/core/reflect_registry.h"
#include "platform/nav/nav_testing.h"

namespace engine::navtest {
namespace {

// A bare 30 by 30 floor centred on the origin, baked before each test, so x and z run from -15 to
// 15 and nothing stands between an agent and its target.
class NavAgents : public NavFixture {
 protected:
  void SetUp() override {
    NavFixture::SetUp();
    platform(0, 0, 30, 30);
    bake();
  }
};

TEST_F(NavAgents, TurnsTowardsItsWayAtItsAngularSpeedFromWhereverItFaces) {
  NavMeshAgent& a = agent({-8, 0, 0});
  a.angularSpeed = 90;
  ASSERT_TRUE(a.setDestination({8, 0, 0}));  // facing +z, walking +x: a quarter turn
  const float dt = testing::TestWorld::kDt;
  // Frames in half a second, which at 90 degrees a second makes a turn of 45.
  const int half = int(std::lround(0.5f / dt));
  w.frames(half);
  EXPECT_NEAR(eulerAngles(a.transform().rotation()).y, 45, 3);
  a.transform().setRotation(euler(0, 0, 0));  // game code turns it back
  w.frames(1);
  // One frame adds 90 * dt to the heading of 0 just written. An agent that turned on from its own
  // copy of the heading would jump back to somewhere past 45.
  EXPECT_NEAR(eulerAngles(a.transform().rotation()).y, 90 * dt, 0.2f) << "on from where game code left it";
  w.frames(2 * half);
  EXPECT_NEAR(eulerAngles(a.transform().rotation()).y, 90, 0.5f);
}

// One way of ending a walk, with the band in which the agent may come to rest. The lower bound
// matters for the stopping distance: 1.5 must leave at least 1.0, so walking on to the point
// fails.
struct StopCase {
  const char* name;
  float stoppingDistance;
  bool autoBraking;
  float minLeft, maxLeft;  // distance from the target when the path is done
};

TEST_F(NavAgents, ReachADestinationAsRemainingDistanceFallsToZero) {
  const StopCase cases[] = {
      {"to the point", 0, true, 0, 0.06f},
      {"short by the stopping distance", 1.5f, true, 1.0f, 1.55f},
      {"without braking", 0, false, 0, 0.7f},
  };
  for (const StopCase& c : cases) {
    NavMeshAgent& a = agent({-8, 0, 0});
    a.stoppingDistance = c.stoppingDistance;
    a.autoBraking = c.autoBraking;
    const Vector3 target{8, 0, 4};
    ASSERT_TRUE(a.setDestination(target)) << c.name;
    // The request is only queued here and the path comes with the next frame, so until then the
    // distance is the straight line, sqrt(16 * 16 + 4 * 4), about 16.49.
    EXPECT_TRUE(a.pathPending()) << c.name;
    EXPECT_FALSE(a.hasPath()) << c.name;
    EXPECT_NEAR(a.remainingDistance(), glm::distance(Vector3(-8, 0, 0), target), 0.01f)
        << c.name << ": the straight distance while pending";

    w.frames(1);
    EXPECT_FALSE(a.pathPending()) << c.name;
    EXPECT_TRUE(a.hasPath()) << c.name;
    EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::complete) << c.name;
    float last = a.remainingDistance();
    bool fell = true;
    // The condition runs as the frames go by, so it also records whether the distance ever grew;
    // 0.01 allows for small jitter.
    stepUntil([&] {
      const float now = a.remainingDistance();
      fell = fell && now <= last + 0.01f;
      last = now;
      return arrived(a);
    }, 10);
    EXPECT_TRUE(arrived(a)) << c.name;
    EXPECT_TRUE(fell) << c.name << ": the remaining distance never grows on open ground";
    const float left = flatDistance(a.transform().position(), target);
    EXPECT_GE(left, c.minLeft) << c.name;
    EXPECT_LE(left, c.maxLeft) << c.name;
    EXPECT_LE(a.remainingDistance(), c.maxLeft) << c.name;
    if (c.stoppingDistance == 0 && c.autoBraking) {
      EXPECT_LT(a.remainingDistance(), 0.06f) << c.name;
    }
    w.frames(50);
    EXPECT_LT(glm::length(a.velocity()), 0.05f) << c.name << ": comes to rest";
    // Removed at once, because the next case starts an agent at the same place in the same world.
    w->destroyImmediate(a.gameObject());
  }
}

TEST_F(NavAgents, TurnTowardsTheirWayWithUpdateRotation) {
  NavMeshAgent& a = agent({0, 0, 0});
  a.setDestination({10, 0, 0});
  w.frames(60);
  EXPECT_NEAR(a.transform().forward().x, 1.0f, 0.05f);
}

TEST_F(NavAgents, WarpMovesAtOnceAndClearsThePath) {
  NavMeshAgent& a = agent({0, 0, 0});
  a.setDestination({10, 0, 0});
  w.frames(10);
  ASSERT_TRUE(a.hasPath());
  // The point lies 0.3 above the floor; the agent is put on the mesh below it, at height 0.
  ASSERT_TRUE(a.warp({-9, 0.3f, -9}));
  EXPECT_LT(glm::distance(a.transform().position(), Vector3(-9, 0, -9)), 0.01f) << "in the same frame";
  EXPECT_LT(glm::distance(a.nextPosition(), Vector3(-9, 0, -9)), 0.01f);
  EXPECT_FALSE(a.hasPath());
  EXPECT_FALSE(a.pathPending());
  w.frames(10);
  EXPECT_LT(flatDistance(a.transform().position(), {-9, 0, -9}), 0.01f) << "and stays there";

  EXPECT_FALSE(a.warp({100, 0, 100})) << "no mesh there";
  EXPECT_LT(flatDistance(a.transform().position(), {-9, 0, -9}), 0.01f);
  EXPECT_TRUE(a.isOnNavMesh());
}

TEST_F(NavAgents, SetDestinationToAnUnreachablePointGoesToTheNearestReachableOne) {
  platform(25, 0, 6, 6);  // an island east of the floor (x in [22, 28])
  // The fixture baked the floor alone, so the island needs a second bake. No link spans the gap
  // from x = 15 to 22, which leaves the path partial.
  bake();
  NavMeshAgent& a = agent({0, 0, 0});
  ASSERT_TRUE(a.setDestination({25, 0, 0}));
  w.frames(1);
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::partial);
  stepUntil([&] { return arrived(a); }, 10);
  ASSERT_TRUE(arrived(a));
  EXPECT_NEAR(a.transform().position().x, 14.6f, 0.3f) << "the floor's edge nearest the island";
  EXPECT_NEAR(a.transform().position().z, 0, 0.15f);
  EXPECT_LT(a.remainingDistance(), 0.06f);

  EXPECT_FALSE(a.setDestination({200, 0, 0})) << "no mesh near it at all";
  EXPECT_FALSE(a.pathPending());
}

TEST_F(NavAgents, CalculatePathAndSetPath) {
  NavMeshAgent& a = agent({0, 0, 0});
  NavMeshPath p;
  // Searches at once and fills p without touching what the agent follows.
  ASSERT_TRUE(a.calculatePath({-10, 0, 10}, p));
  EXPECT_EQ(p.status, NavMeshPathStatus::complete);
  EXPECT_FALSE(a.hasPath()) << "calculating does not follow";
  ASSERT_TRUE(a.setPath(p));
  EXPECT_TRUE(a.hasPath()) << "a fresh path is followed at once";
  EXPECT_FALSE(a.pathPending());
  EXPECT_NEAR(a.destination().x, -10, 0.01f);
  stepUntil([&] { return arrived(a); }, 10);
  EXPECT_LT(flatDistance(a.transform().position(), {-10, 0, 10}), 0.1f);

  // A path made before the mesh changed is searched again towards its end.
  ASSERT_TRUE(a.calculatePath({5, 0, 5}, p));
  // The box stands beyond the floor's edge at 15, so the way to (5, 0, 5) stays open; the bake
  // alone makes p outdated.
  box({20, 0, 20}, {1, 1, 1}, kWalkableArea, level);
  bake();
  ASSERT_TRUE(a.setPath(p));
  // An outdated path is accepted but not followed as it is: it turns into a pending search, unlike
  // the fresh one above.
  EXPECT_TRUE(a.pathPending());
  stepUntil([&] { return arrived(a); }, 10);
  EXPECT_LT(flatDistance(a.transform().position(), {5, 0, 5}), 0.1f);

  NavMeshPath none;
  EXPECT_FALSE(a.setPath(none));
  a.setDestination({-5, 0, -5});
  w.frames(5);
  a.resetPath();
  EXPECT_FALSE(a.hasPath());
  w.frames(30);
  EXPECT_LT(glm::length(a.velocity()), 0.05f) << "a reset path stops the agent";
}

TEST_F(NavAgents, WithUpdatePositionOffOnlyTheSimulatedPositionMoves) {
  NavMeshAgent& a = agent({0, 0, 0});
  a.updatePosition = false;
  a.setDestination({10, 0, 0});
  w.frames(50);
  // Compared exactly, since the transform must not be written at all.
  EXPECT_EQ(a.transform().position(), Vector3(0, 0, 0));
  EXPECT_GT(a.nextPosition().x, 2.0f);

  // Game code moves the object itself and keeps the simulation with it.
  a.transform().setPosition({1, 0, 1});
  a.setNextPosition({1, 0, 1});
  EXPECT_LT(glm::distance(a.nextPosition(), Vector3(1, 0, 1)), 0.01f);
  a.setNextPosition({1, 0, 40});
  EXPECT_LT(a.nextPosition().z, 15.0f) << "held to the mesh";
  EXPECT_EQ(a.transform().position(), Vector3(1, 0, 1));

  // The simulated position is now near the floor's edge and the transform at (1, 0, 1). Turning
  // the field on brings the transform to the simulated position, not the other way round.
  a.updatePosition = true;
  w.frames(1);
  EXPECT_LT(glm::distance(a.transform().position(), a.nextPosition()), 0.01f) << "the transform catches up";
}

TEST_F(NavAgents, AMovedTransformPullsTheAgentAlong) {
  NavMeshAgent& a = agent({0, 0, 0});
  w.frames(1);
  // A shift of 1 m, then a jump of almost 15 m: after one frame each, the simulated position is
  // where game code put the object.
  a.transform().setPosition({1, 0, 0});
  w.frames(1);
  EXPECT_LT(glm::distance(a.nextPosition(), Vector3(1, 0, 0)), 0.05f);
  a.transform().setPosition({-10, 0, -10});  // a jump: placed anew
  w.frames(1);
  EXPECT_LT(glm::distance(a.nextPosition(), Vector3(-10, 0, -10)), 0.05f);
}

// Game code that runs while the crowds step: after navigation in the frame,
// before anything is drawn.
class LateProbe : public Component {
 public:
  std::function<void()> late;

 protected:
  void lateUpdate() override {
    // Calling an empty std::function throws, and a test clears late to stop its probe.
    if (late) late();
  }
};

TEST_F(NavAgents, WhatAsksNavigationWhileTheCrowdsStepFindsTheStepLanded) {
  NavMeshAgent& a = agent({-8, 0, 0});
  ASSERT_TRUE(a.setDestination({8, 0, 0}));
  NavMeshAgent& other = agent({8, 0, 12}, 0.3f, "Other");  // in another region, asked nothing
  ASSERT_TRUE(other.setDestination({8, 0, -12}));
  w.frames(10);
  const Vector3 otherBefore = other.transform().position();
  Vector3 asked{0}, placed{0};
  auto& probe = w->createObject("Probe").addComponent<LateProbe>();
  // Asking for nextPosition has to come first: that call makes the running step land and writes
  // the transform, so the transform read after it is this frame's.
  probe.late = [&] {
    asked = a.nextPosition();
    placed = a.transform().position();
  };
  const Vector3 before = a.transform().position();
  w.frames(1);
  EXPECT_GT(flatDistance(asked, before), 0.02f) << "this frame's step, not the last one";
  EXPECT_EQ(placed, asked) << "the transform is written as soon as navigation is asked";
  EXPECT_EQ(a.transform().position(), asked);
  // The probe asked nothing of this agent, so its step has to land by the frame's end without
  // being asked for.
  EXPECT_GT(flatDistance(other.transform().position(), otherBefore), 0.02f) << "landed before the frame ends";
  EXPECT_EQ(other.transform().position(), other.nextPosition());
}

TEST_F(NavAgents, ATransformMovedWhileTheCrowdsStepIsLeftToGameCodeAndFollowed) {
  NavMeshAgent& a = agent({-8, 0, 0});
  ASSERT_TRUE(a.setDestination({8, 0, 0}));
  w.frames(10);
  Vector3 put{0};
  auto& probe = w->createObject("Probe").addComponent<LateProbe>();
  probe.late = [&] {
    // Straight to the transform, without a word to navigation.
    put = a.transform().position() + Vector3(0, 0, 1);
    a.transform().setPosition(put);
  };
  w.frames(1);
  EXPECT_EQ(a.transform().position(), put) << "the landing step does not undo it";
  // Otherwise the probe would shift the agent by another metre in the next frame and overwrite
  // put.
  probe.late = nullptr;
  w.frames(1);
  EXPECT_LT(flatDistance(a.nextPosition(), put), 0.2f) << "the agent walks on from there";
  EXPECT_GT(a.nextPosition().x, put.x) << "still on its way";
}

TEST_F(NavAgents, OnlyAgentsThatMovedAreLoggedAsMoved) {
  NavMeshAgent& walker = agent({-8, 0, 0}, 0.3f, "Walker");
  agent({0, 0, 8}, 0.3f, "Stander");
  ASSERT_TRUE(walker.setDestination({8, 0, 0}));
  w.frames(5);
  TransformChangeLog::Reader moved(w->transformChanges());
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<std::string> names;
    w.frames(1);
    ASSERT_TRUE(moved.read([&](Transform& t) { names.push_back(t.gameObject().name); }));
    EXPECT_NE(std::find(names.begin(), names.end(), "Walker"), names.end()) << "frame " << frame;
    EXPECT_EQ(std::find(names.begin(), names.end(), "Stander"), names.end()) << "frame " << frame;
  }
}

TEST_F(NavAgents, WritingVelocityMovesThemAtOnce) {
  NavMeshAgent& idle = agent({0, 0, 0});
  w.frames(1);
  idle.setVelocity({2, 0, 0});
  EXPECT_EQ(idle.velocity(), Vector3(2, 0, 0)) << "reads back before any step";
  w.frames(5);
  EXPECT_GT(idle.transform().position().x, 0.1f);
  w.frames(50);
  EXPECT_LT(glm::length(idle.velocity()), 0.05f) << "an agent without a path slows down again";
  const float x = idle.transform().position().x;
  EXPECT_GT(x, 0.2f);

  // A push sideways while walking: the agent is knocked off its line and
  // still arrives.
  NavMeshAgent& walker = agent({-10, 0, -5});
  walker.setDestination({10, 0, -5});
  w.frames(30);
  walker.setVelocity(walker.velocity() + Vector3(0, 0, 4));
  w.frames(5);
  // It walks along z = -5, so this asks for a sidestep of more than 0.1 within five frames.
  EXPECT_GT(walker.transform().position().z, -4.9f);
  stepUntil([&] { return arrived(walker); }, 15);
  EXPECT_LT(flatDistance(walker.transform().position(), {10, 0, -5}), 0.1f);

  // Moving by an offset, as agents push each other aside.
  const Vector3 before = idle.nextPosition();
  // Acts without a frame in between: both the simulated position and the transform have moved when
  // it returns.
  idle.move({0, 0, 1});
  EXPECT_LT(glm::distance(idle.nextPosition(), before + Vector3(0, 0, 1)), 0.01f);
  EXPECT_LT(glm::distance(idle.transform().position(), idle.nextPosition()), 0.01f);
}

TEST_F(NavAgents, TwoAgentsWalkingAtEachOtherPassSafely) {
  NavMeshAgent& a = agent({-6, 0, 0}, 0.5f, "A");
  NavMeshAgent& b = agent({6, 0, 0}, 0.5f, "B");
  a.setDestination({6, 0, 0});
  b.setDestination({-6, 0, 0});
  float closest = 100, sideways = 0;
  // Sampling inside the condition catches the closest moment of the walk, which the end positions
  // would not show.
  stepUntil([&] {
    closest = std::min(closest, flatDistance(a.transform().position(), b.transform().position()));
    sideways = std::max({sideways, std::abs(a.transform().position().z), std::abs(b.transform().position().z)});
    return arrived(a) && arrived(b);
  }, 15);
  EXPECT_TRUE(arrived(a) && arrived(b));
  // Two radii of 0.5 make 1.0; 0.9 allows a slight overlap.
  EXPECT_GT(closest, 0.9f) << "they keep about their two radii apart";
  EXPECT_GT(sideways, 0.3f) << "by stepping aside";
  EXPECT_LT(flatDistance(a.transform().position(), {6, 0, 0}), 0.2f);
  EXPECT_LT(flatDistance(b.transform().position(), {-6, 0, 0}), 0.2f);
}

TEST_F(NavAgents, ChangedFieldsTakeEffectAtTheNextStep) {
  NavMeshAgent& a = agent({-10, 0, 0});
  a.setDestination({10, 0, 0});
  w.frames(60);
  EXPECT_NEAR(glm::length(a.velocity()), 3.5f, 0.2f);
  // Through reflection, as the scenario runner and scenes set it.
  const FieldDesc* speed = TypeRegistry::instance().find("NavMeshAgent")->field("speed");
  // Writes the field of this one agent in mid-walk with no call on the agent itself, so a later
  // step has to pick up the new value unprompted.
  speed->type->setFloat(speed->access(&a), 1.0);
  w.frames(30);
  EXPECT_NEAR(glm::length(a.velocity()), 1.0f, 0.1f);
  a.setStopped(true);
  w.frames(30);
  EXPECT_LT(glm::length(a.velocity()), 0.05f);
  EXPECT_TRUE(a.hasPath()) << "a stopped agent keeps its path";
  a.setStopped(false);
  // A long limit, because what is left of the 20 m walk goes at 1 m/s.
  stepUntil([&] { return arrived(a); }, 30);
  EXPECT_TRUE(arrived(a));
}

TEST_F(NavAgents, AgentsWithoutNavigationOrDisabledAnswerNoPath) {
  testing::TestWorld bare;
  GameObject& o = bare->createObject("Lonely");
  // Added directly, with no navigation in this world: each request is refused, each query has a
  // plain answer, and the frames below must still run.
  auto& lonely = o.addComponent<NavMeshAgent>();
  EXPECT_FALSE(lonely.setDestination({1, 0, 0}));
  EXPECT_FALSE(lonely.warp({1, 0, 0}));
  EXPECT_FALSE(lonely.isOnNavMesh());
  EXPECT_EQ(lonely.remainingDistance(), 0);
  bare.frames(2);

  NavMeshAgent& a = agent({0, 0, 0});
  a.setDestination({5, 0, 0});
  a.setEnabled(false);
  EXPECT_FALSE(a.isOnNavMesh());
  EXPECT_FALSE(a.setDestination({5, 0, 0}));
  EXPECT_EQ(nav->stats().agents, 0);
  a.setEnabled(true);
  // Enabling puts the agent back on the mesh at once, with no frame in between.
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath()) << "a path does not outlive disabling";
}

// Two platforms with a gap of 2 between x = -1 and x = 1, so only a link lets an agent get across.
class NavAgentLinks : public NavFixture {
 protected:
  void SetUp() override {
    NavFixture::SetUp();
    platform(-6, 0, 10, 6);  // x in [-11, -1]
    platform(6, 0, 10, 6);   // x in [1, 11]
    bake();
  }
};

TEST_F(NavAgentLinks, AnAgentCrossesTwoPlatformsJoinedOnlyByALink) {
  // Each end lies 0.5 inside its platform's edge, since the mesh stops short of the edge.
  NavMeshLink& l = link({-1.5f, 0, 0}, {1.5f, 0, 0});
  // The link joins the mesh in a build, which must be finished before isConnected is asked.
  nav->waitForBuilds();
  ASSERT_TRUE(l.isConnected());
  NavMeshAgent& a = agent({-8, 0, 1});
  ASSERT_TRUE(a.setDestination({8, 0, -1}));
  bool crossed = false;
  stepUntil([&] {
    // Latched, because the agent is on the link for only part of the walk and has left it on
    // arrival.
    crossed = crossed || a.isOnOffMeshLink();
    return arrived(a);
  }, 15);
  EXPECT_TRUE(crossed);
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::complete);
  EXPECT_LT(flatDistance(a.transform().position(), {8, 0, -1}), 0.1f);

  // Back again over the same (two-way) link, with the agent destroyed while
  // on it: a new agent takes its place in the crowd unharmed.
  a.setDestination({-8, 0, 0});
  stepUntil([&] { return a.isOnOffMeshLink(); }, 10);
  ASSERT_TRUE(a.isOnOffMeshLink());
  w->destroy(a.gameObject());
  // Unlike destroyImmediate, destroy needs the frame to take effect, so the old agent is gone
  // before b is made.
  w.frames(1);
  NavMeshAgent& b = agent({-8, 0, 2}, 0.3f, "B");
  b.setDestination({-4, 0, 2});
  stepUntil([&] { return arrived(b); }, 10);
  EXPECT_LT(flatDistance(b.transform().position(), {-4, 0, 2}), 0.1f);
}

TEST_F(NavAgentLinks, AMaskWithoutTheLinksAreaKeepsTheAgentOnItsSide) {
  NavMeshLink& l = link({-1.5f, 0, 0}, {1.5f, 0, 0});
  l.area = 2;
  nav->waitForBuilds();
  NavMeshAgent& a = agent({-8, 0, 0});
  // Clears only bit 2, the link's area, and leaves the others set.
  a.areaMask = ~(1 << 2);
  // Changed fields count from the next step, so the frame comes before the search that has to use
  // the mask.
  w.frames(1);
  a.setDestination({8, 0, 0});
  stepUntil([&] { return arrived(a); }, 10);
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::partial);
  EXPECT_LT(a.transform().position().x, -1.0f);
  a.areaMask = kAllAreas;
  w.frames(1);
  a.setDestination({8, 0, 0});
  stepUntil([&] { return arrived(a); }, 15);
  EXPECT_GT(a.transform().position().x, 7.5f);
}

}  // namespace
}  // namespace engine::navtest
