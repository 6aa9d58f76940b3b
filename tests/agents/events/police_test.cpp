/*
 * Tests the police event: when an officer notices the player, how it chases, patrols and decides,
 * and what a catch sets off. One officer and the player are placed at chosen distances and angles,
 * a frame runs the distance pass and the officer's decision, and the officer's navigation agent
 * shows the outcome. Speed tells chase from patrol, and it persists until something sets it again,
 * so a test must reset it before each new case.
 */
#include "agents/events/ne_police.h"

#include <gtest/gtest.h>

#include "agents/events/street_events_fixture.h"
#include "frame/start_menu.h"

namespace amble::testing {
namespace {

// The player stands at the origin and the officer in front of it on +z, turned by 180 degrees to
// face it. No patrol points are set, so an officer that does not react keeps the speed it was
// given.
class PoliceTest : public StreetEventsFixture {
 protected:
  PoliceTest() {
    placePlayer({0, 0, 0});
    cop = &makeAgent("Officer", {0, 0, 3}, 180);
    police = &w->createObject("Police").addComponent<NEPolice>();
    police->cops.emplace_back(cop);
  }

  // The officer at distance d in front of the player (on +z), turned `off`
  // degrees away from facing the player, deciding in the next frame.
  void officerAt(float d, float off) {
    place(*cop, {0, 0, d}, 180 + off);
    navOf(*cop).speed = kIdleSpeed;
    cop->aIStruct.nextUpd = 0;
  }
  bool chasing() { return navOf(*cop).speed == NEPolice::kChaseSpeed; }

