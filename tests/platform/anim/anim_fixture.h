/*
 * Turns inline JSON into clips and controllers, builds a humanoid out of nested objects, and
 * records what the animator calls on a component. A test makes an AnimWorld, hands play() a
 * controller, sets animator parameters and advances frames through tw, then reads bone()
 * transforms and the probe's journal. Controllers find their clips in a ClipMap by name, so these
 * helpers read no asset files. The world inside AnimWorld holds the character, animator and probe,
 * and the raw pointers to them are good only as long as that world lives.
 */
#pragma once
// Shared by the animation tests: characters built in code, clips and
// controllers from inline JSON, and a component that records what the
// animator calls on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/anim/animation_clip.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect.h"
#include "support/test_world.h"

namespace engine::anim_testing {

// A parse error is recorded as a non-fatal failure and null comes back, so a test that reads the
// clip directly should assert on the pointer first.
inline std::shared_ptr<AnimationClip> clipFrom(const std::string& json) {
  auto clip = parseAnimationClip(json, "test clip");
  EXPECT_TRUE(clip.ok()) << (clip.ok() ? "" : clip.error());
  return clip.ok() ? *clip : nullptr;
}

using ClipMap = std::map<std::string, std::shared_ptr<AnimationClip>, std::less<>>;

// The returned function owns the map, so it may outlive the caller's copy. A name missing from the
// map is an error rather than a null clip, which lets controller parsing report it against the
// state that asked.
inline ClipSource clipsFrom(ClipMap clips) {
  return [clips = std::move(clips)](std::string_view path) -> Result<std::shared_ptr<AnimationClip>> {
    auto it = clips.find(path);
    if (it == clips.end()) return fail("no such clip " + std::string(path));
    return it->second;
  };
}

inline std::shared_ptr<AnimatorController> controllerFrom(const std::string& json, ClipMap clips) {
  auto c = parseAnimatorController(json, "test controller", clipsFrom(std::move(clips)));
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return c.ok() ? *c : nullptr;
}

// Every reference carries the same path, so replacing one controller with another changes the
// pointer but not the path.
inline AssetRef<AnimatorController> refTo(std::shared_ptr<AnimatorController> c) { return {"test", std::move(c)}; }

// The humanoid the game's clips are written for, from the standard bone map:
// Hips 1 m up, limbs hanging down, each bone a child object of its parent bone.
inline GameObject& buildHumanoid(World& world, const std::string& name = "Character") {
  GameObject& root = world.createObject(name);
  // Offsets are local to the parent bone. The head therefore rests at 1 + 0.1 + 0.2 + 0.25 + 0.1 =
  // 1.65 m.
  const std::map<std::string, Vector3> offsets = {
      {"Hips", {0, 1, 0}},
      {"Spine", {0, 0.1f, 0}},
      {"Chest", {0, 0.2f, 0}},
      {"Neck", {0, 0.25f, 0}},
      {"Head", {0, 0.1f, 0}},
      {"LeftEye", {-0.03f, 0.05f, 0.08f}},
      {"RightEye", {0.03f, 0.05f, 0.08f}},
      {"LeftUpperArm", {-0.2f, 0.2f, 0}},
      {"LeftLowerArm", {0, -0.3f, 0}},
      {"LeftHand", {0, -0.25f, 0}},
      {"RightUpperArm", {0.2f, 0.2f, 0}},
      {"RightLowerArm", {0, -0.3f, 0}},
      {"RightHand", {0, -0.25f, 0}},
      {"LeftUpperLeg", {-0.1f, -0.05f, 0}},
      {"LeftLowerLeg", {0, -0.45f, 0}},
      {"LeftFoot", {0, -0.45f, 0}},
      {"RightUpperLeg", {0.1f, -0.05f, 0}},
      {"RightLowerLeg", {0, -0.45f, 0}},
      {"RightFoot", {0, -0.45f, 0}},
  };
  // Each parent is looked up among the objects made so far, so the bone map has to list a parent
  // before its children.
  for (const auto& mapping : HumanoidAvatar::standard().bones) {
    const std::string& path = mapping.path;
    size_t slash = path.rfind('/');
    // For "Hips/Spine" the parent is found at "Hips" and the new object is named "Spine"; a path
    // without a slash hangs from the root.
    Transform* parent = slash == std::string::npos ? &root.transform() : root.transform().find(path.substr(0, slash));
    EXPECT_NE(parent, nullptr) << path;
    std::string boneName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    GameObject& bone = world.createObject(boneName, parent);
    // at() throws for a bone without an offset, so a bone added to the standard map needs an entry
    // in the table above.
    bone.transform().setLocalPosition(offsets.at(boneName));
  }
  return root;
}

// Records the operations clips call and every onAnimatorMove, in order.
struct AnimProbe : Component {
  // Takes entries from step, mark, jump and onAnimatorMove; withInt and withString fill only their
  // own lists.
  std::vector<std::string> journal;
  int steps = 0;
  int moves = 0;
  std::vector<float> marks;
  std::vector<int> ints;
  std::vector<std::string> strings;
  std::function<void(AnimProbe&)> onMove;
  std::function<void(AnimProbe&)> onJump;
  Vector3 movedBy{0};  // sum of the animator's deltaPosition seen in onAnimatorMove

  void step() {
    ++steps;
    journal.push_back("step");
  }
  void mark(float v) {
    marks.push_back(v);
    journal.push_back("mark");
  }
  void withInt(int v) { ints.push_back(v); }
  void withString(std::string v) { strings.push_back(std::move(v)); }
  void jump() {
    journal.push_back("jump");
    if (onJump) onJump(*this);
  }
  void onAnimatorMove() override {
    ++moves;
    journal.push_back("move");
    if (Animator* a = getComponent<Animator>()) movedBy += a->deltaPosition();
    // Runs last, so a handler already sees this call counted, journalled and added to movedBy.
    if (onMove) onMove(*this);
  }

  static void describe(Describe<AnimProbe>& d) {
    d.op("step", &AnimProbe::step)
        .op("mark", &AnimProbe::mark)
        .op("withInt", &AnimProbe::withInt)
        .op("withString", &AnimProbe::withString)
        .op("jump", &AnimProbe::jump);
  }
};

// A world with the animation system and one humanoid carrying an animator and a probe.
class AnimWorld {
 public:
  AnimWorld() {
    tw->addModule<AnimationSystem>();
    character = &buildHumanoid(*tw);
    animator = &character->addComponent<Animator>();
    probe = &character->addComponent<AnimProbe>();
  }
  Transform& bone(const std::string& name) {
    // The name must be a known humanoid bone, because the optional is dereferenced without a
    // check.
    Transform* t = animator->getBoneTransform(*humanBoneFromName(name));
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }
  // The animator answers for the new controller at once, before a frame has run.
  void play(std::shared_ptr<AnimatorController> c) { animator->controller = refTo(std::move(c)); }

  testing::TestWorld tw;
  GameObject* character = nullptr;
  Animator* animator = nullptr;
  AnimProbe* probe = nullptr;
};

inline std::string contentDir() {
  // Without the variable the folder is taken relative to the working directory.
  const char* dir = std::getenv("AMBLE_CONTENT");
  return dir ? dir : "content";
}

}  // namespace engine::anim_testing
