// Rigid bodies: gravity, landing, drag, constraints, forces, kinematic moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

// Each test here builds a small physics scene, steps it a fixed number of frames and compares the
// body's transform or velocity with a value worked out by hand. The two helpers make the usual
// bodies and return pointers to objects owned by the scene, so the result must not outlive it.
// Table-driven tests build a new scene for each case, so nothing carries over between rows. The
// expected numbers rest on a step of 0.02 s, with 50 frames making one second.
struct Body {
  GameObject* object = nullptr;
  Rigidbody* rb = nullptr;
  Vector3 position() const { return object->transform().position(); }
};

// The sphere's radius is set here rather than left to its default, because the landing and pushing
// tests count on the centre resting 0.5 above a surface.
Body ball(PhysicsScene& s, Vector3 at, const std::function<void(Rigidbody&)>& setup = [](Rigidbody&) {}) {
  Body b;
  b.object = &s.object("Ball", at);
  b.rb = &s.add<Rigidbody>(*b.object, setup);
  s.add<SphereCollider>(*b.object, [](SphereCollider& c) { c.radius = 0.5f; });
  return b;
}

// The box keeps its default size; the tests rely on that being 1 m a side, so a resting crate has
// its centre 0.5 above the surface.
Body crate(PhysicsScene& s, Vector3 at, const std::function<void(Rigidbody&)>& setup = [](Rigidbody&) {}) {
  Body b;
  b.object = &s.object("Crate", at);
  b.rb = &s.add<Rigidbody>(*b.object, setup);
  s.add<BoxCollider>(*b.object, [](BoxCollider&) {});
  return b;
}

TEST(Rigidbodies, FallUnderGravityForOneSecond) {
  struct Case {
    std::string name;
    std::function<void(PhysicsScene&, Rigidbody&)> setup;
    float g;  // expected downward acceleration
  };
  const std::vector<Case> cases = {
      {"default gravity", [](PhysicsScene&, Rigidbody&) {}, 9.81f},
      {"gravity from the settings", [](PhysicsScene& s, Rigidbody&) { s.physics.settings().gravity = {0, -2, 0}; }, 2},
      {"gravity off for the body", [](PhysicsScene&, Rigidbody& r) { r.useGravity = false; }, 0},
      {"heavier falls the same", [](PhysicsScene&, Rigidbody& r) { r.mass = 80; }, 9.81f},
  };
  for (const Case& c : cases) {
    PhysicsScene s;
    Body b = ball(s, {0, 100, 0});
    // Runs after the body exists, so these cases also check that later changes to the settings and
    // fields reach the simulation.
    c.setup(s, *b.rb);
    // Velocity is updated before position, so the drop is g · 0.02² · (1 + 2 + … + 50) = 0.51 g.
    // At 9.81 that is 5.00 m against the ideal 4.91 m, inside the tolerance used below.
    s.tw.frames(50);  // one second
    EXPECT_NEAR(b.rb->velocity().y, -c.g, 0.01f) << c.name;
    // Stepped integration runs a little ahead of ½gt² (one step's worth).
    EXPECT_NEAR(100 - b.position().y, 0.5f * c.g, 0.03f * c.g + 1e-4f) << c.name;
    EXPECT_NEAR(b.position().x, 0, 1e-5f) << c.name;
  }
}

TEST(Rigidbodies, LandAndComeToRestOnABox) {
  struct Case {
    std::string name;
    std::function<Body(PhysicsScene&)> make;
  };
  const std::vector<Case> cases = {
      {"ball", [](PhysicsScene& s) { return ball(s, {0.3f, 3, 0}); }},
      {"crate", [](PhysicsScene& s) { return crate(s, {-0.3f, 3, 0}); }},
  };
  for (const Case& c : cases) {
    PhysicsScene s;
    s.box("Table", {0, -0.5f, 0}, {3, 1, 3});
    Body b = c.make(s);
    // The 2.5 m drop takes about 0.7 s, which leaves over two seconds for bounces and sliding to
    // die out.
    s.tw.seconds(3);
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f) << c.name << " rests on the top at y = 0";
    EXPECT_LT(glm::length(b.rb->velocity()), 0.05f) << c.name;
    // The absolute value lets one check serve both rows, which start at x = 0.3 and x = -0.3.
    EXPECT_NEAR(std::abs(b.position().x), 0.3f, 0.02f) << c.name << " lands straight";
  }
}

