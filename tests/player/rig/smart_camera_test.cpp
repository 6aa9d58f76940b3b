// The camera rig: its set-up, the culling service, the three messages, and the
// recentring and drift calibration routines on the HUD alert.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interaction/dialogue_component.h"
#include "player/player_fixture.h"

namespace amble::testing {
namespace {

// Checks the camera rig in a small world: what it sets up on creation, how it answers broadcast
// messages, and the timed routines behind recentring and drift calibration. build() makes the
// pieces and runs one frame; a test then sends a message or calls the rig, steps the game clock,
// and reads the result back from the alert text, the audio history, the log and the transforms.
// The routines share one counter, rectime, and hold the player through isRecentering on the body.
// Expected times are measured from a t0 taken just before the routine starts, and a frame lasts
// 0.02 s.
const std::string kWaitForRecenter = "Center Calibration.\n\n 1.Long press button. \n 2.LookForward.";
const std::string kWaitForDrift =
    "Drift Calibration. \n\n 1.Push any button for 3 seconds. \n 2.Lay your device face down \n on flat surface. \n "
    "3.Wait for 30second. \n 4: You'll hear sound when it's done";
const std::string kWaitForCardboard = "Center Calibration.\n\n 1. Put your phone in cardboard. \n 2.Long press button.";

// The number on the alert is one more than rectime at that moment, because the routine shows the
// count and lowers the counter in the same step: "Recenter in: 5" goes with a rectime of 4.
std::string recenterIn(int n) { return "Recenter in: " + std::to_string(n) + "\n Please look forward."; }
std::string calibrationOverIn(int n) { return "Calibration over in: " + std::to_string(n) + "\n Please don't touch phone."; }

class SmartCameraTest : public PlayerFixture {
 protected:
  // The world scene's pieces without the player systems.
  void build(bool culling = true) {
    makeRegistry(culling);
    makeFloor();
    makePlayer();
    makeRig();
    makePointer();
    makeHud();
    // The rig finishes its set-up on the first frame, such as giving the vignette a transform to
    // watch, so tests that call build() start from a rig that is already running.
    w.frames(1);
  }
  double now() { return w->time().time; }
  // Changes the scripted button and runs one frame with it. That frame moves the game clock on by
  // 0.02 s, so a test that wants times from zero takes its t0 after this call.
  void hold(bool held) {
    script->holdButton(held);
    w.frames(1);
  }

