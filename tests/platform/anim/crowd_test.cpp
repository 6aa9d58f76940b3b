// Many animators in one frame: culled and far ones rest and go on where they
// stopped, poses worked out together match the clip, and an event handler of
// one animator may change another later in the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim_fixture.h"

namespace engine {
namespace {

using anim_testing::AnimProbe;
using anim_testing::AnimWorld;
using anim_testing::buildHumanoid;
using anim_testing::clipFrom;
using anim_testing::controllerFrom;
using anim_testing::refTo;

constexpr float kDt = 0.02f;

float pitchOf(const Transform& t) { return deltaAngle(0, eulerAngles(t.localRotation()).x); }

// The leg from 0 to 40 degrees over a second, 2 m of root motion a second,
// steps at 0 and 0.5 s.
std::shared_ptr<AnimationClip> stride() {
  return clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}]},
      "rootMotion": {"position": [{"t": 0, "position": [0, 0, 0]}, {"t": 1, "position": [0, 0, 2]}]},
      "events": [{"time": 0, "function": "step"}, {"time": 0.5, "function": "step"}]})");
}

// "S" plays `clip`; "Other" plays nothing.
std::shared_ptr<AnimatorController> playing(std::shared_ptr<AnimationClip> clip) {
  return controllerFrom(R"({"kind": "animatorController", "states": [{"name": "S", "clip": "S"}, {"name": "Other"}]})",
                        {{"S", std::move(clip)}});
}

TEST(AnimatorCulling, ARestingAnimatorKeepsItsStateAndGoesOnWhereItStopped) {
  struct Case {
    const char* name;
    AnimatorCullingMode mode;
    std::function<void(AnimationSystem&, Animator&)> stop, resume;
    bool rests;
  };
  const auto farAway = [](AnimationSystem& s, Animator&) { s.setFocus({100, 0, 0}); };
  const auto backHome = [](AnimationSystem& s, Animator&) { s.setFocus({0, 0, 0}); };
  const Case cases[] = {
      {"culled, further than cullDistance from the focus", AnimatorCullingMode::cullCompletely, farAway, backHome, true},
      {"culled, unseen", AnimatorCullingMode::cullCompletely, [](AnimationSystem&, Animator& a) { a.visible = false; },
       [](AnimationSystem&, Animator& a) { a.visible = true; }, true},
      {"culled, within cullDistance", AnimatorCullingMode::cullCompletely,
       [](AnimationSystem& s, Animator&) { s.setFocus({30, 0, 0}); }, backHome, false},
      {"culled, the focus cleared", AnimatorCullingMode::cullCompletely,
       [](AnimationSystem& s, Animator&) { s.clearFocus(); }, backHome, false},
      {"always animating, far from the focus", AnimatorCullingMode::alwaysAnimate, farAway, backHome, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimWorld w;
    AnimationSystem& system = *w.tw->module<AnimationSystem>();
    system.setFocus({0, 0, 0});
    w.play(playing(stride()));
    w.animator->cullingMode = c.mode;
    w.tw.frames(10, kDt);
    const float time = w.animator->normalizedTime();
    const float pitch = pitchOf(w.bone("LeftUpperLeg"));
    const int steps = w.probe->steps, moves = w.probe->moves;
    ASSERT_GT(glm::length(w.animator->deltaPosition()), 0.f);

    c.stop(system, *w.animator);
    w.tw.frames(20, kDt);
    if (c.rests) {
      EXPECT_EQ(w.animator->normalizedTime(), time) << "time stands still";
      EXPECT_EQ(pitchOf(w.bone("LeftUpperLeg")), pitch) << "the bones keep their pose";
      EXPECT_EQ(w.probe->steps, steps);
      EXPECT_EQ(w.probe->moves, moves) << "no onAnimatorMove";
      EXPECT_EQ(w.animator->deltaPosition(), Vector3(0)) << "no stale root motion";
    } else {
      EXPECT_NEAR(w.animator->normalizedTime(), time + 20 * kDt, 1e-4f);
      EXPECT_EQ(w.probe->moves, moves + 20);
    }

    c.resume(system, *w.animator);
    const float before = w.animator->normalizedTime();
    w.tw.frames(1, kDt);
    EXPECT_NEAR(w.animator->normalizedTime(), before + kDt, 1e-4f) << "goes on from where it was";
    EXPECT_NEAR(pitchOf(w.bone("LeftUpperLeg")), 40 * (before + kDt), 1e-2f);
    EXPECT_GT(glm::length(w.animator->deltaPosition()), 0.f);
  }
}

// A set rotation counts as a move for physics and culling: bones whose pose
// stays the same from frame to frame are not touched.
TEST(AnimatorCrowd, BonesAtTheirPoseAreLeftAlone) {
  AnimWorld w;
  w.play(playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}],
                "Head": [{"t": 0, "euler": [0, 30, 0]}]}})")));
  TransformChangeLog::Reader moved(w.tw->transformChanges());
  w.tw.frames(3, kDt);
  moved.read([](Transform&) {});
  std::vector<std::string> names;
  w.tw.frames(1, kDt);
  ASSERT_TRUE(moved.read([&](Transform& t) { names.push_back(t.gameObject().name); }));
  const auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has("LeftUpperLeg") && has("LeftFoot")) << "the swinging leg and what hangs on it";
  EXPECT_FALSE(has("Head")) << "held at 30 degrees since the first frame";
  EXPECT_FALSE(has("Hips")) << "not in the clip: at rest";
  EXPECT_NEAR(deltaAngle(0, eulerAngles(w.bone("Head").localRotation()).y), 30, 1e-3f);
}

