// The animator at run time: parameters and transitions, playing states,
// poses, cross-fades, clip events, root motion and when nothing happens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

using anim_testing::AnimProbe;
using anim_testing::AnimWorld;
using anim_testing::clipFrom;
using anim_testing::ClipMap;
using anim_testing::controllerFrom;
using anim_testing::refTo;

// Registration happens during static initialisation, so the probe's type is known before the first
// test builds a world.
const Register<AnimProbe> registerProbe("AnimProbe");

// Measuring from 0 gives a signed angle, so a leg turned back by 60 degrees compares as -60 and
// not as 300.
float pitchOf(const Transform& t) { return deltaAngle(0, eulerAngles(t.localRotation()).x); }
float yawOf(const Transform& t) { return deltaAngle(0, eulerAngles(t.localRotation()).y); }

// Poses that tell the states apart by the left upper leg's pitch.
ClipMap locomotionClips() {
  // The clips are parsed anew on each call, so two controllers built from them share no clip
  // objects.
  return {
      // Idle: leg at 0, head turned 30 (a bone the other clips leave alone).
      {"Idle", clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true, "bones": {
          "LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}], "Head": [{"t": 0, "euler": [0, 30, 0]}]}})")},
      // Walk: a saw tooth from 0 to 40 over one second.
      {"Walk", clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true, "bones": {
          "LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}]}})")},
      {"Run", clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true, "bones": {
          "LeftUpperLeg": [{"t": 0, "euler": [-60, 0, 0]}]}})")},
      // Sit: plays once from 0 to -90 and holds.
      {"Sit", clipFrom(R"({"kind": "animationClip", "length": 1, "bones": {
          "LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [-90, 0, 0]}]}})")},
  };
}

// With no default state named, the controller starts in Idle, the first in the list. The fade
// applies to every transition, and 0 makes each one a plain switch within a single frame.
std::shared_ptr<AnimatorController> locomotion(float fade = 0) {
  std::string json = R"({"kind": "animatorController",
    "parameters": {"isWalking": false, "isRunning": false, "isSitting": false},
    "aliases": {"walking": "isWalking"},
    "states": [{"name": "Idle", "clip": "Idle"}, {"name": "Walk", "clip": "Walk"},
               {"name": "Run", "clip": "Run"}, {"name": "Sit", "clip": "Sit"}],
    "transitions": [
      {"from": "Any", "to": "Sit", "conditions": {"isSitting": true}, "duration": FADE},
      {"from": "Sit", "to": "Idle", "conditions": {"isSitting": false}, "duration": FADE},
      {"from": "Idle", "to": "Walk", "conditions": {"isWalking": true}, "duration": FADE},
      {"from": "Idle", "to": "Run", "conditions": {"isRunning": true}, "duration": FADE},
      {"from": "Walk", "to": "Run", "conditions": {"isRunning": true}, "duration": FADE},
      {"from": "Walk", "to": "Idle", "conditions": {"isWalking": false}, "duration": FADE},
      {"from": "Run", "to": "Walk", "conditions": {"isRunning": false, "isWalking": true}, "duration": FADE},
      {"from": "Run", "to": "Idle", "conditions": {"isRunning": false, "isWalking": false}, "duration": FADE}
    ]})";
  // Each placeholder becomes a decimal number such as 0.500000, which is valid JSON. The loop ends
  // because the inserted text never contains the placeholder again.
  for (size_t at; (at = json.find("FADE")) != std::string::npos;) json.replace(at, 4, std::to_string(fade));
  return controllerFrom(json, locomotionClips());
}

// The same clips, no transitions: states change only by play().
std::shared_ptr<AnimatorController> statesOnly(const std::string& defaultState = "Walk") {
  // Sit runs at half speed here, unlike in locomotion(), so its one-second clip takes two seconds.
  const std::string json = R"({"kind": "animatorController",
    "states": [{"name": "Idle", "clip": "Idle"}, {"name": "Walk", "clip": "Walk"},
               {"name": "Run", "clip": "Run"}, {"name": "Sit", "clip": "Sit", "speed": 0.5}],
    "defaultState": ")";
  // The literal above stops inside an open quote; the state name and the closing quote and brace
  // complete it.
  return controllerFrom(json + defaultState + "\"}", locomotionClips());
}

// One state playing `clip`.
std::shared_ptr<AnimatorController> single(std::shared_ptr<AnimationClip> clip) {
  // Other has no clip. It is there as a second state that an event handler can jump to.
  return controllerFrom(R"({"kind": "animatorController", "states": [{"name": "S", "clip": "S"}, {"name": "Other"}]})",
                        {{"S", std::move(clip)}});
}