  // Every change of the alert text over `seconds`, with the game time it was seen.
  struct Seen {
    double at;
    std::string text;
  };
  // Samples the alert once after each frame. The text showing at the call is the baseline and is
  // not reported, and two changes within one frame would be seen as one.
  std::vector<Seen> watchAlert(double seconds) {
    std::vector<Seen> out;
    std::string last = alert().text;
    // The small slack absorbs rounding in the summed frame times. Without it, a clock that lands a
    // hair short of the end would run one frame too many.
    double end = now() + seconds - 1e-9;
    while (now() < end) {
      w.frames(1);
      if (alert().text != last) out.push_back({now(), last = alert().text});
    }
    return out;
  }
  // Times relative to t0, rounded to the frame.
  static std::vector<double> since(double t0, const std::vector<double>& times) {
    std::vector<double> out;
    // A second has 50 frames, so this snaps each time to a multiple of 0.02: 1.0199999 becomes 51
    // / 50 = 1.02. The results can then be compared with literals exactly.
    for (double t : times) out.push_back(std::round((t - t0) * 50) / 50);
    return out;
  }
};

// --- set-up -----------------------------------------------------------------

TEST_F(SmartCameraTest, CreationTakesTheMainCameraAndSetsTheVignetteForWalking) {
  build();
  EXPECT_EQ(SmartCameraComponent::S.get(), &rig());
  EXPECT_EQ(rig().mCam.get(), headCamera);
  EXPECT_EQ(rig().vignette.get(), vignette);
  EXPECT_TRUE(vignette->forced);
  EXPECT_FLOAT_EQ(vignette->feather, 0.1f);
  EXPECT_FLOAT_EQ(vignette->forcedStrength, 0.2f);
  EXPECT_EQ(rig().headState, eHeadState::stay);
  EXPECT_EQ(rig().angleHead, 0);
}

TEST_F(SmartCameraTest, TheVignetteWatchesThePlayerOrElseTheRig) {
  for (bool withPlayer : {true, false}) {
    SCOPED_TRACE(withPlayer);
    // The body made in the first pass is still in the world during the second. Clearing the
    // pointer is what makes that pass run without a player.
    AIComponent::playerCharacter = nullptr;
    if (withPlayer) makePlayer({float(AIComponent::AIs.size()) * 3, 0, 0});
    SmartCameraComponent& r = makeRig();
    EXPECT_EQ(vignette->watched.get(), nullptr) << "set before the first frame, not at creation";
    w.frames(1);
    EXPECT_EQ(vignette->watched.get(), withPlayer ? &player().transform() : &r.transform());
    // A rig that finds another one in place destroys itself, so this one has to be gone before the
    // next pass makes its own.
    w->destroy(r.gameObject());
    w.frames(1);
  }
}

// A conversation hands the player another body: the vignette reads that body's
// turn from then on, and the rig's own once no player is left.
TEST_F(SmartCameraTest, TheVignetteFollowsTheBodyThePlayerIsHandedTo) {
  build();
  AIComponent& first = player();
  GameObject& neighbourObject = w->createObject("Neighbour");
  auto& neighbour = neighbourObject.addComponent<AIComponent>();
  auto& talk = neighbourObject.addComponent<DialogueComponent>();
  // Creation leaves the vignette forced at a strength of 0.2. With that off, the strength tells
  // whether a turn of the watched body is being read.
  vignette->forced = false;
  w.frames(1);
  ASSERT_EQ(vignette->watched.get(), &first.transform());

  // Called on the neighbour's dialogue component, this makes the neighbour the player character.
  // The old body stays in the world, so both can be turned and compared.
  talk.ReplaceBody(nullptr);
  ASSERT_EQ(AIComponent::playerCharacter.get(), &neighbour);
  // Turns a body by 20 degrees before each frame, which is 1000 degrees per second. The turn comes
  // before the frame so that every step has a change to measure.
  auto turnFor = [&](engine::Transform& body, int frames) {
    for (int i = 0; i < frames; ++i) {
      body.rotate({0, 20, 0});
      w.frames(1);
    }
  };
  turnFor(first.transform(), 10);
  EXPECT_EQ(vignette->watched.get(), &neighbour.transform());
  EXPECT_EQ(vignette->strength(), 0.f) << "the body left behind turns unseen";
  turnFor(neighbour.transform(), 10);
  EXPECT_GT(vignette->strength(), 0.f) << "the new body's turn is read";

  w->destroy(neighbourObject);
  w.frames(2);  // gone at the end of the first
  EXPECT_EQ(vignette->watched.get(), &rig().transform());
}

TEST_F(SmartCameraTest, TheCullingServiceGetsTheHeadCameraOnlyWhenThereIsOne) {
  for (bool culling : {true, false}) {
    SCOPED_TRACE(culling);
    // The second pass needs a registry with the other culling setting, so the one from the first
    // pass is removed, with a frame for the removal to take effect.
    if (Managers::instance) {
      w->destroy(registry().gameObject());
      w.frames(1);
    }
    makeRegistry(culling);
    logs.clear();
    SmartCameraComponent& r = makeRig();
    w.frames(1);
    EXPECT_EQ(logs.count("Camera Added"), culling ? 1u : 0u);
    if (culling) {
      engine::CullingService& service = *registry().dynamicCulling;
      EXPECT_TRUE(service.hasCamera(*headCamera));
      EXPECT_TRUE(service.enabled());
    }
    // Calls the routine directly instead of broadcasting the message. Without the culling service
    // it must start just the same.
    rig().Recenter();
    EXPECT_TRUE(logs.hasLine("recenter start")) << "the rig works either way";
    w->destroy(r.gameObject());
    w.frames(1);
  }
}

TEST_F(SmartCameraTest, ASecondRigGoesAndLeavesTheFirstsCameraWithTheCullingService) {
  build();
  SmartCameraComponent& first = rig();
  engine::CullingService& service = *registry().dynamicCulling;
  ASSERT_TRUE(service.hasCamera(*headCamera));
  engine::Camera* firstCamera = headCamera;

  // A second rig in the same scene sees the same main camera.
  logs.clear();
  GameObject& second = w->createObject("SecondRig");
  // Added by hand and not with makeRig(), which would create another main camera and overwrite the
  // fixture's headCamera and vignette pointers.
  second.addComponent<SmartCameraComponent>();
  EXPECT_EQ(SmartCameraComponent::S.get(), &first);
  w.frames(1);
  EXPECT_EQ(w->find("SecondRig"), nullptr) << "it destroyed its own object";
  EXPECT_FALSE(logs.hasLine("Camera Added")) << "and added nothing on its way out";
  EXPECT_TRUE(service.hasCamera(*firstCamera)) << "nor took the first rig's camera away";
  EXPECT_EQ(vignette->watched.get(), &player().transform());

  logs.clear();
  w->messages().broadcast("CAMERARECENTER");
  EXPECT_EQ(logs.count("recenter start"), 1u) << "its listeners went with it";

  w->destroy(first.gameObject());
  w.frames(1);
  EXPECT_FALSE(service.hasCamera(*firstCamera)) << "the first rig takes its camera back";
}

TEST_F(SmartCameraTest, TheRigHandsItsHeadCameraAndVignetteDownAndPlaysFlatWithTheHeadPose) {
  // Tracking has to be off beforehand, or the later check could not show that the rig is what
  // turned it on.
  ASSERT_FALSE(xr->flatHeadTracking());
  build();
  EXPECT_EQ(GameSettingsManager::gateViews.cameraVignette.get(), vignette) << "the loading gate closes it";
  EXPECT_EQ(OnAnMove::headCamera.get(), &headCamera->transform()) << "footsteps are heard near it";
  EXPECT_TRUE(xr->flatHeadTracking());
  w->destroy(rig().gameObject());
  w.frames(1);
  EXPECT_FALSE(xr->flatHeadTracking()) << "no rig, no head pose on the main camera";
  // The camera and the vignette sit on an object below the rig and are destroyed with it, so
  // neither of these shared handles may go on referring to them.
  EXPECT_FALSE(GameSettingsManager::gateViews.cameraVignette);
  EXPECT_FALSE(OnAnMove::headCamera);
}

// --- messages -----------------------------------------------------------------

TEST_F(SmartCameraTest, RestrictionMessagesSwitchTheHeadCamerasTracking) {
  build();
  xr->setFlatHeadTracking(true);
  ASSERT_TRUE(xr->tracksCamera(*headCamera));
  w->messages().broadcast("CAMERARESTRICTEDOFF");
  EXPECT_FALSE(xr->tracksCamera(*headCamera)) << "off: the camera stops following the head";
  // The same message a second time must leave tracking off: the messages set a state, they do not
  // toggle it.
  w->messages().broadcast("CAMERARESTRICTEDOFF");
  EXPECT_FALSE(xr->tracksCamera(*headCamera));
  w->messages().broadcast("CAMERARESTRICTEDON");
  EXPECT_TRUE(xr->tracksCamera(*headCamera)) << "on: it follows the head again";
}

TEST_F(SmartCameraTest, ADisabledRigHearsNothingAndListensAgainWhenEnabled) {
  build();
  xr->setFlatHeadTracking(true);
  rig().setEnabled(false);
  for (const char* message : {"CAMERARECENTER", "CAMERARESTRICTEDON", "CAMERARESTRICTEDOFF"}) {
    EXPECT_EQ(w->messages().listenerCount(message), 0u) << message;
  }
  logs.clear();
  w->messages().broadcast("CAMERARECENTER");
  w->messages().broadcast("CAMERARESTRICTEDOFF");
  EXPECT_FALSE(logs.hasLine("recenter start"));
  // Tracking was on before the broadcast, so finding it still on proves that the "off" message was
  // not heard.
  EXPECT_TRUE(xr->tracksCamera(*headCamera));

  rig().setEnabled(true);
  rig().setEnabled(true);
  EXPECT_EQ(w->messages().listenerCount("CAMERARECENTER"), 1u) << "once, however often enabled";
  w->messages().broadcast("CAMERARECENTER");
  EXPECT_EQ(logs.count("recenter start"), 1u);
}

// --- recentring ---------------------------------------------------------------

TEST_F(SmartCameraTest, RecenterWithTheButtonHeldCountsDownAndResetsTheRigFiveSecondsLater) {
  build();
  hold(true);
  // lookAt() levels the calibration rig, so it has to come before the rig is tilted in the next
  // line. The head keeps a local yaw of 30 under a rig turned to (10, 20, 5). Recentring must
  // replace that rotation, not add to it: the rig ends at yaw 360 - 30 = 330, and 330 + 30 brings
  // the camera's world yaw back to 0.
  lookAt(30);
  calibrationRig->setLocalEulerAngles({10, 20, 5});
  const double t0 = now();
  logs.clear();
  w->messages().broadcast("CAMERARECENTER");

  EXPECT_TRUE(logs.hasLine("recenter start"));
  EXPECT_EQ(since(t0, played("Audio/click")), std::vector<double>{0}) << "the click and first count together";
  EXPECT_EQ(since(t0, played("Audio/count")), std::vector<double>{0});
  EXPECT_EQ(alert().text, recenterIn(5));
  EXPECT_TRUE(alertShown());
  EXPECT_TRUE(body().isRecentering);
  EXPECT_FLOAT_EQ(rig().rectime, 4);
  for (auto& source : registry().AudioEventManager->audioPool) {
    // Idle sources in the pool have no sound of this routine to describe, so the checks cover just
    // the working ones, here the click and the first count.
    if (!source->isWorking) continue;
    EXPECT_EQ(source->is3d, 0);
    EXPECT_FLOAT_EQ(source->radius, 10);
    EXPECT_EQ(source->targetTransform.get(), &rig().transform()) << "played at the rig";
  }

  // Stops half a second before the end. The changes fall at 1, 2, 3 and 4 s and show 4, 3, 2 and
  // 1; the fifth tick, at 5 s, finishes the routine and resets the rig.
  std::vector<Seen> seen = watchAlert(4.5);
  ASSERT_EQ(seen.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].text, recenterIn(4 - i));
    EXPECT_NEAR(seen[i].at - t0, i + 1, 1e-6) << "one second apart";
  }
  EXPECT_TRUE(body().isRecentering);
  EXPECT_NEAR(calibrationRig->localEulerAngles().y, 20, 1e-3f) << "not yet";
  EXPECT_TRUE(played("Audio/succcess").empty());

