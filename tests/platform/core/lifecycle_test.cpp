// Component lifecycle: which callbacks each component gets, in which frame and
// order, across creation, enabling, activation, reparenting and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "stage.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// Unlike a table that starts from a settled state, this one also checks what setup writes. An
// empty entry is a claim too: nothing may be called in that frame. Actions run in the driver's
// update, so a component switched off there has already had its fixedUpdate of the frame but not
// its update.
struct LifecycleCase {
  std::string name;
  std::function<void(Stage&)> setup;                   // outside any frame
  std::map<uint64_t, std::function<void(Stage&)>> at;  // frame -> action in its update phase
  std::vector<Lines> expected;                         // [0] setup, [n] frame n
};

// Three per-frame calls of one probe, for brevity in the table.
Lines frame(const std::string& p) { return {p + ":fixedUpdate", p + ":update", p + ":lateUpdate"}; }
// start comes in the same frame as the first per-frame calls, ahead of fixedUpdate.
Lines firstFrame(const std::string& p) { return {p + ":start", p + ":fixedUpdate", p + ":update", p + ":lateUpdate"}; }

TEST(Lifecycle, CallbackSequencesPerFrame) {
  const std::vector<LifecycleCase> cases = {
      {"added to an active object: awake and onEnable at once, start before its first frame",
       [](Stage& s) {
         s.object("O");
         s.probe("O", "A");
       },
       {},
       {{"A:awake", "A:onEnable"}, firstFrame("A"), frame("A"), frame("A")}},

      {"created disabled by a loader: awake only; start in the frame after it is enabled",
       [](Stage& s) {
         s.object("O");
         // The batch closes at the end of setup, when A is already disabled, so awake is all it
         // gets. Enabled in the update of frame 2, it has missed the frame's last start pass,
         // which comes before update, and so it starts in frame 3.
         World::ActivationBatch batch(s.world());
         s.probe("O", "A").setEnabled(false);
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(true); }}},
       {{"A:awake"}, {}, {"A:onEnable"}, firstFrame("A")}},

      {"on an inactive object: not awoken until the object is activated",
       [](Stage& s) {
         // The object is switched off before the probe is added; the other way round, adding the
         // probe would awake it at once.
         s.object("O").setActive(false);
         s.probe("O", "A");
       },
       {{2, [](Stage& s) { s.obj("O").setActive(true); }}},
       {{}, {}, {"A:awake", "A:onEnable"}, firstFrame("A")}},

      {"disabled and re-enabled: no per-frame calls while off, no second start",
       [](Stage& s) {
         // When A comes back in frame 4 it gets update and lateUpdate in that same frame. It was
         // started long ago, so it has no start pass to wait for.
         s.object("O");
         s.probe("O", "A");
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(false); }}, {4, [](Stage& s) { s.p("A").setEnabled(true); }}},
       {{"A:awake", "A:onEnable"},
        firstFrame("A"),
        {"A:fixedUpdate", "A:onDisable"},
        {},
        {"A:onEnable", "A:update", "A:lateUpdate"},
        frame("A")}},

      {"enabled and disabled before its first frame: start waits for the next enable",
       [](Stage& s) {
         // With no batch, adding the probe runs awake and onEnable before setEnabled is even
         // reached. Hence the three lines in setup, where the loader's case above has one.
         s.object("O");
         s.probe("O", "A").setEnabled(false);
       },
       {{2, [](Stage& s) { s.p("A").setEnabled(true); }}},
       {{"A:awake", "A:onEnable", "A:onDisable"}, {}, {"A:onEnable"}, firstFrame("A")}},

      {"disables itself in its own update: no lateUpdate that frame",
       [](Stage& s) {
         s.object("O");
         // The handler runs inside A's own update, after the line for it is written, so onDisable
         // follows A:update directly and lateUpdate is dropped.
         s.probe("O", "A").on(Event::update, [](Probe& p) {
           if (p.world().time().frameCount == 2) p.setEnabled(false);
         });
       },
       {},
       {{"A:awake", "A:onEnable"}, firstFrame("A"), {"A:fixedUpdate", "A:update", "A:onDisable"}, {}}},

      {"parent deactivated: the children's components are disabled too; reactivated: enabled, no second start",
       [](Stage& s) {
         // Neither component's own enabled flag is touched. Both follow the activity of the
         // parent, and on the way back they go on in the same frame, as they were started in frame
         // 1.
         s.object("P");
         s.probe("P", "A");
         s.object("C", "P");
         s.probe("C", "B");
       },
       {{2, [](Stage& s) { s.obj("P").setActive(false); }}, {3, [](Stage& s) { s.obj("P").setActive(true); }}},
       {{"A:awake", "A:onEnable", "B:awake", "B:onEnable"},
        {"A:start", "B:start", "A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        {"A:fixedUpdate", "B:fixedUpdate", "A:onDisable", "B:onDisable"},
        {"A:onEnable", "B:onEnable", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        {"A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"}}},

      {"a child inactive itself stays off when its parent comes back",
       [](Stage& s) {
         s.object("P");
         s.probe("P", "A");
         // C is switched off before B is added, so B is not awoken in any of these frames. Only
         // the parent's probe appears in the journal.
         s.object("C", "P").setActive(false);
         s.probe("C", "B");
       },
       {{2, [](Stage& s) { s.obj("P").setActive(false); }}, {3, [](Stage& s) { s.obj("P").setActive(true); }}},
       {{"A:awake", "A:onEnable"},
        firstFrame("A"),
        {"A:fixedUpdate", "A:onDisable"},
        {"A:onEnable", "A:update", "A:lateUpdate"},
        frame("A")}},

      {"activating an inactive parent awakes the tree, parent first",
       [](Stage& s) {
         // Each component gets awake and onEnable as a pair before the next one is touched:
         // B:awake comes after A:onEnable, not after A:awake.
         s.object("P").setActive(false);
         s.probe("P", "A");
         s.object("C", "P");
         s.probe("C", "B");
       },
       {{2, [](Stage& s) { s.obj("P").setActive(true); }}},
       {{},
        {},
        {"A:awake", "A:onEnable", "B:awake", "B:onEnable"},
        {"A:start", "B:start", "A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"}}},

      {"reparented under an inactive object: disabled; moved back to the root: enabled",
       [](Stage& s) {
         // O's own active flag stays on throughout; it is the inactive parent that turns A off.
         // Moved back to the root, A is enabled with no second awake or start.
         s.object("Off").setActive(false);
         s.object("O");
         s.probe("O", "A");
       },
       {{2, [](Stage& s) { s.obj("O").transform().setParent(&s.obj("Off").transform()); }},
        {3, [](Stage& s) { s.obj("O").transform().setParent(nullptr); }}},
       {{"A:awake", "A:onEnable"},
        firstFrame("A"),
        {"A:fixedUpdate", "A:onDisable"},
        {"A:onEnable", "A:update", "A:lateUpdate"}}},

      {"added during update: awake and onEnable at once, its first frame is the next one",
       [](Stage& s) { s.object("O"); },
       {{2, [](Stage& s) { s.probe("O", "A"); }}},
       {{}, {}, {"A:awake", "A:onEnable"}, firstFrame("A")}},

      {"destroyed mid-frame: keeps its calls to the end of the frame, then onDisable and onDestroy",
       [](Stage& s) {
         // destroy() takes effect after lateUpdate, so A still gets the rest of frame 2 although
         // the request was made before A's update.
         s.object("O");
         s.probe("O", "A");
       },
       {{2, [](Stage& s) { s.world().destroy(s.obj("O")); }}},
       {{"A:awake", "A:onEnable"},
        firstFrame("A"),
        {"A:fixedUpdate", "A:update", "A:lateUpdate", "A:onDisable", "A:onDestroy"},
        {}}},

      {"destroying a parent takes its children: every onDisable, then every onDestroy",
       [](Stage& s) {
         // The tree is taken down in two passes, so while any onDestroy runs, every component of
         // the tree has already had its onDisable.
         s.object("P");
         s.probe("P", "A");
         s.object("C", "P");
         s.probe("C", "B");
       },
       {{2, [](Stage& s) { s.world().destroy(s.obj("P")); }}},
       {{"A:awake", "A:onEnable", "B:awake", "B:onEnable"},
        {"A:start", "B:start", "A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        {"A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate", "A:onDisable",
         "B:onDisable", "A:onDestroy", "B:onDestroy"},
        {}}},

      {"destroying one component leaves the object and its other components",
       [](Stage& s) {
         // B's calls in frame 2 are not disturbed by the removal of its neighbour, and from frame
         // 3 on it runs alone.
         s.object("O");
         s.probe("O", "A");
         s.probe("O", "B");
       },
       {{2, [](Stage& s) { s.world().destroy(s.p("A")); }}},
       {{"A:awake", "A:onEnable", "B:awake", "B:onEnable"},
        {"A:start", "B:start", "A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"},
        {"A:fixedUpdate", "B:fixedUpdate", "A:update", "B:update", "A:lateUpdate", "B:lateUpdate", "A:onDisable",
         "A:onDestroy"},
        frame("B")}},

      {"added and destroyed in one frame: never started",
       [](Stage& s) { s.object("O"); },
       {{2,
         [](Stage& s) {
           // Adding the probe runs awake and onEnable on the spot. The next start pass would be in
           // frame 3, and an unstarted component gets no update either, so only the two closing
           // calls follow.
           Probe& a = s.probe("O", "A");
           s.world().destroy(a);
         }}},
       {{}, {}, {"A:awake", "A:onEnable", "A:onDisable", "A:onDestroy"}, {}}},

      {"destroyed while never awoken: no callbacks at all",
       [](Stage& s) {
         // onDestroy answers awake: a component that was not awoken has nothing to undo and goes
         // silently.
         s.object("O").setActive(false);
         s.probe("O", "A");
       },
       {{2, [](Stage& s) { s.world().destroy(s.obj("O")); }}},
       {{}, {}, {}, {}}},

      {"destroyed while disabled: onDestroy without onDisable",
       [](Stage& s) {
         s.object("O");
         // As in the loader's case, the batch lets A be disabled before it is awoken. onDisable
         // answers onEnable, which did not happen, so onDestroy comes alone.
         World::ActivationBatch batch(s.world());
         s.probe("O", "A").setEnabled(false);
       },
       {{2, [](Stage& s) { s.world().destroy(s.obj("O")); }}},
       {{"A:awake"}, {}, {"A:onDestroy"}, {}}},

      {"destroy requested twice: one onDestroy",
       [](Stage& s) {
         s.object("O");
         s.probe("O", "A").recordPerFrame = false;
       },
       {{2,
         [](Stage& s) {
           // The third request names a component that is already going with its object. The
           // overlapping requests must still come down to a single onDisable and onDestroy.
           s.world().destroy(s.obj("O"));
           s.world().destroy(s.obj("O"));
           s.world().destroy(s.p("A"));
         }}},
       {{"A:awake", "A:onEnable"}, {"A:start"}, {"A:onDisable", "A:onDestroy"}, {}}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a stage of its own, so its frames count from 1 again and match the keys of
    // the action table.
    Stage s;
    s.atUpdate = c.at;
    c.setup(s);
    EXPECT_EQ(s.j.take(), c.expected[0]) << "setup";
    for (size_t f = 1; f < c.expected.size(); ++f) {
      s.frames(1);
      EXPECT_EQ(s.j.take(), c.expected[f]) << "frame " << f;
    }
  }
}

// One frame of every phase, each seen through what runs in it.
TEST(Lifecycle, FrameOrderFollowsThePhases) {
  Stage s;
  auto& phases = s.world().addModule<PhaseModule>(s.j);
  s.object("O");
  Probe& a = s.probe("O", "A");
  a.on(Event::start, [&](Probe& p) {
    // The journal is passed as an argument, not captured. The lambda is a temporary that is gone
    // after this call, and a coroutine that resumed later would read its captures from freed
    // memory.
    p.startRoutine([](Journal& j) -> Routine {
      co_await waitNextFrame();
      j.add("routine:update");
      co_await waitEndOfFrame();
      j.add("routine:endOfFrame");
    }(s.j));
  });
  // O is destroyed in the very frame in which its routine waits for the end of the frame. The
  // routine still gets that last step, because destruction comes after it.
  s.atUpdate[2] = [](Stage& st) { st.world().destroy(st.obj("O")); };
  s.j.take();

  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"module:input", "A:start", "A:fixedUpdate", "module:fixedStep", "A:update",
                               "module:animate", "A:lateUpdate", "module:render", "module:sceneChanges"}));
  // The routine went to its first wait inside start, so it resumes in this frame, after update and
  // before animate. Destruction stands between the end-of-frame routines and the scene changes.
  s.frames(1);
  EXPECT_EQ(s.j.take(),
            (Lines{"module:input", "A:fixedUpdate", "module:fixedStep", "A:update", "routine:update", "module:animate",
                   "A:lateUpdate", "module:render", "routine:endOfFrame", "A:onDisable", "A:onDestroy",
                   "module:sceneChanges"}));
  // The facilities are handed different steps: fixedStep gets the fixed one, animate the length of
  // the frame.
  EXPECT_FLOAT_EQ(phases.lastFixedDt, Time::fixedDeltaTime);
  EXPECT_FLOAT_EQ(phases.lastAnimateDt, TestWorld::kDt);
}

