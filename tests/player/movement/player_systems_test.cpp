// The player systems: walking, the player record, the body lazily following
// the head, the vignette from the head's turn, the head-look turn and where
// the rig, neck and yaw rig end up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "frame/player_settings.h"
#include "frame/systems_container.h"
#include "player/player_fixture.h"

namespace amble::testing {
namespace {

// Drives the player through simulated frames and compares where the body, head rig and vignette
// end up with values worked out by hand. Input goes in through the settings, the camera's yaw and
// flags on the body, and results are read from transforms after the frames ran. Walking and
// gravity move the body. A large enough gap between head and body raises a request that the body
// acts on one frame later, and the rig is placed at the head after the other per-frame work. These
// parts share the body's flags, so tests restrict the body or disable the movement system to study
// one of them alone.
constexpr float kGravity = 9.81f;  // the controller's own gravity (PhysicsSettings)

// The drop of a controller at rest in the air after `steps` simple moves of one frame each.
float dropAfter(int steps, float dt) { return kGravity * dt * dt * float(steps * (steps + 1)) / 2; }

// The difference is wrapped before its size is taken, so yaws of 350 and 30 are 40 degrees apart
// and not 320.
float gapOf(float cameraYaw, float playerYaw) { return std::abs(engine::deltaAngle(cameraYaw, playerYaw)); }

class MovementTest : public PlayerWorld {
 protected:
  PlayerManager& record() { return registry().playerManager; }
};

TEST_F(MovementTest, WalksStraightAheadAtTheAgentsSpeedWhileTheButtonIsHeld) {
  settle();
  player().transform().setEulerAngles({0, 90, 0});
  // The camera is turned along with the body, so there is no gap to make the body turn and bend
  // the path away from +x.
  lookAt(90);
  struct Case {
    float dt;
    int frames;
  };
  // The first two cases both cover 0.5 s with different frame lengths and must give the same
  // distance; the third covers 0.3 s.
  for (Case c : {Case{0.02f, 25}, Case{0.05f, 10}, Case{0.01f, 30}}) {
    SCOPED_TRACE(c.dt);
    settings().isButtonPushing = true;
    Vector3 start = player().transform().position();
    w.frames(c.frames, c.dt);
    Vector3 moved = player().transform().position() - start;
    EXPECT_NEAR(moved.x, kWalkSpeed * c.dt * float(c.frames), 1e-3f) << "along the body's forward, speed × Δt";
    EXPECT_NEAR(moved.z, 0, 1e-3f);
    EXPECT_NEAR(moved.y, 0, 1e-3f) << "on the floor";
    EXPECT_TRUE(body().isMoving);

    settings().isButtonPushing = false;
    // The frame after the release clears isMoving, and the resting position is taken after it, so
    // the five frames that follow measure standing still.
    w.frames(1, c.dt);
    EXPECT_FALSE(body().isMoving);
    Vector3 stopped = player().transform().position();
    w.frames(5, c.dt);
    EXPECT_TRUE(engine::approx(player().transform().position(), stopped, 1e-4f)) << "no button, no walking";
  }
}

TEST_F(MovementTest, TheAgentsCurrentSpeedIsUsed) {
  settle();
  // The speed is changed on the live agent after settling, so a walk that used a speed copied at
  // the start would cover the wrong distance.
  player().navigation.agent->speed = 5;
  settings().isButtonPushing = true;
  Vector3 start = player().transform().position();
  w.frames(10);
  EXPECT_NEAR(player().transform().position().z - start.z, 5 * kDt * 10, 1e-3f);
}

// Each case is a player alone in the air, three metres up, for one frame:
// what stops walking, what stops the gravity step too, and the record updated
// whatever happens.
TEST_F(MovementTest, WhatStopsWalkingAndWhatStopsGravity) {
  RaycastComponent& pointer = *RaycastComponent::S;
  struct Case {
    const char* name;
    bool held;
    std::function<void()> setup;
    bool walks;
    // Counts the simple moves in the frame, each of which adds gravity. Walking is one and the
    // separate gravity step is another. Fall speed builds up between them, so two steps drop 1 + 2
    // = 3 times as far as one: at a Δt of 0.02, about 0.0118 m against 0.0039 m.
    int gravitySteps;
  };
  // The rows fall into three groups. A pointer hit stops the walk but leaves the gravity step.
  // Disabling the agent component removes the gravity step but leaves the walk, which still brings
  // its own gravity. Talking, recentering, a restriction or the loading gate stop both, so the
  // body hangs where it was put.
  const Case cases[] = {
      {"walking in the air", true, [] {}, true, 2},
      {"standing in the air", false, [] {}, false, 1},
      {"pointer on an activatable", true, [&] { pointer.PhysicObjetsInteracting = true; }, false, 1},
      {"pointer on an interface element", true, [&] { pointer.GraphicObjectInteracting = true; }, false, 1},
      {"agent component disabled", true, [&] { player().setEnabled(false); }, true, 1},
      {"agent component disabled, standing", false, [&] { player().setEnabled(false); }, false, 0},
      {"talking", true, [&] { openContextMenu(); }, false, 0},
      {"recentering", true, [&] { body().isRecentering = true; }, false, 0},
      {"restricted", true, [&] { body().isResticted = true; }, false, 0},
      {"loading gate up", true, [&] { settings().setLoadingModules(1); }, false, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer, the menu and the loading gate outlive a case, so what an earlier row set on
    // them is undone here. Flags on the body need no reset, since makePlayer gives the case a new
    // player.
    pointer.PhysicObjetsInteracting = pointer.GraphicObjectInteracting = false;
    if (auto* menu = PlayerHUDComponent::S->contextBox->getComponent<ContextMenuUI>()) menu->buttons.clear();
    settings().setLoadingModules(0);
    ASSERT_FALSE(settings()._isLoading);

    // Players are spaced five metres apart along x, the first at x = 5, so those left from earlier
    // cases are out of the way.
    Vector3 start{float(++i) * 5, 3, 0};
    makePlayer(start, c.name);
    player().transform().setEulerAngles({0, 37, 0});
    settings().isButtonPushing = c.held;
    // Runs after makePlayer because several setups change the current player or its body, which
    // must already be this case's own.
    c.setup();
    w.frames(1);

    Vector3 now = player().transform().position();
    EXPECT_EQ(body().isMoving, c.walks);
    Vector3 forward = engine::forwardOf(engine::euler(0, 37, 0));
    // Projecting on the level forward leaves out the fall, which is checked separately. The yaw of
    // 37 gives the walk both an x and a z part, so walking along a world axis would come out
    // short.
    float walked = glm::dot(now - start, forward);
    EXPECT_NEAR(walked, c.walks ? kWalkSpeed * kDt : 0, 1e-4f);
    EXPECT_NEAR(start.y - now.y, dropAfter(c.gravitySteps, kDt), 1e-4f) << c.gravitySteps << " gravity steps";
    EXPECT_EQ(record().playerPosition, start) << "copied before the move";
    EXPECT_NEAR(record().playerRotation.y, 37, 1e-3f);
    EXPECT_NEAR(record().playerRotation.x, 0, 1e-3f);
  }
}

TEST_F(MovementTest, IsMovingIsClearedInEveryRun) {
  settle();
  // Set by hand with no button held, so a run that wrote the flag only when walking would leave it
  // true.
  body().isMoving = true;
  w.frames(1);
  EXPECT_FALSE(body().isMoving);
}

// --- the body following the head ------------------------------------------

class FollowTest : public PlayerWorld {
 protected:
  // The body at yaw 0, the head `gap` degrees to its right (positive: the
  // body is that much left of the camera, as turnL counts it).
  void turnHead(float gap) {
    // A gap of 40 puts the camera at yaw -40, the same as 320, while the body faces 0. Clearing
    // the request matters because one left over from an earlier case would turn the body in the
    // next frame and change the gap before it is measured.
    player().transform().setEulerAngles({0, 0, 0});
    lookAt(-gap);
    body().isBodySync = false;
  }
};

TEST_F(FollowTest, TheBodyTurnsAfterTheHeadOnlyPastItsThreshold) {
  settle();
  struct Case {
    const char* name;
    bool walking;
    float gap;
    float threshold;  // startRotationAngle
    // For rows that do not turn, the loop stops early and does not read the three values after
    // this one.
    bool turns;
    float syncingSpeed;
    float closesPerSecond;  // part of the gap the body closes per second of Δt
    float stopsAt;          // the gap left when the body stops
  };
  // Standing uses startRotationAngle as the limit, both to begin and to stop. Walking uses 2
  // degrees instead, whatever that setting is, and closes the gap faster. In both, the share
  // closed per second is half the syncing speed: 10 gives 5 and 45 gives 22.5.
  const Case cases[] = {
      {"standing 29", false, 29, 30, false, 0, 0, 30},
      {"standing 31", false, 31, 30, true, 10, 5, 30},
      {"standing 40", false, 40, 30, true, 10, 5, 30},
      {"standing 40 under a 45 threshold", false, 40, 45, false, 0, 0, 45},
      {"standing 50 over a 45 threshold", false, 50, 45, true, 10, 5, 45},
      {"walking 2", true, 2, 30, false, 0, 0, 2},
      {"walking 3", true, 3, 30, true, 45, 22.5f, 2},
      {"walking 20", true, 20, 30, true, 45, 22.5f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().startRotationAngle = c.threshold;
    settings().isButtonPushing = c.walking;
    turnHead(c.gap);
    // This frame only measures the gap and raises the request. The body starts to turn in the
    // frame after it, which is why its yaw is still expected to be 0.
    w.frames(1);
    EXPECT_NEAR(rig().angleHead, c.gap, 1e-3f);
    EXPECT_NEAR(playerYaw(), 0, 1e-3f) << "the body acts on a request in the next frame";
    EXPECT_EQ(body().isBodySync, c.turns);
    if (!c.turns) {
      EXPECT_EQ(rig().headState, eHeadState::stay);
      w.frames(5);
      EXPECT_NEAR(gapOf(cameraYaw(), playerYaw()), c.gap, 1e-3f) << "the body stays";
      continue;
    }
    EXPECT_EQ(rig().headState, eHeadState::turnL);
    EXPECT_FLOAT_EQ(body().syncingSpeed, c.syncingSpeed);

    int turns = 0;
    float gap = c.gap;
    // At a Δt of 0.02 a standing gap of 40 shrinks by a tenth per frame, 36, 32.4, 29.16, and
    // stops after three turns. The limit of 100 ends the loop if the request is not dropped.
    while (body().isBodySync && turns < 100) {
      w.frames(1);
      ++turns;
      float now = gapOf(cameraYaw(), playerYaw());
      // The expected gap is worked out from the last measured one, so small rounding errors do not
      // add up over the turns.
      EXPECT_NEAR(now, gap * (1 - c.closesPerSecond * kDt), 1e-3f) << "turn " << turns;
      EXPECT_NEAR(rig().angleHead, now, 1e-3f);
      gap = now;
    }
    EXPECT_LE(gap, c.stopsAt);
    // The gap before the last turn was still above the limit, so one turn cannot take it below the
    // limit times the shrink factor. For 30 degrees at a Δt of 0.02 that bound is 27.
    EXPECT_GT(gap, c.stopsAt * (1 - c.closesPerSecond * kDt) - 1e-3f) << "stops at the first frame within";
    EXPECT_EQ(rig().headState, eHeadState::stay);
    w.frames(5);
    EXPECT_NEAR(gapOf(cameraYaw(), playerYaw()), gap, 1e-3f) << "and stays there";
  }
}

TEST_F(FollowTest, TheBodyTurnsWithPitchAndRollCleared) {
  settle();
  player().transform().setEulerAngles({4, 0, 3});
  lookAt(-40, 20);
  // The first frame raises the request and the second carries out one turn, which at a Δt of 0.02
  // is a tenth of the 40 degrees. The camera's pitch of 20 must not reach the body.
  w.frames(2);
  engine::Vector3 e = player().transform().eulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3f);
  EXPECT_NEAR(e.z, 0, 1e-3f);
  EXPECT_NEAR(engine::deltaAngle(0, e.y), -40 * 5 * kDt, 1e-2f) << "towards the camera's heading";
}

TEST_F(FollowTest, WhichWayTheHeadIsTurned) {
  settle();
  struct Case {
    float playerYaw, cameraYaw;
    eHeadState state;
  };
  // The gaps are 40 or 180 degrees, and in each row a request is expected too. The rows with 320
  // and 350 cross the zero heading, where comparing raw yaws would give the wrong side.
  const Case cases[] = {
      {0, 320, eHeadState::turnL},  // the camera is left of the body
      {0, 40, eHeadState::turnR},
      {90, 50, eHeadState::turnL},
      {350, 30, eHeadState::turnR},
      {0, 180, eHeadState::turnL},   // exactly behind counts as left
      {90, 270, eHeadState::turnL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.playerYaw) + " / " + std::to_string(c.cameraYaw));
    player().transform().setEulerAngles({0, c.playerYaw, 0});
    lookAt(c.cameraYaw);
    // Without this the request left by the previous row would turn the body first, so the side
    // would be judged from another yaw than the one in the table.
    body().isBodySync = false;
    w.frames(1);
    EXPECT_EQ(rig().headState, c.state);
    EXPECT_TRUE(body().isBodySync);
  }
}

TEST_F(FollowTest, RecenteringKeepsARequestPendingAndMakesNoNewOne) {
  settle();
  turnHead(40);
  body().isRecentering = true;
  w.frames(1);
  EXPECT_FALSE(body().isBodySync) << "no request while recentring";
  // Recentering blocks new requests, so a pending one has to be planted by hand, together with the
  // speed that would normally come with it.
  body().isBodySync = true;
  body().syncingSpeed = 10;
  w.frames(5);
  EXPECT_TRUE(body().isBodySync) << "a pending request waits";
  EXPECT_NEAR(playerYaw(), 0, 1e-3f);
  EXPECT_EQ(rig().headState, eHeadState::stay);

  body().isRecentering = false;
  // One frame is enough here because the request is already pending: the gap goes from 40 to 36 at
  // a Δt of 0.02.
  w.frames(1);
  EXPECT_NEAR(gapOf(cameraYaw(), playerYaw()), 40 * (1 - 5 * kDt), 1e-3f) << "consumed once it is over";
}

TEST_F(FollowTest, ARestrictedBodyFollowsOnlyWhileSomethingWalksIt) {
  settle();
  turnHead(40);
  body().isResticted = true;
  w.frames(3);
  EXPECT_FALSE(body().isBodySync);
  EXPECT_NEAR(playerYaw(), 0, 1e-3f);
  // A body sent somewhere by a script is restricted and moving at once.
  headSystem->gameObject().getComponent<PlayerMovementSystem>()->setEnabled(false);
  // The movement system clears this flag in its runs, so it has to be disabled first or the flag
  // would be lost before the head's turn is judged. With the flag set, the restriction no longer
  // holds the body back and the walking speed of 45 applies.
  body().isMoving = true;
  w.frames(1);
  EXPECT_TRUE(body().isBodySync);
  EXPECT_FLOAT_EQ(body().syncingSpeed, 45);
}

// --- the vignette --------------------------------------------------------

TEST_F(FollowTest, TheVignetteNarrowsWithTheHeadsTurnWhileTheGateIsDown) {
  settle();
  body().isResticted = true;  // keeps the body where it is
  struct Case {
    float gap, strength, feather;
  };
  // Strength is the gap divided by 90 and feather is 1 minus that. Neither is clamped, so 135
  // degrees gives 1.5 and -0.5.
  for (Case c : {Case{0, 0, 1}, Case{45, 0.5f, 0.5f}, Case{90, 1, 0}, Case{135, 1.5f, -0.5f}}) {
    SCOPED_TRACE(c.gap);
    turnHead(c.gap);
    w.frames(1);
    EXPECT_NEAR(vignette->forcedStrength, c.strength, 1e-4f);
    EXPECT_NEAR(vignette->feather, c.feather, 1e-4f);
  }

  // Raising the gate sets the coverage at once, before a frame runs. The gaps of 0 and 135 would
  // otherwise give strengths of 0 and 1.5, so a steady 1 shows that the head's turn is ignored
  // meanwhile.
  settings().setLoadingModules(1);
  EXPECT_FLOAT_EQ(vignette->coverage, 1);
  for (float gap : {0.0f, 90.0f, 135.0f}) {
    turnHead(gap);
    w.frames(1);
    EXPECT_FLOAT_EQ(vignette->forcedStrength, 1) << gap << ": the gate's closed view stays";
    EXPECT_FLOAT_EQ(vignette->feather, 0);
  }
  settings().setLoadingModules(0);
  turnHead(45);
  w.frames(1);
  EXPECT_NEAR(vignette->forcedStrength, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(vignette->coverage, GameSettingsManager::kWalkingCoverage);
}

// --- head-look, neck and rig -----------------------------------------------

TEST_F(FollowTest, HeadLookTurnsTheCalibrationRigPerFrameWhateverTheFrameTime) {
  settle();
  body().isResticted = true;
  // Pitch, yaw and roll start out different from zero, so the test can tell which is kept, which
  // is turned and which is reset.
  calibrationRig->setEulerAngles({5, 20, 15});
  settings().headLook.x = 10;
  w.frames(1);
  engine::Vector3 e = calibrationRig->eulerAngles();
  EXPECT_NEAR(e.x, 5, 1e-3f) << "pitch kept";
  EXPECT_NEAR(e.y, 30, 1e-3f);
  EXPECT_NEAR(e.z, 0, 1e-3f) << "roll reset";
  // The input counts as degrees per frame and is not scaled by Δt, so ten times the frame time
  // still gives a turn of 10.
  for (float dt : {0.01f, 0.05f, 0.1f}) {
    float before = calibrationRig->eulerAngles().y;
    w.frames(1, dt);
    EXPECT_NEAR(engine::deltaAngle(before, calibrationRig->eulerAngles().y), 10, 1e-3f) << dt;
  }
  settings().headLook.x = -10;
  // Starting at 5 and turning by -10 passes through zero, so the angle reads 355 and not -5.
  calibrationRig->setEulerAngles({0, 5, 0});
  w.frames(1);
  EXPECT_NEAR(calibrationRig->eulerAngles().y, 355, 1e-3f);
  settings().headLook.x = 0;
  w.frames(3);
  EXPECT_NEAR(calibrationRig->eulerAngles().y, 355, 1e-3f) << "no input, no turn";
}

TEST_F(FollowTest, NeckRigAndYawRigFollowTheHeadCamera) {
  settle();
  body().isResticted = true;
  player().transform().setPosition({3, 0.08f, -2});
  player().transform().setEulerAngles({0, 25, 0});
  struct Case {
    float pitch, yaw;
    Vector3 afterTranslate;
  };
  const Case cases[] = {
      {0, 25, {0, 0.015f, 0.15f}},
      {20, 60, {0, 0.015f, 0.15f}},
      {-30, 300, {0.1f, -0.2f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    // The last row uses another offset on all three axes, which shows that the field is read while
    // running and not fixed at start.
    headSystem->afterTranslate = c.afterTranslate;
    lookAt(c.yaw, c.pitch);
    w.frames(1);
    engine::Transform& cam = headCamera->transform();
    EXPECT_TRUE(engine::approx(body().neck->rotation(), cam.rotation(), 1e-4f)) << "the neck turns with the camera";
    // The offset is measured from the head's position along the camera's own axes. When the camera
    // pitches, the forward part therefore moves the rig up or down too.
    Vector3 expected = body().head->position() + cam.right() * c.afterTranslate.x + cam.up() * c.afterTranslate.y +
                       cam.forward() * c.afterTranslate.z;
    EXPECT_TRUE(engine::approx(rig().transform().position(), expected, 1e-4f));
    // The yaw rig takes the camera's heading without its pitch, so it stays level in the rows that
    // look down or up.
    engine::Vector3 level = yawRig->eulerAngles();
    EXPECT_NEAR(level.x, 0, 1e-3f);
    EXPECT_NEAR(level.z, 0, 1e-3f);
    EXPECT_NEAR(gapOf(level.y, cameraYaw()), 0, 1e-3f);
  }
  EXPECT_EQ(headSystem->player.get(), &player());
  EXPECT_EQ(headSystem->cameraComponent.get(), &rig());
}

TEST_F(FollowTest, TheLateSystemDefaults) {
  // Other tests here write 0.015 and 0.15 out in their expected positions, so a changed default
  // has to be changed there as well.
  EXPECT_TRUE(engine::approx(headSystem->afterTranslate, Vector3(0, 0.015f, 0.15f)));
}

TEST_F(FollowTest, TheRigIsPlacedAfterTheBodyWalked) {
  settle();
  settings().isButtonPushing = true;
  w.frames(10);
  // Worked out from the head after the last frame. A rig placed before the walk would lag by one
  // step, kWalkSpeed times the frame time.
  Vector3 expected = body().head->position() + headCamera->transform().up() * 0.015f +
                     headCamera->transform().forward() * 0.15f;
  EXPECT_TRUE(engine::approx(rig().transform().position(), expected, 1e-4f)) << "at this frame's head, not the last";
}

// Per-frame work of another part that moves the player after the player systems ran.
struct ScriptedMover final : engine::Component {
  // Moves a full metre per frame regardless of Δt, far beyond the 1e-4 tolerance, so a rig placed
  // before this update would clearly miss.
  void update() override {
    engine::Transform& t = AIComponent::playerCharacter->transform();
    t.setPosition(t.position() + Vector3(1, 0, 0));
  }
};

TEST_F(FollowTest, TheRigIsPlacedAfterAllPerFrameWork) {
  settle();
  // A restricted body neither walks, falls nor follows the head, which leaves the mover as the one
  // thing shifting the player.
  body().isResticted = true;
  w->createObject("Mover").addComponent<ScriptedMover>();
  w.frames(1);
  engine::Transform& cam = headCamera->transform();
  Vector3 expected = body().head->position() + cam.up() * 0.015f + cam.forward() * 0.15f;
  EXPECT_TRUE(engine::approx(rig().transform().position(), expected, 1e-4f));
}

// --- missing pieces ----------------------------------------------------------

// Each case takes one piece away for a few frames, with the button held, and
// brings it back before the next.
TEST_F(PlayerWorld, AFrameWithoutThePlayerItsBodyTheRigThePointerOrTheRegistrySkipsTheirWork) {
  struct Case {
    const char* name;
    std::function<void()> takeAway, bringBack;
    // Walking goes on without the rig, but stops when the pointer, registry, body or player is
    // gone.
    bool walks;
  };
  auto gone = [this](GameObject& go) { w->destroy(go); };
  const Case cases[] = {
      {"no rig", [&] { gone(rig().gameObject()); }, [&] { makeRig(); }, true},
      {"no pointer", [&] { gone(RaycastComponent::S->gameObject()); }, [&] { makePointer(); }, false},
      {"no registry", [&] { gone(registry().gameObject()); }, [&] { makeRegistry(); }, false},
      {"no body", [&] { player().humanBody.reset(); }, [&] { makePlayer({2, 0.1f, 0}); }, false},
      {"no player", [&] { gone(player().gameObject()); }, [&] { makePlayer({4, 0.1f, 0}); }, false},
  };
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle tests false once its player is destroyed, so the checks below can skip the case
    // without a player. It is read again for each case because some of them end with a new player.
    engine::Handle<AIComponent> walker = AIComponent::playerCharacter;
    settings().isButtonPushing = true;
    c.takeAway();
    // One frame passes with the piece gone before the start is taken, so the five measured frames
    // all run without it.
    w.frames(1);
    Vector3 start = walker ? walker->transform().position() : Vector3(0);
    w.frames(5);
    const float step = c.walks ? kWalkSpeed * kDt : 0;
    if (walker) {
      EXPECT_NEAR(walker->transform().position().z - start.z, step * 5, 1e-3f);
    }
    // The record can be compared only where registry, player and body are all present, which are
    // the cases without rig and without pointer. It trails the body by one step, because it is
    // copied before the move.
    if (Managers::instance && walker && walker->humanBody) {
      EXPECT_NEAR(registry().playerManager.playerPosition.z, walker->transform().position().z - step, 1e-4f)
          << "recorded each frame, before the move";
    }
    c.bringBack();
    w.frames(1);
    settle();
  }
}

// --- the systems container -------------------------------------------------

TEST_F(PlayerWorld, TheContainerAttachesThePlayerSystemsByName) {
  GameObject& go = w->createObject("Container");
  go.addComponent<SystemContainter>();
  w.frames(1);
  // The log check comes with the name that could not be found, which the null checks below would
  // not tell.
  for (const char* name : {"PlayerMovementSystem", "LazyBodySynchroniaztionSystem", "LazyCameraHeadSystem"}) {
    EXPECT_FALSE(logs.contains(std::string("no system named ") + name)) << name;
  }
  EXPECT_NE(go.getComponent<PlayerMovementSystem>(), nullptr);
  EXPECT_NE(go.getComponent<LazyBodySynchroniaztionSystem>(), nullptr);
  EXPECT_NE(go.getComponent<LazyCameraHeadSystem>(), nullptr);
}

// --- the player's comfort settings -----------------------------------------

TEST_F(FollowTest, ThePlayersSettingsScaleTheVignetteAndReducedMotionSteadiesTheWalkingView) {
  settle();
  body().isResticted = true;  // keeps the body where it is
  PlayerSettings& choices = PlayerSettings::of(*w);
  struct Case {
    const char* name;
    bool on;
    float strength, expected;
  };
  // At a gap of 90 the head's turn alone gives a strength of 1, so the expected value is the
  // player's own factor, or 0 when the vignette is switched off.
  for (Case c : {Case{"half strength", true, 0.5f, 0.5f}, Case{"off", false, 1, 0}, Case{"full", true, 1, 1}}) {
    SCOPED_TRACE(c.name);
    choices.edit([&](PlayerSettingsValues& v) {
      v.vignette = c.on;
      v.vignetteStrength = c.strength;
    });
    turnHead(90);
    w.frames(1);
    EXPECT_NEAR(vignette->forcedStrength, c.expected, 1e-4f);
  }

  turnHead(0);
  choices.edit([](PlayerSettingsValues& v) { v.reducedMotion = true; });
  w.frames(1);
  // The reference height is taken while the body stands with reduced motion already on, before the
  // head is raised.
  const float standing = rig().transform().position().y;
  headSystem->gameObject().getComponent<PlayerMovementSystem>()->setEnabled(false);
  // The movement system is off because its run would clear this flag, and the view is to be held
  // steady for a body that counts as walking.
  body().isMoving = true;
  body().head->setLocalPosition(body().head->localPosition() + Vector3(0, 0.08f, 0));  // the walk's bob
  w.frames(1);
  EXPECT_NEAR(rig().transform().position().y, standing, 1e-4f) << "the view keeps the standing height";
  // The head is still raised and the body still counts as moving, so the height gained in the next
  // frame comes from this setting alone.
  choices.edit([](PlayerSettingsValues& v) { v.reducedMotion = false; });
  w.frames(1);
  EXPECT_NEAR(rig().transform().position().y, standing + 0.08f, 1e-4f) << "without it the view follows the head";
}

}  // namespace
}  // namespace amble::testing