  w.seconds(0.5);
  EXPECT_EQ(since(t0, played("Audio/succcess")), std::vector<double>{5});
  EXPECT_EQ(since(t0, played("Audio/count")), (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(played("Audio/click").size(), 1u);
  Vector3 e = calibrationRig->localEulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3f);
  EXPECT_NEAR(e.y, 330, 1e-3f) << "the head camera's local yaw 30 cancelled";
  EXPECT_NEAR(e.z, 0, 1e-3f);
  // Compared as an angle difference because a yaw of 359.999 and one of 0.001 are both straight
  // ahead, though their plain values are far apart.
  EXPECT_NEAR(std::abs(engine::deltaAngle(0, headCamera->transform().eulerAngles().y)), 0, 1e-3f)
      << "where the player looked is straight ahead now";
  EXPECT_FALSE(alertShown());
  EXPECT_FALSE(body().isRecentering);
  EXPECT_LE(rig().rectime, 0);
}

// Switching the rig off stops its routine mid-way; the player must not stay held.
class SwitchedOffMidway : public SmartCameraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SwitchedOffMidway, ARigSwitchedOffMidwayLetsThePlayerGo) {
  build();
  hold(true);
  if (GetParam()) {
    rig().DriftCalibarion();
  } else {
    w->messages().broadcast("CAMERARECENTER");
  }
  // Both routines are still counting at this point: the recentring takes 5 s and the drift
  // calibration 30 s.
  w.seconds(2);
  ASSERT_TRUE(body().isRecentering);
  ASSERT_TRUE(alertShown());
  rig().setEnabled(false);
  EXPECT_FALSE(body().isRecentering) << "a recentring that never ends must not hold the player";
  EXPECT_FALSE(alertShown());
  w.seconds(6);
  EXPECT_FALSE(body().isRecentering);

