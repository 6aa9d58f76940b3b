/*
 * Tests two street events in small scenes on the shared streets: footballers chasing a ball around
 * a pitch, and pupils running a circuit of points. Each fixture wires its event by hand, then the
 * tests step frames and read the outcome from the agent's navigation and from aIStruct. There,
 * nextUpd holds the time of a footballer's next decision and eventInt the index of the point a
 * runner is heading for. Some tests overwrite these two fields to force a decision or a starting
 * point.
 */
#include <gtest/gtest.h>

#include "agents/events/ne_football.h"
#include "agents/events/ne_school_running_action.h"
#include "agents/events/street_events_fixture.h"

namespace amble::testing {
namespace {

// The pitch is a trigger box centred on (0, 0.5, 10), reaching x from -10 to 10 and z from 4 to
// 16. The ball starts inside it, 3 m off the middle, so a return to the middle can be told from
// not having moved.
class FootballTest : public StreetEventsFixture {
 protected:
  FootballTest() {
    placePlayer({0, 0, -10});
    // Lasts until the constructor ends, so the event does not come to life before its ball and
    // players are filled in.
    engine::World::ActivationBatch batch(*w);
    GameObject& pitch = w->createObject("Pitch");
    pitch.transform().setPosition({0, 0.5f, 10});
    auto& volume = pitch.addComponent<engine::BoxCollider>();
    volume.isTrigger = true;
    volume.size = {20, 4, 12};
    football = &pitch.addComponent<NEFootball>();

    ball = &w->createObject("Ball");
    ball->transform().setPosition({3, 0.5f, 10});
    ball->addComponent<engine::SphereCollider>();
    ballBody = &ball->addComponent<engine::Rigidbody>();
    // Without gravity the ball keeps its height of 0.5, so its position can be compared exactly.
    ballBody->useGravity = false;
    football->ball = ball;
    footballer = &makeAgent("Footballer", {-6, 0, 10});
    football->footballplayers.emplace_back(footballer);
  }

  NEFootball* football = nullptr;
  GameObject* ball = nullptr;
  engine::Rigidbody* ballBody = nullptr;
  AIComponent* footballer = nullptr;
};

TEST_F(FootballTest, PlayersGetTheirSpeedAndHeadForTheBall) {
  w.frames(1);
  engine::NavMeshAgent& nav = navOf(*footballer);
  EXPECT_EQ(nav.speed, NEFootball::kSpeed);
  EXPECT_EQ(nav.acceleration, NEFootball::kAcceleration);
  ASSERT_TRUE(nav.hasPath());
  // The ball is 0.5 m up but the path runs along the floor, hence the target at height 0.
  EXPECT_LT(glm::distance(nav.path().corners.back(), Vector3(3, 0, 10)), 0.3f);
  EXPECT_TRUE(stepUntil([&] { return glm::distance(nav.nextPosition(), Vector3(3, 0, 10)) < 0.8f; }, 3));
}

TEST_F(FootballTest, DecisionStepDependsOnThePlayersDistance) {
  struct Case {
    float d;  // metres from the player
    float step;
  } cases[] = {{29, NEFootball::kNearStep}, {31, NEFootball::kFarStep}, {5, NEFootball::kNearStep}};
  // The first frame makes the first decision, so nextUpd holds a time to count from.
  w.frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // The footballer runs along x while the player stands d metres from its starting place, so the
    // real distance is slightly larger than d. After 2 m it is sqrt(29² + 2²) = 29.07, still
    // clearly short of the 31 m case.
    placePlayer({-6, 0, 10 - c.d});
    // Just before the next decision; the distance pass sees the new place first.
    while (w->time().time + 2 * kDt <= footballer->aIStruct.nextUpd) w.frames(1);
    const float before = footballer->aIStruct.nextUpd;
    ASSERT_TRUE(stepUntil([&] { return footballer->aIStruct.nextUpd != before; }, 1));
    EXPECT_NEAR(footballer->aIStruct.nextUpd, before + c.step, 1e-4f);
  }
}

// The clock stands just past 3 s. Each frame finds nextUpd in the past and adds one near step of
// 0.5, so the seventh decision reaches 3.5, which is ahead of the clock, and the remaining frames
// leave it alone. Multiples of 0.5 are exact in a float, so the lists can be compared with ==.
TEST_F(FootballTest, ALaggingPlayerDecidesEveryFrameUntilItCatchesUp) {
  w.seconds(3);
  footballer->aIStruct.nextUpd = 0;  // three seconds behind the clock
  std::vector<float> decisions;
  for (int i = 0; i < 10; ++i) {
    w.frames(1);
    decisions.push_back(footballer->aIStruct.nextUpd);
  }
  const std::vector<float> expected{0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 3.5f, 3.5f, 3.5f};
  EXPECT_EQ(decisions, expected) << "0.5 s on from the previous decision, not from now";
}

TEST_F(FootballTest, BallLeavingThePitchComesBackToItsMiddleAtRest) {
  // Lets the pitch register the ball as inside, since leaving can only follow that.
  w.frames(2);
  ballBody->setVelocity({0, 0, 30});
  // At 30 m/s the ball crosses the edge at z = 16 after 6 m, about 0.2 s, leaving most of the
  // second for the return.
  w.seconds(1);
  EXPECT_EQ(ball->transform().position(), Vector3(0, 0.5f, 10));
  EXPECT_EQ(ballBody->velocity(), Vector3(0));

  // Anything else leaving the pitch stays where it went.
  GameObject& crate = w->createObject("Crate");
  crate.transform().setPosition({-3, 0.5f, 10});
  crate.addComponent<engine::BoxCollider>();
  crate.addComponent<engine::Rigidbody>().useGravity = false;
  w.frames(2);
  crate.transform().setPosition({-3, 0.5f, 40});
  w.frames(2);
  EXPECT_EQ(crate.transform().position(), Vector3(-3, 0.5f, 40));
  EXPECT_EQ(ball->transform().position(), Vector3(0, 0.5f, 10));
}

class RunnersTest : public StreetEventsFixture {
 protected:
  RunnersTest() { placePlayer({0, 0, -20}); }

