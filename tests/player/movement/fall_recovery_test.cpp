// Falling below the world: the player goes back to where they last stood on the
// navigation mesh (not to a ledge off it), with a log line; with no such place
// yet, the fall is logged once and nothing moves them.
#include <gtest/gtest.h>

#include <array>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics.h"
#include "player/movement/fall_recovery.h"
#include "support/test_world.h"

namespace amble::testing {
namespace {

using engine::Vector3;

class FallRecoveryTest : public ::testing::Test {
 protected:
  static constexpr float kDt = 0.02f;

  explicit FallRecoveryTest(bool withMesh = true) {
    tw->addModule<engine::PhysicsWorld>();
    // A walkable floor 20 m across with its top at y = 0, and a ledge beside it
    // that has a collider but is not part of the navigation mesh.
    solid("Floor", {0, -0.5f, 0}, {20, 1, 20});
    solid("Ledge", {30, -0.5f, 0}, {4, 1, 4});
    if (withMesh) {
      nav = &tw->addModule<engine::NavigationWorld>();
      const std::array<engine::NavBox, 1> floor{engine::NavBox{{0, -0.5f, 0}, {1, 0, 0, 0}, {10, 0.5f, 10}}};
      nav->build({}, floor);
      nav->waitForBuilds();
    }
    engine::GameObject& go = tw->createObject("Player");
    controller = &go.addComponent<engine::CharacterController>();
    controller->center = {0, 1, 0};
    controller->radius = 0.3f;
    player = &go.transform();
  }

  void solid(const char* name, Vector3 at, Vector3 size) {
    engine::GameObject& go = tw->createObject(name);
    go.transform().setPosition(at);
    go.addComponent<engine::BoxCollider>().size = size;
  }

  // Frames of walking at `velocity` (m/s, gravity added) with the recovery after
  // each, standing still once put back; how often it put the player back.
  int walk(Vector3 velocity, int frames) {
    int putBack = 0;
    for (int i = 0; i < frames; ++i) {
      tw.frames(1, kDt);
      controller->simpleMove(putBack ? Vector3(0) : velocity);
      putBack += recovery.update(*player, *controller, nav) ? 1 : 0;
    }
    return putBack;
  }

  engine::testing::LogCapture log;
  engine::testing::TestWorld tw;
  engine::NavigationWorld* nav = nullptr;
  engine::CharacterController* controller = nullptr;
  engine::Transform* player = nullptr;
  FallRecovery recovery;
};

TEST_F(FallRecoveryTest, WalkingOffTheEdgePutsThePlayerBackWhereTheyLastStood) {
  walk({0, 0, 0}, 10);
  ASSERT_TRUE(controller->isGrounded());
  ASSERT_TRUE(recovery.lastStood().has_value());

  EXPECT_EQ(walk({4, 0, 0}, 400), 1) << "off the edge at x = 10, then put back once";
  ASSERT_TRUE(recovery.lastStood().has_value());
  const Vector3 stood = *recovery.lastStood();
  EXPECT_GT(stood.x, 8) << "where they stood last, at the edge";
  EXPECT_LT(stood.x, 10.5f);
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.contains("Player fell below the world at")) << log.lines.front();
  EXPECT_TRUE(log.contains(", where they last stood on the navigation mesh"));

  walk({0, 0, 0}, 20);
  EXPECT_TRUE(controller->isGrounded()) << "back on the floor";
  EXPECT_NEAR(player->position().y, stood.y, 0.05f);
  EXPECT_NEAR(player->position().x, stood.x, 0.05f);
}

TEST_F(FallRecoveryTest, ALedgeOffTheMeshIsNotAPlaceToGoBackTo) {
  walk({0, 0, 0}, 10);
  const Vector3 onFloor = *recovery.lastStood();
  player->setPosition({30, 0.1f, 0});
  walk({0, 0, 0}, 10);
  ASSERT_TRUE(controller->isGrounded()) << "standing on the ledge";
  EXPECT_EQ(recovery.lastStood()->x, onFloor.x) << "the ledge is not on the mesh";

  EXPECT_EQ(walk({0, 0, 4}, 400), 1);
  walk({0, 0, 0}, 20);
  EXPECT_NEAR(player->position().x, onFloor.x, 0.05f) << "back on the floor, not on the ledge";
  EXPECT_TRUE(controller->isGrounded());
}

class FallWithoutMesh : public FallRecoveryTest {
 protected:
  FallWithoutMesh() : FallRecoveryTest(false) {}
};

TEST_F(FallWithoutMesh, AFallBeforeStandingOnTheMeshIsLoggedOnce) {
  player->setPosition({50, 0, 0});
  EXPECT_EQ(walk({0, 0, 0}, 300), 0);
  EXPECT_FALSE(recovery.lastStood().has_value());
  EXPECT_LT(player->position().y, -FallRecovery::kFallDepth) << "nothing to put them back on";
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.contains("before standing on the navigation mesh"));
}

}  // namespace
}  // namespace amble::testing