// Enough characters for the poses to be worked out on the worker threads,
// each at its own speed: every one shows its own clip time.
TEST(AnimatorCrowd, PosesWorkedOutTogetherMatchTheClip) {
  testing::TestWorld tw;
  tw->addModule<AnimationSystem>();
  const auto controller = playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}],
                "Head": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [0, 80, 0]}]}})"));
  constexpr int kCharacters = 150;
  std::vector<Animator*> animators;
  for (int i = 0; i < kCharacters; ++i) {
    GameObject& body = buildHumanoid(*tw, "Character " + std::to_string(i));
    Animator& a = body.addComponent<Animator>();
    a.controller = refTo(controller);
    a.speed = 0.5f + 0.01f * float(i);
    animators.push_back(&a);
  }
  tw.frames(7, kDt);
  int wrong = 0;
  for (int i = 0; i < kCharacters; ++i) {
    const float t = 7 * kDt * animators[size_t(i)]->speed;
    const Transform* leg = animators[size_t(i)]->getBoneTransform(HumanBodyBones::LeftUpperLeg);
    const Transform* head = animators[size_t(i)]->getBoneTransform(HumanBodyBones::Head);
    const float yaw = deltaAngle(0, eulerAngles(head->localRotation()).y);
    if (std::abs(pitchOf(*leg) - 40 * t) > 1e-2f || std::abs(yaw - 80 * t) > 1e-2f) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A clip event of the first character changes the second, which comes later in
// the frame: it goes on in the next frame from what the handler left.
TEST(AnimatorCrowd, AHandlerMayChangeALaterAnimatorInTheSameFrame) {
  struct Case {
    const char* name;
    std::function<void(World&, Animator&)> change;
    // The second animator (null once gone), its probe and the probe's moves when the first jumped.
    std::function<void(Animator*, AnimProbe*, int)> check;
  };
  const Case cases[] = {
      {"switches it off", [](World&, Animator& b) { b.setEnabled(false); },
       [](Animator* b, AnimProbe* probe, int movesAtJump) {
         ASSERT_NE(b, nullptr);
         EXPECT_FALSE(b->enabled());
         EXPECT_EQ(probe->moves, movesAtJump) << "no onAnimatorMove once off";
       }},
      {"plays another state", [](World&, Animator& b) { b.play("Other"); },
       [](Animator* b, AnimProbe* probe, int) {
         ASSERT_NE(b, nullptr);
         EXPECT_TRUE(b->isInState("Other"));
         EXPECT_EQ(probe->steps, 1) << "the step at its start; not the old state's at 0.1 s";
         EXPECT_NEAR(pitchOf(*b->getBoneTransform(HumanBodyBones::LeftUpperLeg)), 0, 1e-3f) << "the new state's pose";
       }},
      {"gives it another controller",
       [](World&, Animator& b) {
         b.controller = refTo(playing(clipFrom(R"({"kind": "animationClip", "length": 1,
             "bones": {"LeftUpperLeg": [{"t": 0, "euler": [-60, 0, 0]}]}})")));
       },
       [](Animator* b, AnimProbe*, int) {
         ASSERT_NE(b, nullptr);
         EXPECT_NEAR(pitchOf(*b->getBoneTransform(HumanBodyBones::LeftUpperLeg)), -60, 1e-3f);
       }},
      {"deletes its object at once", [](World& w, Animator& b) { w.destroyImmediate(b.gameObject()); },
       [](Animator* b, AnimProbe* probe, int) {
         EXPECT_EQ(b, nullptr);
         EXPECT_EQ(probe, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture quiet;
    AnimWorld w;  // the first character, whose clip jumps at 0.1 s
    w.play(playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
        "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}]},
        "events": [{"time": 0.1, "function": "jump"}]})")));
    GameObject& second = buildHumanoid(*w.tw, "Second");
    Animator& b = second.addComponent<Animator>();
    // Steps at its start and at the same time as the first one's jump.
    b.controller = refTo(playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
        "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}]},
        "events": [{"time": 0, "function": "step"}, {"time": 0.1, "function": "step"}]})")));
    AnimProbe& probe = second.addComponent<AnimProbe>();
    const Handle<Animator> bHandle(b);
    const Handle<AnimProbe> probeHandle(probe);
    int jumps = 0, movesAtJump = -1;
    w.probe->onJump = [&](AnimProbe&) {
      if (jumps++ > 0 || !bHandle) return;
      movesAtJump = probeHandle->moves;
      c.change(*w.tw, *bHandle);
    };
    w.tw.frames(8, kDt);
    ASSERT_EQ(jumps, 1);
    c.check(bHandle.get(), probeHandle.get(), movesAtJump);
  }
}

// onAnimatorMove goes to the components the object had when its calls began:
// one that a handler added waits for the next frame, one it destroyed is
// called no more, and once it destroyed the object (the animator and all)
// nothing is called on what is gone.
TEST(AnimatorCrowd, AnAnimatorMoveHandlerMayAddOrDestroyComponents) {
  const struct {
    const char* name;
    std::function<void(World&, AnimProbe& self, AnimProbe& next)> change;
    int nextMoves;  // the second probe's calls in the frame of the change
    bool characterStays;
  } cases[] = {
      {"adds a component", [](World&, AnimProbe& self, AnimProbe&) { self.gameObject().addComponent<AnimProbe>(); }, 1,
       true},
      {"destroys the next one, at the end of the frame", [](World& w, AnimProbe&, AnimProbe& next) { w.destroy(next); },
       1, true},
      {"destroys its object at once", [](World& w, AnimProbe& self, AnimProbe&) { w.destroyImmediate(self.gameObject()); },
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnimWorld w;
    w.play(playing(stride()));
    AnimProbe& next = w.character->addComponent<AnimProbe>();
    int nextCalls = 0;
    next.onMove = [&](AnimProbe&) { ++nextCalls; };
    const Handle<AnimProbe> nextHandle(next);
    const Handle<GameObject> character(*w.character);
    w.tw.frames(2, kDt);
    ASSERT_EQ(nextCalls, 2);
    bool changed = false;
    w.probe->onMove = [&](AnimProbe& self) {
      if (changed) return;
      changed = true;
      c.change(*w.tw, self, *nextHandle);
    };
    w.tw.frames(1, kDt);
    ASSERT_TRUE(changed);
    EXPECT_EQ(character.alive(), c.characterStays);
    EXPECT_EQ(nextCalls, 2 + c.nextMoves);
    w.tw.frames(1, kDt);  // and the frame after goes on with what is left
    if (character) {
      int probes = 0, called = 0;
      for (const auto& comp : character->components()) {
        if (auto* p = dynamic_cast<AnimProbe*>(comp.get())) {
          ++probes;
          called += p->moves > 0;
        }
      }
      EXPECT_EQ(called, probes) << "every probe there now was called";
    }
  }
}

// Enough characters for the pass to go to the worker threads, each playing
// `controller` at its own speed.
struct Crowd {
  static constexpr int kSize = 64;
  explicit Crowd(const std::shared_ptr<AnimatorController>& controller) {
    tw->addModule<AnimationSystem>();
    for (int i = 0; i < kSize; ++i) {
      GameObject& body = buildHumanoid(*tw, "Character " + std::to_string(i));
      body.transform().setPosition({float(i), 0, 0});
      Animator& a = body.addComponent<Animator>();
      a.controller = refTo(controller);
      a.speed = 0.5f + 0.01f * float(i);
      animators.push_back(&a);
    }
  }
  Transform& bone(int i, HumanBodyBones b) { return *animators[size_t(i)]->getBoneTransform(b); }
  // The leg's pitch that character i's clip time gives.
  float legPitch(int i) const {
    const float t = animators[size_t(i)]->normalizedTime();
    return 40 * (t - std::floor(t));
  }
  testing::TestWorld tw;
  std::vector<Animator*> animators;
};

// The leg and the head each turn over the clip's second.
std::shared_ptr<AnimatorController> legAndHead() {
  return playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
      "bones": {"LeftUpperLeg": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [40, 0, 0]}],
                "Head": [{"t": 0, "euler": [0, 0, 0]}, {"t": 1, "euler": [0, 80, 0]}]}})"));
}

