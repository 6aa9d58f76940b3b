/*
 * Steps two kinds of component through throwaway worlds frame by frame: one that jumps to random
 * spots in a rectangle, and cubes that compete for a limited number of turns. The first fixture
 * sets up a mover, and its tests sample the position after each frame or interval. The second
 * builds rows of cubes, counts who holds a turn and reads the captured log to see which steps were
 * taken. The cubes also share a static list that outlives any one world, so the order in which
 * worlds end and the list is cleared matters here.
 */
#include "agents/test_actors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agents/agents_types.h"
#include "platform/core/game_object.h"
#include "platform/core/random_source.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

class RandomPositionTest : public ::testing::Test {
 protected:
  RandomPositionTest() { registerAgentsTypes(); }

  RandomPosition& mover(engine::testing::TestWorld& tw, float x1, float x2, float z1, float z2) {
    GameObject& go = tw->createObject("Mover");
    // Starts outside the rectangles used below and at height 5, so a mover that never jumps fails
    // the bounds, and one that keeps its old height fails the check for y = 0.
    go.transform().setPosition({100, 5, 100});
    auto& r = go.addComponent<RandomPosition>();
    r.RandomX1 = x1, r.RandomX2 = x2, r.RandomZ1 = z1, r.RandomZ2 = z2;
    return r;
  }
};