TEST(Rigidbodies, DragSlowsMotionAndSpin) {
  for (float drag : {0.0f, 1.0f, 5.0f, 200.0f}) {
    PhysicsScene s;
    Body b = ball(s, {0, 0, 0}, [&](Rigidbody& r) {
      r.useGravity = false;
      r.drag = drag;
      r.angularDrag = drag;
    });
    b.rb->setVelocity({10, 0, 0});
    b.rb->setAngularVelocity({0, 4, 0});
    s.tw.frames(50);
    // Each step divides the velocity by 1 + drag · 0.02. Drag 1 leaves 1 / 1.02^50, about 0.37, so
    // 10 m/s becomes 3.7. At drag 200 the divisor is 5 and the speed fades to nothing, where
    // multiplying by 1 - drag · 0.02 = -3 would flip its sign every step.
    float factor = std::pow(1 / (1 + drag * 0.02f), 50.0f);
    EXPECT_NEAR(b.rb->velocity().x, 10 * factor, 1e-3f + 1e-3f * 10 * factor) << "drag " << drag;
    EXPECT_NEAR(b.rb->angularVelocity().y, 4 * factor, 1e-3f + 1e-3f * 4 * factor) << "angular drag " << drag;
    EXPECT_GE(b.rb->velocity().x, 0) << "drag never turns the motion round";
  }
}

TEST(Rigidbodies, FrozenRotationStays) {
  struct Case {
    std::string name;
    uint32_t constraints;
    Vector3 spin;  // angular velocity change, radians per second
    bool turns;
  };
  const Case cases[] = {
      {"free, spun about x", kFreezeNone, {3, 0, 0}, true},
      {"all rotation frozen, spun about x", kFreezeRotation, {3, 0, 0}, false},
      {"all rotation frozen, spun about all axes", kFreezeRotation, {2, 3, 1}, false},
      {"y frozen, spun about x", kFreezeRotationY, {3, 0, 0}, true},
      {"y frozen, spun about y", kFreezeRotationY, {0, 3, 0}, false},
      {"x and z frozen, spun about y", kFreezeRotationX | kFreezeRotationZ, {0, 3, 0}, true},
  };
  for (const Case& c : cases) {
    PhysicsScene s;
    Body b = crate(s, {0, 0, 0}, [&](Rigidbody& r) {
      r.useGravity = false;
      r.constraints = c.constraints;
    });
    Quaternion start = euler(0, 30, 0);
    // Starting away from identity shows that a frozen body keeps the rotation it has instead of
    // snapping back to zero. The frame that follows lets physics take up the new pose before the
    // spin is applied.
    b.object->transform().setRotation(start);
    s.tw.frames(1);
    b.rb->addTorque(c.spin, ForceMode::velocityChange);
    // Half a second at 3 rad/s is about 86 degrees, so the 10 degree threshold leaves ample room
    // for angular drag.
    s.tw.frames(25);
    float turned = angleBetween(b.object->transform().rotation(), start);
    if (c.turns) {
      EXPECT_GT(turned, 10) << c.name;
    } else {
      EXPECT_LT(turned, 1e-3f) << c.name;
    }
  }
}

TEST(Rigidbodies, FrozenRotationHoldsWhenLandingOnAnEdge) {
  for (bool frozen : {false, true}) {
    PhysicsScene s;
    // The top is at y = 0 and the crate spans x = 0.8 to 1.8. Its centre at 1.3 lies beyond the
    // edge, so without the constraint its weight must tip it.
    s.box("Ledge", {0, -0.5f, 0}, {2, 1, 2});
    // Most of the crate hangs over the ledge's edge at x = 1.
    Body b = crate(s, {1.3f, 1, 0}, [&](Rigidbody& r) { r.constraints = frozen ? kFreezeRotation : kFreezeNone; });
    s.tw.seconds(1.5);
    float turned = angleBetween(b.object->transform().rotation(), identityRotation());
    if (frozen) {
      EXPECT_LT(turned, 1e-3f) << "frozen";
    } else {
      EXPECT_GT(turned, 20) << "free: it tips over the edge";
    }
  }
}