TEST(Lifecycle, DestructionRequestedBySceneChangesIsDoneInTheSameFrame) {
  // sceneChanges runs after the frame's destruction pass, so what it destroys needs a further
  // pass. Without one, the object would live on into the next frame.
  struct Unloader final : WorldModule {
    Handle<GameObject> target;
    void sceneChanges(World& w) override {
      // The handle reads empty once the object is gone, which keeps the module from asking again
      // in later frames.
      if (GameObject* o = target.get()) w.destroy(*o);
    }
  };
  Stage s;
  s.object("O");
  s.probe("O", "A").recordPerFrame = false;
  s.world().addModule<Unloader>().target = s.obj("O");
  s.j.take();
  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"A:start", "A:onDisable", "A:onDestroy"}));
  EXPECT_FALSE(s.objects["O"]);
}

TEST(Lifecycle, StartsRunBeforeUpdateEvenInAFrameWithoutAPhysicsStep) {
  Stage s;
  s.object("O");
  s.probe("O", "A");
  s.j.take();
  // The first frame brings 0.01 s, less than one step of 0.02 s. Starts therefore cannot depend on
  // a physics step and get a pass of their own before update. The second frame fills the step and
  // gives the one fixedUpdate.
  s.tw.frames(1, 0.01f);  // half a physics step: no fixedUpdate yet
  EXPECT_EQ(s.j.take(), (Lines{"A:start", "A:update", "A:lateUpdate"}));
  s.tw.frames(1, 0.01f);
  EXPECT_EQ(s.j.take(), frame("A"));
}

