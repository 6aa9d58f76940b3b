/*
 * Checks the passes that give agents and objects their distances, first as bare jobs over arrays,
 * then through systems in a world stepped frame by frame. The world tests build agents, cameras
 * and systems with the fixture's helpers, run frames, and compare what was written into the
 * components with values worked out by hand or with glm. The agent list, the player and the
 * distance system are reached through statics, which outlive a single world. The fixture therefore
 * empties the agent statics after each test, and helpers build in whichever world `on` points to.
 */
#include "agents/distance_jobs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "agents/agent_component.h"
#include "agents/agents_types.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/jobs/jobs.h"
#include "platform/render/camera.h"
#include "support/test_world.h"

namespace amble {
namespace {

using engine::GameObject;
using engine::Vector3;

// Each dot product sets the direction from the position to the camera or player against that one's
// facing, so -1 means straight ahead and 1 straight behind. For {3, 0, 0} the direction to the
// camera at z = -1 is (-3, 0, -1) / sqrt(10), and its dot with +z is -1 / 3.162 = -0.316228. A
// position that coincides with its target has no direction, and the dot expected there is 0.
TEST(GetPlayerRelativeJob, DistanceAndFacingPerIndex) {
  // Player at the origin facing +z; camera 1 m behind the player, also facing +z.
  struct Case {
    const char* name;
    Vector3 p;
    float distance, cameraDot, playerDot;
  } cases[] = {
      {"ahead of both", {0, 0, 5}, 5, -1, -1},
      {"behind both", {0, 0, -4}, 4, 1, 1},
      {"beside the player", {3, 0, 0}, 3, -0.316228f, 0},
      {"the player itself: no direction to the player", {0, 0, 0}, 0, -1, 0},
      {"at the camera: no direction to the camera", {0, 0, -1}, 1, 0, 1},
  };
  std::vector<Vector3> positions;
  for (const auto& c : cases) positions.push_back(c.p);
  std::vector<float> distance(positions.size()), cameraDot(positions.size()), playerDot(positions.size());
  // The job fills the result vectors by index and does not append, so they need their full size
  // before it runs.
  const GetPlayerRelativeJob job{{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, positions, distance, cameraDot, playerDot};
  job(0, positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NEAR(distance[i], cases[i].distance, 1e-5f);
    EXPECT_NEAR(cameraDot[i], cases[i].cameraDot, 1e-5f);
    EXPECT_NEAR(playerDot[i], cases[i].playerDot, 1e-5f);
  }
}

// The passes run vector-wide in the middle of a range and one at a time at its
// ends: an index must come out to the same bits wherever the range around it
// starts and ends, or a threshold such as 3.0 m would flip with the batch cut.
TEST(DistancePasses, AnIndexGetsTheSameBitsInAnyRange) {
  // An odd count, so the full range cannot be made up of whole groups of two, four or eight.
  constexpr std::size_t kCount = 41;
  std::vector<Vector3> positions(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const float f = float(i);
    positions[i] = {std::sin(f) * 37.3f, 0.7f * std::fmod(f, 5.f), std::cos(f * 1.3f) * 29.1f};
  }
  // The two positions without a direction sit among ordinary ones. As the ranges below shift, each
  // is met at the start, in the middle and at the end of a range.
  positions[5] = {1, 2, 3};  // at the camera
  positions[6] = {0.5f, 0, -2};  // at the player
  std::vector<float> distance(kCount), cameraDot(kCount), playerDot(kCount), camera(kCount);
  const GetPlayerRelativeJob relative{{0.5f, 0, -2}, glm::normalize(Vector3{0.2f, 0, 1}), glm::normalize(Vector3{0.1f, -0.3f, 1}),
                                      {1, 2, 3}, positions, distance, cameraDot, playerDot};
  const CalculateDistanceJob toCamera{{1, 2, 3}, positions, camera};
  // Returns copies of the four result vectors, so a later run cannot change a result that was
  // kept.
  auto run = [&](std::size_t begin, std::size_t end) {
    relative(begin, end);
    toCamera(begin, end);
    return std::vector<std::vector<float>>{distance, cameraDot, playerDot, camera};
  };
  // The reference: every index computed in a range of its own. The empty run(0, 0) that follows
  // computes nothing and only copies what has gathered in the vectors.
  for (std::size_t i = 0; i < kCount; ++i) run(i, i + 1);
  const auto oneByOne = run(0, 0);
  for (std::size_t begin = 0; begin < 10; ++begin) {
    for (std::size_t end = begin + 1; end <= kCount; ++end) {
      // Wipes the results of the previous range. Without this, an index that the job skipped would
      // still hold the right value from an earlier run and pass.
      for (auto* out : {&distance, &cameraDot, &playerDot, &camera}) std::fill(out->begin(), out->end(), -7.f);
      const auto ranged = run(begin, end);
      for (std::size_t k = 0; k < ranged.size(); ++k) {
        for (std::size_t i = begin; i < end; ++i) {
          // Compares bit patterns because a float comparison would let 0 and -0 pass as equal and
          // would fail on two identical NaNs.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(ranged[k][i]), std::bit_cast<std::uint32_t>(oneByOne[k][i]))
              << "result " << k << " index " << i << " in [" << begin << ", " << end << ")";
        }
      }
    }
  }
}

// A world per test, with helpers for agents, cameras and the system that measures agents against
// the player and camera. The destructor undoes what would otherwise leak into the next test: the
// job threshold and the two AIComponent statics. The world goes first, so the statics are emptied
// after its objects are gone.
class DistanceJobsTest : public ::testing::Test {
 protected:
  DistanceJobsTest() { registerAgentsTypes(); }
  ~DistanceJobsTest() override {
    engine::setJobInlineThreshold(engine::kDefaultJobInlineThreshold);
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // The object stays inactive until TurnOnStart is set, so the component already has its final
  // value when it is activated. TurnOnStart is what makes the agent the player here.
  AIComponent& agent(const std::string& name, Vector3 at, bool player = false) {
    GameObject& go = (*on)->createObject(name);
    go.setActive(false);
    go.transform().setPosition(at);
    go.addComponent<AIComponent>().TurnOnStart = player;
    go.setActive(true);
    return *go.getComponent<AIComponent>();
  }
  // Any tag other than "MainCamera" gives a camera that the systems do not take for the main one.
  engine::Camera& camera(Vector3 at, Vector3 euler, const std::string& tag = "MainCamera") {
    GameObject& go = (*on)->createObject("Camera");
    go.tag = tag;
    go.transform().setPosition(at);
    go.transform().setEulerAngles(euler);
    return go.addComponent<engine::Camera>();
  }
  PlayerPostitionRelativeSystem& system() {
    return (*on)->createObject("Systems").addComponent<PlayerPostitionRelativeSystem>();
  }

  engine::testing::TestWorld w;
  engine::testing::TestWorld* on = &w;  // the world the helpers build in
  engine::testing::LogCapture log;
};

// The camera is 1.6 m above the player, so its dots fall short of 1. For Ahead the direction is
// (0, 1.6, -10) / 10.127, giving -0.987; for Behind it is (0, 1.6, 6) / 6.21, giving 0.966. The
// player is level with both agents, which allows the tighter 0.99 limits.
TEST_F(DistanceJobsTest, EveryAgentGetsItsValuesAndThePlayerStaysFinite) {
  AIComponent& player = agent("Player", {0, 0, 0}, true);
  AIComponent& ahead = agent("Ahead", {0, 0, 10});
  AIComponent& behind = agent("Behind", {0, 0, -6});
  camera({0, 1.6f, 0}, {0, 0, 0});
  system();
  w.frames(1);

  EXPECT_FLOAT_EQ(player.playerRelative.distance, 0);
  // The player's direction to itself is a zero vector, and plainly normalizing that would give
  // NaN.
  EXPECT_FALSE(std::isnan(player.playerRelative.playerDot));
  EXPECT_FLOAT_EQ(ahead.playerRelative.distance, 10);
  EXPECT_LT(ahead.playerRelative.cameraDot, -0.9f);
  EXPECT_LT(ahead.playerRelative.playerDot, -0.99f);
  EXPECT_FLOAT_EQ(behind.playerRelative.distance, 6);
  EXPECT_GT(behind.playerRelative.cameraDot, 0.9f);
  EXPECT_GT(behind.playerRelative.playerDot, 0.99f);

  // The player turns round: what was ahead is now behind it.
  player.transform().setEulerAngles({0, 180, 0});
  w.frames(1);
  EXPECT_GT(ahead.playerRelative.playerDot, 0.99f);
}

TEST_F(DistanceJobsTest, WorkerResultsMatchThePlainComputation) {
  // Enough agents for several batches, all sent to the workers.
  engine::setJobInlineThreshold(0);
  agent("Player", {1, 0, 2}, true);
  std::vector<AIComponent*> crowd;
  for (int i = 0; i < 173; ++i) {
    const float f = float(i);
    crowd.push_back(&agent("Agent" + std::to_string(i), {std::sin(f) * 40, 0.1f * f, std::cos(f * 0.7f) * 40}));
  }
  engine::Camera& cam = camera({1, 1.6f, 1}, {10, 30, 0});
  system();
  w.frames(1);
  const Vector3 cp = cam.transform().position(), cf = cam.transform().forward();
  for (AIComponent* a : crowd) {
    const Vector3 p = a->transform().position();
    SCOPED_TRACE(a->gameObject().name);
    // Positions lie tens of metres out, so distances get a wider tolerance than the dots, which
    // stay within -1 to 1.
    EXPECT_NEAR(a->playerRelative.distance, glm::distance(p, Vector3{1, 0, 2}), 1e-4f);
    EXPECT_NEAR(a->playerRelative.cameraDot, glm::dot(glm::normalize(cp - p), cf), 1e-5f);
    // The player was never turned, so its forward is still +z.
    EXPECT_NEAR(a->playerRelative.playerDot, glm::dot(glm::normalize(Vector3{1, 0, 2} - p), Vector3{0, 0, 1}), 1e-5f);
  }
}

// A crowd's townspeople stand under a parent of their own; parents may
// alternate along AIs, and a parent may itself be moved, turned and scaled.
TEST_F(DistanceJobsTest, AgentsUnderParentsAreMeasuredFromWhereTheyStandInTheWorld) {
  agent("Player", {0, 0, 0}, true);
  GameObject& square = (*on)->createObject("Square");
  square.transform().setPosition({10, 0, -4});
  square.transform().setEulerAngles({0, 90, 0});
  square.transform().setLocalScale({2, 2, 2});
  GameObject& street = (*on)->createObject("Street", &square.transform());
  street.transform().setLocalPosition({0, 0, 5});
  std::vector<AIComponent*> crowd;
  for (int i = 0; i < 12; ++i) {
    AIComponent& a = agent("Agent" + std::to_string(i), {0, 0, 0});
    // Remainder 0 goes under Square, 1 under Street, which is itself a child of Square, and 2 has
    // no parent, so no two agents created in a row share one.
    a.transform().setParent(i % 3 == 2 ? nullptr : i % 3 == 0 ? &square.transform() : &street.transform(), false);
    a.transform().setLocalPosition({float(i), 0.5f, -float(i) * 0.5f});
    crowd.push_back(&a);
  }
  engine::Camera& cam = camera({1, 1.6f, 1}, {10, 30, 0});
  system();
  w.frames(1);
  const Vector3 cp = cam.transform().position(), cf = cam.transform().forward();
  for (AIComponent* a : crowd) {
    SCOPED_TRACE(a->gameObject().name);
    const Vector3 p = a->transform().position();
    EXPECT_FLOAT_EQ(a->playerRelative.distance, glm::length(p));
    EXPECT_NEAR(a->playerRelative.cameraDot, glm::dot(glm::normalize(cp - p), cf), 1e-5f);
    EXPECT_NEAR(a->playerRelative.playerDot, glm::dot(glm::normalize(-p), Vector3{0, 0, 1}), 1e-5f);
  }
}

TEST_F(DistanceJobsTest, WithoutPlayerOrCameraNothingIsWritten) {
  struct Case {
    const char* name;
    bool player, camera;
  } cases[] = {{"no player", false, true}, {"no main camera", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::testing::TestWorld fresh;
    on = &fresh;
    // The statics still refer to the previous case's world, which ended with its loop pass.
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
    if (c.player) agent("Player", {0, 0, 0}, true);
    AIComponent& other = agent("Other", {0, 0, 9});
    // Values no pass could produce: a distance is not negative, and a dot of unit vectors stays
    // within -1 to 1. The members are in the order distance, playerDot, cameraDot.
    other.playerRelative = {-1, -2, -3};
    camera({0, 0, 0}, {0, 0, 0}, c.camera ? "MainCamera" : "Untagged");
    system();
    fresh.frames(2);
    EXPECT_EQ(other.playerRelative.distance, -1);
    EXPECT_EQ(other.playerRelative.playerDot, -2);
    EXPECT_EQ(other.playerRelative.cameraDot, -3);
    // `fresh` ends with this pass, so the helpers must be pointed back at the fixture's own world.
    on = &w;
  }
}

TEST_F(DistanceJobsTest, ObjectsGetTheirCameraDistanceAndDestroyedOnesAreDropped) {
  camera({0, 0, 0}, {0, 0, 0});
  auto& distances = w->createObject("Distances").addComponent<DistanceSystem>();
  std::vector<CheckDistanceObject*> objects;
  for (int i = 0; i < 250; ++i) {
    GameObject& go = w->createObject("Object" + std::to_string(i));
    go.transform().setPosition({0, 0, float(i + 1)});
    objects.push_back(&go.addComponent<CheckDistanceObject>());
  }
  w.frames(2);
  ASSERT_EQ(distances.objects.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_FLOAT_EQ(objects[i]->Distance, float(i + 1));

  w->destroy(objects[3]->gameObject());
  w->destroy(objects[200]->gameObject());
  objects[4]->transform().setPosition({3, 4, 0});
  w.frames(2);
  EXPECT_EQ(distances.objects.size(), 248u);
  EXPECT_FLOAT_EQ(objects[4]->Distance, 5);
  // The last object lies behind both gaps. Its 249 + 1 = 250 shows that dropping entries does not
  // hand one object another's distance.
  EXPECT_FLOAT_EQ(objects[249]->Distance, 250);
}

// The second camera stands exactly where the thing is, so a system that looked up the main camera
// again would write 0 instead of 8.
TEST_F(DistanceJobsTest, TheCameraIsTheOneMainWhenTheSystemWasCreated) {
  engine::Camera& first = camera({0, 0, 0}, {0, 0, 0});
  w->createObject("Distances").addComponent<DistanceSystem>();
  GameObject& go = w->createObject("Thing");
  go.transform().setPosition({0, 0, 8});
  auto& thing = go.addComponent<CheckDistanceObject>();
  w.frames(1);
  first.gameObject().tag = "Untagged";
  camera({0, 0, 8}, {0, 0, 0});
  w.frames(1);
  EXPECT_FLOAT_EQ(thing.Distance, 8);
  EXPECT_EQ(DistanceSystem::mCam.get(), &first);
}

TEST_F(DistanceJobsTest, AnObjectWithoutALiveDistanceSystemJoinsNothing) {
  camera({0, 0, 0}, {0, 0, 0});
  GameObject& systemObject = w->createObject("Distances");
  systemObject.addComponent<DistanceSystem>();
  w.frames(1);
  w->destroy(systemObject);
  w.frames(1);
  ASSERT_FALSE(DistanceSystem::S);

  GameObject& go = w->createObject("Late");
  go.transform().setPosition({0, 0, 2});
  auto& late = go.addComponent<CheckDistanceObject>();
  w.frames(2);
  // Late stands 2 m from the camera, so 0 means that nothing measured it.
  EXPECT_FLOAT_EQ(late.Distance, 0);

  // A new system sees objects that start after it.
  auto& again = w->createObject("Distances again").addComponent<DistanceSystem>();
  GameObject& next = w->createObject("Next");
  next.transform().setPosition({0, 0, 3});
  auto& joined = next.addComponent<CheckDistanceObject>();
  w.frames(2);
  // A size of 1 means that Late, which started without a system, was not picked up afterwards.
  ASSERT_EQ(again.objects.size(), 1u);
  EXPECT_FLOAT_EQ(joined.Distance, 3);
}

}  // namespace
}  // namespace amble