TEST_F(PhysicsFixture, FrozenPositionAxesDoNotMove) {
  Body b = ball(*this, {0, 5, 0}, [](Rigidbody& r) { r.constraints = kFreezePositionY; });
  // Unconstrained, the 3 m/s upward would show clearly in y, while x stays free and covers 1 m in
  // the 50 frames.
  b.rb->setVelocity({1, 3, 0});
  tw.frames(50);
  EXPECT_NEAR(b.position().y, 5, 1e-5f) << "neither gravity nor velocity moves y";
  EXPECT_NEAR(b.position().x, 1, 1e-3f);
  EXPECT_NEAR(b.rb->velocity().y, 0, 1e-5f);
}

TEST(Rigidbodies, ForceModes) {
  struct Case {
    ForceMode mode;
    std::string name;
    float dv;  // velocity change of a 2 kg body after one step from (10, 0, 0)
  };
  // A mass of 2 sets apart the modes that divide by mass from those that don't: 0.1 against 0.2,
  // and 5 against 10. With a mass of 1 each pair would give the same answer.
  const Case cases[] = {
      {ForceMode::force, "force: 10 N over 0.02 s on 2 kg", 0.1f},
      {ForceMode::acceleration, "acceleration: 10 m/s² over 0.02 s", 0.2f},
      {ForceMode::impulse, "impulse: 10 N·s on 2 kg", 5},
      {ForceMode::velocityChange, "velocity change: 10 m/s", 10},
  };
  for (const Case& c : cases) {
    PhysicsScene s;
    Body b = ball(s, {0, 0, 0}, [](Rigidbody& r) {
      r.useGravity = false;
      r.mass = 2;
    });
    b.rb->addForce({10, 0, 0}, c.mode);
    s.tw.frames(1);
    EXPECT_NEAR(b.rb->velocity().x, c.dv, 1e-4f) << c.name;
    // A force still acting in the second step would double the change, for example 0.1 to 0.2.
    s.tw.frames(1);
    EXPECT_NEAR(b.rb->velocity().x, c.dv, 1e-4f) << c.name << ": once only";
  }
}

TEST_F(PhysicsFixture, RelativeForcesAndTorquesUseTheBodysOwnAxes) {
  Body b = crate(*this, {0, 0, 0}, [](Rigidbody& r) { r.useGravity = false; });
  Quaternion turn = euler(0, 90, 0);  // own forward is world right
  b.object->transform().setRotation(turn);
  // The rotation was written to the transform, so a step is run for the body to take it before its
  // own axes are used.
  tw.frames(1);
  b.rb->addRelativeForce({0, 0, 2}, ForceMode::velocityChange);
  // Read without a step in between: a velocity change must show in the body at once.
  EXPECT_TRUE(approx(b.rb->velocity(), {2, 0, 0}, 1e-4f)) << str(b.rb->velocity());
  b.rb->addRelativeTorque({1, 0, 0}, ForceMode::velocityChange);
  Vector3 ownRight = turn * kRight;
  EXPECT_TRUE(approx(b.rb->angularVelocity(), ownRight, 1e-4f)) << str(b.rb->angularVelocity());
  // Clears the first spin so that the world-axis torque is measured alone.
  b.rb->setAngularVelocity({0, 0, 0});
  b.rb->addTorque({1, 0, 0}, ForceMode::velocityChange);
  EXPECT_TRUE(approx(b.rb->angularVelocity(), kRight, 1e-4f)) << "world axes";
}