TEST(Lifecycle, ComponentsCreatedInStartAreStartedBeforeTheFirstUpdate) {
  Stage s;
  s.object("O");
  // B is born while the start pass is running. The pass has to pick it up before it ends, or B
  // would miss the fixedUpdate that A gets in the same frame.
  s.probe("O", "A").on(Event::start, [&](Probe&) { s.probe("O", "B"); });
  s.j.take();
  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"A:start", "B:awake", "B:onEnable", "B:start", "A:fixedUpdate", "B:fixedUpdate",
                               "A:update", "B:update", "A:lateUpdate", "B:lateUpdate"}));
}

// ---- activation batches (the scene loader's way of creating objects) ----

class Configured : public Component {
 public:
  int value = 0;
  Handle<GameObject> other;
  // Must be set before awake or onEnable runs, as both use it unchecked. Adding the component
  // outside a batch would call them before the caller could assign it.
  std::vector<std::string>* seen = nullptr;

 protected:
  void awake() override {
    // Writes down the state that awake finds, so a field set too late shows as value=0 or
    // other=none.
    seen->push_back(gameObject().name + ":awake value=" + std::to_string(value) +
                    " other=" + (other ? other->name : std::string("none")));
  }
  void onEnable() override { seen->push_back(gameObject().name + ":onEnable"); }
};

TEST(ActivationBatch, FieldsAndReferencesAreSetBeforeAnyCallback) {
  TestWorld tw;
  std::vector<std::string> seen;
  {
    // The inner block marks the life of the batch: the callbacks are checked to be absent just
    // before it closes and present just after.
    World::ActivationBatch batch(*tw);
    GameObject& a = tw->createObject("A");
    GameObject& b = tw->createObject("B");
    auto& ca = a.addComponent<Configured>();
    ca.seen = &seen;
    auto& cb = b.addComponent<Configured>();
    cb.seen = &seen;
    ca.value = 7;
    ca.other = b;  // B exists, B's own awake has not run
    cb.value = 9;
    cb.other = a;
    EXPECT_TRUE(seen.empty());
  }
  // Each component gets its pair in the order of creation. A sees B by name although B has not
  // been awoken yet, which is what lets references go both ways.
  EXPECT_EQ(seen, (Lines{"A:awake value=7 other=B", "A:onEnable", "B:awake value=9 other=A", "B:onEnable"}));
}