// Bones posed on the worker threads reach what follows transforms: the
// change log's readers, whether they watch a part on a bone, the character
// whose bones they follow (a skinned renderer), or everything.
TEST(AnimatorCrowd, WhatFollowsTheBonesSeesThePosesSetOnTheWorkers) {
  enum class Follows { aPartOnTheLeg, theCharacter, everything };
  const struct {
    const char* name;
    Follows follows;
  } cases[] = {{"a part on the leg, watched", Follows::aPartOnTheLeg},
               {"the character, watched, bones followed below it", Follows::theCharacter},
               {"every transform", Follows::everything}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crowd crowd(playing(stride()));
    std::vector<Transform*> parts;
    for (int i = 0; i < Crowd::kSize; ++i) {
      GameObject& shoe = crowd.tw->createObject("Shoe", &crowd.bone(i, HumanBodyBones::LeftUpperLeg));
      shoe.transform().setLocalPosition({0, -0.5f, 0});
      parts.push_back(&shoe.transform());
    }
    TransformChangeLog::Reader reader(crowd.tw->transformChanges(), c.follows == Follows::everything
                                                                        ? TransformChangeLog::Follows::everything
                                                                        : TransformChangeLog::Follows::watched);
    for (int i = 0; i < Crowd::kSize; ++i) {
      if (c.follows == Follows::aPartOnTheLeg) reader.watch(*parts[size_t(i)]);
      if (c.follows == Follows::theCharacter) reader.watch(crowd.animators[size_t(i)]->transform());
    }
    crowd.tw.frames(3, kDt);
    reader.read([](Transform&) {});
    std::vector<Vector3> before;
    for (Transform* p : parts) before.push_back(p->position());
    crowd.tw.frames(1, kDt);
    std::vector<std::string> logged;
    ASSERT_TRUE(reader.read([&](Transform& t) { logged.push_back(t.gameObject().name); }));
    const auto count = [&](const std::string& n) { return std::count(logged.begin(), logged.end(), n); };

    int wrong = 0, unseen = 0;
    for (int i = 0; i < Crowd::kSize; ++i) {
      const Transform& leg = crowd.bone(i, HumanBodyBones::LeftUpperLeg);
      if (std::abs(pitchOf(leg) - crowd.legPitch(i)) > 1e-2f) ++wrong;
      if (approx(parts[size_t(i)]->position(), before[size_t(i)], 1e-6f)) ++wrong;
      const Transform& root = crowd.animators[size_t(i)]->transform();
      if (c.follows == Follows::theCharacter) {
        if (!reader.changedSince(*parts[size_t(i)], &root) || !reader.changedSince(leg, &root)) ++unseen;
        if (reader.changedSince(crowd.bone(i, HumanBodyBones::Head), &root)) ++wrong;  // not in the clip
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unseen, 0);
    switch (c.follows) {
      case Follows::aPartOnTheLeg:
        EXPECT_EQ(count("Shoe"), Crowd::kSize);
        EXPECT_EQ(count("LeftUpperLeg"), 0) << "not watched";
        break;
      case Follows::theCharacter:
        EXPECT_TRUE(logged.empty()) << "the characters stood still: their bones are marked, not logged";
        break;
      case Follows::everything:
        EXPECT_EQ(count("Shoe"), Crowd::kSize);
        EXPECT_EQ(count("LeftUpperLeg"), Crowd::kSize);
        EXPECT_EQ(count("LeftFoot"), Crowd::kSize) << "below the leg";
        EXPECT_EQ(count("Head"), 0) << "not in the clip";
        break;
    }
  }
}

// A bone destroyed or moved elsewhere while its character plays: the rest of
// the character and of the crowd go on posing, and a bone that is still
// there, wherever it went, keeps its animator's pose.
TEST(AnimatorCrowd, ABoneTakenAwayMidPlayIsHandled) {
  const struct {
    const char* name;
    std::function<void(Crowd&, Transform& leg)> takeAway;
    bool stays;
  } cases[] = {
      {"destroyed at once", [](Crowd& c, Transform& leg) { c.tw->destroyImmediate(leg.gameObject()); }, false},
      {"destroyed at the end of the frame", [](Crowd& c, Transform& leg) { c.tw->destroy(leg.gameObject()); }, false},
      {"re-parented onto another character's head",
       [](Crowd& c, Transform& leg) { leg.setParent(&c.bone(1, HumanBodyBones::Head)); }, true},
      {"re-parented out of the character", [](Crowd&, Transform& leg) { leg.setParent(nullptr); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crowd crowd(legAndHead());
    crowd.tw.frames(3, kDt);
    const Handle<Transform> leg(crowd.bone(0, HumanBodyBones::LeftUpperLeg));
    c.takeAway(crowd, *leg);
    crowd.tw.frames(5, kDt);
    ASSERT_EQ(leg.alive(), c.stays);
    if (c.stays) {
      EXPECT_NEAR(pitchOf(*leg), crowd.legPitch(0), 1e-2f) << "still its animator's";
    }
    int wrong = 0;
    for (int i = 0; i < Crowd::kSize; ++i) {
      const float t = crowd.animators[size_t(i)]->normalizedTime();
      const float yaw = deltaAngle(0, eulerAngles(crowd.bone(i, HumanBodyBones::Head).localRotation()).y);
      if (std::abs(yaw - 80 * (t - std::floor(t))) > 1e-2f) ++wrong;
      if (i > 0 && std::abs(pitchOf(crowd.bone(i, HumanBodyBones::LeftUpperLeg)) - crowd.legPitch(i)) > 1e-2f) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Two animators that move the same bone, on one object or one character
// carried by another: the one that came to life later sets it last, as it
// would one character at a time.
TEST(AnimatorCrowd, ABoneTwoAnimatorsMoveTakesTheLaterOnesPose) {
  const auto holding = [](float pitch) {
    return playing(clipFrom(R"({"kind": "animationClip", "length": 1, "loop": true,
        "bones": {"Tail": [{"t": 0, "euler": [)" + std::to_string(pitch) + R"(, 0, 0]}]}})"));
  };
  const struct {
    const char* name;
    bool carried;  // else both on one object
  } cases[] = {{"both on one object", false}, {"a character carried on another's hand", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Crowd crowd(playing(stride()));
    std::vector<Transform*> tails;
    for (int i = 0; i < Crowd::kSize; ++i) {
      Animator& first = *crowd.animators[size_t(i)];
      first.controller = refTo(holding(10));
      GameObject* second = &first.gameObject();
      if (c.carried) {
        second = &buildHumanoid(*crowd.tw, "Carried");
        second->transform().setParent(&crowd.bone(i, HumanBodyBones::RightHand), false);
      }
      tails.push_back(&crowd.tw->createObject("Tail", &second->transform().child(0)).transform());
      second->addComponent<Animator>().controller = refTo(holding(-20));
    }
    crowd.tw.frames(2, kDt);
    int wrong = 0;
    for (Transform* tail : tails) wrong += std::abs(pitchOf(*tail) + 20) > 1e-3f;
    EXPECT_EQ(wrong, 0);

    // Switched off and on, the first comes to life after the second.
    for (Animator* a : crowd.animators) {
      a->setEnabled(false);
      a->setEnabled(true);
    }
    crowd.tw.frames(2, kDt);
    wrong = 0;
    for (Transform* tail : tails) wrong += std::abs(pitchOf(*tail) - 10) > 1e-3f;
    EXPECT_EQ(wrong, 0);
  }
}

// Half a crowd resting while unseen: the seen half plays on, and each resting
// one goes on from its own time when seen again.
TEST(AnimatorCulling, ACrowdOfRestingAnimatorsResumesEachWhereItStopped) {
  Crowd crowd(playing(stride()));
  for (Animator* a : crowd.animators) a->cullingMode = AnimatorCullingMode::cullCompletely;
  crowd.tw.frames(5, kDt);
  std::vector<float> times, pitches;
  for (int i = 0; i < Crowd::kSize; ++i) {
    times.push_back(crowd.animators[size_t(i)]->normalizedTime());
    pitches.push_back(pitchOf(crowd.bone(i, HumanBodyBones::LeftUpperLeg)));
    if (i % 2) crowd.animators[size_t(i)]->visible = false;
  }
  crowd.tw.frames(10, kDt);
  int wrong = 0;
  for (int i = 0; i < Crowd::kSize; ++i) {
    const Animator& a = *crowd.animators[size_t(i)];
    const float expected = times[size_t(i)] + (i % 2 ? 0 : 10 * kDt * a.speed);
    if (std::abs(a.normalizedTime() - expected) > 1e-4f) ++wrong;
    if (i % 2 && (pitchOf(crowd.bone(i, HumanBodyBones::LeftUpperLeg)) != pitches[size_t(i)] ||
                  a.deltaPosition() != Vector3(0))) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "resting: time, pose and root motion stand still";

  for (Animator* a : crowd.animators) a->visible = true;
  crowd.tw.frames(1, kDt);
  wrong = 0;
  for (int i = 0; i < Crowd::kSize; ++i) {
    const Animator& a = *crowd.animators[size_t(i)];
    const float expected = times[size_t(i)] + (i % 2 ? 1 : 11) * kDt * a.speed;
    if (std::abs(a.normalizedTime() - expected) > 1e-4f) ++wrong;
    if (std::abs(pitchOf(crowd.bone(i, HumanBodyBones::LeftUpperLeg)) - crowd.legPitch(i)) > 1e-2f) ++wrong;
    if (!(glm::length(a.deltaPosition()) > 0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "seen again: each goes on from its own time";
}

}  // namespace
}  // namespace engine