TEST(Animator, BoolParametersDriveTransitions) {
  AnimWorld w;
  w.play(locomotion());
  // The default state is entered by the first frame, so the table below starts from a settled
  // Idle.
  w.tw.frames(1);
  ASSERT_TRUE(w.animator->isInState("Idle"));
  struct Step {
    const char* parameter;
    bool value;
    const char* state;
  };
  // The rows build on each other, since parameters keep their values. Clearing isRunning in the
  // third row leads to Walk and not Idle because isWalking is still true from the first. Clearing
  // walking while seated changes nothing, as Sit is left only when isSitting turns false, and by
  // then Idle has no reason to go on to Walk.
  const Step steps[] = {
      {"isWalking", true, "Walk"},  {"isRunning", true, "Run"},   {"isRunning", false, "Walk"},
      {"isWalking", false, "Idle"}, {"walking", true, "Walk"},    {"isSitting", true, "Sit"},
      {"walking", false, "Sit"},    {"isSitting", false, "Idle"}, {"isRunning", true, "Run"},
  };
  std::string before = "Idle";
  for (const Step& s : steps) {
    w.animator->setBool(s.parameter, s.value);
    EXPECT_EQ(w.animator->getBool(s.parameter), s.value) << s.parameter;
    EXPECT_EQ(w.animator->currentStateName(), before) << "transitions wait for the animation phase";
    w.tw.frames(1);
    EXPECT_EQ(w.animator->currentStateName(), s.state) << "after " << s.parameter << " = " << s.value;
    before = s.state;
  }
  EXPECT_TRUE(w.animator->getBool("isWalking") == w.animator->getBool("walking")) << "an alias is the same value";
}

TEST(Animator, UnknownParameterIsLoggedOnceAndReadsFalse) {
  testing::LogCapture log;
  AnimWorld w;
  w.play(locomotion());
  // Two writes and a read of the same unknown name, with a hasParameter query after them, may
  // leave one log line between them. All of this happens before any frame has run.
  w.animator->setBool("isFlying", true);
  w.animator->setBool("isFlying", true);
  EXPECT_FALSE(w.animator->getBool("isFlying"));
  EXPECT_FALSE(w.animator->hasParameter("isFlying"));
  EXPECT_TRUE(w.animator->hasParameter("walking"));
  EXPECT_EQ(log.count("Animator on Character has no parameter isFlying"), 1u);
}

TEST(Animator, ControllerOfParametersOnlyKeepsThemAndPosesNothing) {
  // Files need a state; a controller made in code may have none.
  AnimWorld w;
  auto c = std::make_shared<AnimatorController>();
  c->parameters.push_back({"IsOpen", false});
  w.play(c);
  w.animator->setBool("IsOpen", true);
  // These frames must get through with no state to enter, sample or take a transition from.
  w.tw.frames(3);
  EXPECT_TRUE(w.animator->getBool("IsOpen"));
  EXPECT_EQ(w.animator->currentStateName(), "");
}

TEST(Animator, PlayJumpsToTheStateFromItsStart) {
  testing::LogCapture log;
  AnimWorld w;
  w.play(statesOnly("Idle"));
  // Idle gets 0.75 s of playing time first, so the zero checked after play() shows that the new
  // state does not inherit it.
  w.tw.frames(3, 0.25f);
  EXPECT_TRUE(w.animator->play("Walk"));
  EXPECT_TRUE(w.animator->isInState("Walk")) << "play takes effect at once";
  EXPECT_EQ(w.animator->normalizedTime(), 0.f);
  w.tw.frames(1, 0.25f);
  // A quarter of the way along Walk's rise from 0 to 40 degrees.
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 10, 1e-3f);
  EXPECT_FLOAT_EQ(w.animator->normalizedTime(), 0.25f);

  // A name with the "Base Layer." prefix means the same state as the bare name, for play() and
  // isInState() alike.
  EXPECT_TRUE(w.animator->play("Base Layer.Run"));
  EXPECT_TRUE(w.animator->isInState("Run"));
  EXPECT_TRUE(w.animator->isInState("Base Layer.Run"));
  w.tw.frames(1);
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), -60, 1e-3f);

  // A failed play() returns false and leaves the current state running. Repeating the same wrong
  // name adds no second log line.
  EXPECT_FALSE(w.animator->play("Fly"));
  EXPECT_FALSE(w.animator->play("Fly"));
  EXPECT_TRUE(w.animator->isInState("Run"));
  EXPECT_EQ(log.count("Animator on Character has no state Fly"), 1u);
}