TEST(ActivationBatch, NestedBatchesWaitForTheOutermost) {
  Stage s;
  {
    World::ActivationBatch outer(s.world());
    s.object("O");
    s.probe("O", "A");
    {
      // When this batch closes, the outer one is still open, so B has to go on waiting together
      // with A.
      World::ActivationBatch inner(s.world());
      s.probe("O", "B");
    }
    EXPECT_TRUE(s.j.lines.empty());
  }
  EXPECT_EQ(s.j.take(), (Lines{"A:awake", "A:onEnable", "B:awake", "B:onEnable"}));
}

TEST(ActivationBatch, ObjectsLeftInactiveByTheLoaderAreNotAwoken) {
  Stage s;
  {
    World::ActivationBatch batch(s.world());
    s.object("P");
    s.probe("P", "A");
    s.object("C", "P");
    s.probe("C", "B");
    // Switched off only after its probe was added. What counts is the state of the object when the
    // batch closes, not when the component was made.
    s.obj("C").setActive(false);
  }
  EXPECT_EQ(s.j.take(), (Lines{"A:awake", "A:onEnable"}));
  // Outside the batch, activation works at once again and brings the first awake that was held
  // back.
  s.obj("C").setActive(true);
  EXPECT_EQ(s.j.take(), (Lines{"B:awake", "B:onEnable"}));
}

TEST(ActivationBatch, ComponentsDestroyedInsideTheBatchGetNoCallbacks) {
  Stage s;
  {
    World::ActivationBatch batch(s.world());
    s.object("O");
    s.probe("O", "A");
    // A is still waiting for its callbacks when it is freed. The batch must have dropped it by the
    // time it closes, or it would call into freed memory.
    s.world().destroyImmediate(s.obj("O"));
  }
  EXPECT_TRUE(s.j.take().empty());
}

// ---- end-of-frame destruction ----

TEST(Destruction, ObjectsStayReadableUntilTheEndOfTheFrame) {
  Stage s;
  s.object("P");
  s.object("C", "P");
  Probe& b = s.probe("C", "B");
  // Weak handles, so that the checks after the frame can ask whether the targets are gone without
  // touching them.
  Handle<GameObject> parent = s.obj("P"), child = s.obj("C");
  Handle<Probe> probe = b;
  std::vector<std::string> readBack;
  // The driver destroys P in the update of frame 2, and this handler runs later in the same frame.
  // It looks at the doomed tree by path, by handle, by search and through its own object.
  b.on(Event::lateUpdate, [&](Probe& p) {
    if (p.world().time().frameCount != 2) return;
    // Destroyed in this frame's update, still whole here.
    readBack.push_back(p.gameObject().path());
    readBack.push_back(parent ? "parent alive" : "parent gone");
    readBack.push_back(p.world().find("P/C") ? "found" : "not found");
    readBack.push_back(p.gameObject().getComponentInParent<Probe>() == &p ? "same probe" : "other");
  });
  s.atUpdate[2] = [&](Stage& st) { st.world().destroy(st.obj("P")); };
  s.frames(2);
  EXPECT_EQ(readBack, (Lines{"P/C", "parent alive", "found", "same probe"}));
  EXPECT_FALSE(parent);
  EXPECT_FALSE(child);
  EXPECT_FALSE(probe);
  EXPECT_EQ(s.world().find("P"), nullptr);
  EXPECT_EQ(s.world().findObjectOfType<Probe>(true), nullptr);
  ASSERT_EQ(s.world().objects().size(), 1u);  // the driver
}

TEST(Destruction, OnDestroyMayDestroyOtherObjectsInTheSamePass) {
  Stage s;
  s.object("A");
  s.object("B");
  s.probe("A", "a").recordPerFrame = false;
  s.probe("B", "b").recordPerFrame = false;
  // B is requested in the middle of the destruction pass, after the pass has begun with A. It must
  // go in the same frame, and the journal shows that a is finished before b begins.
  s.p("a").on(Event::onDestroy, [&](Probe& p) {
    p.world().destroy(s.obj("B"));
    p.world().destroy(p.gameObject());  // already going: no second round
  });
  s.atUpdate[2] = [](Stage& st) { st.world().destroy(st.obj("A")); };
  s.frames(2);
  EXPECT_EQ(s.j.take(),
            (Lines{"a:awake", "a:onEnable", "b:awake", "b:onEnable", "a:start", "b:start", "a:onDisable", "a:onDestroy",
                   "b:onDisable", "b:onDestroy"}));
  EXPECT_FALSE(s.objects["A"]);
  EXPECT_FALSE(s.objects["B"]);
}

TEST(Destruction, ChildrenAddedToADyingObjectGoDownWithItAndGetTheirCallbacks) {
  Stage s;
  s.object("P");
  s.probe("P", "a").recordPerFrame = false;
  // The child is made when its parent is already in onDestroy. It has to be found and taken down
  // as well, and so does the routine it starts, which would otherwise outlive its owner.
  s.p("a").on(Event::onDestroy, [&](Probe&) {
    s.object("Late", "P");
    s.probe("Late", "late").startRoutine([]() -> Routine {
      for (;;) co_await waitNextFrame();
    }());
  });
  s.p("a").on(Event::onDisable, [&](Probe& p) {
    // A component added to a dying object while its components are iterated.
    p.gameObject().addComponent<Probe>(s.j, "added").recordPerFrame = false;
  });
  s.atUpdate[2] = [](Stage& st) { st.world().destroy(st.obj("P")); };
  s.frames(2);
  // Only the presence of the lines is checked. The order in which latecomers are taken down is
  // left open.
  Lines lines = s.j.take();
  // Everything made during the destruction was destroyed with the tree, with its callbacks.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("late:awake"));
  EXPECT_TRUE(has("late:onDestroy"));
  EXPECT_TRUE(has("added:awake"));
  EXPECT_TRUE(has("added:onDestroy"));
  EXPECT_FALSE(s.objects["Late"]);
  EXPECT_FALSE(s.probes["late"]);
  EXPECT_EQ(s.world().routines().activeCount(), 0u);
  s.frames(2);  // the routine of the late child must not run on freed memory
}