  rig().setEnabled(true);  // and a new one runs as before
  // The button has been held since the start of the test, so this countdown begins at once and is
  // over after 5 s, inside the 5.5 s waited below.
  w->messages().broadcast("CAMERARECENTER");
  EXPECT_TRUE(body().isRecentering);
  w.seconds(5.5);
  EXPECT_FALSE(body().isRecentering);
}

INSTANTIATE_TEST_SUITE_P(Routines, SwitchedOffMidway, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DriftCalibration" : "Recentring"; });

TEST_F(SmartCameraTest, RecenterWaitsForTheButtonPollingOnceASecond) {
  build();
  const double t0 = now();
  w->messages().broadcast("CAMERARECENTER");
  EXPECT_EQ(alert().text, kWaitForRecenter);
  EXPECT_TRUE(alertShown());
  EXPECT_TRUE(body().isRecentering);
  // Stops between two polls. The routine has looked at the button at 1, 2 and 3 s and looks again
  // at 4 s.
  w.seconds(3.5);
  EXPECT_TRUE(played("Audio/click").empty());
  EXPECT_TRUE(played("Audio/count").empty());
  EXPECT_EQ(alert().text, kWaitForRecenter);

  // The gate may hide the alert meanwhile; the next poll shows it again.
  settings().setLoadingModules(1);
  settings().setLoadingModules(0);
  EXPECT_FALSE(alertShown());
  // Set on the script directly, since hold() would run a frame of its own. The half second that
  // follows then ends at 4 s, on the poll that finds the button.
  script->holdButton(true);
  w.seconds(0.5);
  EXPECT_EQ(since(t0, played("Audio/click")), std::vector<double>{4}) << "found at the next poll";
  EXPECT_EQ(since(t0, played("Audio/count")), std::vector<double>{4});
  EXPECT_EQ(alert().text, recenterIn(5));
  EXPECT_TRUE(alertShown());

  script->holdButton(false);
  w.seconds(5);
  EXPECT_EQ(since(t0, played("Audio/succcess")), std::vector<double>{9}) << "the countdown needs no button";
  EXPECT_FALSE(body().isRecentering);
}

// Both routines lower the same rectime. The first shows 5, 4 and 3 at 0, 1 and 2 s; the second
// message at 2.5 s sets the counter back and shows 5. From then on they take turns: the first
// shows 4 at 3 s, the second 3 at 3.5 s, then 2 at 4 s and 1 at 4.5 s. The first finds nothing
// left at 5 s and the second at 5.5 s, so the success sound plays twice.
TEST_F(SmartCameraTest, ASecondRecenterRestartsTheSharedCounterAndBothFinish) {
  build();
  hold(true);
  const double t0 = now();
  w->messages().broadcast("CAMERARECENTER");
  w.frames(125);  // 2.5 s
  EXPECT_FLOAT_EQ(rig().rectime, 2);
  logs.clear();
  w->messages().broadcast("CAMERARECENTER");
  EXPECT_TRUE(logs.hasLine("recenter start"));
  EXPECT_EQ(alert().text, recenterIn(5));
  EXPECT_FLOAT_EQ(rig().rectime, 4);

  std::vector<Seen> seen = watchAlert(3.5);
  std::vector<std::string> texts;
  for (const Seen& s : seen) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{recenterIn(4), recenterIn(3), recenterIn(2), recenterIn(1)}))
      << "both count down the same counter, half a second apart";
  EXPECT_EQ(since(t0, played("Audio/click")), (std::vector<double>{0, 2.5}));
  EXPECT_EQ(since(t0, played("Audio/count")), (std::vector<double>{0, 1, 2, 2.5, 3, 3.5, 4, 4.5}));
  EXPECT_EQ(since(t0, played("Audio/succcess")), (std::vector<double>{5, 5.5})) << "each finds the counter spent";
  EXPECT_FALSE(body().isRecentering);
  EXPECT_FALSE(alertShown());
}