TEST(Animator, PlayEndsACrossFade) {
  AnimWorld w;
  w.play(locomotion(1.0f));
  w.animator->setBool("isWalking", true);
  // Half a second into a one-second fade, so a blend is certainly under way when play() is called.
  w.tw.frames(2, 0.25f);
  ASSERT_TRUE(w.animator->isInTransition());
  // Needed for the jump to last: with isWalking true and isRunning false, the next frame would
  // take the transition from Run back to Walk and start another fade.
  w.animator->setBool("isRunning", true);
  w.animator->play("Run");
  w.tw.frames(1);
  EXPECT_FALSE(w.animator->isInTransition());
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), -60, 1e-3f) << "no blend left after a jump";
}

TEST(Animator, BonesFollowTheKeyframes) {
  AnimWorld w;
  w.play(statesOnly("Walk"));  // 0 to 40 degrees over a one-second loop
  struct Case {
    double time;
    float pitch;
  };
  // Reaching exactly 1.0 already counts as the start of the next pass, so the pitch there is 0 and
  // not 40. At 2.5 the clip is half way through its third pass and gives 20 again. Steps of 0.125
  // are exact in binary, so the clock lands on these times without drift.
  const Case cases[] = {{0.125, 5}, {0.5, 20}, {0.875, 35}, {1.0, 0}, {1.125, 5}, {2.5, 20}};
  for (const Case& c : cases) {
    while (w.tw->time().time < c.time - 1e-9) w.tw.frames(1, 0.125f);
    EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), c.pitch, 1e-3f) << "t = " << c.time;
    // The clip lasts one second, so normalised time equals elapsed time here; it is not folded
    // back to the range 0 to 1 on a loop.
    EXPECT_NEAR(w.animator->normalizedTime(), c.time, 1e-6) << "normalised time counts passes";
  }
  // Idle would turn the head by 30 degrees, but it is never played, so merely being in the same
  // controller must not touch the bone.
  EXPECT_TRUE(approx(w.bone("Head").localRotation(), identityRotation())) << "bones no clip names are left alone";
}

TEST(Animator, SpeedsScaleTimeAndAClipThatDoesNotLoopHolds) {
  AnimWorld w;
  w.play(statesOnly("Walk"));
  // One frame of 0.125 s counts double and moves the clip on by 0.25 s, a quarter of 40 degrees.
  w.animator->speed = 2;
  w.tw.frames(1, 0.125f);
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 10, 1e-3f);

  w.animator->speed = 1;
  w.animator->play("Sit");  // state speed 0.5, plays 0 to -90 once
  // One second at state speed 0.5 is half the clip, hence -45.
  w.tw.frames(4, 0.25f);
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), -45, 1e-3f);
  // Sixteen frames in all give 4 s of world time and 2 s of state time. The pose stops at the last
  // key while normalised time goes on to 2.
  w.tw.frames(12, 0.25f);
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), -90, 1e-3f);
  EXPECT_FLOAT_EQ(w.animator->normalizedTime(), 2.f) << "time runs on past the end of a clip that holds";
}

TEST(Animator, CrossFadeSlerpsBetweenTheTwoPoses) {
  AnimWorld w;
  w.play(locomotion(0.5f));
  // Lets Idle turn the head first, so that the fade has something to undo on a bone Walk does not
  // name.
  w.tw.frames(1, 0.125f);
  EXPECT_NEAR(yawOf(w.bone("Head")), 30, 1e-3f);
  w.animator->setBool("isWalking", true);
  w.tw.frames(2, 0.125f);  // Walk 0.25 s in (10 degrees), half way through the fade
  EXPECT_TRUE(w.animator->isInState("Walk"));
  EXPECT_TRUE(w.animator->isInTransition());
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 5, 1e-3f) << "slerp(Idle 0, Walk 10, 0.5)";
  EXPECT_NEAR(yawOf(w.bone("Head")), 15, 1e-3f) << "a bone Walk leaves out fades back to its rest rotation";
  // Four frames of 0.125 s complete the half-second fade. Walk has been running since the fade
  // began, so it stands at 0.5 s and shows 20 degrees.
  w.tw.frames(2, 0.125f);
  EXPECT_FALSE(w.animator->isInTransition());
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 20, 1e-3f);
  EXPECT_NEAR(yawOf(w.bone("Head")), 0, 1e-3f);
}

