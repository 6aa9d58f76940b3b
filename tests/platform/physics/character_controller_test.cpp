// The character controller: collide and slide, steps, slopes, gravity,
// grounding, collision flags and touch callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

// The gap the controller keeps from surfaces. spawn sets no skin width, so this must match the
// controller's default.
constexpr float kSkin = 0.08f;

// Drives simpleMove from update, as the game's movement systems do.
struct Walker : Component {
  // Not owned. spawn sets it before a frame runs, because update uses it unchecked.
  CharacterController* cc = nullptr;
  Vector3 speed{0};
  bool grounded = false;
  void update() override { grounded = cc->simpleMove(speed); }
};

// Records every touch reported to the controller's object.
struct Touches : Component {
  // Hits pile up over frames, so a test clears them before the move it wants to look at.
  std::vector<ControllerColliderHit> hits;
  void onControllerColliderHit(const ControllerColliderHit& h) override { hits.push_back(h); }
};

// Kept apart from gtest's Test class so that table tests can make a fresh world for each case,
// while ControllerTest mixes it in for single ones.
struct Walk : PhysicsScene {
  // A 2 m controller (radius 0.5) whose object stands at its feet.
  CharacterController& spawn(Vector3 feet, float stepOffset = 0.4f) {
    GameObject& o = object("Walker", feet);
    cc = &add<CharacterController>(o, [&](CharacterController& c) {
      // Half the 2 m height above the origin, which puts the capsule's bottom at the object's
      // position.
      c.center = {0, 1, 0};
      c.stepOffset = stepOffset;
    });
    // Even at zero speed the walker calls simpleMove in update, so a spawned controller falls and
    // settles before a test sets it walking.
    walker = &o.addComponent<Walker>();
    walker->cc = cc;
    return *cc;
  }
  Vector3 feet() const { return cc->transform().position(); }
  // A slab whose top face starts at x = start on the floor and rises at `degrees` towards +x.
  void ramp(float degrees, float start = 1.5f) {
    float a = glm::radians(degrees);
    Vector3 along{std::cos(a), std::sin(a), 0}, normal{-std::sin(a), std::cos(a), 0};
    const float length = 8, thickness = 0.4f;
    // From the foot, go half the length up the slope, then half the thickness into the slab, so
    // that the top face passes through (start, 0). At 30 degrees from 1.5 the centre is about
    // (5.06, 1.83).
    Vector3 centre = Vector3(start, 0, 0) + along * (length / 2) - normal * (thickness / 2);
    BoxCollider& b = box("Ramp", centre, {length, thickness, 10});
    b.transform().setRotation(angleAxis(degrees, {0, 0, 1}));
    // A failed ASSERT here returns from ramp alone; the calling test carries on.
    ASSERT_TRUE(approx(b.transform().up(), normal, 1e-4f)) << "the ramp rises towards +x";
  }
  CharacterController* cc = nullptr;
  Walker* walker = nullptr;
};

struct ControllerTest : ::testing::Test, Walk {};

TEST_F(ControllerTest, FallsUnderItsOwnGravityAndLands) {
  floor();
  spawn({0, 1, 0});
  tw.frames(10);
  EXPECT_FALSE(cc->isGrounded());
  // Ten frames of 0.02 s give about 1.96 m/s downwards and a drop of 0.216 m, so the controller is
  // still well above the floor.
  EXPECT_LT(cc->velocity().y, -1);
  // simpleMove adds g·dt before moving: after n frames the drop is g·dt²·n(n+1)/2.
  EXPECT_NEAR(1 - feet().y, 9.81f * 0.02f * 0.02f * 55, 0.01f);
  // The 0.92 m down to skin height takes about 22 frames in all, so 40 more are ample.
  tw.frames(40);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_TRUE(walker->grounded) << "simpleMove returns the grounded state";
  EXPECT_NEAR(feet().y, kSkin, 0.005f) << "rests a skin width above the floor";
  tw.frames(20);
  EXPECT_NEAR(feet().y, kSkin, 0.005f) << "and stays there";
  EXPECT_NEAR(cc->velocity().y, 0, 0.2f);
}

TEST_F(ControllerTest, WalksAtItsSpeedAndIgnoresTheVerticalPart) {
  floor();
  spawn({0, 0, 0});
  tw.frames(10);
  // The 30 upwards must have no effect: the loop below demands ground contact on every frame.
  walker->speed = {1.5f, 30, 0};
  float x0 = feet().x;
  for (int i = 0; i < 50; ++i) {
    tw.frames(1);
    ASSERT_TRUE(cc->isGrounded()) << "frame " << i;
  }
  // 50 frames of 0.02 s make one second, hence 1.5 m.
  EXPECT_NEAR(feet().x - x0, 1.5f, 0.01f);
  EXPECT_NEAR(feet().y, kSkin, 0.005f);
  EXPECT_NEAR(cc->velocity().x, 1.5f, 0.01f);
}