TEST(Destruction, DestroyImmediateRunsTheCallbacksAtOnce) {
  Stage s;
  s.object("P");
  s.probe("P", "A").recordPerFrame = false;
  s.object("C", "P");
  s.probe("C", "B").recordPerFrame = false;
  s.j.take();
  Handle<GameObject> child = s.obj("C");
  // Called between frames, and everything is done on return: the callbacks have run, the handle
  // reads empty and the parent has let go of the child.
  s.world().destroyImmediate(s.obj("C"));
  EXPECT_EQ(s.j.take(), (Lines{"B:onDisable", "B:onDestroy"}));
  EXPECT_FALSE(child);
  EXPECT_EQ(s.obj("P").transform().childCount(), 0u);
  // The parent was not started before the destruction. Its start in this frame shows that it came
  // through whole.
  s.frames(1);
  EXPECT_EQ(s.j.take(), (Lines{"A:start"}));
}

TEST(Destruction, ManyTreesInOneFrameLeaveTheRestInTheirOrder) {
  Stage s;
  for (const char* n : {"A", "B", "C", "D", "E", "F"}) s.object(n);
  for (const char* n : {"A1", "A2", "A3", "A4"}) s.object(n, "A");
  s.object("D1", "D");
  s.probe("D1", "d1").recordPerFrame = false;
  s.j.take();
  // Oldest first and newest first, roots and children, a child of a dying root.
  s.atUpdate[2] = [](Stage& st) {
    // D1 is asked for twice, through its parent D and by itself, yet the journal below may hold
    // its closing calls only once.
    for (const char* n : {"B", "A4", "A1", "E", "D", "D1"}) st.world().destroy(st.obj(n));
  };
  s.frames(2);
  EXPECT_EQ(s.j.take(), (Lines{"d1:start", "d1:onDisable", "d1:onDestroy"}));
  Lines left;
  for (GameObject* o : s.world().objects()) left.push_back(o->name);
  // The survivors keep their order of creation: the driver, made with the stage, the three
  // remaining roots, then A's two remaining children. Filling gaps with the last entry would break
  // this, and the phases rely on that order.
  EXPECT_EQ(left, (Lines{"Driver", "A", "C", "F", "A2", "A3"}));
  Lines children;
  for (Transform* c : s.obj("A").transform().children()) children.push_back(c->gameObject().name);
  EXPECT_EQ(children, (Lines{"A2", "A3"}));
  for (const char* n : {"B", "D", "D1", "E", "A1", "A4"}) EXPECT_FALSE(s.objects[n]) << n;
}

TEST(Destruction, ATransformIsRefusedAndItsObjectStaysWhole) {
  Stage s;
  s.object("P");
  s.object("C", "P");
  s.probe("C", "c").recordPerFrame = false;
  s.j.take();
  Lines logged;
  {
    // Takes the log lines for the length of the block, so the refusal can be compared word for
    // word below.
    LogSinkGuard quiet([&](std::string_view l) { logged.emplace_back(l); }, false);
    s.world().destroy(s.obj("C").transform());
    // Two frames are run because destruction is deferred: had the request been queued in spite of
    // the message, it would show by now.
    s.frames(2);
  }
  EXPECT_EQ(logged, (Lines{"Cannot destroy the Transform of C: destroy the object instead"}));
  EXPECT_EQ(s.j.take(), (Lines{"c:start"}));
  ASSERT_TRUE(s.objects["C"]);
  EXPECT_EQ(s.obj("C").getComponent<Transform>(), &s.obj("C").transform());
  EXPECT_EQ(s.obj("C").transform().parent(), &s.obj("P").transform());
  EXPECT_EQ(s.world().find("P/C"), &s.obj("C"));
}

TEST(Destruction, WorldShutdownDisablesAndDestroysEverythingAfterTheModules) {
  size_t before = detail::liveSlotCount();
  // Declared outside the block, because the components write to it while the world is being torn
  // down.
  Journal j;
  {
    TestWorld tw;
    tw->addModule<PhaseModule>(j).writeToJournal = true;
    GameObject& p = tw->createObject("P");
    p.addComponent<Probe>(j, "A").recordPerFrame = false;
    GameObject& c = tw->createObject("C", &p.transform());
    c.addComponent<Probe>(j, "B").recordPerFrame = false;
    // An inactive object with no probe leaves no trace in the journal; whether it was freed shows
    // only in the slot count at the end.
    tw->createObject("Off").setActive(false);
    tw.frames(1);
    j.take();
  }
  // The facility is shut down while the components are still whole. After that the two passes
  // cover the whole world: both onDisable calls come before the first onDestroy.
  EXPECT_EQ(j.take(), (Lines{"module:shutdown", "A:onDisable", "B:onDisable", "A:onDestroy", "B:onDestroy"}));
  EXPECT_EQ(detail::liveSlotCount(), before);
}

// ---- scenes and objects that survive loads ----