TEST(Animator, InterruptedFadeGoesOnFromThePoseItReached) {
  AnimWorld w;
  w.play(locomotion(0.5f));
  // Set before the first frame, which then both enters Idle and starts the fade. Two frames later
  // Walk is at 10 degrees with a weight of one half, giving 5.
  w.animator->setBool("isWalking", true);
  w.tw.frames(2, 0.125f);
  ASSERT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 5, 1e-3f);
  w.animator->setBool("isRunning", true);
  // The new fade has run for 0.125 of its 0.5 s, a weight of 0.25, so the leg stands at 5 - 16.25
  // = -11.25. It blends from the pose held at the interruption, not from a Walk that keeps moving.
  w.tw.frames(1, 0.125f);
  EXPECT_TRUE(w.animator->isInState("Run"));
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 5 + (-60 - 5) * 0.25f, 1e-3f) << "slerp(reached 5, Run -60, 0.25)";
  // With the frame before, this makes up the full 0.5 s, and nothing of the interrupted pose may
  // remain.
  w.tw.frames(3, 0.125f);
  EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), -60, 1e-3f);
}

TEST(Animator, AnyStateTransitionFiresOnceAndDoesNotRestartItsTarget) {
  AnimWorld w;
  w.play(locomotion());
  w.animator->setBool("isWalking", true);
  w.tw.frames(1, 0.125f);
  ASSERT_TRUE(w.animator->isInState("Walk"));
  w.animator->setBool("isSitting", true);
  // The condition stays true in all three frames. If the transition fired again each time, Sit
  // would be back at its start and show 0.125 instead of 3 x 0.125 = 0.375.
  w.tw.frames(3, 0.125f);
  EXPECT_TRUE(w.animator->isInState("Sit"));
  EXPECT_FLOAT_EQ(w.animator->normalizedTime(), 0.375f);
}

TEST(Animator, ExitTimeHoldsATransitionUntilTheStateHasPlayed) {
  AnimWorld w;
  // The transition has no conditions, so the exit time alone decides when it may fire. Wave comes
  // first in the list and is therefore the starting state.
  w.play(controllerFrom(
      R"({"kind": "animatorController", "states": [{"name": "Wave", "clip": "Sit"}, {"name": "Idle", "clip": "Idle"}],
      "transitions": [{"from": "Wave", "to": "Idle", "exitTime": 1}]})",
      locomotionClips()));
  // The frame that brings the state to normalised time 1 still ends in Wave; the one after it
  // makes the switch. The last pose of the clip is thus shown for a frame.
  w.tw.frames(4, 0.25f);
  EXPECT_TRUE(w.animator->isInState("Wave"));
  EXPECT_FLOAT_EQ(w.animator->normalizedTime(), 1.f);
  w.tw.frames(1, 0.25f);
  EXPECT_TRUE(w.animator->isInState("Idle"));
}

TEST(Animator, EventsFireOncePerPassOfTheirTime) {
  struct Case {
    const char* name;
    bool loop;
    std::vector<float> events;  // each calls mark(its own time)
    float dt;
    int frames;
    std::vector<float> marks;
  };
  // Taken together the rows fix which times belong to a frame: those after its start up to and
  // including its end, plus time 0 on the very first frame. Eight frames of 0.125 s end exactly on
  // 1, so an event at 0 fires a second time there. Four frames of 0.3 s reach 1.2 and pass 0.05,
  // 0.95 and 1.05. One frame of 3 s passes 0.5, 1.5 and 2.5.
  const Case cases[] = {
      {"each once per pass", true, {0.25f, 0.75f}, 0.125f, 16, {0.25f, 0.75f, 0.25f, 0.75f}},
      {"at the start, on the first frame", true, {0}, 0.125f, 4, {0}},
      {"at the start, again on the frame that wraps", true, {0}, 0.125f, 8, {0, 0}},
      {"on a frame boundary, in the frame that reaches it", false, {0.5f}, 0.25f, 2, {0.5f}},
      {"on a frame boundary, not again", false, {0.5f}, 0.25f, 4, {0.5f}},
      {"across the loop wrap inside a frame", true, {0.05f, 0.95f}, 0.3f, 4, {0.05f, 0.95f, 0.05f}},
      {"several in one long frame, in time order", false, {0.3f, 0.1f, 0.2f}, 0.5f, 1, {0.1f, 0.2f, 0.3f}},
      {"several passes in one long frame", true, {0.5f}, 3.f, 1, {0.5f, 0.5f, 0.5f}},
      {"a clip that holds, never again", false, {0.5f, 1.f}, 0.25f, 12, {0.5f, 1.f}},
  };
  for (const Case& c : cases) {
    std::string events;
    // Each event passes its own time as the argument, so the list of marks shows which events
    // fired as well as in what order.
    for (float e : c.events) {
      events += std::string(events.empty() ? "" : ", ") + R"({"time": )" + std::to_string(e) +
                R"(, "function": "mark", "float": )" + std::to_string(e) + "}";
    }
    // A fresh world for each row, so that no marks or playing time carry over from the row before.
    AnimWorld w;
    w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": )" +
                           std::string(c.loop ? "true" : "false") + R"(, "events": [)" + events + "]}")));
    w.tw.frames(c.frames, c.dt);
    // Stops the test on a wrong count, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(w.probe->marks.size(), c.marks.size()) << c.name;
    for (size_t i = 0; i < c.marks.size(); ++i)
      EXPECT_NEAR(w.probe->marks[i], c.marks[i], 1e-6f) << c.name << " #" << i;
  }
}

