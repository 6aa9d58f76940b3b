// The per-frame phases: which components get fixedUpdate, update and
// lateUpdate when they are switched on, off or destroyed in the middle of a
// phase, and that one phase's callback is kept whatever the others do. And the
// world's deletion count, by which caches of raw pointers know they still hold.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "stage.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// A component with work in one phase only, written to the stage's journal.
class LateOnly : public Component {
 public:
  explicit LateOnly(Journal& j) : journal_(&j) {}

 protected:
  void lateUpdate() override { journal_->add("L:lateUpdate"); }

 private:
  Journal* journal_;
};

// The counterpart of LateOnly. With one of each on the same object, a journal line in the wrong
// place shows that the phases do not keep their components apart.
class UpdateOnly : public Component {
 public:
  explicit UpdateOnly(Journal& j) : journal_(&j) {}

 protected:
  void update() override { journal_->add("U:update"); }

 private:
  Journal* journal_;
};

// One script and the journal it must give. Frame 1 is run and its lines are thrown away, so the
// first two entries of the expected list only keep the index equal to the frame number.
struct PhaseCase {
  std::string name;
  std::function<void(Stage&)> setup;                   // outside any frame; frame 1 starts everything
  std::map<uint64_t, std::function<void(Stage&)>> at;  // frame -> action in the driver's update (first)
  std::vector<Lines> expected;                         // [n]: frame n, from frame 2 on ([0], [1] unchecked)
};

Lines whole(const std::string& p) { return {p + ":fixedUpdate", p + ":update", p + ":lateUpdate"}; }
// Phases are the outer order and components the inner one: a and b both finish fixedUpdate before
// either gets update. This is not whole(a) followed by whole(b).
Lines both(const std::string& a, const std::string& b) {
  return {a + ":fixedUpdate", b + ":fixedUpdate", a + ":update", b + ":update", a + ":lateUpdate", b + ":lateUpdate"};
}

// Probe `who` switches `target` on or off in its own callback of `when`, in frame `frame`.
void toggleIn(Stage& s, const std::string& who, Event when, uint64_t frame, const std::string& target, bool on) {
  // The callback fires in each frame, so the frame check makes it act in one only. The target is
  // looked up by label when the callback runs, while the probe that does the switching must exist
  // already.
  s.p(who).on(when, [&s, frame, target, on](Probe& p) {
    if (p.world().time().frameCount == frame) s.p(target).setEnabled(on);
  });
}

TEST(FramePhases, ComponentsSwitchedMidPhase) {
  const std::vector<PhaseCase> cases = {
      {"enabled in update by a later component: its update has passed, lateUpdate on",
       [](Stage& s) {
         // A is older than B and so is called first in each phase. When B enables it in frame 3,
         // A's turn in update has gone by, and only lateUpdate is left. The journal shows B:update
         // before A:onEnable because a probe writes its line before it runs its handler.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
         toggleIn(s, "B", Event::update, 3, "A", true);
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(false); }}},
       {{},
        {},
        {"A:fixedUpdate", "B:fixedUpdate", "A:onDisable", "B:update", "B:lateUpdate"},
        {"B:fixedUpdate", "B:update", "A:onEnable", "A:lateUpdate", "B:lateUpdate"},
        both("A", "B")}},

      {"enabled in update by an earlier component: still gets this update",
       [](Stage& s) {
         // The mirror of the case above: the pass has not yet reached B when A enables it, so B
         // still gets its update in frame 3. Its fixedUpdate of that frame is lost, as it was off
         // then.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
         toggleIn(s, "A", Event::update, 3, "B", true);
       },
       {{2, [](Stage& s) { s.p("B").setEnabled(false); }}},
       {{},
        {},
        {"A:fixedUpdate", "B:fixedUpdate", "B:onDisable", "A:update", "A:lateUpdate"},
        {"A:fixedUpdate", "A:update", "B:onEnable", "B:update", "A:lateUpdate", "B:lateUpdate"},
        both("A", "B")}},

      {"enabled in fixedUpdate: update and lateUpdate in the same frame",
       [](Stage& s) {
         // A's turn in this fixedUpdate has passed, but the two later phases are still to come. No
         // start is written, because A was started in frame 1.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
         toggleIn(s, "B", Event::fixedUpdate, 3, "A", true);
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(false); }}},
       {{},
        {},
        {"A:fixedUpdate", "B:fixedUpdate", "A:onDisable", "B:update", "B:lateUpdate"},
        {"B:fixedUpdate", "A:onEnable", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        both("A", "B")}},

      {"enabled in lateUpdate: nothing more that frame, everything from the next",
       [](Stage& s) {
         // lateUpdate is the last phase of the three and A's turn in it is over, so onEnable is
         // the only line A adds in frame 3.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
         toggleIn(s, "B", Event::lateUpdate, 3, "A", true);
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(false); }}},
       {{},
        {},
        {"A:fixedUpdate", "B:fixedUpdate", "A:onDisable", "B:update", "B:lateUpdate"},
        {"B:fixedUpdate", "B:update", "B:lateUpdate", "A:onEnable"},
        both("A", "B")}},

      {"disabled in update by an earlier component: skipped from that update on",
       [](Stage& s) {
         // B is switched off while the update pass is on its way to it. B:onDisable is written
         // inside A's update, and the pass must then skip B rather than call it from a list made
         // earlier.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
         toggleIn(s, "A", Event::update, 2, "B", false);
       },
       {},
       {{}, {}, {"A:fixedUpdate", "B:fixedUpdate", "A:update", "B:onDisable", "A:lateUpdate"}, whole("A")}},

      {"its object deleted at once in update (a scene unload): skipped, the others go on",
       [](Stage& s) {
         s.object("P");
         s.probe("P", "A");
         // Far gets a scene of its own so that the unload takes B alone. B stands between A and C
         // in creation order, so the pass loses an entry just ahead of its place and must still
         // reach C.
         Scene& other = s.world().createScene("Other");
         GameObject& far = s.world().createObjectInScene("Far", other);
         // Far was made directly through the world, so it is entered by hand for the stage to find
         // it by name.
         s.objects["Far"] = far;
         s.probe("Far", "B");
         s.object("Q");
         s.probe("Q", "C");
         s.p("A").on(Event::update, [&s, &other](Probe& p) {
           if (p.world().time().frameCount == 2) s.world().unloadSceneNow(other);
         });
       },
       {},
       {{},
        {},
        {"A:fixedUpdate", "B:fixedUpdate", "C:fixedUpdate", "A:update", "B:onDisable", "B:onDestroy", "C:update",
         "A:lateUpdate", "C:lateUpdate"},
        both("A", "C")}},

      {"started after a younger component: called in creation order all the same",
       [](Stage& s) {
         s.object("O");
         {
           // The batch holds A's callbacks back until it closes, and A is disabled by then. A is
           // therefore older than B but not started in frame 1. Enabled in the update of frame 2,
           // it starts in frame 3 and takes its place ahead of B.
           World::ActivationBatch batch(s.world());
           s.probe("O", "A").setEnabled(false);
         }
         s.probe("O", "B");
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(true); }}},
       {{},
        {},
        {"B:fixedUpdate", "A:onEnable", "B:update", "B:lateUpdate"},
        {"A:start", "A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        both("A", "B")}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s;
    s.atUpdate = c.at;
    c.setup(s);
    // Frame 1 gets every start out of the way, so the tables show only the switching.
    s.frames(1);
    s.j.take();
    for (size_t f = 2; f < c.expected.size(); ++f) {
      s.frames(1);
      EXPECT_EQ(s.j.take(), c.expected[f]) << "frame " << f;
    }
  }
}

