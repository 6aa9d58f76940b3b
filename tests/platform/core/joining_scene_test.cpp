// A scene still joining the world (not yet loaded): its components wake and
// are enabled, but Start and the per-frame calls wait for the join; the
// facilities' integration work is shared out under one budget.
#include <gtest/gtest.h>

#include "platform/core/fake_work.h"
#include "platform/core/probe.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

struct JoiningScene : ::testing::Test {
  Journal journal;  // outlives the world, whose objects write to it as it goes down
  TestWorld w;
  Scene& joining = [this]() -> Scene& {
    Scene& s = w->createScene("Joining");
    s.isLoaded = false;
    return s;
  }();

  Probe& probe(Scene& scene, const std::string& label) {
    GameObject& o = w->createObjectInScene(label, scene);
    Probe& p = o.addComponent<Probe>(journal, label);
    p.recordPerFrame = false;
    return p;
  }
};

TEST_F(JoiningScene, StartsWaitForTheJoinWhileOtherScenesRunOn) {
  Scene& other = w->createScene("Running");
  probe(joining, "J");
  probe(other, "R");
  EXPECT_EQ(journal.take(), (Lines{"J:awake", "J:onEnable", "R:awake", "R:onEnable"}));
  w.frames(3);
  EXPECT_EQ(journal.take(), Lines{"R:start"});

  // Woken later, still before the join: waits the same way.
  probe(joining, "K");
  w.frames(1);
  EXPECT_EQ(journal.take(), (Lines{"K:awake", "K:onEnable"}));

  w->markLoaded(joining);
  EXPECT_TRUE(joining.isLoaded);
  EXPECT_TRUE(journal.take().empty());  // at the next frame's start pass, in creation order
  w.frames(1);
  EXPECT_EQ(journal.take(), (Lines{"J:start", "K:start"}));
  w.frames(1);
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(JoiningScene, PerFrameCallsBeginOnlyAfterTheJoin) {
  Probe& p = probe(joining, "J");
  p.recordPerFrame = true;
  journal.take();
  w.frames(2);
  EXPECT_TRUE(journal.take().empty());
  w->markLoaded(joining);
  w.frames(1);
  Lines frame = journal.take();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.front(), "J:start");
  EXPECT_NE(std::find(frame.begin(), frame.end(), "J:update"), frame.end());
}

// What happens to a waiting component before the join is what would happen
// to any other: disabled it waits disabled, destroyed it is gone.
TEST_F(JoiningScene, WaitingComponentsMayBeDisabledOrDestroyed) {
  Probe& off = probe(joining, "Off");
  Probe& gone = probe(joining, "Gone");
  Probe& back = probe(joining, "Back");
  w.frames(1);
  off.setEnabled(false);
  back.setEnabled(false);
  back.setEnabled(true);
  w->destroy(gone.gameObject());
  w.frames(1);
  journal.take();
  w->markLoaded(joining);
  w.frames(1);
  EXPECT_EQ(journal.take(), Lines{"Back:start"});  // once, though it was enabled twice
  off.setEnabled(true);
  w.frames(1);
  EXPECT_EQ(journal.take(), (Lines{"Off:onEnable", "Off:start"}));
}

// Routines are not per-frame calls: one started while the scene joins runs
// as its waits say, Start or no Start.
Routine tick(Journal& j) {
  for (;;) {
    j.add("J:routine");
    co_await waitNextFrame();
  }
}

TEST_F(JoiningScene, RoutinesStartedWhileJoiningRunAsTheirWaitsSay) {
  GameObject& o = w->createObjectInScene("J", joining);
  Probe& p = o.addComponent<Probe>(journal, "J");
  p.recordPerFrame = false;
  p.startRoutine(tick(journal));
  EXPECT_EQ(journal.take(), (Lines{"J:awake", "J:onEnable", "J:routine"}));
  w.frames(1);
  EXPECT_EQ(journal.take(), Lines{"J:routine"});
  w->markLoaded(joining);
  w.frames(1);
  EXPECT_EQ(journal.take(), (Lines{"J:start", "J:routine"}));
}

// The world shares one budget out over its facilities in turn.
TEST(IntegrationWork, OneBudgetIsSharedOverTheFacilities) {
  TestWorld w;
  FakeWork& a = w->addModule<FakeWork>(*w.clock_, 0.001);
  FakeWork& b = w->addModule<FakeWork>(*w.clock_, 0.001);
  a.left = 2;
  b.left = 5;
  EXPECT_EQ(w->pendingIntegration(), 7u);

  struct Case {
    const char* what;
    WorkBudget budget;
    size_t done, leftA, leftB;
  };
  const double now = w.clock_->now();
  Case cases[] = {
      {"three items", {nullptr, 0, 3}, 3, 0, 4},
      {"a deadline three items of 1 ms away", {w.clock_, now + 0.0055, 0}, 3, 0, 1},
      {"a spent budget still does one", {w.clock_, now, 0}, 1, 0, 0},
      {"nothing left", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(w->integrate(c.budget), c.done);
    EXPECT_EQ(a.left, c.leftA);
    EXPECT_EQ(b.left, c.leftB);
  }
  EXPECT_EQ(w->pendingIntegration(), 0u);
}

}  // namespace
}  // namespace engine::testing