TEST(Animator, FootfallsCallStepWithTheirArguments) {
  testing::LogCapture log;
  AnimWorld w;
  w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true, "events": [
      {"time": 0, "function": "step"}, {"time": 0.5, "function": "step"}, {"time": 0.2, "function": "withInt", "int": 7},
      {"time": 0.3, "function": "withString", "string": "left"}, {"time": 0.4, "function": "nobody"}]})")));
  // Ends short of 2 s, where the event at 0 would fire again. Steps fall at 0, 0.5, 1 and 1.5, the
  // int at 0.2 and 1.2, the string at 0.3 and 1.3. The event without a receiver also comes up
  // twice but is logged once.
  w.tw.seconds(1.9);
  EXPECT_EQ(w.probe->steps, 4);
  EXPECT_EQ(w.probe->ints, (std::vector<int>{7, 7}));
  EXPECT_EQ(w.probe->strings, (std::vector<std::string>{"left", "left"}));
  EXPECT_EQ(log.count("Animation event nobody on Character has no receiver"), 1u);

  // Every component of the object that has the operation gets the call.
  auto& second = w.character->addComponent<AnimProbe>();
  // Runs from 1.9 to 2.9 s and passes the steps at 2.0 and 2.5. The second probe was added while
  // the clip was playing and gets both.
  w.tw.seconds(1.0);
  EXPECT_EQ(second.steps, 2);
}

TEST(Animator, AHandlerThatChangesStateEndsTheFramesEvents) {
  struct Case {
    const char* name;
    std::function<void(AnimWorld&)> change;
  };
  // The second row replaces the controller while one of its own events is still being delivered,
  // so the animator must not go on reading the old clip's event list.
  const Case cases[] = {
      {"plays another state", [](AnimWorld& w) { w.animator->play("Other"); }},
      {"swaps the controller", [](AnimWorld& w) { w.play(statesOnly("Idle")); }},
  };
  for (const Case& c : cases) {
    AnimWorld w;
    // Both events lie within the single 0.5 s frame below, so without the state change mark would
    // follow jump in the same frame.
    w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "events": [
        {"time": 0.1, "function": "jump"}, {"time": 0.2, "function": "mark", "float": 1}]})")));
    w.probe->onJump = [&](AnimProbe&) { c.change(w); };
    w.tw.frames(1, 0.5f);
    EXPECT_FALSE(w.animator->isInState("S")) << c.name;
    EXPECT_TRUE(w.probe->marks.empty()) << c.name;
    // Only the remaining events are dropped. The animator is still on, so onAnimatorMove arrives
    // as in any other frame.
    EXPECT_EQ(w.probe->journal, (std::vector<std::string>{"jump", "move"})) << c.name;
  }
}

TEST(Animator, AHandlerThatSwitchesTheAnimatorOffEndsItsFrame) {
  AnimWorld w;
  w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "events": [
      {"time": 0.1, "function": "jump"}, {"time": 0.2, "function": "mark", "float": 1}]})")));
  // Switching the animator off from inside an event goes further than a change of state: the later
  // event and this frame's onAnimatorMove are both dropped, and the next two frames add nothing.
  w.probe->onJump = [&](AnimProbe&) { w.animator->setEnabled(false); };
  w.tw.frames(3, 0.5f);
  EXPECT_EQ(w.probe->journal, (std::vector<std::string>{"jump"}));
}

// One pass swings the leg from 0 to 40 degrees, carries the root 2 units along z and calls step
// twice, so a single controller shows whether pose, root motion and events each ran.
std::shared_ptr<AnimatorController> strideWithSteps() {
  return single(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}]},
      "rootMotion": {"position": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": [0, 0, 2]}]},
      "events": [{"time": 0, "function": "step"}, {"time": 0.5, "function": "step"}]})"));
}

