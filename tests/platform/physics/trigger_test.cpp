// Trigger volumes: enter and exit once per pair, on both objects, whatever moves
// the collider (simulation, teleport, controller) and however it goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// Takes its argument by value, so the caller's log stays as it was. The tests sort wherever the
// order in which the two sides of a pair report is left open.
Lines sorted(Lines l) {
  std::sort(l.begin(), l.end());
  return l;
}

// What carries the "Ball" that goes in and out of the trigger "Zone".
struct MoverKind {
  // Goes into the failure messages, so a failing loop tells which mover broke.
  std::string name;
  // Adds the components to the given object and returns the collider that Zone keeps as its ball.
  std::function<Collider&(PhysicsScene&, GameObject&)> make;
};

// The list is built on the first call and shared afterwards. Several tests take entry 0, the
// kinematic body, so reordering the list changes what they cover.
const std::vector<MoverKind>& moverKinds() {
  static const std::vector<MoverKind> kinds = {
      {"kinematic body",
       [](PhysicsScene& s, GameObject& o) -> Collider& {
         s.add<Rigidbody>(o, [](Rigidbody& r) { r.isKinematic = true; });
         return s.add<SphereCollider>(o, [](SphereCollider& c) { c.radius = 0.5f; });
       }},
      {"dynamic body without gravity",
       [](PhysicsScene& s, GameObject& o) -> Collider& {
         s.add<Rigidbody>(o, [](Rigidbody& r) { r.useGravity = false; });
         return s.add<BoxCollider>(o, [](BoxCollider&) {});
       }},
      {"character controller",
       [](PhysicsScene& s, GameObject& o) -> Collider& {
         return s.add<CharacterController>(o, [](CharacterController& c) { c.height = 1; });
       }},
      {"trigger on a kinematic body",
       [](PhysicsScene& s, GameObject& o) -> Collider& {
         s.add<Rigidbody>(o, [](Rigidbody& r) { r.isKinematic = true; });
         return s.add<SphereCollider>(o, [](SphereCollider& c) { c.isTrigger = true; });
       }},
  };
  return kinds;
}

// A scene with a logging trigger at the origin and a logging ball made by the given kind. The ball
// starts at x = 6, well clear of the zone's 2 m box, so a fresh Zone has no overlap and an empty
// log.
struct Zone : PhysicsScene {
  explicit Zone(const MoverKind& kind) {
    zone = &box("Zone", {0, 0, 0}, Vector3(2), true);
    logOn(zone->gameObject());
    GameObject& b = object("Ball", {6, 0, 0});
    logOn(b);
    ball = &kind.make(*this, b);
  }
  // Only writes the transform. The tests run a frame afterwards to let the physics notice the new
  // place.
  void teleport(Vector3 p) { ball->transform().setPosition(p); }
  Collider* zone = nullptr;
  Collider* ball = nullptr;
};

// Both lists are in alphabetical order because they are compared with the output of sorted(). A
// line added out of order would make the comparison fail.
const Lines kEnter = {"Ball enter Zone", "Zone enter Ball"};
const Lines kExit = {"Ball exit Zone", "Zone exit Ball"};

TEST(Triggers, EnterOnceStayQuietExitOnceForEveryKindOfMover) {
  for (const MoverKind& kind : moverKinds()) {
    Zone s(kind);
    // Frames spent apart come first, so an enter reported merely because the colliders were
    // created would show up here.
    s.tw.frames(3);
    EXPECT_EQ(s.takeLog(), Lines{}) << kind.name << ": apart";
    s.teleport({0.5f, 0, 0});
    // A single frame has to be enough for the enter to arrive. Taking the log also empties it, so
    // the next check sees only what happened since.
    s.tw.frames(1);
    EXPECT_EQ(sorted(s.takeLog()), kEnter) << kind.name << ": teleported in";
    s.tw.frames(20);
    EXPECT_EQ(s.takeLog(), Lines{}) << kind.name << ": staying inside";
    // Still inside the zone's box, which reaches 1 m from the origin on each axis. Moving within
    // an overlap must count neither as an exit nor as a second enter.
    s.teleport({0, 0, 0.3f});
    s.tw.frames(5);
    EXPECT_EQ(s.takeLog(), Lines{}) << kind.name << ": moving about inside";
    s.teleport({0, 6, 0});
    s.tw.frames(1);
    EXPECT_EQ(sorted(s.takeLog()), kExit) << kind.name << ": teleported out";
    s.tw.frames(5);
    EXPECT_EQ(s.takeLog(), Lines{}) << kind.name << ": apart again";
  }
}