TEST_F(RandomPositionTest, MovesWithinTheRectangleOnTheGroundEveryFifteenSeconds) {
  struct Case {
    const char* name;
    float x1, x2, z1, z2;
  } cases[] = {
      {"ascending", -10, 10, 2, 6},
      {"reversed", 10, -10, 6, 2},
      {"one point", 3.5f, 3.5f, -2, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::testing::TestWorld w;
    // A fixed seed draws the same places on every run, so the check for repeated spots cannot pass
    // once and fail the next time.
    w->addModule<engine::RandomSource>(99);
    RandomPosition& r = mover(w, c.x1, c.x2, c.z1, c.z2);
    // One frame runs before the first sample, so the list begins with the first drawn place and
    // not with (100, 5, 100).
    w.frames(1);
    std::vector<Vector3> spots{r.transform().position()};
    std::vector<double> movedAt{w->time().time};
    // Stops half an interval after the eleventh repeat. The jump at the start plus eleven repeats
    // make the twelve entries expected below, and the half interval keeps frame rounding from
    // adding or losing one.
    while (w->time().time < 11.5 * RandomPosition::kInterval) {
      w.frames(1);
      if (r.transform().position() != spots.back()) {
        spots.push_back(r.transform().position());
        movedAt.push_back(w->time().time);
      }
    }
    // With a one-point rectangle the position never differs from the last one, so no later move
    // can be seen and there is nothing to time.
    if (c.x1 != c.x2) {
      ASSERT_EQ(movedAt.size(), 12u);
      for (std::size_t i = 1; i < movedAt.size(); ++i) {
        EXPECT_NEAR(movedAt[i] - movedAt[i - 1], RandomPosition::kInterval, 0.021) << "move " << i;
      }
    }
    for (const Vector3& p : spots) {
      EXPECT_EQ(p.y, 0);
      // Taking min and max lets the reversed case share these checks: x1 = 10 and x2 = -10 still
      // give the range -10 to 10.
      EXPECT_GE(p.x, std::min(c.x1, c.x2));
      EXPECT_LE(p.x, std::max(c.x1, c.x2));
      EXPECT_GE(p.z, std::min(c.z1, c.z2));
      EXPECT_LE(p.z, std::max(c.z1, c.z2));
    }
    if (c.x1 == c.x2) {
      for (const Vector3& p : spots) EXPECT_EQ(p, (Vector3{3.5f, 0, -2}));
    } else {
      // adjacent_find compares neighbours only, so the spots are first grouped by x.
      std::sort(spots.begin(), spots.end(), [](Vector3 a, Vector3 b) { return a.x < b.x; });
      EXPECT_EQ(std::adjacent_find(spots.begin(), spots.end()), spots.end()) << "two moves to the same spot";
    }
  }
}

TEST_F(RandomPositionTest, TheWorldsSeedReplaysThePlaces) {
  // Each run has its own world and random source, so the seed is all that can make two runs
  // differ.
  auto run = [&](uint64_t seed) {
    engine::testing::TestWorld w;
    w->addModule<engine::RandomSource>(seed);
    RandomPosition& r = mover(w, -50, 50, -50, 50);
    std::vector<Vector3> spots;
    for (int i = 0; i < 5; ++i) {
      w.seconds(RandomPosition::kInterval);
      spots.push_back(r.transform().position());
    }
    return spots;
  };
  EXPECT_EQ(run(1), run(1));
  EXPECT_NE(run(1), run(2));
}

class TestcubeTest : public ::testing::Test {
 protected:
  TestcubeTest() {
    registerAgentsTypes();
    w->addModule<engine::PhysicsWorld>();
  }
  ~TestcubeTest() override {
    // The world ends before the list is cleared, so cubes that stop with it still find the list as
    // they left it. Clearing afterwards keeps this test's entries out of the next one.
    w.world.reset();
    testcube::testcubes.clear();
  }

  // Makes n cubes named prefix plus index, in index order. The tests rely on that order, because
  // cubes made earlier get their turns first. The world owns the cubes, so the returned pointers
  // die with it.
  std::vector<testcube*> cubes(int n, engine::testing::TestWorld& tw, const std::string& prefix = "Cube",
                               Vector3 euler = {0, 0, 0}) {
    std::vector<testcube*> out;
    for (int i = 0; i < n; ++i) {
      GameObject& go = tw->createObject(prefix + std::to_string(i));
      // Kept inactive while it is put together, so the testcube wakes with its position, rotation,
      // collider and body in place. Waking is also when it can take a turn: a test below finds 25
      // turns held before any frame has run.
      go.setActive(false);
      go.transform().setPosition({float(i) * 2, 10, 0});
      go.transform().setEulerAngles(euler);
      go.addComponent<engine::BoxCollider>();
      auto& body = go.addComponent<engine::Rigidbody>();
      body.useGravity = false;
      out.push_back(&go.addComponent<testcube>());
      go.setActive(true);
    }
    return out;
  }
  static int holding(const std::vector<testcube*>& list) {
    return int(std::count_if(list.begin(), list.end(), [](const testcube* c) { return c->holdsTurn(); }));
  }

  // Members are destroyed in reverse order, which would end the log capture before the world. The
  // destructor resets the world by hand, so the capture still exists while the cubes stop.
  engine::testing::TestWorld w;
  engine::testing::LogCapture log;
};

TEST_F(TestcubeTest, TwentyFiveOfThirtyTakeATurnAndTheRestWait) {
  std::vector<testcube*> all = cubes(30, w);
  w.frames(1);
  EXPECT_EQ(holding(all), 25);
  // used() reads as the number of turns still free: with all 25 held it is 0, and a later test has
  // it add up with the held turns to kTurns.
  EXPECT_EQ(all[0]->used(), 0);
  EXPECT_EQ(log.count("StepOne"), 25u);
  const std::vector<testcube*> waiting(all.begin() + 25, all.end());
  EXPECT_EQ(holding(waiting), 0);

  // Each cube logs its name, then its step.
  auto first = std::find(log.lines.begin(), log.lines.end(), "Cube0");
  ASSERT_NE(first, log.lines.end());
  EXPECT_EQ(*(first + 1), "StepOne");

  // The turn goes back with "StepFree"; the five that waited take it.
  while (log.count("StepFree") == 0) w.frames(1);
  EXPECT_EQ(log.count("StepTwo"), 25u);
  w.frames(1);
  EXPECT_EQ(holding(waiting), 5);
  EXPECT_EQ(log.count("StepOne"), 50u) << "the five waiting and twenty of the others";
  EXPECT_LE(holding(all), 25);
}

TEST_F(TestcubeTest, ATurnSpinsTheCubeAboutItsOwnAxes) {
  // The first turn is taken as the cube is made.
  std::vector<testcube*> one = cubes(1, w, "Cube", {0, 90, 0});
  w.frames(2);
  auto* body = one[0]->getComponent<engine::Rigidbody>();
  const Vector3 spin = body->angularVelocity();
  // Checked before the direction, because a zero vector cannot be normalized.
  EXPECT_GT(glm::length(spin), 0.f);
  // (15, 15, 15) in the cube's axes: turned 90° about y, its x is the world's -z.
  const Vector3 expected = one[0]->transform().rotation() * Vector3{1, 1, 1};
  EXPECT_NEAR(glm::dot(glm::normalize(spin), glm::normalize(expected)), 1.f, 0.05f);
}

TEST_F(TestcubeTest, ACubeStoppedDuringItsTurnGivesItBack) {
  struct Case {
    const char* name;
    bool destroy, enableAgain;
  } cases[] = {{"disabled", false, false}, {"destroyed", true, false}, {"disabled and enabled again", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::testing::TestWorld tw;
    tw->addModule<engine::PhysicsWorld>();
    // The list is static and may still hold entries from the case before, whose world is gone by
    // now.
    testcube::testcubes.clear();
    log.clear();
    // The first 25 take their turns as they are made; three of them stop
    // before their turn is over.
    std::vector<testcube*> all = cubes(26, tw);
    ASSERT_EQ(holding(all), 25);
    ASSERT_FALSE(all[25]->holdsTurn());
    for (int i = 0; i < 3; ++i) {
      if (c.destroy) {
        tw->destroy(all[i]->gameObject());
      } else {
        all[i]->gameObject().setActive(false);
        if (c.enableAgain) all[i]->gameObject().setActive(true);
      }
    }
    // Free turns and turns held by running cubes always add up to all of them.
    const std::vector<testcube*> running(all.begin() + (c.enableAgain ? 0 : 3), all.end());
    for (int frame = 0; frame < 12; ++frame) {
      tw.frames(1);
      EXPECT_EQ(running[0]->used() + holding(running), testcube::kTurns) << "frame " << frame;
    }
    auto waited = std::find(log.lines.begin(), log.lines.end(), "Cube25");
    ASSERT_NE(waited, log.lines.end()) << "the cube that waited never got a turn";
    EXPECT_EQ(*(waited + 1), "StepOne");
  }
}

TEST_F(TestcubeTest, TurnsBelongToOneWorldAndSurviveReloads) {
  // A scene of busy cubes comes and goes mid-turn, again and again.
  for (int reload = 0; reload < 4; ++reload) {
    engine::testing::TestWorld scene;
    scene->addModule<engine::PhysicsWorld>();
    // The list is not cleared between reloads on purpose: the 25 fresh holders at the end are
    // possible only if worlds that ended mid-turn took no turns with them.
    cubes(25, scene, "Old");
    scene.frames(1);
  }
  // Meanwhile another world's cubes hold every turn there.
  engine::testing::TestWorld other;
  other->addModule<engine::PhysicsWorld>();
  std::vector<testcube*> busy = cubes(25, other, "Busy");
  other.frames(1);
  ASSERT_EQ(holding(busy), 25);

  // The other world is still alive with its 25 turns out, so these 25 show that one world's
  // holders do not use up the turns of the next.
  std::vector<testcube*> fresh = cubes(25, w);
  w.frames(1);
  EXPECT_EQ(holding(fresh), 25);
}

}  // namespace
}  // namespace amble