TEST(Animator, AnAnimatorThatMayNotUpdateMovesAndCallsNothing) {
  struct Case {
    const char* name;
    std::function<void(AnimWorld&)> stop;
    std::function<void(AnimWorld&)> resume;
  };
  const Case cases[] = {
      {"disabled", [](AnimWorld& w) { w.animator->setEnabled(false); },
       [](AnimWorld& w) { w.animator->setEnabled(true); }},
      {"object inactive", [](AnimWorld& w) { w.character->setActive(false); },
       [](AnimWorld& w) { w.character->setActive(true); }},
      {"parent inactive",
       [](AnimWorld& w) {
         // The character itself stays active here; only its new parent is switched off, which must
         // stop the animator just the same.
         GameObject& parent = w.tw->createObject("Crowd");
         w.character->transform().setParent(&parent.transform());
         parent.setActive(false);
       },
       [](AnimWorld& w) { w.character->parent()->setActive(true); }},
      {"culled while unseen",
       [](AnimWorld& w) {
         // Being unseen is not enough to stop an animator, so the culling mode has to be set as
         // well.
         w.animator->cullingMode = AnimatorCullingMode::cullCompletely;
         w.animator->visible = false;
       },
       [](AnimWorld& w) { w.animator->visible = true; }},
      {"no controller", [](AnimWorld& w) { w.animator->controller = {}; },
       [](AnimWorld& w) { w.play(strideWithSteps()); }},
  };
  for (const Case& c : cases) {
    testing::LogCapture quiet;
    AnimWorld w;
    w.play(strideWithSteps());
    w.animator->applyRootMotion = true;
    // Stopped before the first frame, so any pose, movement, call or playing time found below must
    // have come from an animator that should have been idle.
    c.stop(w);
    w.tw.frames(50);
    EXPECT_TRUE(approx(w.bone("LeftUpperLeg").localRotation(), identityRotation())) << c.name;
    EXPECT_TRUE(approx(w.character->transform().position(), Vector3(0))) << c.name;
    EXPECT_EQ(w.probe->steps, 0) << c.name;
    EXPECT_EQ(w.probe->moves, 0) << c.name;
    // Time spent stopped is not saved up, so resuming starts the clip at its beginning instead of
    // jumping ahead.
    EXPECT_EQ(w.animator->normalizedTime(), 0.f) << c.name;

    c.resume(w);
    // 0.6 s of playing puts the leg near 24 degrees and the root near z = 1.2. It passes the steps
    // at 0 and 0.5, and gives one onAnimatorMove for each of the 30 frames.
    w.tw.frames(30, 0.02f);
    EXPECT_GT(pitchOf(w.bone("LeftUpperLeg")), 1.f) << c.name << ": animates again";
    EXPECT_GT(w.character->transform().position().z, 0.5f) << c.name;
    EXPECT_EQ(w.probe->steps, 2) << c.name;
    EXPECT_EQ(w.probe->moves, 30) << c.name;
  }
}

TEST(Animator, UnseenButAlwaysAnimatingStillAnimates) {
  AnimWorld w;
  w.play(strideWithSteps());
  // The culling mode stays at its default, which does not depend on visibility.
  w.animator->visible = false;
  w.tw.frames(30);
  EXPECT_EQ(w.probe->steps, 2);
  EXPECT_GT(pitchOf(w.bone("LeftUpperLeg")), 1.f);
}

TEST(Animator, OnAnimatorMoveComesAfterThisFramesPoseAndEvents) {
  AnimWorld w;
  w.play(strideWithSteps());
  std::vector<float> seen;
  // Reads the bone from inside the callback. Frames of 0.25 s add 10 degrees each, so a pose that
  // lagged one frame behind would give 0 and 10.
  w.probe->onMove = [&](AnimProbe&) { seen.push_back(pitchOf(w.bone("LeftUpperLeg"))); };
  auto& off = w.character->addComponent<AnimProbe>();
  // Sits on the same object as the active probe, so only its being disabled can keep the call away
  // from it.
  off.setEnabled(false);
  w.tw.frames(2, 0.25f);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0], 10, 1e-3f) << "the pose of the frame being moved, not the last one";
  EXPECT_NEAR(seen[1], 20, 1e-3f);
  // The step at 0 falls in the first frame and the one at 0.5 in the second, each ahead of that
  // frame's move.
  EXPECT_EQ(w.probe->journal, (std::vector<std::string>{"step", "move", "step", "move"}));
  EXPECT_EQ(off.moves, 0) << "disabled components are not called";
}