TEST(Triggers, InAndOutBetweenTwoStepsIsNeverSeen) {
  Zone s(moverKinds()[0]);
  s.tw.frames(1);
  // No frame runs between the two teleports, so the overlap at the origin exists only in the
  // transform. By the next frame the ball is back at x = 6, where it started.
  s.teleport({0, 0, 0});
  s.teleport({6, 0, 0});
  s.tw.frames(3);
  EXPECT_EQ(s.takeLog(), Lines{});
}

TEST(Triggers, FromOneZoneStraightIntoAnotherEndsTheFirstBeforeTheSecond) {
  Zone s(moverKinds()[0]);
  // Spans x from 9 to 11 while the first zone ends at 1, so the ball cannot touch both at once.
  s.logOn(s.box("Other", {10, 0, 0}, Vector3(2), true).gameObject());
  s.teleport({0, 0, 0});
  s.tw.frames(1);
  s.takeLog();
  s.teleport({10, 0, 0});
  s.tw.frames(1);
  Lines got = s.takeLog();
  // Stops the test here if the count is wrong, since the lines below index up to got[3].
  ASSERT_EQ(got.size(), 4u);
  // Sorting by twos leaves the order within a pair open but still demands that both exits come
  // before both enters.
  EXPECT_EQ(sorted({got[0], got[1]}), kExit);
  EXPECT_EQ(sorted({got[2], got[3]}), (Lines{"Ball enter Other", "Other enter Ball"}));
}

// Without a Rigidbody or controller on either side, an overlap stays silent. The crate lies within
// Zone and reaches into Overlap, which starts at x = 0, so there are three overlapping pairs to
// keep quiet about.
TEST_F(PhysicsFixture, StaticCollidersNeverFireTriggers) {
  logOn(box("Zone", {0, 0, 0}, Vector3(4), true).gameObject());
  BoxCollider& crate = box("Crate", {0, 0, 0}, Vector3(1));
  logOn(crate.gameObject());
  logOn(box("Overlap", {1, 0, 0}, Vector3(2), true).gameObject());
  tw.frames(5);
  EXPECT_EQ(takeLog(), Lines{}) << "a static crate and a static trigger inside a static trigger";

  // A body on one side is enough to wake a pair that already overlaps, without any movement. Zone
  // and Overlap still have no body between them, so only the crate's two pairs report, with four
  // lines.
  add<Rigidbody>(crate.gameObject(), [](Rigidbody& r) { r.isKinematic = true; });
  tw.frames(1);
  EXPECT_EQ(sorted(takeLog()),
            (Lines{"Crate enter Overlap", "Crate enter Zone", "Overlap enter Crate", "Zone enter Crate"}))
      << "the crate became a body";
}

TEST(Triggers, AColliderThatGoesAwayWhileInsideEndsItsOverlaps) {
  struct Case {
    std::string name;
    std::function<void(Zone&)> goAway;
    // Disabling a collider or deactivating its object reports the exit inside that very call, and
    // only to the side that remains.
    Lines now;    // right away
    Lines later;  // after the next frame, in this order unless anyOrder
    bool anyOrder = false;
  };
  // Destruction waits for the next frame, and the exit must come before the object's own destroyed
  // line. Disabling the ball's body leaves both colliders in place, so both sides hear that exit,
  // in either order.
  const std::vector<Case> cases = {
      {"the ball's collider disabled", [](Zone& s) { s.ball->setEnabled(false); }, {"Zone exit Ball"}, {}},
      {"the ball's object deactivated", [](Zone& s) { s.ball->gameObject().setActive(false); }, {"Zone exit Ball"}, {}},
      {"the zone's collider disabled", [](Zone& s) { s.zone->setEnabled(false); }, {"Ball exit Zone"}, {}},
      {"the zone's object deactivated", [](Zone& s) { s.zone->gameObject().setActive(false); }, {"Ball exit Zone"}, {}},
      {"the ball destroyed",
       [](Zone& s) { s.tw->destroy(s.ball->gameObject()); },
       {},
       {"Zone exit Ball", "Ball destroyed"}},
      {"the zone destroyed",
       [](Zone& s) { s.tw->destroy(s.zone->gameObject()); },
       {},
       {"Ball exit Zone", "Zone destroyed"}},
      {"only the ball's collider destroyed", [](Zone& s) { s.tw->destroy(*s.ball); }, {}, {"Zone exit Ball"}},
      {"the ball's body disabled: it is scenery now",
       [](Zone& s) { s.ball->gameObject().getComponent<Rigidbody>()->setEnabled(false); },
       {},
       kExit,
       true},
  };
  for (const Case& c : cases) {
    // A new scene for each case, because the cases disable or destroy parts of it.
    Zone s(moverKinds()[0]);
    s.teleport({0, 0, 0});
    s.tw.frames(1);
    ASSERT_EQ(sorted(s.takeLog()), kEnter) << c.name;
    c.goAway(s);
    EXPECT_EQ(s.takeLog(), c.now) << c.name << ": at once";
    s.tw.frames(1);
    // Sorted only for anyOrder. Elsewhere the order is part of the check, as with "Zone exit Ball"
    // before "Ball destroyed".
    EXPECT_EQ(c.anyOrder ? sorted(s.takeLog()) : s.takeLog(), c.later) << c.name << ": next frame";
    // Catches a second exit from a later step that still remembers the pair.
    s.tw.frames(3);
    EXPECT_EQ(s.takeLog(), Lines{}) << c.name << ": nothing after";
  }
}

