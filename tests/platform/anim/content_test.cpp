// The game's own animation content: every file loads, the controllers have the
// parameters and states the game sets and plays, the clips move bones the
// humanoid has, and the characters and doors do what they should.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "anim_fixture.h"

namespace engine {
namespace {

using anim_testing::AnimProbe;
using anim_testing::AnimWorld;
using anim_testing::contentDir;
namespace fs = std::filesystem;

// Checks the shipped animation data in two ways: by inspecting the loaded files, and by playing
// the controllers on a test character or door. The loader here records a failure and returns null
// when a file does not load, so one bad file shows up in each test that asks for it. The playing
// tests set a parameter, advance the world by frames or seconds, and only then read states, bone
// positions or step counts.
std::shared_ptr<AnimatorController> loadController(const std::string& name) {
  fs::path file = fs::path(contentDir()) / "Animation" / (name + ".controller.json");
  auto c = loadAnimatorController(file, "Animation/" + name + ".controller");
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return c.ok() ? *c : nullptr;
}

TEST(AnimationContent, EveryFileLoads) {
  fs::path dir = fs::path(contentDir()) / "Animation";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int controllers = 0, clips = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string file = entry.path().filename().string();
    if (!file.ends_with(".json")) continue;
    // Drops the five characters of ".json", so "Humanoid.controller.json" becomes
    // "Animation/Humanoid.controller", the same form of name loadController passes.
    std::string resource = "Animation/" + file.substr(0, file.size() - 5);
    if (file.ends_with(".controller.json")) {
      auto c = loadAnimatorController(entry.path(), resource);
      EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
      ++controllers;
    } else {
      auto c = loadAnimationClip(entry.path(), resource);
      EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
      ++clips;
    }
  }
  // Exact counts keep an empty or half-copied folder from passing; adding or removing a file means
  // changing them.
  EXPECT_EQ(controllers, 3);
  EXPECT_EQ(clips, 6);
}

TEST(AnimationContent, HumanoidControllerHasWhatTheGameSetsAndPlays) {
  auto c = loadController("Humanoid");
  ASSERT_TRUE(c);
  for (const char* p : {"isWalking", "isRunning", "isGrounded", "isSitting", "walking", "running", "onground"}) {
    EXPECT_GE(c->parameterIndex(p), 0) << p;
  }
  // Both spellings must resolve to one index, so that setting either name changes the same
  // parameter.
  EXPECT_EQ(c->parameterIndex("walking"), c->parameterIndex("isWalking"));
  EXPECT_EQ(c->parameterIndex("running"), c->parameterIndex("isRunning"));
  EXPECT_EQ(c->parameterIndex("onground"), c->parameterIndex("isGrounded"));
  for (const char* s : {"Idle", "Walk", "Run", "Sit"}) {
    // Has to be an ASSERT: the index is a subscript on the next line, and a negative one cast to
    // size_t would be far out of range.
    ASSERT_GE(c->stateIndex(s), 0) << s;
    EXPECT_TRUE(c->states[size_t(c->stateIndex(s))].clip) << s;
  }
  EXPECT_EQ(c->states[size_t(c->defaultState)].name, "Idle");

  // Every bone a humanoid clip moves is a humanoid bone the standard character has.
  AnimWorld w;
  // Gathered over all states together, so a bone in the list below needs a curve in just one of
  // the clips.
  std::set<std::string> moved;
  for (const auto& state : c->states) {
    for (const auto& curve : state.clip->bones) {
      moved.insert(curve.bone);
      auto bone = humanBoneFromName(curve.bone);
      ASSERT_TRUE(bone.has_value()) << state.name << ": " << curve.bone;
      EXPECT_NE(w.animator->getBoneTransform(*bone), nullptr) << state.name << ": " << curve.bone;
    }
  }
  for (const char* b : {"Hips", "Spine", "Chest", "Neck", "Head", "LeftUpperArm", "LeftLowerArm", "RightUpperArm",
                        "RightLowerArm", "LeftUpperLeg", "LeftLowerLeg", "RightUpperLeg", "RightLowerLeg"}) {
    EXPECT_TRUE(moved.count(b)) << b;
  }
  for (const char* s : {"Walk", "Run"}) {
    const AnimationClip& clip = *c->states[size_t(c->stateIndex(s))].clip.get();
    EXPECT_TRUE(clip.loop) << s;
    ASSERT_EQ(clip.events.size(), 2u) << s;
    for (const auto& e : clip.events) EXPECT_EQ(e.function, "step") << s;
  }
}

TEST(AnimationContent, HumanoidFollowsTheParametersTheGameSets) {
  auto c = loadController("Humanoid");
  ASSERT_TRUE(c);
  struct Case {
    const char* parameter;
    const char* state;
  };
  const Case cases[] = {
      {"isWalking", "Walk"}, {"walking", "Walk"}, {"isRunning", "Run"}, {"running", "Run"}, {"isSitting", "Sit"}};
  for (const Case& k : cases) {
    // A fresh world for each parameter, so that no state or setting carries over from the case
    // before.
    AnimWorld w;
    w.play(c);
    w.tw.frames(5);
    w.animator->setBool(k.parameter, true);
    // A single frame has to be enough for the new state to be reported, in both directions.
    w.tw.frames(1);
    EXPECT_TRUE(w.animator->isInState(k.state)) << k.parameter << ": " << w.animator->currentStateName();
    w.animator->setBool(k.parameter, false);
    w.tw.frames(1);
    EXPECT_TRUE(w.animator->isInState("Idle")) << k.parameter << " back: " << w.animator->currentStateName();
  }
  AnimWorld w;
  w.play(c);
  w.animator->setBool("onground", false);
  w.tw.frames(5);
  EXPECT_TRUE(w.animator->isInState("Idle")) << "not being grounded stops nothing";
}

TEST(AnimationContent, WalkingTakesTwoStepsASecondLeftFootFirst) {
  {
    AnimWorld w;
    w.play(loadController("Humanoid"));
    // Set along with play() because a false isWalking sends Walk back to Idle.
    w.animator->setBool("isWalking", true);
    w.animator->play("Walk");  // no fade in
    w.tw.frames(1);
    Vector3 left = w.bone("LeftFoot").position(), right = w.bone("RightFoot").position();
    EXPECT_GT(left.z, right.z + 0.5f) << "the left foot leads at the start of the cycle";
    // Half a second swaps the leading foot, which makes the whole cycle one second long.
    w.tw.seconds(0.5);
    left = w.bone("LeftFoot").position(), right = w.bone("RightFoot").position();
    EXPECT_LT(left.z, right.z - 0.5f) << "and the right half a cycle later";
  }
  // A new world that enters Walk from Idle through the parameter, as the game does, with the step
  // count starting from nothing.
  AnimWorld w;
  w.play(loadController("Humanoid"));
  w.animator->setBool("isWalking", true);
  w.tw.seconds(0.3);
  EXPECT_EQ(w.probe->steps, 1);
  // At two steps a second, 1.5 s adds three to the one already counted, giving 4.
  w.tw.seconds(1.5);
  EXPECT_EQ(w.probe->steps, 4);

  w.animator->setBool("isWalking", false);
  // This second also covers the change from Walk to Idle, so a step fired on the way out would be
  // counted too.
  w.tw.seconds(1.0);
  EXPECT_EQ(w.probe->steps, 4) << "standing is silent";
}

TEST(AnimationContent, SittingPutsTheThighsForwardAndTheShinsDown) {
  AnimWorld w;
  w.play(loadController("Humanoid"));
  w.animator->setBool("isSitting", true);
  // Leaves time for the change from Idle to finish, since the limits below describe the settled
  // pose.
  w.tw.seconds(1.0);
  ASSERT_TRUE(w.animator->isInState("Sit"));
  for (const char* side : {"Left", "Right"}) {
    std::string s = side;
    // A bone's position is the joint at its upper end, so LowerLeg gives the knee.
    Vector3 hip = w.bone(s + "UpperLeg").position(), knee = w.bone(s + "LowerLeg").position(),
            foot = w.bone(s + "Foot").position();
    EXPECT_GT(knee.z - hip.z, 0.4f) << side << ": thigh forward";
    // Hip and knee level, together with the forward reach above, means the thigh lies flat.
    EXPECT_NEAR(knee.y, hip.y, 0.05f) << side;
    EXPECT_LT(foot.y, knee.y - 0.4f) << side << ": shin down";
    EXPECT_NEAR(foot.z, knee.z, 0.05f) << side;
  }
}

TEST(AnimationContent, DoorSwingsOpenAndShut) {
  auto c = loadController("Door");
  ASSERT_TRUE(c);
  for (const char* s : {"Closed", "Open"}) EXPECT_GE(c->stateIndex(s), 0) << s;
  for (const char* p : {"IsOpen", "open"}) {
    testing::TestWorld tw;
    tw->addModule<AnimationSystem>();
    GameObject& door = tw->createObject("Door");
    GameObject& hinge = tw->createObject("Hinge", &door.transform());
    // Turned away from zero so that a clip writing to the door itself instead of the hinge would
    // show in the last check.
    door.transform().setEulerAngles({0, 180, 0});
    auto& anim = door.addComponent<Animator>();
    anim.controller = {"Animation/Door.controller", c};
    // deltaAngle gives the signed shortest turn, so a yaw of 359.9 reads as -0.1 and still counts
    // as shut.
    auto yaw = [&] { return deltaAngle(0, hinge.transform().localEulerAngles().y); };

    tw.frames(5);
    EXPECT_NEAR(yaw(), 0, 1e-3f) << p << ": a door starts shut, without swinging";
    anim.setBool(p, true);
    // Caught partway through the 90 degree swing: a door that snapped open or had barely moved
    // falls outside 20 to 80.
    tw.seconds(0.5);
    EXPECT_GT(yaw(), 20) << p << ": swinging";
    EXPECT_LT(yaw(), 80) << p;
    tw.seconds(1.0);
    EXPECT_NEAR(yaw(), 90, 1e-3f) << p << ": open";
    EXPECT_TRUE(anim.isInState("Open"));
    anim.setBool(p, false);
    // The same 1.5 s that opening was given in its two parts.
    tw.seconds(1.5);
    EXPECT_NEAR(yaw(), 0, 1e-3f) << p << ": shut again";
    EXPECT_NEAR(door.transform().eulerAngles().y, 180, 1e-3f) << "the door's own placement is not animated";
  }
}

}  // namespace
}  // namespace engine