TEST(Scenes, ObjectsJoinTheActiveSceneAndChildrenReportTheirRootsScene) {
  TestWorld tw;
  Scene& first = tw->createScene("First", 0);
  Scene& second = tw->createScene("Second", 1);
  // The first scene made becomes the active one, and making the second does not take that from it.
  EXPECT_EQ(tw->activeScene(), &first);
  GameObject& a = tw->createObject("A");
  GameObject& child = tw->createObject("Child", &a.transform());
  GameObject& b = tw->createObjectInScene("B", second);
  EXPECT_EQ(a.scene(), &first);
  EXPECT_EQ(child.scene(), &first);
  EXPECT_EQ(b.scene(), &second);
  // A child belongs to the scene of its root, so moving it under B changes its scene with no
  // separate call.
  child.transform().setParent(&b.transform());
  EXPECT_EQ(child.scene(), &second);
  child.transform().setParent(nullptr);
  EXPECT_EQ(child.scene(), &second) << "a detached child stays in the scene it was in";
  // The child was created before B and so stands first, although it came to this scene later.
  EXPECT_EQ(tw->rootsOf(second), (std::vector<GameObject*>{&child, &b})) << "in creation order";
  EXPECT_EQ(tw->loadedScenes(), (std::vector<Scene*>{&first, &second}));
  EXPECT_EQ(tw->sceneByName("Second"), &second);
  EXPECT_EQ(tw->sceneByName("Third"), nullptr);
}

TEST(Scenes, DontDestroyOnLoadMovesTheRootToThePersistentScene) {
  Stage s;
  Scene& level = s.world().createScene("Level", 1);
  s.world().setActiveScene(level);
  s.object("Keeper");
  s.object("Hand", "Keeper");
  s.probe("Hand", "K").recordPerFrame = false;
  s.object("Prop");
  s.probe("Prop", "P").recordPerFrame = false;
  s.world().dontDestroyOnLoad(s.obj("Hand"));  // a child: its root goes
  EXPECT_EQ(s.obj("Keeper").scene(), &s.world().persistentScene());
  EXPECT_EQ(s.obj("Hand").scene(), &s.world().persistentScene());
  EXPECT_TRUE(s.world().persistentScene().persistent);
  EXPECT_EQ(s.world().persistentScene().name, "DontDestroyOnLoad");
  // The persistent scene is left out of this list, so code that unloads every listed scene does
  // not take the kept objects along.
  for (Scene* sc : s.world().loadedScenes()) EXPECT_FALSE(sc->persistent);
  s.j.take();

  // The level was home to both trees, but Keeper has moved out. Only Prop's probe gets its closing
  // calls.
  s.world().unloadSceneNow(level);
  EXPECT_EQ(s.j.take(), (Lines{"P:onDisable", "P:onDestroy"}));
  EXPECT_FALSE(s.objects["Prop"]);
  EXPECT_TRUE(s.objects["Hand"]);
  EXPECT_EQ(s.world().sceneByName("Level"), nullptr);
  s.frames(1);
  // No frame had run before the move, so K was still waiting for its start. It gets it now, which
  // shows that the wait went along with the object.
  EXPECT_EQ(s.j.take(), (Lines{"K:start"}));
}

TEST(Scenes, UnloadingSurvivesOnDestroyThatDestroysOtherRootsOfTheScene) {
  Stage s;
  Scene& level = s.world().createScene("Level", 1);
  s.world().setActiveScene(level);
  s.object("A");
  s.object("B");
  s.object("C");
  s.probe("A", "a").on(Event::onDestroy, [&](Probe& p) {
    // Freed before the unload loop reaches them.
    p.world().destroyImmediate(s.obj("B"));
    p.world().destroyImmediate(s.obj("C"));
  });
  s.probe("B", "b");
  s.probe("C", "c");
  s.j.take();
  s.world().unloadSceneNow(level);
  // Each probe gets its pair exactly once. The unload must notice that B and C are gone by the
  // time it comes to them, as their memory is no longer theirs.
  EXPECT_EQ(s.j.take(), (Lines{"a:onDisable", "a:onDestroy", "b:onDisable", "b:onDestroy", "c:onDisable", "c:onDestroy"}));
  EXPECT_EQ(s.world().objects().size(), 1u);
}

TEST(Scenes, UnloadingTheActiveSceneActivatesAnotherLoadedOne) {
  TestWorld tw;
  Scene& a = tw->createScene("A");
  Scene& b = tw->createScene("B");
  // Brings the persistent scene into being, so that it could be chosen below. With both ordinary
  // scenes gone, the active scene must be null rather than this one.
  tw->persistentScene();
  tw->unloadSceneNow(a);
  EXPECT_EQ(tw->activeScene(), &b);
  tw->unloadSceneNow(b);
  EXPECT_EQ(tw->activeScene(), nullptr);
  GameObject& o = tw->createObject("O");  // with no scene left a new one is made
  ASSERT_NE(o.scene(), nullptr);
  EXPECT_FALSE(o.scene()->persistent);
}

// ---- time ----

class FixedCounter : public Component {
 public:
  int steps = 0;
  std::vector<float> deltas;
  std::vector<double> times;

 protected:
  // Checks from inside the step, where the clock differs from the rest of the frame: deltaTime is
  // the fixed step and time equals fixedTime.
  void fixedUpdate() override {
    ++steps;
    deltas.push_back(world().time().deltaTime);
    times.push_back(world().time().fixedTime);
    EXPECT_DOUBLE_EQ(world().time().time, world().time().fixedTime) << "time inside a physics step is the step's";
  }
};