// Components with work in one phase keep it through the frames, through being
// switched off and on, and beside thousands of components with none.
TEST(FramePhases, OnePhaseOfWorkAmongManyIdleComponents) {
  Stage s;
  struct Idle : Component {};
  for (int i = 0; i < 2000; ++i) s.object("Prop" + std::to_string(i % 7)).addComponent<Idle>();
  GameObject& o = s.object("O");
  auto& late = o.addComponent<LateOnly>(s.j);
  auto& upd = o.addComponent<UpdateOnly>(s.j);
  s.frames(3);
  // LateOnly was added first, yet U comes first in each frame: the phase decides before the age of
  // the component does.
  EXPECT_EQ(s.j.take(), (Lines{"U:update", "L:lateUpdate", "U:update", "L:lateUpdate", "U:update", "L:lateUpdate"}));

  late.setEnabled(false);
  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"U:update"}));
  late.setEnabled(true);
  upd.setEnabled(false);
  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"L:lateUpdate"}));
  upd.setEnabled(true);
  // Requested between frames, the destruction is carried out at the end of the next one. The
  // component therefore gets one last lateUpdate, in the first of the two frames below.
  s.world().destroy(late);
  s.frames(2);
  EXPECT_EQ(s.j.take(), (Lines{"U:update", "L:lateUpdate", "U:update"}));
}

TEST(WorldDeletions, GrowWhenObjectsOrComponentsAreDeletedAndOnlyThen) {
  struct Case {
    const char* name;
    std::function<void(Stage&)> act;
    bool deletes;
  };
  const Case cases[] = {
      {"an object destroyed, at the end of the frame", [](Stage& s) { s.world().destroy(s.obj("O")); }, true},
      {"a component destroyed", [](Stage& s) { s.world().destroy(s.p("A")); }, true},
      {"an object deleted at once", [](Stage& s) { s.world().destroyImmediate(s.obj("O")); }, true},
      {"its scene unloaded", [](Stage& s) { s.world().unloadSceneNow(*s.obj("O").scene()); }, true},
      {"objects made, switched off and moved", [](Stage& s) {
         // None of these frees an object or a component, so the count has to stand still even
         // though the tree and its activity change.
         s.object("New", "O");
         s.p("A").setEnabled(false);
         s.obj("O").setActive(false);
         s.obj("O").transform().setPosition({1, 2, 3});
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s;
    s.object("O");
    s.probe("O", "A").recordPerFrame = false;
    s.frames(1);
    const uint64_t before = s.world().deletions();
    c.act(s);
    // destroy() only makes a request, so a frame must pass before the count is read. The test asks
    // whether it has grown, not by how much.
    s.frames(1);
    EXPECT_EQ(s.world().deletions() > before, c.deletes);
  }
}

}  // namespace
}  // namespace engine::testing