TEST_F(ControllerTest, SlidesAlongAWallWithoutPassingThrough) {
  floor();
  BoxCollider& wall = box("Wall", {2.5f, 1, 0}, {1, 2, 40});  // face at x = 2
  spawn({0, 0, 0});
  Touches& touches = cc->gameObject().addComponent<Touches>();
  tw.frames(5);
  walker->speed = {1.5f, 0, 1.5f};
  float deepest = 0;
  for (int i = 0; i < 150; ++i) {
    tw.frames(1);
    // Tracks the furthest x over the whole walk, since a brief dip into the wall would not show in
    // the final position.
    deepest = std::max(deepest, feet().x);
  }
  EXPECT_LE(deepest, 2 - 0.5f) << "the capsule never reaches into the wall";
  EXPECT_NEAR(feet().x, 2 - 0.5f - kSkin, 0.01f) << "but keeps against it";
  // 150 frames are 3 s; the wall must not slow the part of the motion that runs along it.
  EXPECT_NEAR(feet().z, 1.5f * 3, 0.1f) << "and goes on along it";
  EXPECT_TRUE(any(cc->collisionFlags() & CollisionFlags::sides));
  EXPECT_TRUE(any(cc->collisionFlags() & CollisionFlags::below));

  // Leaves just the touches of the next frame, when the controller is already pressed against the
  // wall.
  touches.hits.clear();
  tw.frames(1);
  const ControllerColliderHit* onWall = nullptr;
  for (auto& h : touches.hits) {
    if (h.collider == &wall) onWall = &h;
  }
  ASSERT_NE(onWall, nullptr);
  EXPECT_EQ(onWall->controller, cc);
  EXPECT_EQ(&onWall->gameObject(), &wall.gameObject());
  // The normal points from the wall towards the controller.
  EXPECT_TRUE(approx(onWall->normal, {-1, 0, 0}, 1e-3f)) << str(onWall->normal);
  EXPECT_NEAR(onWall->point.x, 2, 1e-3f);
  EXPECT_NEAR(glm::length(onWall->moveDirection), 1, 1e-4f);
  EXPECT_GT(onWall->moveDirection.x, 0);
  EXPECT_GE(onWall->moveLength, 0);
}

TEST_F(ControllerTest, OneLongMoveStopsAtAThinWall) {
  floor();
  box("Sheet", {3, 1, 0}, {0.05f, 2, 10});
  CharacterController& c = spawn({0, 0, 0});
  tw.frames(3);
  // A single 20 m move against a sheet 5 cm thick: testing the end position alone would miss it,
  // so the path between has to be checked.
  CollisionFlags f = c.move({20, 0, 0});
  EXPECT_TRUE(any(f & CollisionFlags::sides));
  EXPECT_NEAR(feet().x, 3 - 0.025f - 0.5f - kSkin, 0.01f);
}

TEST_F(ControllerTest, CornersStopIt) {
  floor();
  box("East", {2.5f, 1, 0}, {1, 2, 10});
  box("North", {0, 1, 2.5f}, {10, 2, 1});
  spawn({0, 0, 0});
  tw.frames(3);
  walker->speed = {1, 0, 1};
  tw.frames(150);
  // 1.5 is the wall's face at x = 2 less the radius of 0.5.
  EXPECT_NEAR(feet().x, 1.5f - kSkin, 0.01f);
  EXPECT_NEAR(feet().z, 1.5f - kSkin, 0.01f);
}

