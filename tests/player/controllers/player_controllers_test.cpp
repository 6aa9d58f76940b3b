/*
 * Drives the four player controllers through a scripted button, mouse, gyroscope and head pose,
 * and checks how they stand, walk, turn, look and click. Most tests run a table of cases in one
 * world: build a floor and a player, step some frames, check, then call clearAway. Input and head
 * pose belong to the world and not to the player, so a case has to undo what it set before the
 * next one starts. The fixture's pointers tell which kind is present, and several tests branch on
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "player/controllers/controllers_fixture.h"
#include "platform/input/scripted_input_source.h"
#include "platform/math/math.h"
#include "platform/physics/physics.h"

namespace amble::testing {
namespace {

// Shader names that shaderOf gives for a lit object, one for the flat player and one for the
// head-mounted walkers. An unlit object from makeTagged reports "Standard".
constexpr const char* kFlatHighlight = "Mobile/Unlit (Supports Lightmap)";
constexpr const char* kHeadMountedHighlight = "Unlit/Texture";

float yawOf(const engine::Transform& t) { return t.eulerAngles().y; }
// Goes the short way round, so 350 against 10 is a gap of 20 and not 340. The sign is dropped, so
// a turn to either side counts the same.
float angleGap(float a, float b) { return std::abs(engine::deltaAngle(a, b)); }

class Controllers : public ControllerFixture {
 protected:
  // The kind's player on the floor, settled for a few frames.
  void standOnFloor(Kind kind) {
    makeFloor();
    makePlayer(kind);
    w.frames(5);
  }
  // Metres walked along the ground from the origin.
  float walked() const {
    // Leaves out the height, so settling onto the floor does not count as walking.
    Vector3 p = player->transform().position();
    return std::sqrt(p.x * p.x + p.z * p.z);
  }
  // Takes the player (and whatever else is given) away, for the next case of a table.
  void clearAway(std::initializer_list<GameObject*> others) {
    w->destroy(*player);
    for (GameObject* o : others) w->destroy(*o);
    // Lets a frame pass without the old player, so the next case never shares one with it.
    w.frames(1);
    // makePlayer sets just the pointers of the kind it builds. A flat pointer left over from an
    // earlier case would point at a destroyed component and make walkingFlag read it. The
    // animator, head bone and camera are not cleared here because makePlayer sets them for every
    // kind.
    player = nullptr;
    rigid = nullptr;
    controller = nullptr;
    flat = nullptr;
    head = nullptr;
    headMounted = nullptr;
    rigidWalker = nullptr;
    characterWalker = nullptr;
    smallest = nullptr;
  }
  bool walkingFlag() const {
    // The smallest walker has neither pointer set, so it gives false even while it walks. A check
    // for true has to leave that kind out.
    if (flat) return flat->walking;
    if (headMounted) return headMounted->walking;
    return false;
  }
};

// --- set-up ---------------------------------------------------------------

TEST_F(Controllers, RigidWalkersAreHeavyStayUprightAndComeToRest) {
  struct Case {
    Kind kind;
    float mass;
  };
  for (const Case& c : {Case{Kind::flat, 250}, Case{Kind::rigidHeadMounted, 66}}) {
    SCOPED_TRACE(kindName(c.kind));
    GameObject& floor = makeFloor();
    makePlayer(c.kind);
    // makePlayer adds the Rigidbody without settings, so the mass, drag and constraints read below
    // come from the walker's own start-up.
    w.frames(1);
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(rigid->mass, c.mass);
    EXPECT_EQ(rigid->angularDrag, 999);
    EXPECT_EQ(rigid->constraints, engine::kFreezeRotationX | engine::kFreezeRotationZ) << "turns only about y";
    clearAway({&floor});
  }
}

// --- the ground probe -------------------------------------------------------

TEST_F(Controllers, FlatProbeLiftsOntoAStepAndMissesGroundBelowTheFeet) {
  struct Case {
    const char* what;
    float groundTop;  // metres relative to the feet
    bool grounded;
  };
  for (const Case& c : {Case{"a step 0.4 m up", 0.4f, true}, Case{"level ground", 0.0f, true},
                        Case{"ground 0.2 m below", -0.2f, false}}) {
    SCOPED_TRACE(c.what);
    GameObject& floor = makeFloor(c.groundTop);
    makePlayer(Kind::flat);
    // With gravity off the player does not sink by itself, so a move from 0 to 0.4 is the probe's
    // doing, and over the low ground it stays at 0.
    rigid->useGravity = false;
    w.frames(1);
    EXPECT_EQ(flat->isGround, c.grounded);
    if (c.grounded) {
      EXPECT_NEAR(player->transform().position().y, c.groundTop, 0.01f) << "stands on the hit point";
      EXPECT_EQ(rigid->drag, 5);
    } else {
      EXPECT_NEAR(player->transform().position().y, 0, 0.01f);
      EXPECT_EQ(rigid->drag, 0) << "falls freely";
    }
    clearAway({&floor});
  }
}

// A head-mounted walker standing on flat ground is grounded: its probe starts
// a metre up and reaches the feet (one only toGround long would end half a
// metre above them).
TEST_F(Controllers, HeadMountedWalkersStandingOnFlatGroundAreGrounded) {
  for (Kind kind : {Kind::rigidHeadMounted, Kind::characterHeadMounted}) {
    SCOPED_TRACE(kindName(kind));
    GameObject& floor = makeFloor();
    makePlayer(kind);
    w.frames(3);
    EXPECT_TRUE(headMounted->isGround);
    EXPECT_NEAR(player->transform().position().y, 0, 0.02f);
    script->holdButton(true);
    w.seconds(0.5);
    EXPECT_TRUE(headMounted->walking) << "on the ground it walks";
    EXPECT_GT(walked(), 0.2f);
    // The next kind would otherwise be built with the button already down and walk while it should
    // be settling.
    script->holdButton(false);
    clearAway({&floor});
  }
}

TEST_F(Controllers, RigidWalkerInTheAirDoesNothingButTheProbeAndTheDrag) {
  makePlayer(Kind::rigidHeadMounted);  // no floor
  // Keeps the head level with the door. With the door in reach and the button held, a walker on
  // the ground would react, so the checks below show that being in the air holds it back.
  rigid->useGravity = false;
  makeTagged({0, eyeHeight(), 1.2f});
  script->holdButton(true);
  w.frames(5);
  EXPECT_FALSE(rigidWalker->isGround);
  EXPECT_EQ(rigid->drag, 0);
  EXPECT_FALSE(rigidWalker->walking);
  EXPECT_FALSE(rigidWalker->Interacting) << "no view ray while in the air";
  EXPECT_EQ(rigidWalker->highlighted(), 0u);
}

// --- walking --------------------------------------------------------------

TEST_F(Controllers, EachWalkerWalksTheWayItsHeadFacesWhileTheButtonIsHeld) {
  for (Kind kind : {Kind::flat, Kind::rigidHeadMounted, Kind::characterHeadMounted, Kind::smallest}) {
    SCOPED_TRACE(kindName(kind));
    GameObject& floor = makeFloor();
    makePlayer(kind);
    w.frames(3);
    EXPECT_NEAR(walked(), 0, 0.02f) << "standing until the button is held";
    script->holdButton(true);
    w.seconds(1);
    // Half a metre is a loose lower bound: the slower walkers are set to 0.75 metres a second and
    // should cover about 0.75 m here.
    EXPECT_GT(player->transform().position().z, 0.5f) << "along +z, where the head looks";
    EXPECT_NEAR(player->transform().position().x, 0, 0.05f);
    if (kind != Kind::smallest) {
      EXPECT_TRUE(walkingFlag());
    }
    script->holdButton(false);
    w.frames(2);
    EXPECT_FALSE(walkingFlag());
    clearAway({&floor});
  }
}

// Speeds are metres per second: the walk covers the same ground at 30 and at
// 90 frames per second.
TEST_F(Controllers, WalkingSpeedDoesNotDependOnTheFrameRate) {
  struct Case {
    Kind kind;
    float speed;  // metres per second the walker is set to
  };
  for (const Case& c : {Case{Kind::flat, 1.5f}, Case{Kind::rigidHeadMounted, 1.5f},
                        Case{Kind::characterHeadMounted, 0.75f}, Case{Kind::smallest, 0.75f}}) {
    SCOPED_TRACE(kindName(c.kind));
    float distances[2];
    const float rates[2] = {30, 90};
    for (int i = 0; i < 2; ++i) {
      GameObject& floor = makeFloor();
      makePlayer(c.kind);
      w.frames(3, 1 / rates[i]);
      // Taken after the settling frames, so a small shift while landing is not part of the
      // distance.
      const float z0 = player->transform().position().z;
      script->holdButton(true);
      w.seconds(2, 1 / rates[i]);
      script->holdButton(false);
      distances[i] = player->transform().position().z - z0;
      clearAway({&floor});
    }
    EXPECT_NEAR(distances[0], distances[1], 0.08f * distances[1]) << "30 fps against 90 fps";
    // At 1.5 metres a second two seconds make 3 m, and 2.25 to 3.3 m is accepted. At 0.75 the
    // range is 1.125 to 1.65 m. The lower margin is wider and leaves room for getting up to speed.
    EXPECT_GT(distances[1], 2 * c.speed * 0.75f) << "near the set speed";
    EXPECT_LT(distances[1], 2 * c.speed * 1.1f);
  }
}

// --- head and body ----------------------------------------------------------

TEST_F(Controllers, BodyAndHeadTurnTowardsEachOtherPastSixtyDegrees) {
  struct Case {
    Kind kind;
    float headTurn;  // degrees from the aligned head
    bool turns;
  };
  const Case cases[] = {
      {Kind::flat, 70, true},           {Kind::flat, 50, false},
      {Kind::rigidHeadMounted, 70, true}, {Kind::rigidHeadMounted, 50, false},
      {Kind::characterHeadMounted, 70, true}, {Kind::characterHeadMounted, 50, false},
      {Kind::smallest, 70, true},       {Kind::smallest, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kindName(c.kind)) + " at " + std::to_string(int(c.headTurn)));
    GameObject& floor = makeFloor();
    makePlayer(c.kind);
    w.frames(2);
    // The flat and the rigid walker start with their body at yaw 180 and the others at 0, so the
    // test measures the change and not the yaw itself.
    const float bodyYaw = yawOf(player->transform());
    // Turn the head: the mouse look of the rigid walkers, the display layer's pose for the others.
    if (flat) head->pc_mov = engine::euler(0, c.headTurn, 0);
    // Each kind takes its head turn from a different place. These two fields go away with the
    // player, but the head pose below stays in the display layer and must be reset at the end of
    // the case.
    if (rigidWalker) rigidWalker->headangle = engine::euler(0, c.headTurn, 0);
    if (characterWalker || smallest) xr->headPose().setRotation(engine::euler(0, c.headTurn, 0));
    w.frames(1);
    if (c.turns) {
      // One frame closes dt × 20 of the gap: 0.4 × 70 = 28 degrees.
      EXPECT_NEAR(angleGap(yawOf(player->transform()), bodyYaw), 0.4f * c.headTurn, 0.5f);
      // The head bone hangs under the body, so a body turn of 28 degrees would carry it on from 70
      // to 98. Finding it at 70 shows that the walker sets it back after turning the body.
      EXPECT_NEAR(yawOf(*headBone), c.headTurn, 0.5f) << "the head is drawn back to where it looked";
    } else {
      EXPECT_NEAR(angleGap(yawOf(player->transform()), bodyYaw), 0, 0.01f);
      EXPECT_NEAR(angleGap(yawOf(*headBone), c.headTurn), 0, 0.01f);
    }
    clearAway({&floor});
    xr->headPose().setRotation(engine::identityRotation());
  }
}

// The smallest walker turns the body once while walking and then tests the
// gap again: a head far enough round turns it twice in one frame.
TEST_F(Controllers, SmallestWalkerMayTurnTheBodyTwiceInAWalkingFrame) {
  struct Case {
    bool held;
    float bodyYaw;  // after one frame with the head at 120
  };
  // 0.4 of 120 is 48, leaving a 72 degree gap; walking closes 0.4 of that too.
  for (const Case& c : {Case{false, 48}, Case{true, 48 + 0.4f * 72}}) {
    SCOPED_TRACE(c.held ? "walking" : "standing");
    GameObject& floor = makeFloor();
    makePlayer(Kind::smallest);
    w.frames(2);
    script->holdButton(c.held);
    // The head has to be this far round for a second turn. At 70 the first turn of 28 degrees
    // would leave a gap of 42, which is under the sixty that starts another. From 120 the walking
    // case ends at 48 + 28.8 = 76.8.
    xr->headPose().setRotation(engine::euler(0, 120, 0));
    w.frames(1);
    EXPECT_NEAR(yawOf(player->transform()), c.bodyYaw, 0.5f);
    script->holdButton(false);
    xr->headPose().setRotation(engine::identityRotation());
    clearAway({&floor});
  }
}

// The walkers whose head follows the main camera have the display layer turn it
// in flat play, and switch that off again only if they switched it on.
TEST_F(Controllers, CameraFollowingWalkersHoldTheFlatHeadTrackingWhileTheyLive) {
  struct Case {
    Kind kind;
    bool onBefore;  // someone else (the camera rig) already has it on
  };
  for (const Case& c : {Case{Kind::characterHeadMounted, false}, Case{Kind::characterHeadMounted, true},
                        Case{Kind::smallest, false}, Case{Kind::smallest, true}}) {
    SCOPED_TRACE(std::string(kindName(c.kind)) + (c.onBefore ? ", already on" : ""));
    // Set before the player exists, because the walker has to find this state in order to know
    // whether the tracking is its own to switch off.
    xr->setFlatHeadTracking(c.onBefore);
    GameObject& floor = makeFloor();
    makePlayer(c.kind);
    w.frames(1);
    EXPECT_TRUE(xr->flatHeadTracking());
    clearAway({});
    EXPECT_EQ(xr->flatHeadTracking(), c.onBefore);
    w->destroy(floor);
    w.frames(1);
  }
}

TEST_F(Controllers, MouseLookTurnsTheHeadFifteenDegreesAUnitAndLeavesTheRoll) {
  standOnFloor(Kind::flat);
  ASSERT_FALSE(head->vr) << "no gyroscope: mouse mode";
  ASSERT_TRUE(script->setAxis("Mouse X", 1).ok());
  w.frames(1);
  EXPECT_NEAR(engine::eulerAngles(head->pc_mov).y, 15, 0.01f);
  // The axis keeps its value until it is cleared. Left at 1 it would add another 15 degrees in the
  // next frame, and the yaw would read 30 instead of 15.
  script->clearAxis(engine::InputAxis::MouseX);
  ASSERT_TRUE(script->setAxis("Mouse Y", 1).ok());
  w.frames(1);
  const Vector3 e = engine::eulerAngles(head->pc_mov);
  EXPECT_NEAR(engine::deltaAngle(0, e.x), -15, 0.01f) << "looking up lowers the pitch";
  EXPECT_NEAR(e.y, 15, 0.01f);
  EXPECT_NEAR(engine::deltaAngle(0, e.z), 0, 0.01f);
  EXPECT_NEAR(engine::angleBetween(headBone->rotation(), head->pc_mov), 0, 0.01f);
}

TEST_F(Controllers, GyroscopeTurnsTheHeadBoneToTheGameSpaceAttitude) {
  // The gyroscope is present before the player is built, so the head has it from its first frame.
  // Without one it follows the mouse, as the test above checks.
  script->setGyroscopePresent(true);
  script->setHeadYawPitch(30, -10);
  makeFloor();
  makePlayer(Kind::flat);
  w.frames(2);
  ASSERT_TRUE(head->vr);
  const engine::Quaternion want = w->module<engine::Input>()->gyroAttitude();
  EXPECT_NEAR(engine::angleBetween(headBone->rotation(), want), 0, 0.05f);
  EXPECT_NEAR(yawOf(*headBone), 30, 0.05f);
}

TEST_F(Controllers, CalibrationShiftsTheGyroscopeYawBackToTheSetUpYaw) {
  script->setGyroscopePresent(true);
  script->setHeadYawPitch(0, 0);
  makeFloor();
  makePlayer(Kind::rigidHeadMounted);
  rigidWalker->vr = true;
  w.frames(2);
  EXPECT_NEAR(rigidWalker->initialYAngle, 0, 0.01f);
  script->setHeadYawPitch(40, 0);
  w.frames(1);
  EXPECT_NEAR(yawOf(*headBone), 40, 0.05f);
  // Calibrating stores the difference between the current yaw and the set-up yaw, here 40 - 0 =
  // 40, and later frames subtract it: 40 becomes 0 and 50 becomes 10. appliedGyroYAngle holds the
  // reading before that shift, so it shows 50 at the end.
  rigidWalker->CalibrateYAngle();
  EXPECT_NEAR(rigidWalker->calibrationYAngle, 40, 0.05f);
  w.frames(1);
  EXPECT_NEAR(angleGap(yawOf(*headBone), 0), 0, 0.05f) << "back at the set-up yaw";
  script->setHeadYawPitch(50, 0);
  w.frames(1);
  EXPECT_NEAR(yawOf(*headBone), 10, 0.05f) << "the shift stays until the next calibration";
  EXPECT_NEAR(rigidWalker->appliedGyroYAngle, 50, 0.05f);
}

TEST_F(Controllers, WithoutMovingNeitherWalksNorTurnsTheHeadButTheBodyTestRuns) {
  standOnFloor(Kind::rigidHeadMounted);
  rigidWalker->canmove = false;
  // Thirty degrees is below the gap that turns the body, so if this angle were applied it would
  // show on the head bone alone.
  rigidWalker->headangle = engine::euler(0, 30, 0);
  script->holdButton(true);
  w.seconds(0.5);
  EXPECT_FALSE(rigidWalker->walking);
  EXPECT_NEAR(walked(), 0, 0.02f);
  EXPECT_NEAR(yawOf(*headBone), 0, 0.01f) << "the head keeps its pose";
  // The head turned 90 degrees by hand: the late body test still brings them together.
  headBone->setEulerAngles({0, 90, 0});
  const float before = yawOf(player->transform());
  w.frames(1);
  // One frame would close about 0.4 × 90 = 36 degrees. More than ten is enough to show that the
  // body test ran.
  EXPECT_GT(angleGap(yawOf(player->transform()), before), 10);
}

TEST_F(Controllers, SmallestWalkerWithoutAnAnimatorDoesNothing) {
  makeFloor();
  // Built by hand, since makePlayer gives every kind an Animator. The CharacterController is
  // there, yet the walker's own reference to it stays empty, so a missing animator stops the
  // set-up as a whole.
  GameObject& go = w->createObject("Player");
  go.addComponent<engine::CharacterController>().center = {0, 1, 0};
  auto& c = go.addComponent<VR_character_controller>();
  script->holdButton(true);
  w.seconds(0.5);
  EXPECT_FALSE(c.head);
  EXPECT_FALSE(c.characterController);
  EXPECT_NEAR(go.transform().position().z, 0, 0.001f);
}

// --- gaze: highlight and activation ----------------------------------------

TEST_F(Controllers, FlatHighlightComesOffInTheFrameTheRayLeavesTaggedObjects) {
  standOnFloor(Kind::flat);
  ActivateCounter& door = makeTagged({0, eyeHeight(), 1.2f});
  w.frames(1);
  EXPECT_EQ(flat->activeObj.get(), &door.gameObject());
  EXPECT_EQ(shaderOf(door), kFlatHighlight);
  EXPECT_TRUE(flat->activating);

  // Straight on to a second tagged object: the first stays lit, as both were
  // lit since the ray was last off tagged objects.
  door.transform().setPosition({0, eyeHeight(), 30});
  // The door leaves and the lamp arrives before the same frame, so the ray passes from one tagged
  // object to the other without a frame on nothing, which would have put the door's shader back.
  ActivateCounter& lamp = makeTagged({0, eyeHeight(), 1.0f}, "Lamp");
  w.frames(1);
  EXPECT_EQ(flat->activeObj.get(), &lamp.gameObject());
  EXPECT_EQ(shaderOf(lamp), kFlatHighlight);
  EXPECT_EQ(shaderOf(door), kFlatHighlight);

  // Into open space: both get their shaders back in this very frame.
  lamp.transform().setPosition({0, eyeHeight(), 30.5f});
  w.frames(1);
  EXPECT_FALSE(flat->activeObj);
  EXPECT_EQ(shaderOf(door), "Standard");
  EXPECT_EQ(shaderOf(lamp), "Standard");
  EXPECT_EQ(flat->highlighted(), 0u);
}

// Looking from a tagged object into open space frees the walk; it used to
// wait for an untagged surface within reach.
TEST_F(Controllers, FlatPlayerWalksAgainOnceTheRayLeavesForOpenSpace) {
  standOnFloor(Kind::flat);
  ActivateCounter& door = makeTagged({0, eyeHeight(), 1.2f});
  script->holdButton(true);
  w.frames(3);
  EXPECT_TRUE(flat->activating);
  EXPECT_FALSE(flat->walking) << "aiming at the door roots the player";
  door.transform().setPosition({0, eyeHeight(), 40});
  w.frames(2);
  EXPECT_FALSE(flat->activating);
  EXPECT_TRUE(flat->walking);

  // An untagged wall also frees it.
  makeTagged(player->transform().position() + Vector3(0, eyeHeight(), 1.2f), "Lamp");
  w.frames(2);
  EXPECT_TRUE(flat->activating);
  // The wall stands at 0.6 m, in front of the lamp at 1.2 m, so the ray ends on the untagged
  // surface although a tagged object is still within reach behind it.
  makeTagged(player->transform().position() + Vector3(0, eyeHeight(), 0.6f), "Wall", "Untagged");
  w.frames(1);
  EXPECT_FALSE(flat->activating);
}

TEST_F(Controllers, FlatActivationIsOnTheFrameTheButtonGoesDown) {
  standOnFloor(Kind::flat);
  // The box is 0.2 m deep, so its near face is about 1.3 m away and the ray meets it. Moved to 1.7
  // m further down, the face is at 1.6 m, just beyond the ray.
  ActivateCounter& door = makeTagged({0, eyeHeight(), 1.4f});
  w.frames(1);
  const int soundsBefore = interactSounds();
  script->holdButton(true);
  w.seconds(1);
  EXPECT_EQ(door.activations, 1) << "holding does not repeat it";
  EXPECT_EQ(interactSounds(), soundsBefore + 1);
  // The button must be up for a frame before the next press can count as going down.
  script->holdButton(false);
  w.frames(1);
  script->pressButton();
  w.frames(2);
  EXPECT_EQ(door.activations, 2);
  // Out of reach of the 1.5 m ray nothing happens.
  door.transform().setPosition({0, eyeHeight(), 1.7f});
  w.frames(1);
  script->pressButton();
  w.frames(2);
  EXPECT_EQ(door.activations, 2);
}

TEST_F(Controllers, HeadMountedActivationWaitsOutItsOneSecondLock) {
  for (Kind kind : {Kind::rigidHeadMounted, Kind::characterHeadMounted}) {
    SCOPED_TRACE(kindName(kind));
    GameObject& floor = makeFloor();
    makePlayer(kind);
    w.frames(3);
    ActivateCounter& door = makeTagged({0, eyeHeight(), 1.2f});
    script->holdButton(true);
    w.seconds(0.5);
    EXPECT_EQ(door.activations, 1);
    EXPECT_TRUE(headMounted->Interacting);
    EXPECT_FALSE(headMounted->walking) << "aiming at it stops the walk";
    EXPECT_NEAR(walked(), 0, 0.05f);
    EXPECT_EQ(shaderOf(door), kHeadMountedHighlight);
    script->holdButton(false);
    w.frames(1);
    script->pressButton();  // within the second
    w.frames(2);
    EXPECT_EQ(door.activations, 1);
    // With the half second of holding and the few frames since, more than 1.1 seconds have now
    // passed since the activation, so the lock has run out.
    w.seconds(0.6);
    script->pressButton();
    w.frames(2);
    EXPECT_EQ(door.activations, 2);
    door.transform().setPosition({0, eyeHeight(), 40});
    w.frames(1);
    EXPECT_EQ(shaderOf(door), "Standard");
    clearAway({&floor, &door.gameObject()});
  }
}

TEST_F(Controllers, RigidWalkerLowersItsLockOnlyOnTheGroundTheOtherAlways) {
  struct Case {
    Kind kind;
    bool lowersInTheAir;
  };
  for (const Case& c : {Case{Kind::rigidHeadMounted, false}, Case{Kind::characterHeadMounted, true}}) {
    SCOPED_TRACE(kindName(c.kind));
    makePlayer(c.kind);  // no floor: in the air
    // The character walker has no Rigidbody, and clearAway has set the pointer to null by then.
    // Whether that walker falls does not matter, as the lock is all that is read.
    if (rigid) rigid->useGravity = false;
    headMounted->Activating = 1;
    w.seconds(0.5);
    if (c.lowersInTheAir) {
      EXPECT_NEAR(headMounted->Activating, 0.5f, 0.03f);
    } else {
      EXPECT_EQ(headMounted->Activating, 1);
    }
    clearAway({});
  }
}

// --- interface buttons under the crosshair point ----------------------------

TEST_F(Controllers, FlatClickRepeatsEveryHalfSecondWhileHeld) {
  standOnFloor(Kind::flat);
  // The distance counts from the feet, not the eye. With the eye near 1.8 m the panel hangs about
  // √(2.4² - 1.8²) = 1.59 m straight ahead.
  makePanelButton(2.4f);
  w.frames(1);
  EXPECT_EQ(flat->crosshair, Vector3(32, 32, 0)) << "the middle of the 64 × 64 image";
  script->holdButton(true);
  w.frames(1);
  EXPECT_EQ(clicks, 1) << "at once";
  EXPECT_TRUE(flat->Interacting);
  w.seconds(1.2);
  // The clicks fall at about 0, 0.5 and 1.0 seconds, and a fourth would not be due before 1.5.
  EXPECT_EQ(clicks, 3) << "again after each half second";
  EXPECT_NEAR(walked(), 0, 0.05f) << "a near button is no walk";
}

TEST_F(Controllers, ButtonsOutOfReachOrOffTheInterfaceLayerAreWalkedPast) {
  struct Case {
    const char* what;
    float reach;
    const char* layer;
  };
  for (Kind kind : {Kind::flat, Kind::rigidHeadMounted, Kind::characterHeadMounted}) {
    // Each row breaks one condition: the first is too far on the right layer, the second near
    // enough on the wrong one. Both count as nothing to click, so the held button means walking.
    for (const Case& c : {Case{"2.6 m away", 2.6f, "WorldUI"}, Case{"another layer", 2.4f, "Default"}}) {
      SCOPED_TRACE(std::string(kindName(kind)) + ", " + c.what);
      GameObject& floor = makeFloor();
      makePlayer(kind);
      w.frames(3);
      engine::Button& button = makePanelButton(c.reach, c.layer);
      clicks = 0;
      script->holdButton(true);
      w.frames(3);  // walking on would soon bring the 2.6 m button within reach
      EXPECT_EQ(clicks, 0);
      EXPECT_TRUE(walkingFlag());
      script->holdButton(false);
      // The button is a child of the panel, so the parent is removed and the button goes with it.
      // A panel left behind would hang in front of the next case's player.
      clearAway({&floor, &button.transform().parent()->gameObject()});
    }
  }
}

TEST_F(Controllers, HeadMountedClickIsOnTheKeyDownAtMostOncePerSecond) {
  for (Kind kind : {Kind::rigidHeadMounted, Kind::characterHeadMounted}) {
    SCOPED_TRACE(kindName(kind));
    GameObject& floor = makeFloor();
    makePlayer(kind);
    w.frames(3);
    engine::Button& button = makePanelButton(2.4f);
    clicks = 0;
    script->holdButton(true);
    // The hold outlasts the one-second lock, so a single click shows that a new key-down is
    // needed, and not merely that the lock was still up.
    w.seconds(1.5);
    EXPECT_EQ(clicks, 1) << "holding clicks once";
    EXPECT_TRUE(headMounted->Interacting);
    EXPECT_FALSE(headMounted->walking);
    script->holdButton(false);
    w.seconds(1.1);
    script->pressButton();
    w.seconds(0.5);
    script->pressButton();  // half a second later
    w.frames(2);
    EXPECT_EQ(clicks, 2) << "only the first of two presses half a second apart";
    clearAway({&floor, &button.transform().parent()->gameObject()});
  }
}

TEST_F(Controllers, AnInterfaceElementWithoutAButtonStillHoldsTheHeadMountedPlayer) {
  standOnFloor(Kind::characterHeadMounted);
  engine::Button& button = makePanelButton(2.4f);
  // Takes away the Button component alone. Its object keeps the image and the layout, so the
  // crosshair point still meets an interface element, but there is nothing to click.
  w->destroy(button);
  w.frames(1);
  script->holdButton(true);
  w.seconds(0.5);
  EXPECT_TRUE(characterWalker->Interacting);
  EXPECT_FALSE(characterWalker->onclick);
  EXPECT_EQ(clicks, 0);
  EXPECT_NEAR(walked(), 0, 0.02f);
}

// Scene files name layers; an unknown name is an error naming it.
TEST_F(Controllers, SceneFilesGiveLayersByName) {
  content.write("scenes/Panel.json", R"({"objects": [{"id": "panel", "name": "Panel", "layer": "WorldUI"}]})");
  content.write("scenes/Stray.json", R"({"objects": [{"id": "stray", "name": "Stray", "layer": "Nowhere"}]})");
  ASSERT_TRUE(scenes->loadSceneNow("Panel").ok());
  ASSERT_NE(w->find("Panel"), nullptr);
  // WorldUI is number 8 in the Layers.json that the fixture writes, so the name in the scene file
  // was looked up there.
  EXPECT_EQ(w->find("Panel")->layer, 8);
  auto stray = scenes->loadSceneNow("Stray");
  ASSERT_FALSE(stray.ok());
  EXPECT_NE(stray.error().find("object \"stray\" (\"Stray\"): no layer is named \"Nowhere\""), std::string::npos)
      << stray.error();
  // A scene that fails to load must leave none of its objects in the world.
  EXPECT_EQ(w->find("Stray"), nullptr);
}

}  // namespace
}  // namespace amble::testing