TEST(Triggers, ADisabledColliderEnteringAgainIsANewEnter) {
  Zone s(moverKinds()[0]);
  s.teleport({0, 0, 0});
  s.tw.frames(1);
  s.takeLog();
  s.ball->setEnabled(false);
  s.tw.frames(2);
  EXPECT_EQ(s.takeLog(), Lines{"Zone exit Ball"});
  // The ball has not moved since the first enter, so the new enter comes from the collider
  // returning and not from motion.
  s.ball->setEnabled(true);
  s.tw.frames(1);
  EXPECT_EQ(sorted(s.takeLog()), kEnter);
}

TEST(Triggers, EveryEnabledComponentOfBothObjectsHearsIt) {
  Zone s(moverKinds()[0]);
  // The label replaces the object's name in the logged lines, which tells the ball's three
  // listeners apart. The zone still logs once, since it meets one collider however many components
  // listen there.
  s.logOn(s.ball->gameObject()).label = "Second";
  TriggerLog& off = s.logOn(s.ball->gameObject());
  off.label = "Disabled";
  off.setEnabled(false);
  s.teleport({0, 0, 0});
  s.tw.frames(1);
  EXPECT_EQ(sorted(s.takeLog()), (Lines{"Ball enter Zone", "Second enter Zone", "Zone enter Ball"}));
}

TEST(Triggers, LayersThatDoNotCollideDoNotTrigger) {
  for (const MoverKind& kind : moverKinds()) {
    Zone s(kind);
    s.ball->gameObject().layer = 8;
    s.zone->gameObject().layer = 9;
    // Set before the ball moves in, so the pair overlaps for three frames without a report.
    s.physics.settings().setLayersCollide(8, 9, false);
    s.teleport({0, 0, 0});
    s.tw.frames(3);
    EXPECT_EQ(s.takeLog(), Lines{}) << kind.name;
    // The layers are given in the opposite order to the call above, which also checks that the
    // setting is symmetric.
    s.physics.settings().setLayersCollide(9, 8, true);
    s.tw.frames(1);
    EXPECT_EQ(sorted(s.takeLog()), kEnter) << kind.name << ": allowed again while overlapping";
    // The ball stays put and only its layer changes. Losing permission to collide must end the
    // overlap for both sides, just as leaving would.
    s.ball->gameObject().layer = 10;
    s.physics.settings().setLayersCollide(9, 10, false);
    s.tw.frames(1);
    EXPECT_EQ(sorted(s.takeLog()), kExit) << kind.name << ": moved to a layer that does not meet the zone";
    // Layers 8 and 9 have been allowed to meet since the earlier call, so going back is enough for
    // a new enter.
    s.ball->gameObject().layer = 8;
    s.tw.frames(1);
    EXPECT_EQ(sorted(s.takeLog()), kEnter) << kind.name << ": and back";
  }
}

TEST(Triggers, AWalkingControllerPassesThroughAndFiresOnce) {
  PhysicsScene s;
  s.floor();
  s.logOn(s.box("Portal", {3, 1, 0}, {1, 2, 2}, true).gameObject());
  GameObject& walker = s.object("Walker", {0, 0, 0});
  s.logOn(walker);
  auto& cc = s.add<CharacterController>(walker, [](CharacterController& c) { c.center = {0, 1, 0}; });
  // Moves the walker from its own update, as game code would. A speed of 2 along x for 4 seconds
  // covers about 8 m, past the portal at x = 3 and with room to spare over the 6 checked below.
  struct Walk : Component {
    CharacterController* cc = nullptr;
    void update() override { cc->simpleMove({2, 0, 0}); }
  };
  walker.addComponent<Walk>().cc = &cc;
  s.tw.seconds(4);
  EXPECT_GT(walker.transform().position().x, 6) << "triggers do not block";
  // Sorting drops the order in time, so this checks that each line occurs exactly once, not that
  // enter precedes exit.
  EXPECT_EQ(sorted(s.takeLog()),
            (Lines{"Portal enter Walker", "Portal exit Walker", "Walker enter Portal", "Walker exit Portal"}));
}