TEST(Time, FixedStepsAccumulateFrameTime) {
  // Time left over from one frame counts towards the next. At 0.05 s the first frame makes 2 steps
  // and keeps 0.01 s; the second has 0.06 s and makes 3. The 0.5 s frame would hold 25 steps but
  // makes 16, and the frame after it makes 2 instead of catching up on the rest.
  struct Case {
    std::string name;
    std::vector<float> dts;
    std::vector<int> steps;  // physics steps in each frame
  } cases[] = {
      {"one step per 0.02 s frame", {0.02f, 0.02f, 0.02f}, {1, 1, 1}},
      {"every other frame at 0.01 s", {0.01f, 0.01f, 0.01f, 0.01f}, {0, 1, 0, 1}},
      {"two or three at 0.05 s", {0.05f, 0.05f, 0.05f, 0.05f}, {2, 3, 2, 3}},
      {"no time, no step", {0.f, 0.f}, {0, 0}},
      {"a long frame is capped and the backlog dropped", {0.5f, 0.02f}, {16, 2}},
      {"uneven frames", {0.03f, 0.03f, 0.015f, 0.005f}, {1, 2, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld tw;
    auto& counter = tw->createObject("C").addComponent<FixedCounter>();
    int total = 0;
    for (size_t i = 0; i < c.dts.size(); ++i) {
      int before = counter.steps;
      tw.frames(1, c.dts[i]);
      EXPECT_EQ(counter.steps - before, c.steps[i]) << "frame " << i + 1;
      total += c.steps[i];
    }
    EXPECT_NEAR(tw->time().fixedTime, total * double(Time::fixedDeltaTime), 1e-6);
    EXPECT_FLOAT_EQ(tw->time().deltaTime, c.dts.back()) << "the frame's delta again after the steps";
    for (float d : counter.deltas) EXPECT_FLOAT_EQ(d, Time::fixedDeltaTime) << "deltaTime inside fixedUpdate";
    // The first step already reads 0.02, not 0: the fixed clock is moved on before the callbacks
    // are called.
    for (size_t i = 0; i < counter.times.size(); ++i) {
      EXPECT_NEAR(counter.times[i], double(i + 1) * Time::fixedDeltaTime, 1e-6);
    }
  }
}

class TimeReader : public Component {
 public:
  // Whole copies of the clock, one for each update. The world goes on changing its own, so a
  // reference would show the last frame three times.
  std::vector<Time> seen;

 protected:
  void update() override { seen.push_back(world().time()); }
};

TEST(Time, ClocksAsSeenFromUpdate) {
  TestWorld tw;
  auto& r = tw->createObject("R").addComponent<TimeReader>();
  EXPECT_EQ(tw->time().frameCount, 0u);
  tw.frames(1, 0.02f);
  // Moves the real clock and not the game's: the second frame reads 0.07 s of game time but 0.02 +
  // 1.5 + 0.05 = 1.57 s since startup.
  tw.clock_->advance(1.5);  // a stall in real time only
  tw.frames(1, 0.05f);
  // Marks the level as loaded at 0.07 s, between frames, so the third frame of 0.01 s reads just
  // its own length.
  tw->time().sceneLoadedAt = tw->time().time;
  tw.frames(1, 0.01f);
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[0].frameCount, 1u);
  EXPECT_EQ(r.seen[2].frameCount, 3u);
  EXPECT_FLOAT_EQ(r.seen[0].deltaTime, 0.02f);
  EXPECT_FLOAT_EQ(r.seen[1].deltaTime, 0.05f);
  EXPECT_NEAR(r.seen[1].time, 0.07, 1e-6);
  EXPECT_NEAR(r.seen[0].realtimeSinceStartup, 0.02, 1e-9);
  EXPECT_NEAR(r.seen[1].realtimeSinceStartup, 1.57, 1e-9);
  EXPECT_NEAR(r.seen[2].timeSinceLevelLoad(), 0.01, 1e-6);
  // The second frame makes two steps of its 0.05 s and keeps 0.01 s, which the third frame's 0.01
  // s fills up to one more: 4 * 0.02 = 0.08.
  EXPECT_NEAR(r.seen[2].fixedTime, 0.08, 1e-6);  // 1 + 2 + 1 steps
  EXPECT_FLOAT_EQ(Time::fixedDeltaTime, 0.02f);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST(WorldCurrent, IsTheWorldBeingStepped) {
  // Held by pointer so that the two worlds can be ended in an order of the test's choosing.
  auto a = std::make_unique<TestWorld>();
  EXPECT_EQ(World::current(), a->world.get());
  auto b = std::make_unique<TestWorld>();
  EXPECT_EQ(World::current(), b->world.get()) << "the last one made";
  a->frames(1);
  EXPECT_EQ(World::current(), a->world.get()) << "the one stepped";
  // Ends the world that is current at this moment, while the other lives on. Stepping b must then
  // make it current without looking back at a.
  a.reset();
  b->frames(1);
  EXPECT_EQ(World::current(), b->world.get());
  b.reset();
  EXPECT_EQ(World::current(), nullptr);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// Many seeded random changes to a live tree; every probe's journal must still
// read as a well-formed lifecycle: awake first, onEnable/onDisable alternating,
// one start while enabled, per-frame calls and routines only while enabled and
// started, onDestroy last and at most once.
TEST(Lifecycle, SeededSoakKeepsEveryCallbackSequenceWellFormed) {
  Stage s;
  // The seed is fixed, so a failure can be repeated. The engine's numbers are the same everywhere,
  // but the distribution used below may differ between standard libraries.
  std::mt19937 rng(20240611);
  // Gives an index from 0 to n - 1. It must not be called with 0, where n - 1 would wrap round, so
  // the callers check for empty lists first.
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  int nextObject = 0, nextProbe = 0;
  auto liveObjects = [&] {
    std::vector<GameObject*> out;
    // An object whose destruction is only requested still counts as live here until the end of the
    // frame. The soak can therefore go on changing things that are about to die.
    for (auto& [name, h] : s.objects) {
      if (h) out.push_back(h.get());
    }
    return out;
  };
  auto liveProbes = [&] {
    std::vector<Probe*> out;
    for (auto& [name, h] : s.probes) {
      if (h) out.push_back(h.get());
    }
    return out;
  };
  // The label is taken by value, so the routine owns its copy and does not depend on the probe it
  // was started for.
  auto tick = [](Journal& j, std::string label) -> Routine {
    for (;;) {
      j.add(label + ":routine");
      co_await waitNextFrame();
    }
  };
  auto act = [&](Stage& st) {
    for (int n = 0; n < 6; ++n) {
      // Read afresh for each change, because the one before may have added to the lists.
      auto objects = liveObjects();
      auto probes = liveProbes();
      switch (pick(9)) {
        case 0:
        case 1: {
          std::string parent;
          // About half of the new objects go under an existing one; an empty name makes a root.
          if (!objects.empty() && pick(2)) parent = objects[pick(objects.size())]->name;
          // The counters only go up, so a name or label is not used twice. The replay at the end
          // keeps one state per label and would mix up two probes that shared one.
          st.object("O" + std::to_string(nextObject++), parent);
          break;
        }
        case 2:
          if (!objects.empty()) st.probe(objects[pick(objects.size())]->name, "P" + std::to_string(nextProbe++));
          break;
        case 3:
          if (!objects.empty()) {
            GameObject* o = objects[pick(objects.size())];
            o->setActive(!o->activeSelf());
          }
          break;
        case 4:
          if (!probes.empty()) {
            Probe* p = probes[pick(probes.size())];
            p->setEnabled(!p->enabled());
          }
          break;
        case 5:
          // Made three times rarer than the other kinds, as it takes a whole subtree with it and
          // would keep the tree small.
          if (!objects.empty() && pick(3) == 0) st.world().destroy(*objects[pick(objects.size())]);
          break;
        case 6:
          if (!probes.empty()) st.world().destroy(*probes[pick(probes.size())]);
          break;
        case 7:
          if (objects.size() >= 2) {
            GameObject* a = objects[pick(objects.size())];
            GameObject* b = objects[pick(objects.size())];
            if (pick(4) == 0) {
              // One move in four goes to the root. The others are skipped when the new parent lies
              // below the object, since the move would close the tree into a ring.
              a->transform().setParent(nullptr, pick(2));
            } else if (!b->transform().isChildOf(a->transform())) {
              a->transform().setParent(&b->transform(), pick(2));
            }
          }
          break;
        case 8:
          if (!probes.empty()) {
            Probe* p = probes[pick(probes.size())];
            if (p->isActiveAndEnabled()) p->startRoutine(tick(st.j, p->label()));
          }
          break;
      }
    }
  };
  // The same action in each of the 300 frames, with six random changes at a time: 1800 in all,
  // made while the frame's update is running.
  for (uint64_t f = 1; f <= 300; ++f) s.atUpdate[f] = act;
  s.frames(300);
  // Handles rather than pointers: each root takes its children along, so later entries of the list
  // may be gone when the loop reaches them.
  std::vector<Handle<GameObject>> left;
  for (GameObject* o : liveObjects()) left.emplace_back(o);
  for (auto& h : left) {
    if (h && !h->parent()) s.world().destroyImmediate(*h);
  }
  ASSERT_GT(nextProbe, 50) << "the soak should exercise many components";

  // What a journal shows of one component so far. The replay below moves it on line by line and
  // fails at the first line that its state does not allow.
  struct State {
    bool awoken = false, enabled = false, started = false, destroyed = false;
  };
  std::map<std::string, State> states;
  for (const std::string& line : s.j.lines) {
    // The part before the first colon names the probe, the rest the event. The labels made above
    // hold no colon.
    auto colon = line.find(':');
    std::string label = line.substr(0, colon), ev = line.substr(colon + 1);
    State& st = states[label];
    SCOPED_TRACE(line);
    ASSERT_FALSE(st.destroyed) << "a call after onDestroy";
    if (ev == "awake") {
      ASSERT_FALSE(st.awoken);
      st.awoken = true;
    } else if (ev == "onEnable") {
      ASSERT_TRUE(st.awoken);
      ASSERT_FALSE(st.enabled);
      st.enabled = true;
    } else if (ev == "onDisable") {
      ASSERT_TRUE(st.enabled);
      st.enabled = false;
    } else if (ev == "start") {
      ASSERT_TRUE(st.enabled);
      ASSERT_FALSE(st.started);
      st.started = true;
    } else if (ev == "fixedUpdate" || ev == "update" || ev == "lateUpdate") {
      ASSERT_TRUE(st.enabled && st.started);
    } else if (ev == "routine") {
      // A routine asks for less than the per-frame calls: it may be started and run on an enabled
      // component before its start.
      ASSERT_TRUE(st.enabled);
    } else if (ev == "onDestroy") {
      ASSERT_TRUE(st.awoken);
      ASSERT_FALSE(st.enabled) << "onDisable comes first";
      st.destroyed = true;
    } else {
      FAIL() << "unknown event";
    }
  }
  // A probe that was not awoken wrote nothing and has no entry here. For the others the two flags
  // can only agree once onDestroy has come.
  for (auto& [label, st] : states) EXPECT_EQ(st.awoken, st.destroyed) << label << ": every awoken component is destroyed";
  // This covers the probes that left no lines as well: they too must have been freed with their
  // objects.
  for (auto& [label, h] : s.probes) EXPECT_FALSE(h) << label;
  EXPECT_EQ(s.world().routines().activeCount(), 0u);
}

}  // namespace
}  // namespace engine::testing