TEST(Animator, RootMotionIsAppliedOrLeftToTheComponents) {
  struct Case {
    const char* name;
    bool apply;
    float yaw;  // of the character
    float dt;
    int frames;
    Vector3 position;  // of the character afterwards
    Vector3 offered;   // sum of deltaPosition seen in onAnimatorMove
  };
  // The clip covers 2 units a second. Six frames of 0.25 s cross the loop and must add up to 3, so
  // the root curve's return from 2 to 0 may not count as backward movement. A single frame of 2.5
  // s gives two whole passes and half of a third, 2 + 2 + 1 = 5. With yaw 90 the clip's z becomes
  // the world's x, also in the offset offered to components when it is not applied.
  const Case cases[] = {
      {"applied facing forward", true, 0, 0.25f, 2, {0, 0, 1}, {0, 0, 1}},
      {"applied along the facing", true, 90, 0.25f, 2, {1, 0, 0}, {1, 0, 0}},
      {"applied over a loop wrap", true, 0, 0.25f, 6, {0, 0, 3}, {0, 0, 3}},
      {"applied over passes in one frame", true, 0, 2.5f, 1, {0, 0, 5}, {0, 0, 5}},
      {"left to the component", false, 90, 0.25f, 2, {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    AnimWorld w;
    w.play(strideWithSteps());
    w.animator->applyRootMotion = c.apply;
    // Set before the first frame, so that every delta is turned by this facing.
    w.character->transform().setEulerAngles({0, c.yaw, 0});
    w.tw.frames(c.frames, c.dt);
    EXPECT_TRUE(approx(w.character->transform().position(), c.position, 1e-4f))
        << c.name << ": at " << w.character->transform().position().x << ", " << w.character->transform().position().z;
    EXPECT_TRUE(approx(w.probe->movedBy, c.offered, 1e-4f)) << c.name;
  }
}

TEST(Animator, RootRotationTurnsTheObject) {
  AnimWorld w;
  w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "rootMotion": {"rotation": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [0, 90, 0]}]}})")));
  w.animator->applyRootMotion = true;
  w.tw.frames(2, 0.25f);
  EXPECT_NEAR(w.character->transform().eulerAngles().y, 45, 1e-3f);
  // deltaRotation covers the last frame alone, a quarter of the 90-degree turn, and not the 45
  // degrees reached so far.
  EXPECT_NEAR(angleBetween(w.animator->deltaRotation(), identityRotation()), 22.5f, 1e-3f);
  // Eight frames make two full passes. The turns add up across the loop, 2 x 90 = 180, although
  // the curve itself starts again at 0.
  w.tw.frames(6, 0.25f);
  EXPECT_NEAR(w.character->transform().eulerAngles().y, 180, 1e-3f);
}

TEST(Animator, BonesAreFoundThroughTheAvatarOrByName) {
  // A world without the animation system will do, since finding a bone does not depend on frames
  // being run.
  testing::TestWorld tw;
  GameObject& robot = tw->createObject("Robot");
  GameObject& body = tw->createObject("Body", &robot.transform());
  GameObject& top = tw->createObject("Top", &body.transform());
  GameObject& neck = tw->createObject("Neck", &top.transform());
  GameObject& hips = tw->createObject("Hips", &body.transform());
  auto& a = robot.addComponent<Animator>();
  // No object is called Head, so only the mapping can lead to Top. The path for Hips does not
  // exist, while an object named Hips does.
  a.avatar.bones = {{HumanBodyBones::Head, "Body/Top"}, {HumanBodyBones::Hips, "Body/Gone"}};
  EXPECT_EQ(a.getBoneTransform(HumanBodyBones::Head), &top.transform()) << "mapped";
  EXPECT_EQ(a.getBoneTransform(HumanBodyBones::Neck), &neck.transform()) << "unmapped: by name, however deep";
  EXPECT_EQ(a.getBoneTransform(HumanBodyBones::Hips), &hips.transform())
      << "a mapping that leads nowhere falls back to the name";
  // Neither mapped nor present by name gives null, so callers have to check optional bones such as
  // eyes.
  EXPECT_EQ(a.getBoneTransform(HumanBodyBones::LeftEye), nullptr);

  AnimWorld w;
  // A humanoid built by the fixture needs no mapping of its own; the bones sit at the standard
  // paths.
  EXPECT_EQ(w.animator->getBoneTransform(HumanBodyBones::Head),
            w.character->transform().find("Hips/Spine/Chest/Neck/Head"));
  EXPECT_EQ(std::string(humanBoneName(HumanBodyBones::RightHand)), "RightHand");
  EXPECT_EQ(humanBoneFromName("LeftEye"), HumanBodyBones::LeftEye);
  EXPECT_FALSE(humanBoneFromName("Tail").has_value());
}