TEST(Triggers, AFallingBodyPassesThroughATriggerSlab) {
  PhysicsScene s;
  s.floor();
  // The slab fills y from 1.75 to 2.25, directly below the ball. Three seconds are enough to fall
  // through it and settle at a height equal to the ball's radius, 0.25.
  s.logOn(s.box("Slab", {0, 2, 0}, {4, 0.5f, 4}, true).gameObject());
  GameObject& ball = s.object("Ball", {0, 4, 0});
  s.logOn(ball);
  s.add<Rigidbody>(ball, [](Rigidbody&) {});
  s.add<SphereCollider>(ball, [](SphereCollider& c) { c.radius = 0.25f; });
  s.tw.seconds(3);
  EXPECT_EQ(sorted(s.takeLog()), (Lines{"Ball enter Slab", "Ball exit Slab", "Slab enter Ball", "Slab exit Ball"}));
  EXPECT_NEAR(ball.transform().position().y, 0.25f, 0.05f) << "it rests on the floor";
}

// A crowd as navigation moves it: controllers whose transforms are written
// each frame, shoulder to shoulder, on a floor among scenery, walking through
// two zones, resting in one, then walking out of it.
TEST(Triggers, EveryoneInACrowdIsSeenByEachZoneOnceWhetherWalkingOrStanding) {
  PhysicsScene s;
  s.floor();
  for (int i = 0; i < 20; ++i) s.box("Bench " + std::to_string(i), {-9.0f + float(i), 0.4f, 3}, {0.8f, 0.8f, 0.5f});
  // Zones cover z from -4 to 4 and the walkers stand between -3 and 2.5, so the whole row enters
  // together. East spans x from 3 to 5 and Rest from 8 to 10.
  s.logOn(s.box("East", {4, 1, 0}, {2, 2, 8}, true).gameObject());
  s.logOn(s.box("Rest", {9, 1, 0}, {2, 2, 8}, true).gameObject());
  std::vector<Transform*> walkers;
  for (int i = 0; i < 12; ++i) {
    // 0.5 m apart with 0.3 m of radius: each overlaps its neighbours' bounds.
    GameObject& o = s.object("W" + std::to_string(i), {0, 0.9f, -3 + 0.5f * float(i)});
    s.add<CharacterController>(o, [](CharacterController& c) {
      c.radius = 0.3f;
      c.height = 1.8f;
    });
    walkers.push_back(&o.transform());
  }
  // The row moves in lockstep, 5 cm a frame, so the first walker's x stands for all of them.
  auto walkTo = [&](float x) {
    while (walkers[0]->position().x < x) {
      for (Transform* t : walkers) t->setPosition(t->position() + Vector3{0.05f, 0, 0});
      s.tw.frames(1);
    }
  };
  // Takes the whole log since the last check, so a duplicate or a line from the other zone fails
  // too. The walkers have no log of their own, which leaves one line per walker. The wanted lines
  // are sorted as well, because "W10" comes before "W2" as text.
  auto expectEach = [&](const std::string& zone, const std::string& what, const std::string& when) {
    Lines want;
    for (int i = 0; i < 12; ++i) want.push_back(zone + " " + what + " W" + std::to_string(i));
    EXPECT_EQ(sorted(s.takeLog()), sorted(want)) << when;
  };
  walkTo(3.5f);
  expectEach("East", "enter", "walking into the first zone");
  // With a radius of 0.3 the row now spans 5.7 to 6.3, past East's edge at 5 and short of Rest's
  // at 8.
  walkTo(6);
  expectEach("East", "exit", "walking out of it");
  walkTo(9);
  expectEach("Rest", "enter", "walking into the second");
  s.tw.frames(30);
  EXPECT_EQ(s.takeLog(), Lines{}) << "standing still inside";
  walkTo(11);
  expectEach("Rest", "exit", "walking on");
}

TEST(Triggers, ACallbackSwitchingTheOtherSideOffIsSafe) {
  struct Bouncer : Component {
    // Ends the overlap while its enter is still being delivered, so the exit is raised from within
    // the callback.
    void onTriggerEnter(Collider& other) override { other.setEnabled(false); }
  };
  Zone s(moverKinds()[0]);
  s.zone->gameObject().addComponent<Bouncer>();
  s.teleport({0, 0, 0});
  s.tw.frames(3);
  Lines zoneSide;
  for (auto& l : s.takeLog()) {
    // Keeps only lines that start with "Zone". What the ball hears after being switched off midway
    // is left open.
    if (l.rfind("Zone", 0) == 0) zoneSide.push_back(l);
  }
  EXPECT_EQ(zoneSide, (Lines{"Zone enter Ball", "Zone exit Ball"}));
  EXPECT_FALSE(s.ball->enabled());
}

}  // namespace
}  // namespace engine::testing