  NESchoolRunningAction& makeCircuit(const std::vector<Vector3>& at) {
    // Held until the function returns, so the school starts with its points and runner in place.
    engine::World::ActivationBatch batch(*w);
    auto& school = w->createObject("School").addComponent<NESchoolRunningAction>();
    school.points = points(at);
    runner = &makeAgent("Pupil", {0, 0, 0});
    school.runners.emplace_back(runner);
    return school;
  }

  // The points the runner was sent to, in order, over `seconds`.
  std::vector<int> visits(double seconds) {
    std::vector<int> out;
    const double end = w->time().time + seconds;
    while (w->time().time < end) {
      w.frames(1);
      // Keeps an index only when it differs from the last one, so a leg that takes many frames
      // counts once.
      if (out.empty() || out.back() != runner->aIStruct.eventInt) out.push_back(runner->aIStruct.eventInt);
    }
    return out;
  }

  AIComponent* runner = nullptr;
};

// The runner stands on point 0 and is sent on in the first frame, so the list starts with 1, not
// 0.
TEST_F(RunnersTest, RunnersGoRoundTheFourPointsInOrder) {
  NESchoolRunningAction& school = makeCircuit({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}});
  const std::vector<int> seen = visits(12);
  // Stops the test here if the runner got less far, because the range of six below would run past
  // the end of the vector.
  ASSERT_GE(seen.size(), 6u);
  const std::vector<int> expected{1, 2, 3, 0, 1, 2};
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 6), expected);
  EXPECT_EQ(navOf(*runner).speed, NESchoolRunningAction::kSpeed);
  EXPECT_LT(glm::distance(navOf(*runner).destination(), school.points[size_t(runner->aIStruct.eventInt)]->position()),
            0.2f);
}

// An index whose successor is outside the list leads back to 0: with 3 points, 2 + 1 = 3 wraps,
// and so does a stale 7 with 4 points. With no points the result is 0 as well, a case where taking
// a remainder by the length would divide by zero.
TEST_F(RunnersTest, NextPointWrapsByTheCircuitsLength) {
  NESchoolRunningAction& school = makeCircuit({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}});
  struct Case {
    size_t points;
    int from, to;
  } cases[] = {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}, {3, 2, 0}, {2, 1, 0}, {1, 0, 0}, {0, 2, 0}, {4, 7, 0}, {4, -1, 0}};
  // A copy, because the loop shortens school.points and later cases need the full four again.
  const auto all = school.points;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points << " points, from " << c.from);
    school.points.assign(all.begin(), all.begin() + long(c.points));
    runner->aIStruct.eventInt = c.from;
    EXPECT_EQ(school.nextPoint(*runner), c.to);
    EXPECT_EQ(runner->aIStruct.eventInt, c.to);
  }
}

TEST_F(RunnersTest, ShortAndEmptyCircuitsStayInTheirList) {
  makeCircuit({{0, 0, 0}, {5, 0, 0}});
  const std::vector<int> two = visits(10);
  ASSERT_GE(two.size(), 3u);
  EXPECT_EQ(std::vector<int>(two.begin(), two.begin() + 3), (std::vector<int>{1, 0, 1}));
}

TEST_F(RunnersTest, EmptyCircuitLeavesTheRunnerStanding) {
  makeCircuit({});
  w.frames(30);
  EXPECT_EQ(runner->aIStruct.eventInt, 0);
  EXPECT_FALSE(navOf(*runner).hasPath());
}

TEST_F(RunnersTest, StandingRunnerIsSentOnAndNudged) {
  NESchoolRunningAction& school = makeCircuit({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}});
  w.frames(1);
  // The frame above already sent the runner off; this cancels its path so that Step finds it
  // standing.
  place(*runner, {0, 0, 0}, 0);  // facing +z, standing
  runner->aIStruct.eventInt = 2;
  school.Step(*runner);
  EXPECT_EQ(runner->aIStruct.eventInt, 3);
  EXPECT_NEAR(navOf(*runner).velocity().z, 0.3f, 1e-4f) << "0.3 x forward added to the velocity";
  EXPECT_NEAR(navOf(*runner).velocity().x, 0, 1e-4f);
  // Once on its way it is not sent on again.
  w.frames(10);
  // Had it still counted as standing, further steps would have moved the index on to 0, 1 and so
  // on.
  EXPECT_EQ(runner->aIStruct.eventInt, 3);
}

}  // namespace
}  // namespace amble::testing