TEST_F(SmartCameraTest, WhileRecenteringThePlayerNeitherWalksNorTurns) {
  build();
  makeSystems();
  w.frames(1);
  settings().isButtonPushing = true;
  hold(true);
  lookAt(-50);
  w->messages().broadcast("CAMERARECENTER");
  // Read after hold() has run its frame, because the player may already have moved during it with
  // the button down and no recentring yet.
  Vector3 start = player().transform().position();
  // Ends 0.1 s before the countdown does, and the 0.2 s step below carries the clock just past the
  // 5 s mark.
  w.seconds(4.9);
  EXPECT_TRUE(body().isRecentering);
  EXPECT_NEAR(glm::distance(player().transform().position(), start), 0, 1e-3f);
  EXPECT_NEAR(player().transform().eulerAngles().y, 0, 1e-3f);
  EXPECT_FALSE(body().isBodySync);
  w.seconds(0.2);
  EXPECT_FALSE(body().isRecentering);
  EXPECT_NEAR(std::abs(engine::deltaAngle(0, cameraYaw())), 0, 1e-3f) << "the camera faces the body's way";
  w.seconds(0.5);
  // Half a second at 2 m/s is 1 m. The factor 0.8 asks for at least 0.8 m, which leaves room for
  // the start of the walk. Movement is along z because body and camera both face yaw 0.
  EXPECT_GT(player().transform().position().z - start.z, 0.5f * kWalkSpeed * 0.8f) << "and the player walks again";
}