TEST(ControllerSteps, ClimbsStepsUpToTheStepOffsetOnly) {
  struct Case {
    float height, stepOffset;
    bool climbs;
  };
  // 0.38 and 0.45 bracket the 0.4 offset. An offset of 0 stops even a 0.1 m step, and 0.6 passes
  // once the offset is 0.7, so the limit follows the setting.
  const Case cases[] = {
      {0.1f, 0.4f, true}, {0.3f, 0.4f, true}, {0.38f, 0.4f, true}, {0.45f, 0.4f, false},
      {0.6f, 0.4f, false}, {0.1f, 0, false},  {0.6f, 0.7f, true},
  };
  for (const Case& c : cases) {
    Walk s;
    s.floor();
    // The box is 2 m tall and centred at height - 1, which puts its top at the step's height.
    s.box("Step", {4, c.height - 1, 0}, {5, 2, 10});  // front face at x = 1.5
    s.spawn({0, 0, 0}, c.stepOffset);
    s.tw.frames(5);
    s.walker->speed = {1.5f, 0, 0};
    // 130 frames at 1.5 m/s cover 3.9 m: past the step's front at 1.5 and short of its far end at
    // 6.5.
    s.tw.frames(130);
    // lo and hi span the positions of the next 20 frames; the diagonal between them measures
    // jitter while the walker keeps pushing.
    Vector3 lo = s.feet(), hi = s.feet();
    for (int i = 0; i < 20; ++i) {
      s.tw.frames(1);
      lo = glm::min(lo, s.feet());
      hi = glm::max(hi, s.feet());
    }
    std::string what = "step " + std::to_string(c.height) + " with stepOffset " + std::to_string(c.stepOffset);
    if (c.climbs) {
      EXPECT_NEAR(s.feet().y, c.height + kSkin, 0.01f) << what;
      EXPECT_GT(s.feet().x, 3) << what;
      EXPECT_TRUE(s.cc->isGrounded()) << what;
    } else {
      EXPECT_NEAR(s.feet().y, kSkin, 0.01f) << what;
      EXPECT_LT(s.feet().x, 1.5f - 0.3f) << what << ": in front of the step";
      EXPECT_TRUE(any(s.cc->collisionFlags() & CollisionFlags::sides)) << what;
      EXPECT_LT(glm::length(hi - lo), 1e-3f) << what << ": held still, no jitter";
    }
  }
}

TEST(ControllerSlopes, WalksUpSlopesUpToTheSlopeLimitOnly) {
  struct Case {
    float degrees;
    bool climbs;
  };
  // 42 and 50 lie on either side of the 45 degree limit.
  const Case cases[] = {{15, true}, {30, true}, {42, true}, {50, false}, {60, false}, {75, false}};
  for (const Case& c : cases) {
    Walk s;
    s.floor();
    s.ramp(c.degrees);
    s.spawn({0, 0, 0});  // slopeLimit 45
    s.tw.frames(5);
    s.walker->speed = {1.5f, 0, 0};
    s.tw.frames(130);
    Vector3 lo = s.feet(), hi = s.feet();
    for (int i = 0; i < 20; ++i) {
      s.tw.frames(1);
      lo = glm::min(lo, s.feet());
      hi = glm::max(hi, s.feet());
    }
    std::string what = std::to_string(c.degrees) + " degrees";
    if (c.climbs) {
      EXPECT_GT(s.feet().x, 3) << what;
      // The round bottom touches a slope beside its lowest point, so the feet hang somewhat above
      // the surface at their x. That is why this is a lower bound only.
      EXPECT_GT(s.feet().y, (s.feet().x - 1.5f) * std::tan(glm::radians(c.degrees)) - 0.1f) << what << ": on the slope";
    } else {
      EXPECT_LT(s.feet().y, 0.15f) << what << ": stays at the foot";
      EXPECT_LT(s.feet().x, 1.5f) << what;
      EXPECT_LT(glm::length(hi - lo), 1e-3f) << what << ": held still, no jitter";
    }
  }
}

TEST_F(ControllerTest, SlidesDownASlopeTooSteepToStandOn) {
  floor();
  ramp(60);
  // At x = 2.5 the 60 degree face is about 1.73 m high. The walker's speed stays zero, so gravity
  // alone has to bring it down.
  spawn({2.5f, 3, 0});  // above the ramp's face
  tw.frames(200);
  EXPECT_LT(feet().x, 1.5f) << "slid off the foot of the ramp";
  EXPECT_NEAR(feet().y, kSkin, 0.01f);
  EXPECT_TRUE(cc->isGrounded()) << "on the floor now";
}

TEST_F(ControllerTest, WalkingOffALedgeFallsToTheGroundBelow) {
  floor();
  box("Platform", {-3, 1, 0}, {8, 2, 10});  // top at y = 2, edge at x = 1
  spawn({0, 2, 0});
  tw.frames(10);
  ASSERT_TRUE(cc->isGrounded());
  walker->speed = {1.5f, 0, 0};
  bool leftGround = false;
  // Stops on the first frame off the ground, so the height check below sees the start of the fall.
  // 100 frames are 3 m of walking, enough to pass the edge 1 m away.
  for (int i = 0; i < 100 && !leftGround; ++i) {
    tw.frames(1);
    leftGround = !cc->isGrounded();
  }
  ASSERT_TRUE(leftGround);
  EXPECT_GT(feet().x, 1) << "over the edge";
  EXPECT_GT(feet().y, 1.5f) << "only just";
  // The 2 m fall takes about 32 frames.
  tw.frames(60);
  EXPECT_TRUE(cc->isGrounded());
  EXPECT_NEAR(feet().y, kSkin, 0.01f);
}

