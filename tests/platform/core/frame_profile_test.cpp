// The frame profile: which parts of the frame it names and how often each ran,
// that taking it away in the middle of a step leaves the step uncounted, and
// that a world without one still runs every callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/world.h"
#include "stage.h"

namespace engine::testing {
namespace {

class Walker : public Component {
 protected:
  void update() override {}
};

const FrameProfile::Part* part(const FrameProfile& profile, const std::string& name) {
  for (const FrameProfile::Part& p : profile.parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

TEST(FrameProfile, NamesEachPhaseByTypeAndEachHookByFacility) {
  Stage s;
  s.tw->addModule<PhaseModule>(s.j).writeToJournal = false;
  s.object("A");
  s.probe("A", "a").recordPerFrame = false;
  s.probe("A", "b").recordPerFrame = false;
  s.obj("A").addComponent<Walker>();
  s.frames(1);  // everything started outside the profile

  FrameProfile profile;
  profile.cpuPerPart = true;
  s.world().setProfile(&profile);
  s.frames(3);  // one fixed step a frame at 0.02 s
  s.world().setProfile(nullptr);
  s.frames(2);  // not counted

  EXPECT_EQ(profile.frames, 3);
  struct Expect {
    std::string name;
    uint64_t calls;
  };
  const std::vector<Expect> expected = {
      {"update Probe", 6},        {"fixedUpdate Probe", 6},   {"lateUpdate Probe", 6},
      {"update Walker", 3},       {"update Driver", 3},       {"input PhaseModule", 3},
      {"fixedStep PhaseModule", 3}, {"animate PhaseModule", 3}, {"render PhaseModule", 3},
      {"sceneChanges PhaseModule", 3}, {"routines", 3},      {"endOfFrameRoutines", 3},
      {"starts", 9},  // before the fixed steps, after each one, before update
      {"destruction", 6},
  };
  for (const Expect& e : expected) {
    const FrameProfile::Part* p = part(profile, e.name);
    ASSERT_NE(p, nullptr) << e.name;
    EXPECT_EQ(p->calls, e.calls) << e.name;
    EXPECT_GE(p->seconds, 0) << e.name;
    EXPECT_GE(p->cpuSeconds, 0) << e.name;
  }
  // Walker and Driver have no fixedUpdate or lateUpdate: once they left those
  // lists they are never timed there.
  EXPECT_EQ(part(profile, "lateUpdate Walker"), nullptr);
  EXPECT_GE(profile.wallSeconds, 0);
  EXPECT_GE(profile.threadCpuSeconds, 0);
  EXPECT_EQ(profile.perFrame("no such part"), 0);

  // Cleared for the next run, it keeps only what it was asked to measure.
  profile.clear();
  EXPECT_TRUE(profile.parts.empty());
  EXPECT_EQ(profile.frames, 0);
  EXPECT_TRUE(profile.cpuPerPart);
  s.world().setProfile(&profile);
  s.frames(1);
  s.world().setProfile(nullptr);
  EXPECT_EQ(part(profile, "update Walker")->calls, 1u);
}

TEST(FrameProfile, TakenAwayInsideAStepLeavesThatStepUncounted) {
  Stage s;
  s.object("A");
  s.probe("A", "a").recordPerFrame = false;
  s.frames(1);
  FrameProfile profile;
  s.world().setProfile(&profile);
  s.frames(1);
  s.atUpdate[s.world().time().frameCount + 1] = [](Stage& st) { st.world().setProfile(nullptr); };
  s.frames(2);
  EXPECT_EQ(profile.frames, 1);
  // The update call that took it away is not added to it either.
  EXPECT_EQ(part(profile, "update Driver")->calls, 1u);
}

// The timed loop is a second copy of the phase loop: the same script gives
// the same calls with and without a profile.
TEST(FrameProfile, ProfiledFramesMakeTheSameCallsAsPlainOnes) {
  auto run = [](bool profiled) {
    Stage s;
    s.object("A");
    s.object("B");
    s.probe("A", "a");
    s.probe("B", "b");
    s.p("a").on(Event::update, [&s](Probe& self) {
      const uint64_t f = self.world().time().frameCount;
      if (f == 3) s.p("b").setEnabled(false);  // b misses this frame's update and lateUpdate
      if (f == 4) s.p("b").setEnabled(true);   // b is back from the next phase on
      if (f == 5) self.world().destroy(s.obj("B"));
    });
    FrameProfile profile;
    if (profiled) s.world().setProfile(&profile);
    s.frames(7);
    s.world().setProfile(nullptr);
    return s.j.take();
  };
  const std::vector<std::string> plain = run(false);
  EXPECT_EQ(run(true), plain);
  EXPECT_FALSE(plain.empty());
}

}  // namespace
}  // namespace engine::testing