TEST_F(PhysicsFixture, ATeleportedBodyCarriesOnFromWhereItWasPut) {
  Body b = ball(*this, {0, 0, 0}, [](Rigidbody& r) { r.useGravity = false; });
  b.rb->setVelocity({1, 0, 0});
  tw.frames(5);
  b.object->transform().setPosition({0, 0, 10});
  tw.frames(1);
  // One step at 1 m/s from the new place gives x = 0.02. The 0.1 m travelled before the teleport
  // is gone, and the jump itself must not count as velocity.
  EXPECT_TRUE(approx(b.position(), {0.02f, 0, 10}, 1e-4f)) << str(b.position());
  EXPECT_NEAR(b.rb->velocity().x, 1, 1e-5f);
}

TEST_F(PhysicsFixture, KinematicBodiesMoveOnlyWhenToldAndPushDynamicOnes) {
  Body paddle = crate(*this, {0, 0, 0}, [](Rigidbody& r) { r.isKinematic = true; });
  Body target = ball(*this, {2, 0, 0}, [](Rigidbody& r) { r.useGravity = false; });
  tw.seconds(1);
  EXPECT_TRUE(approx(paddle.position(), {0, 0, 0})) << "no gravity, no drift";

  paddle.rb->movePosition({0.5f, 0, 0});
  EXPECT_TRUE(approx(paddle.position(), {0, 0, 0})) << "moves at the next physics step";
  tw.frames(1);
  EXPECT_TRUE(approx(paddle.position(), {0.5f, 0, 0}));

  // Asks for another 0.05 m in every fixed step, which is 2.5 m/s. The pointer is used unchecked,
  // so it has to be set before the next frame runs.
  struct Sweep : Component {
    Rigidbody* rb = nullptr;
    void fixedUpdate() override { rb->movePosition(rb->transform().position() + Vector3(0.05f, 0, 0)); }
  };
  paddle.object->addComponent<Sweep>().rb = paddle.rb;
  tw.seconds(1);
  // From 0.5, fifty steps of 0.05 reach 3; the tolerance allows for one step more or less.
  EXPECT_NEAR(paddle.position().x, 3, 0.06f);
  // Touching centres are 1 m apart, half the crate plus the ball's radius, so 0.9 allows a slight
  // overlap.
  EXPECT_GT(target.position().x, paddle.position().x + 0.9f) << "the ball was pushed ahead of the paddle";
  EXPECT_GT(target.rb->velocity().x, 1);

  paddle.rb->moveRotation(euler(0, 90, 0));
  tw.frames(1);
  EXPECT_TRUE(approx(paddle.object->transform().rotation(), euler(0, 90, 0), 1e-4f));
}

// The player is an upright dynamic capsule; townspeople are controllers their
// navigation moves by writing their transforms. Walking into the player, among
// others walking past shoulder to shoulder, they push it aside, never through.
TEST_F(PhysicsFixture, ControllersMovedByTheirTransformsPushADynamicBodyAside) {
  floor();
  GameObject& player = object("Player", {0, 0, 0});
  Rigidbody& body = add<Rigidbody>(player, [](Rigidbody& r) {
    r.constraints = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ;
  });
  // The centre is raised by half the height to put the capsule's feet at the player's origin, on
  // the floor. The walkers keep their default centre, so their transforms are placed at y = 0.9
  // instead.
  add<CapsuleCollider>(player, [](CapsuleCollider& c) {
    c.center = {0, 0.9f, 0};
    c.radius = 0.3f;
    c.height = 1.8f;
  });
  std::vector<Transform*> crowd;
  for (int i = 0; i < 5; ++i) {
    // Spaced 0.55 m apart with a radius of 0.3, neighbours overlap slightly and leave no gap to
    // slip through. Walker 2 has z = 0 and heads straight for the player.
    GameObject& o = object("Walker " + std::to_string(i), {-3, 0.9f, 0.55f * float(i - 2)});
    add<CharacterController>(o, [](CharacterController& c) {
      c.radius = 0.3f;
      c.height = 1.8f;
    });
    crowd.push_back(&o.transform());
  }
  tw.frames(10);
  float closest = 10;
  for (int f = 0; f < 150; ++f) {
    // Over 150 frames this adds up to 3.75 m, taking the row from x = -3 to 0.75, past where the
    // player stood.
    for (Transform* t : crowd) t->setPosition(t->position() + Vector3{0.025f, 0, 0});
    tw.frames(1);
    const Vector3 p = player.transform().position();
    const Vector3 w = crowd[2]->position();
    // Keeps the minimum over all frames, so a brief pass through the player is caught even if the
    // two end up apart. Touching is 0.6, the sum of the radii.
    closest = std::min(closest, std::hypot(p.x - w.x, p.z - w.z));
  }
  EXPECT_GT(closest, 0.45f) << "at most a few centimetres into the player";
  EXPECT_GT(player.transform().position().x, 0.5f) << "pushed along ahead of the walker";
  EXPECT_LT(std::abs(body.velocity().y), 0.5f) << "still standing on the floor";
}