  static constexpr float kIdleSpeed = 1;
  AIComponent* cop = nullptr;
  NEPolice* police = nullptr;
};

// Below 2.5 m the facing does not matter, from 2.5 m to just under 5 m the angle must exceed 130,
// and from 5 m on there is no reaction. Both limits are exclusive: 2.49 at 90 reacts and 2.5 does
// not, 131 at 4.9 m reacts and 130 does not.
TEST(NEPoliceBands, ReactionByDistanceAndFacing) {
  // angle: between the officer's facing and the player-to-officer direction;
  // 180 is facing the player.
  struct Case {
    float d, angle;
    bool reacts;
  } cases[] = {
      {2.4f, 0, true},    {2.4f, 180, true},  {2.49f, 90, true},  {2.5f, 90, false},
      {4.9f, 131, true},  {4.9f, 180, true},  {4.9f, 130, false}, {4.9f, 0, false},
      {5.0f, 180, false}, {5.5f, 180, false}, {0.9f, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NEPolice::reacts(c.d, c.angle), c.reacts) << "d " << c.d << " angle " << c.angle;
  }
}

// Turning the officer by `off` gives an angle of 180 - |off| in the terms of the bands above: 40
// becomes 140 and passes the 130 limit, 60 becomes 120 and does not.
TEST_F(PoliceTest, OfficerChasesByDistanceAndFacing) {
  struct Case {
    float d, off;  // metres in front of the player; degrees turned away from facing the player
    bool chases;
  } cases[] = {
      {2.4f, 180, true},  // close enough: whatever the facing
      {2.4f, 90, true},
      {4.9f, 40, true},   // within 50 degrees of the facing
      {4.9f, -40, true},
      {4.9f, 60, false},
      {4.9f, 180, false},
      {5.0f, 0, false},   // never at 5
      {5.9f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "d " << c.d << " turned " << c.off);
    officerAt(c.d, c.off);
    w.frames(1);
    // Confirms that the distance pass has seen the new place, so the decision is judged on this
    // case's distance.
    EXPECT_NEAR(cop->playerRelative.distance, c.d, 1e-4f);
    EXPECT_EQ(chasing(), c.chases);
    if (c.chases) {
      EXPECT_TRUE(navOf(*cop).hasPath() || navOf(*cop).pathPending());
      EXPECT_LT(glm::distance(navOf(*cop).destination(), Vector3(0)), 0.5f) << "the path leads to the player";
    }
    EXPECT_EQ(player().transform().position(), Vector3(0)) << "nobody is caught";
  }
}

// At 2 m the officer reacts whatever its facing, so the line of sight alone decides. The block
// stands halfway, at z = 1, and reaches from y = -0.5 to 2.5. The last case shows that an
// unobstructed line is not enough: it has to hit the player's collider.
TEST_F(PoliceTest, OfficerSeesOnlyAlongAClearLine) {
  struct Case {
    const char* name;
    bool wall, triggerVolume, playerCollider;
    bool chases;
  } cases[] = {
      {"in the open", false, false, true, true},
      {"behind a wall", true, false, true, false},
      {"through a trigger volume", false, true, true, true},
      {"the line hits nothing", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& block = w->createObject("Between");
    block.transform().setPosition({0, 1, 1});
    auto& box = block.addComponent<engine::BoxCollider>();
    box.size = {4, 3, 0.2f};
    box.isTrigger = c.triggerVolume;
    block.setActive(c.wall || c.triggerVolume);
    player().chController->setEnabled(c.playerCollider);
    officerAt(2, 0);
    w.frames(1);
    EXPECT_EQ(chasing(), c.chases);
    w->destroy(block);
    player().chController->setEnabled(true);
    // Lets the removed block and the restored collider take effect before the next case.
    w.frames(1);
  }
}

TEST_F(PoliceTest, OfficerDecidesEveryHalfSecond) {
  // 10 m is out of reach, so this decision does nothing but set the time of the next one.
  officerAt(10, 0);
  w.frames(1);
  const float first = cop->aIStruct.nextUpd;
  EXPECT_NEAR(first, w->time().time + 0.5, 1e-5);
  // The player steps up close just after the decision: nothing until the next one.
  placePlayer({0, 0, 8});
  w.frames(1);
  EXPECT_FALSE(chasing());
  EXPECT_TRUE(stepUntil([&] { return chasing(); }, 1));
  EXPECT_GE(w->time().time, first);
  EXPECT_NEAR(cop->aIStruct.nextUpd, w->time().time + 0.5, 1e-5) << "counted from now, not from the last decision";
}

// Step is called by hand, with no frame after it, so the velocity read below is the bare nudge
// before navigation adds to it. With a single point the destination does not depend on how a point
// is picked.
TEST_F(PoliceTest, PatrolSendsAStandingOfficerToAPointAndNudgesIt) {
  police->points = points({{10, 0, 10}});
  place(*cop, {0, 0, 20}, 90);  // facing +x
  cop->aIStruct.nextUpd = 1e6f;  // a frame for the distances, without a decision
  w.frames(1);
  cop->aIStruct.nextUpd = 0;
  engine::NavMeshAgent& nav = navOf(*cop);
  police->Step(*cop);
  EXPECT_EQ(nav.speed, NEPolice::kPatrolSpeed);
  EXPECT_LT(glm::distance(nav.destination(), Vector3(10, 0, 10)), 0.2f);
  EXPECT_NEAR(nav.velocity().x, 0.1f, 1e-4f) << "0.1 x forward added to the velocity";
  EXPECT_NEAR(nav.velocity().z, 0, 1e-4f);
  EXPECT_TRUE(cop->humanBody->isMoving);

  // A walking officer is not sent anywhere else.
  ASSERT_TRUE(stepUntil([&] { return glm::length(nav.velocity()) > 0.5f; }, 2));
  // Were the officer sent on again, it could only go to this new point, so the old destination
  // shows that it was left alone.
  police->points = points({{-10, 0, -10}});
  w.frames(30);
  EXPECT_LT(glm::distance(nav.destination(), Vector3(10, 0, 10)), 0.2f);
}

TEST_F(PoliceTest, EmptyPatrolLeavesTheOfficerStanding) {
  ASSERT_TRUE(police->points.empty());
  officerAt(20, 0);
  w.frames(60);
  EXPECT_FALSE(navOf(*cop).hasPath());
  EXPECT_EQ(navOf(*cop).speed, kIdleSpeed);
  // nextUpd was set to 0, so a later time can only come from decisions made since.
  EXPECT_GT(cop->aIStruct.nextUpd, 1.0f) << "the officer still decides";
}

TEST_F(PoliceTest, ChaseStaysAtSpeedThreeUntilTheNextPatrol) {
  police->points = points({{-12, 0, 20}});
  officerAt(4, 0);
  w.frames(1);
  ASSERT_TRUE(chasing());
  // The player slips away: the officer follows the last path at the chase speed.
  placePlayer({0, 0, -10});
  w.frames(1);
  engine::NavMeshAgent& nav = navOf(*cop);
  // stepUntil returns in the very frame the speed changes, so the position checked below is still
  // where the chase path ended, at the player's old place.
  bool patrolled = stepUntil([&] { return nav.speed != NEPolice::kChaseSpeed; }, 20);
  ASSERT_TRUE(patrolled);
  EXPECT_EQ(nav.speed, NEPolice::kPatrolSpeed);
  EXPECT_LT(glm::distance(nav.destination(), Vector3(-12, 0, 20)), 0.2f);
  EXPECT_LT(glm::distance(nav.nextPosition(), Vector3(0, 0, 0)), 0.5f) << "it walked the chase path to its end";
}

// The officer waits 20 m away until an advert is ready, then is put at 0.9 m, turned sideways. The
// frame that follows plays the sound, saves, moves the player and returns the officer to patrol;
// the advert is checked one frame later.
TEST_F(PoliceTest, CatchPlaysTheLoseSoundSendsThePlayerToPortalOneAndShowsAnAdvert) {
  GameObject& adObject = w->createObject("Ads");
  adObject.addComponent<ads>();
  police->points = points({{-12, 0, 20}});
  officerAt(20, 0);
  w.seconds(2.5);  // the advert fills meanwhile
  ASSERT_TRUE(adverts->isInterstitialReady());
  // Drops earlier lines so that "Game Saved" can only come from the catch.
  logs.clear();
  ASSERT_TRUE(played("Audio/lose").empty());

  officerAt(0.9f, 90);
  w.frames(1);
  const double caught = w->time().time;
  EXPECT_EQ(played("Audio/lose"), std::vector<double>{caught});
  EXPECT_EQ(player().transform().position(), kPortalExit);
  EXPECT_TRUE(logs.hasLine("Game Saved"));
  EXPECT_EQ(navOf(*cop).speed, NEPolice::kPatrolSpeed) << "back to patrol";
  EXPECT_LT(glm::distance(navOf(*cop).destination(), Vector3(-12, 0, 20)), 0.2f);
  w.frames(1);
  EXPECT_EQ(adverts->shownCount(), 1);
  EXPECT_TRUE(settings()._isLoading) << "the portal's one-second gate";
}

// nextUpd staying at 0 shows that a skipped officer does not use up its decision, so it reacts in
// the first frame after its agent is enabled again.
TEST_F(PoliceTest, OfficersAreSkippedWithoutAnActiveNavigationAgent) {
  officerAt(2, 0);
  navOf(*cop).setEnabled(false);
  w.frames(5);
  EXPECT_FALSE(chasing());
  EXPECT_EQ(cop->aIStruct.nextUpd, 0.0f);
  navOf(*cop).setEnabled(true);
  w.frames(1);
  EXPECT_TRUE(chasing());
}

}  // namespace
}  // namespace amble::testing