TEST_F(ControllerTest, WalksDownAGentleSlopeStayingGrounded) {
  floor();
  ramp(20);
  spawn({5, 1.6f, 0});  // high on the slope, which is 1.27 m up here
  tw.frames(20);
  ASSERT_TRUE(cc->isGrounded());
  walker->speed = {-1.5f, 0, 0};
  int airborne = 0;
  // 40 frames cover 1.2 m, from x = 5 to about 3.8, so the whole walk stays on the ramp.
  for (int i = 0; i < 40; ++i) {
    tw.frames(1);
    if (!cc->isGrounded()) ++airborne;
  }
  EXPECT_EQ(airborne, 0) << "it follows the slope down instead of hopping";
}

TEST_F(ControllerTest, CollisionFlagsSayWhereItTouched) {
  floor();
  box("Ceiling", {0, 3, 0}, {10, 1, 10});  // underside at 2.5
  box("Wall", {2.5f, 1, 0}, {1, 2, 10});
  CharacterController& c = spawn({0, 0, 0});
  tw.frames(5);
  EXPECT_EQ(c.collisionFlags(), CollisionFlags::below) << "standing";
  // From its rest at 0.08 the head is at 2.08, leaving 0.42 m below the ceiling, so a 1 m rise
  // must be cut short. The floor is left behind and must not be flagged.
  EXPECT_EQ(c.move({0, 1, 0}), CollisionFlags::above) << "head against the ceiling";
  EXPECT_NEAR(feet().y + 2, 2.5f - kSkin, 0.01f);
  c.move({0, -1, 0});
  // The small downward part makes the move meet the floor as well as the wall.
  EXPECT_EQ(c.move({3, -0.01f, 0}), CollisionFlags::sides | CollisionFlags::below) << "against the wall on the floor";
}

TEST_F(ControllerTest, ReportsEachTouchedColliderOncePerMove) {
  BoxCollider& ground = floor();
  // One mesh making an inside corner: walls at x = 1.5 and z = 1.5.
  auto corner = std::make_shared<TriangleMesh>();
  corner->vertices = {{1.5f, 0, -5}, {1.5f, 3, -5}, {1.5f, 3, 1.5f}, {1.5f, 0, 1.5f},
                      {-5, 0, 1.5f}, {-5, 3, 1.5f}};
  // Two triangles for each wall; the walls share the edge between vertices 2 and 3, and both
  // belong to one collider.
  corner->indices = {0, 1, 2, 0, 2, 3, 3, 2, 5, 3, 5, 4};
  MeshCollider& walls =
      add<MeshCollider>(object("Walls", {}), [&](MeshCollider& m) { ASSERT_TRUE(m.setMesh(corner).ok()); });
  // Contact comes at 1.5 - 0.5 - 0.08 = 0.92, so from 0.8 the 0.3 m move runs into both walls.
  CharacterController& c = spawn({0.8f, 0, 0.8f});
  Touches& touches = c.gameObject().addComponent<Touches>();
  tw.frames(5);
  touches.hits.clear();
  c.move({0.3f, -0.05f, 0.3f});  // into one wall, along it into the other
  // One hit for the ground and one for the mesh, although the move meets the mesh on two faces.
  ASSERT_EQ(touches.hits.size(), 2u);
  int onGround = 0, onWalls = 0;
  for (auto& h : touches.hits) {
    EXPECT_EQ(h.controller, &c);
    if (h.collider == &ground) {
      ++onGround;
      EXPECT_TRUE(approx(h.normal, {0, 1, 0}, 1e-3f)) << str(h.normal);
      EXPECT_NEAR(h.point.y, 0, 1e-3f);
    }
    if (h.collider == &walls) ++onWalls;
  }
  EXPECT_EQ(onGround, 1);
  EXPECT_EQ(onWalls, 1);
  EXPECT_NEAR(feet().x, 1.5f - 0.5f - kSkin, 0.01f) << "in the corner";
  EXPECT_NEAR(feet().z, 1.5f - 0.5f - kSkin, 0.01f) << "in the corner";
}