// --- drift calibration ---------------------------------------------------------

TEST_F(SmartCameraTest, DriftCalibrationIsAThirtySecondPauseThenARecentering) {
  build();
  // Set by hand so that the check after the first frame can show the routine clearing it.
  body().isMoving = true;
  const double t0 = now();
  logs.clear();
  rig().DriftCalibarion();
  EXPECT_TRUE(logs.hasLine("DriftCalibration"));
  EXPECT_FLOAT_EQ(rig().rectime, 30);
  EXPECT_FALSE(body().isRecentering) << "it waits one frame first";
  EXPECT_FALSE(alertShown());

  w.frames(1);
  EXPECT_FALSE(body().isMoving);
  EXPECT_TRUE(body().isRecentering);
  EXPECT_TRUE(alertShown());
  EXPECT_EQ(alert().text, kWaitForDrift);

  // The first look at the button was at 0.02 s, before it was held. This frame ends at 0.04 s and
  // the next second at 1.04 s, so the poll at 1.02 s is the one that finds it.
  hold(true);
  w.seconds(1);
  const std::vector<double> clicks = played("Audio/click");
  ASSERT_EQ(clicks.size(), 1u);
  const double t1 = clicks[0];
  EXPECT_EQ(since(t0, clicks), std::vector<double>{1.02}) << "at the poll a second after the first frame";
  EXPECT_EQ(alert().text, calibrationOverIn(30));
  hold(false);

  // The count starts at 30 on the 1.02 s poll, and that text is the baseline here. The remaining
  // numbers, 29 down to 1, make 29 changes, while the count sound has played 30 times.
  std::vector<Seen> seen = watchAlert(29.5);
  ASSERT_EQ(seen.size(), 29u);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(seen[i].text, calibrationOverIn(29 - i));
  EXPECT_EQ(played("Audio/count").size(), 30u);
  w.seconds(0.5);
  EXPECT_EQ(since(t1, played("Audio/succcess")), std::vector<double>{30});
  EXPECT_EQ(alert().text, kWaitForCardboard) << "no button: wait for the viewer";
  EXPECT_TRUE(body().isRecentering);
  EXPECT_FALSE(logs.hasLine("recenter start"));

  w.seconds(2);
  EXPECT_EQ(alert().text, kWaitForCardboard);
  logs.clear();
  // The button is not released again in this test. One press therefore ends the wait for the
  // viewer and also starts the countdown of the recentring that follows.
  script->holdButton(true);
  w.seconds(1);
  EXPECT_TRUE(logs.hasLine("recenter start")) << "the closing recentring";
  EXPECT_EQ(played("Audio/click").size(), 3u) << "the drift's closing click and the recentring's";
  EXPECT_EQ(alert().text, recenterIn(5)) << "the button is still held: its countdown starts at once";
  EXPECT_TRUE(alertShown());
  EXPECT_TRUE(body().isRecentering) << "set again by the recentring";
  EXPECT_FLOAT_EQ(rig().rectime, 4);
  w.seconds(5);
  EXPECT_FALSE(body().isRecentering);
  EXPECT_FALSE(alertShown());
  EXPECT_EQ(played("Audio/succcess").size(), 2u);
}

TEST_F(SmartCameraTest, DriftCalibrationStartedWithTheButtonHeldCountsFromTheNextFrame) {
  build();
  hold(true);
  const double t0 = now();
  rig().DriftCalibarion();
  EXPECT_TRUE(played("Audio/click").empty());
  w.frames(1);
  EXPECT_EQ(since(t0, played("Audio/click")), std::vector<double>{0.02});
  EXPECT_EQ(since(t0, played("Audio/count")), std::vector<double>{0.02});
  EXPECT_EQ(alert().text, calibrationOverIn(30));
  // One frame has passed already, so this ends at 30.02 s, on the very frame that finishes the
  // calibration. The alert therefore shows the first number of the recentring.
  w.seconds(30);
  EXPECT_EQ(since(t0, played("Audio/succcess")), std::vector<double>{30.02});
  EXPECT_TRUE(logs.hasLine("recenter start")) << "the button is still held: the recentring follows at once";
  EXPECT_EQ(alert().text, recenterIn(5));
}

}  // namespace
}  // namespace amble::testing