TEST(Animator, RebindFindsReplacedBones) {
  AnimWorld w;
  w.play(statesOnly("Run"));  // left upper leg at -60
  w.tw.frames(1);
  Transform& old = w.bone("LeftUpperLeg");
  // Has the same name and parent as the bone it replaces, so a fresh search would find it. The
  // parent is read while the old bone still exists.
  GameObject& replacement = w.tw->createObject("LeftUpperLeg", old.parent());
  w.tw->destroy(old.gameObject());
  // The animator keeps the transforms it has already looked up. This frame must therefore cope
  // with a bone that was destroyed, and it leaves the newcomer at rest.
  w.tw.frames(1);
  EXPECT_TRUE(approx(replacement.transform().localRotation(), identityRotation())) << "not bound yet";
  w.animator->rebind();
  w.tw.frames(1);
  EXPECT_NEAR(pitchOf(replacement.transform()), -60, 1e-3f);
}

TEST(Animator, BoneWorldPoseListsEveryKnownBone) {
  AnimWorld w;
  GameObject& hinge = w.tw->createObject("Hinge", &w.character->transform());
  // Hinge is an object outside the humanoid map and Tail has no object at all, so the list must
  // take in the one and skip the other.
  w.play(single(clipFrom(R"({"kind": "animationClip", "length": 1, "bones": {
      "Hinge": [{"t": 0, "euler": [0, 90, 0]}], "Tail": [{"t": 0, "euler": [0, 0, 0]}]}})")));
  // Moves the character off the origin, so that matrices relative to the root would not pass for
  // world matrices.
  w.character->transform().setPosition({3, 0, 0});
  w.tw.frames(1);
  auto pose = boneWorldPose(*w.animator);
  EXPECT_EQ(pose.size(), size_t(kHumanBoneCount) + 1) << "every humanoid bone and the clip's hinge; no tail";
  ASSERT_TRUE(pose.count("Hinge"));
  ASSERT_TRUE(pose.count("LeftHand"));
  EXPECT_FALSE(pose.count("Tail"));
  EXPECT_EQ(pose["Hinge"], hinge.transform().localToWorldMatrix());
  EXPECT_EQ(pose["LeftHand"], w.bone("LeftHand").localToWorldMatrix());
  // Sending the origin through a bone's matrix must give that bone's world position.
  EXPECT_TRUE(approx(transformPoint(pose["Head"], Vector3(0)), w.bone("Head").position()));
}

TEST(Animator, ANewControllerStartsFromItsDefaults) {
  AnimWorld w;
  w.play(locomotion());
  w.animator->setBool("isWalking", true);
  w.tw.frames(1);
  ASSERT_TRUE(w.animator->isInState("Walk"));
  // A second controller of the same content. The parameter written through the first one is
  // forgotten, and the state is Idle again without a frame having run.
  w.play(locomotion());
  EXPECT_FALSE(w.animator->getBool("isWalking"));
  EXPECT_TRUE(w.animator->isInState("Idle"));
}

TEST(Animator, IsDescribedForScenesAndCommands) {
  const ComponentType* type = TypeRegistry::instance().find("Animator");
  ASSERT_NE(type, nullptr);
  // The fields a scene can set by name; renaming one in the description would break data that uses
  // it.
  for (const char* f : {"controller", "applyRootMotion", "speed", "cullingMode", "avatar"}) {
    EXPECT_NE(type->field(f), nullptr) << f;
  }
  // The same kind string that loaded controllers report, which ties the field to that type of
  // asset.
  EXPECT_EQ(type->field("controller")->type->assetKind, "animator");
  const int64_t* cull = type->field("cullingMode")->type->enumValue("cullCompletely");
  ASSERT_NE(cull, nullptr);
  EXPECT_EQ(*cull, int64_t(AnimatorCullingMode::cullCompletely));
  // Walks from the avatar through its list of bones to the type of one entry, so that nested
  // fields and their enum names are covered too.
  const TypeDesc* mapping = type->field("avatar")->type->field("bones")->type->element;
  ASSERT_NE(mapping->field("bone"), nullptr);
  EXPECT_NE(mapping->field("bone")->type->enumValue("Head"), nullptr);

  AnimWorld w;
  w.play(statesOnly("Idle"));
  const OperationDesc* play = type->operation("play");
  ASSERT_NE(play, nullptr);
  // Calls play by its described name with a string argument, the way a command would, and takes
  // effect without a frame.
  OpArg arg;
  arg.kind = ArgKind::string;
  arg.s = "Run";
  play->invoke(*w.animator, arg);
  EXPECT_TRUE(w.animator->isInState("Run"));
}

}  // namespace
}  // namespace engine