TEST_F(ControllerTest, ComesOutOfWhatItWasTeleportedInto) {
  floor();
  box("Crate", {0, 0.5f, 0}, Vector3(1));  // top at 1
  CharacterController& c = spawn({3, 0, 0});
  tw.frames(3);
  // Puts the feet inside the crate, which fills x and z from -0.5 to 0.5 up to y = 1.
  c.transform().setPosition({0.2f, 0.6f, 0});
  tw.frames(10);
  EXPECT_TRUE(c.isGrounded());
  // Positive if the capsule is clear sideways (half the crate plus the radius, 1 m in x) or stands
  // above the top. Either way out will do.
  float outside = std::max(std::abs(feet().x) - 0.5f - 0.5f, feet().y - 1);
  EXPECT_GT(outside, -0.01f) << "not inside the crate any more: " << str(feet());
}

TEST_F(ControllerTest, IgnoresTriggersItsOwnPartsAndLayersItDoesNotMeet) {
  floor();
  box("Zone", {2, 1, 0}, {1, 2, 10}, true);
  box("Glass", {4, 1, 0}, {1, 2, 10}, false, 7);
  physics.settings().setLayersCollide(0, 7, false);
  spawn({0, 0, 0});
  GameObject& hand = tw->createObject("Hand", &cc->transform());
  // The hand's box reaches from 0.4 to 0.8 m ahead, past the 0.5 m radius, so it would block the
  // walk if it counted as an obstacle.
  hand.transform().setLocalPosition({0.6f, 1, 0});
  add<BoxCollider>(hand, [](BoxCollider& b) { b.size = Vector3(0.4f); });
  tw.frames(3);
  walker->speed = {2, 0, 0};
  tw.frames(200);
  // Beyond the zone, which ends at 2.5, and the glass, which ends at 4.5; 200 frames at 2 m/s
  // allow 8 m.
  EXPECT_GT(feet().x, 6);
}

TEST_F(ControllerTest, ControllersBlockEachOther) {
  floor();
  spawn({0, 0, 0});
  GameObject& b = object("Other", {3, 0, 0});
  add<CharacterController>(b, [](CharacterController& c) { c.center = {0, 1, 0}; });
  tw.frames(3);
  walker->speed = {2, 0, 0};
  tw.frames(100);
  // Two radii of 0.5 m and a single skin width separate the two centres.
  EXPECT_NEAR(feet().x, 3 - 1 - kSkin, 0.01f);
}

TEST_F(ControllerTest, BodiesBumpIntoItButItDoesNotPushThem) {
  floor();
  spawn({0, 0, 0});
  GameObject& ball = object("Ball", {0, 4, 0});
  add<Rigidbody>(ball, [](Rigidbody&) {});
  add<SphereCollider>(ball, [](SphereCollider& c) { c.radius = 0.25f; });
  GameObject& crate = object("Crate", {2, 0.5f, 0});
  add<Rigidbody>(crate, [](Rigidbody& r) { r.mass = 50; });
  add<BoxCollider>(crate, [](BoxCollider&) {});
  tw.seconds(2);
  // Head height 2, the skin width and the ball's radius add up to 2.33.
  EXPECT_NEAR(ball.transform().position().y, 2 + kSkin + 0.25f, 0.05f) << "rests on the controller's head";
  walker->speed = {1.5f, 0, 0};
  tw.seconds(2);
  EXPECT_NEAR(crate.transform().position().x, 2, 0.01f) << "the crate stays put";
  // Half the crate and the capsule's radius take 1 m off the crate's x, so the walker stops near
  // 0.92, though 2 s at 1.5 m/s would carry it 3 m.
  EXPECT_NEAR(feet().x, 2 - 0.5f - 0.5f - kSkin, 0.02f);
}

TEST_F(ControllerTest, TinyMovesAreIgnored) {
  floor();
  CharacterController& c = spawn({0, 0, 0});
  tw.frames(5);
  Vector3 before = feet();
  // Half a millimetre is too short to count as a move: the position must not change at all, and
  // the grounded state from the last frame must survive.
  c.move({0.0005f, 0, 0});
  EXPECT_TRUE(approx(feet(), before, 0));
  EXPECT_TRUE(c.isGrounded()) << "keeps what it knew";
}

TEST(ControllerWithoutPhysics, StaysPut) {
  // A bare world without the physics scene used above: both calls must return their empty results
  // and leave the object where it is.
  TestWorld tw;
  GameObject& o = tw->createObject("Walker");
  CharacterController& c = o.addComponent<CharacterController>();
  EXPECT_EQ(c.move({1, 0, 0}), CollisionFlags::none);
  EXPECT_FALSE(c.simpleMove({1, 0, 0}));
  EXPECT_TRUE(approx(o.transform().position(), {0, 0, 0}));
}

}  // namespace
}  // namespace engine::testing