TEST_F(PhysicsFixture, SwitchingKinematicOffLetsTheBodyFall) {
  Body b = ball(*this, {0, 10, 0}, [](Rigidbody& r) { r.isKinematic = true; });
  tw.seconds(0.5);
  EXPECT_NEAR(b.position().y, 10, 1e-5f);
  b.rb->isKinematic = false;
  tw.seconds(0.5);
  // Half a second of free fall is about 1.3 m, so the body should be near 8.7.
  EXPECT_LT(b.position().y, 9);
  b.rb->isKinematic = true;
  // Read before any further step, while the body was still falling at about 4.9 m/s; leftover
  // speed would show as a drop below this height.
  float held = b.position().y;
  tw.seconds(0.5);
  EXPECT_NEAR(b.position().y, held, 1e-5f);
}

TEST_F(PhysicsFixture, MassChangesTheAnswerToAnImpulse) {
  Body b = ball(*this, {0, 0, 0}, [](Rigidbody& r) { r.useGravity = false; });
  tw.frames(1);
  b.rb->addForce({4, 0, 0}, ForceMode::impulse);
  EXPECT_NEAR(b.rb->velocity().x, 4, 1e-4f);
  b.rb->setVelocity({0, 0, 0});
  b.rb->mass = 4;
  // The step lets the new mass reach the simulation before the impulse, which changes the velocity
  // immediately: 4 N·s now gives 1 m/s instead of 4.
  tw.frames(1);
  b.rb->addForce({4, 0, 0}, ForceMode::impulse);
  EXPECT_NEAR(b.rb->velocity().x, 1, 1e-4f);
}

TEST_F(PhysicsFixture, ABodyWithoutCollidersStillFallsAndTakesOneLater) {
  floor();
  GameObject& o = object("Loose", {0, 3, 0});
  Rigidbody& rb = add<Rigidbody>(o, [](Rigidbody&) {});
  tw.seconds(0.2);
  EXPECT_LT(o.transform().position().y, 3);
  SphereCollider& c = add<SphereCollider>(o, [](SphereCollider&) {});
  // The collider must find the body already on its object as soon as it is added, without waiting
  // for a step.
  EXPECT_EQ(c.attachedRigidbody(), &rb);
  tw.seconds(2);
  EXPECT_NEAR(o.transform().position().y, 0.5f, 0.02f) << "lands once it has a shape";
}

TEST(RigidbodiesWithoutPhysics, KeepTheirVelocityUntilPhysicsArrives) {
  // A bare world with no physics module, so the body has nothing to simulate it at first.
  TestWorld tw;
  GameObject& o = tw->createObject("Ball");
  Rigidbody& rb = o.addComponent<Rigidbody>();
  rb.useGravity = false;
  rb.setVelocity({0, 0, 3});
  rb.addForce({100, 0, 0}, ForceMode::impulse);  // dropped: nothing to push
  tw.frames(5);
  EXPECT_TRUE(approx(o.transform().position(), {0, 0, 0}));
  EXPECT_TRUE(approx(rb.velocity(), {0, 0, 3}));
  // The module arrives after the body and must pick it up with its stored velocity: 3 m/s for one
  // second gives z = 3. Had the earlier impulse been kept, x would have moved as well.
  tw->addModule<PhysicsWorld>();
  tw.frames(50);
  EXPECT_TRUE(approx(o.transform().position(), {0, 0, 3}, 1e-3f)) << str(o.transform().position());
}

}  // namespace
}  // namespace engine::testing
