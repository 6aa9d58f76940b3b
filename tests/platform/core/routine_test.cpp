// Routines: where in the frame each kind of wait resumes, how routines nest,
// and how they stop with their owner.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "probe.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

class Host;

// The world plus a phase marker, so a routine can write "frame:phase:what".
struct Clocked {
  Journal j;
  std::string phase = "outside";
  bool flag = false;
  std::shared_ptr<AsyncOperation> op = std::make_shared<AsyncOperation>();
  int framesFreed = 0;
  // Zero leaves them off: `ticking` first runs in frame 1, so frame 0 never matches.
  uint64_t disableAt = 0, destroyAt = 0;  // frames at which a ticking routine turns on its owner
  TestWorld tw;  // last: routines freed at shutdown still touch the members above
  Host* host = nullptr;
  GameObject* hostObject = nullptr;

  Clocked();
  // Lines read like "2:routines:a": the frame count at the moment of the call, the phase last
  // marked, then the text. Before the first frame that gives "0:outside:...".
  void note(const std::string& what) { j.add(std::to_string(tw->time().frameCount) + ":" + phase + ":" + what); }
};

// First in the update order: marks the phases components run in.
class Marker : public Component {
 public:
  Clocked* c = nullptr;

 protected:
  void start() override { c->phase = "start"; }
  void fixedUpdate() override { c->phase = "fixed"; }
  void update() override { c->phase = "update"; }
  void lateUpdate() override { c->phase = "late"; }
};
// Last in the update order: what follows it is the routine phase.
class Tail : public Component {
 public:
  Clocked* c = nullptr;

 protected:
  void update() override { c->phase = "routines"; }
};

class Host : public Component {
 public:
  std::function<void(Host&)> onStart;
  std::map<uint64_t, std::function<void(Host&)>> onUpdate, onLate;

 protected:
  void start() override {
    if (onStart) onStart(*this);
  }
  void update() override { run(onUpdate); }
  void lateUpdate() override { run(onLate); }

 private:
  void run(std::map<uint64_t, std::function<void(Host&)>>& at) {
    auto it = at.find(world().time().frameCount);
    if (it != at.end()) it->second(*this);
  }
};

// Covers the stretches of the frame that no component callback marks. The phase string is simply
// overwritten, so a line carries the label of the last mark passed, even when a routine writes it.
class PhaseMarks final : public WorldModule {
 public:
  explicit PhaseMarks(Clocked& c) : c_(c) {}
  void input(World&) override { c_.phase = "input"; }
  void animate(World&, float) override { c_.phase = "animate"; }
  void render(World&) override { c_.phase = "endOfFrame"; }  // end-of-frame routines come next
  void sceneChanges(World&) override { c_.phase = "done"; }

 private:
  Clocked& c_;
};

Clocked::Clocked() {
  // Creation order matters here. Marker has to update before Host so that the host's actions see
  // the right phase, and Tail after it, or the host's own lines would already read "routines". The
  // components get their c before the first frame calls them.
  tw->addModule<PhaseMarks>(*this);
  tw->createObject("Marker").addComponent<Marker>().c = this;
  hostObject = &tw->createObject("Host");
  host = &hostObject->addComponent<Host>();
  tw->createObject("Tail").addComponent<Tail>().c = this;
}

// As a local in a routine it counts once, when the body ends or its suspended frame is destroyed.
// A body that never began has not constructed it and counts nothing. The int must outlive the
// routine.
struct FrameGuard {
  int* freed;
  ~FrameGuard() { ++*freed; }
};

// ---- routines used by the tables ----

Routine nextTwice(Clocked& c) {
  c.note("begin");
  co_await waitNextFrame();
  c.note("a");
  co_await waitNextFrame();
  c.note("b");
}
Routine endTwice(Clocked& c) {
  c.note("begin");
  co_await waitEndOfFrame();
  c.note("a");
  co_await waitEndOfFrame();
  c.note("b");
}
Routine zeroSeconds(Clocked& c) {
  c.note("begin");
  // Zero seconds still costs a frame: begun in frame 1's update, this resumes in frame 2's routine
  // phase. The one further down, begun at the end of frame 2, resumes in frame 3.
  co_await waitSeconds(0);
  c.note("a");
  co_await waitEndOfFrame();
  c.note("b");
  co_await waitSeconds(0);
  c.note("c");
}
Routine seconds(Clocked& c) {
  c.note("begin");
  co_await waitSeconds(0.1);  // started at 0.02 s: due at 0.12 s, frame 6
  c.note("a");
  co_await waitSeconds(1);  // due at 1.12 s, frame 56
  c.note("b");
}
Routine until(Clocked& c) {
  c.note("begin");
  // Polled in the routine phase, after the updates: the flag set in frame 3's update is seen in
  // frame 3 itself, giving "3:routines:a".
  co_await waitUntil([&c] { return c.flag; });
  c.note("a");
  co_await waitUntil([] { return true; });  // already true: still the next frame
  c.note("b");
}
Routine forOperation(Clocked& c) {
  c.note("begin");
  // The host's update calls complete() in frame 2, but the routine does not resume inside that
  // call; it goes on in the routine phase of the same frame.
  co_await waitFor(c.op);
  c.note("a");
  co_await waitFor(c.op);  // done already: the next frame
  c.note("b");
  co_await waitFor(nullptr);
  c.note("c");
}
Routine child(Clocked& c) {
  c.note("child begin");
  co_await waitNextFrame();
  c.note("child mid");
  co_await waitEndOfFrame();
  c.note("child end");
}
Routine awaitsChild(Clocked& c) {
  c.note("parent begin");
  // The child begins inside this co_await, in the parent's own phase. When it ends at the end of
  // frame 2, the parent continues there without a frame in between.
  co_await child(c);
  c.note("parent after");
  co_await waitNextFrame();
  c.note("parent next");
}
Routine straight(Clocked& c) {
  c.note("child");
  // Needed although nothing follows: without a co_await or co_return the function would not be a
  // coroutine and would have no Routine to return.
  co_return;
}
Routine awaitsStraightChildren(Clocked& c) {
  c.note("parent begin");
  co_await straight(c);
  co_await straight(c);
  c.note("parent after");
  co_await waitNextFrame();
  c.note("parent next");
}
Routine grandchild(Clocked& c) {
  co_await waitNextFrame();
  c.note("grandchild");
}
Routine middle(Clocked& c) {
  co_await grandchild(c);
  c.note("middle");
  // Reached in frame 2's routine phase, in the same go that ended grandchild, so this wait is
  // still met at the end of frame 2, and "top" follows at once.
  co_await waitEndOfFrame();
  c.note("middle end");
}
Routine awaitsNested(Clocked& c) {
  co_await middle(c);
  c.note("top");
}
Routine other(Clocked& c) {
  c.note("other begin");
  co_await waitNextFrame();
  c.note("other next");
}
Routine startsAnother(Clocked& c) {
  c.note("begin");
  // Runs `other` to its first wait before returning, so its line falls between "begin" and "after
  // start". In frame 2 this routine still resumes first: the order is that of starting, not that
  // of reaching a wait.
  c.host->startRoutine(other(c));
  c.note("after start");
  co_await waitNextFrame();
  c.note("next");
}
Routine startedAtEndOfFrame(Clocked& c) {
  c.note("inner begin");
  // Begun during the end-of-frame phase of frame 1, so this means the end of frame 2; a routine
  // started in that phase is not resumed again in it.
  co_await waitEndOfFrame();
  c.note("inner end");
  co_await waitNextFrame();
  c.note("inner next");
}
Routine startsAtEndOfFrame(Clocked& c) {
  co_await waitEndOfFrame();
  c.host->startRoutine(startedAtEndOfFrame(c));
}

// update1 and late1 mean frame 1; outside means a direct call before any frame has run, when the
// frame count is 0.
enum class Where { start, update1, late1, outside };

TEST(Routines, EachWaitResumesInItsPhaseAndFrame) {
  struct Case {
    std::string name;
    Where where;
    Routine (*routine)(Clocked&);
    int frames;
    Lines expected;
    std::function<void(Clocked&)> setup = nullptr;
  };
  const std::vector<Case> cases = {
      {"next frame, from update", Where::update1, nextTwice, 4, {"1:update:begin", "2:routines:a", "3:routines:b"}},
      {"next frame, from start", Where::start, nextTwice, 4, {"1:start:begin", "2:routines:a", "3:routines:b"}},
      {"next frame, from lateUpdate", Where::late1, nextTwice, 4, {"1:late:begin", "2:routines:a", "3:routines:b"}},
      {"next frame, between frames", Where::outside, nextTwice, 3, {"0:outside:begin", "1:routines:a", "2:routines:b"}},
      {"end of frame, from update: this frame", Where::update1, endTwice, 3,
       {"1:update:begin", "1:endOfFrame:a", "2:endOfFrame:b"}},
      {"end of frame, from lateUpdate: this frame", Where::late1, endTwice, 3,
       {"1:late:begin", "1:endOfFrame:a", "2:endOfFrame:b"}},
      {"end of frame, between frames: the next frame's end", Where::outside, endTwice, 3,
       {"0:outside:begin", "1:endOfFrame:a", "2:endOfFrame:b"}},
      {"zero seconds: the next frame, never this one", Where::update1, zeroSeconds, 4,
       {"1:update:begin", "2:routines:a", "2:endOfFrame:b", "3:routines:c"}},
      {"seconds of game time", Where::update1, seconds, 60, {"1:update:begin", "6:routines:a", "56:routines:b"}},
      {"until a condition, checked from the next frame", Where::update1, until, 6,
       {"1:update:begin", "3:routines:a", "4:routines:b"},
       [](Clocked& c) { c.host->onUpdate[3] = [&c](Host&) { c.flag = true; }; }},
      {"for an asynchronous operation", Where::update1, forOperation, 6,
       {"1:update:begin", "2:routines:a", "3:routines:b", "4:routines:c"},
       [](Clocked& c) { c.host->onUpdate[2] = [&c](Host&) { c.op->complete(); }; }},
      {"a child routine: the parent goes on where the child ends", Where::update1, awaitsChild, 4,
       {"1:update:parent begin", "1:update:child begin", "2:routines:child mid", "2:endOfFrame:child end",
        "2:endOfFrame:parent after", "3:routines:parent next"}},
      {"children without waits run straight through", Where::update1, awaitsStraightChildren, 3,
       {"1:update:parent begin", "1:update:child", "1:update:child", "1:update:parent after", "2:routines:parent next"}},
      {"children of children", Where::update1, awaitsNested, 3,
       {"2:routines:grandchild", "2:routines:middle", "2:endOfFrame:middle end", "2:endOfFrame:top"}},
      {"starting another runs it at once to its first wait", Where::update1, startsAnother, 3,
       {"1:update:begin", "1:update:other begin", "1:update:after start", "2:routines:next", "2:routines:other next"}},
      {"started at the end of a frame", Where::update1, startsAtEndOfFrame, 4,
       {"1:endOfFrame:inner begin", "2:endOfFrame:inner end", "3:routines:inner next"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Clocked c;
    if (k.setup) k.setup(c);
    // The host keeps a copy that still refers to c and k, which both outlast the frames run below.
    // The setups use frames 2 and 3, so they do not displace the action for frame 1.
    auto begin = [&c, &k](Host& h) { h.startRoutine(k.routine(c)); };
    switch (k.where) {
      case Where::start: c.host->onStart = begin; break;
      case Where::update1: c.host->onUpdate[1] = begin; break;
      case Where::late1: c.host->onLate[1] = begin; break;
      case Where::outside: begin(*c.host); break;
    }
    c.tw.frames(k.frames);
    EXPECT_EQ(c.j.take(), k.expected);
    EXPECT_EQ(c.tw->routines().activeCount(), 0u) << "every routine of the table ends";
  }
}

TEST(Routines, StateGoesWaitingRunningFinished) {
  Clocked c;
  RoutineId id;
  std::vector<RoutineState> seen;
  // Data comes in as parameters rather than captures: a coroutine keeps its parameters in its own
  // frame, while captures stay in the lambda object. The id is passed by reference because it is
  // assigned only after startRoutine returns; the body first reads it in frame 1.
  auto body = [](Clocked& c, RoutineId& id, std::vector<RoutineState>& seen) -> Routine {
    co_await waitNextFrame();
    seen.push_back(c.tw->routines().state(id));
    co_await waitNextFrame();
  };
  id = c.host->startRoutine(body(c, id, seen));
  ASSERT_TRUE(id);
  EXPECT_EQ(c.tw->routines().state(id), RoutineState::waiting);
  EXPECT_EQ(c.tw->routines().activeCount(), 1u);
  c.tw.frames(1);
  EXPECT_EQ(seen, std::vector<RoutineState>{RoutineState::running});
  EXPECT_EQ(c.tw->routines().state(id), RoutineState::waiting);
  c.tw.frames(1);
  EXPECT_EQ(c.tw->routines().state(id), RoutineState::finished);
  EXPECT_EQ(c.tw->routines().activeCount(), 0u);

  RoutineId stopped = c.host->startRoutine(nextTwice(c));
  c.host->stopRoutine(stopped);
  EXPECT_EQ(c.tw->routines().state(stopped), RoutineState::stopped);
  EXPECT_EQ(c.tw->routines().state(RoutineId{999999}), RoutineState::finished) << "unknown ids read as finished";
}

Routine ticking(Clocked& c) {
  FrameGuard guard{&c.framesFreed};
  for (;;) {
    c.note("tick");
    uint64_t f = c.tw->time().frameCount;
    if (f == c.disableAt) {
      // Disabling the owner from inside its own routine does not cut the running code short: the
      // next note is still written, and the routine ends at the co_await below, so frame 4 adds no
      // tick.
      c.host->setEnabled(false);
      c.note("after disable");
    }
    if (f == c.destroyAt) {
      c.tw->destroy(c.host->gameObject());
      c.note("after destroy");
    }
    co_await waitNextFrame();
  }
}

TEST(Routines, StopWithTheirOwner) {
  struct Case {
    std::string name;
    std::function<void(Clocked&, RoutineId)> atFrame3;  // in the host's update, before the routine phase
    Lines expected;
    bool ownerGone = false;
  };
  // `ticking` starts in frame 1's start() and ticks again in frame 2. The action comes in frame 3
  // before the routine phase, so a stop that acts at once leaves exactly these two lines.
  const Lines upTo2 = {"1:start:tick", "2:routines:tick"};
  auto plus = [](Lines l, std::initializer_list<std::string> more) {
    l.insert(l.end(), more);
    return l;
  };
  const std::vector<Case> cases = {
      {"owner disabled", [](Clocked& c, RoutineId) { c.host->setEnabled(false); }, upTo2},
      {"owner disabled and enabled again: not restarted",
       [](Clocked& c, RoutineId) {
         c.host->setEnabled(false);
         c.host->setEnabled(true);
       },
       upTo2},
      {"owner's object deactivated", [](Clocked& c, RoutineId) { c.hostObject->setActive(false); }, upTo2},
      {"owner's parent deactivated",
       [](Clocked& c, RoutineId) { c.hostObject->transform().parent()->gameObject().setActive(false); }, upTo2},
      {"owner's object destroyed: runs to the end of this frame",
       [](Clocked& c, RoutineId) { c.tw->destroy(*c.hostObject); }, plus(upTo2, {"3:routines:tick"}), true},
      {"owner destroyed: runs to the end of this frame", [](Clocked& c, RoutineId) { c.tw->destroy(*c.host); },
       plus(upTo2, {"3:routines:tick"}), true},
      {"stopped by id", [](Clocked& c, RoutineId id) { c.host->stopRoutine(id); }, upTo2},
      {"all of the owner's stopped", [](Clocked& c, RoutineId) { c.host->stopAllRoutines(); }, upTo2},
      {"owner disables itself inside the routine: goes on to its next wait",
       [](Clocked& c, RoutineId) { c.disableAt = 3; }, plus(upTo2, {"3:routines:tick", "3:routines:after disable"})},
      {"owner destroys its object inside the routine", [](Clocked& c, RoutineId) { c.destroyAt = 3; },
       plus(upTo2, {"3:routines:tick", "3:routines:after destroy"}), true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Clocked c;
    GameObject& parent = c.tw->createObject("Parent");
    c.hostObject->transform().setParent(&parent.transform());
    RoutineId id;
    // c.host is a raw pointer and dangles once the owner is destroyed, so the final check goes
    // through this handle, which turns null instead.
    Handle<Host> host = *c.host;
    c.host->onStart = [&](Host& h) { id = h.startRoutine(ticking(c)); };
    c.host->onUpdate[3] = [&](Host&) { k.atFrame3(c, id); };
    c.tw.frames(6);
    EXPECT_EQ(c.j.take(), k.expected);
    EXPECT_EQ(c.tw->routines().state(id), RoutineState::stopped);
    // Checked while the world still exists, so it shows that the stop itself freed the frame and
    // not the shutdown.
    EXPECT_EQ(c.framesFreed, 1) << "the routine's frame is freed once";
    EXPECT_EQ(c.tw->routines().activeCount(), 0u);
    EXPECT_EQ(host == nullptr, k.ownerGone);
  }
}

TEST(Routines, SeveralPerComponentStopTogetherOrOneByOne) {
  Clocked c;
  // name is taken by value: the string built for the call is gone after startRoutine, and only a
  // copy in the coroutine's frame lasts through the waits.
  auto loop = [](Clocked& c, std::string name) -> Routine {
    FrameGuard g{&c.framesFreed};
    for (;;) {
      c.note(name);
      co_await waitNextFrame();
    }
  };
  RoutineId a = c.host->startRoutine(loop(c, "a"));
  RoutineId b = c.host->startRoutine(loop(c, "b"));
  RoutineId d = c.host->startRoutine(loop(c, "d"));
  c.tw.frames(1);
  c.host->stopRoutine(b);
  EXPECT_EQ(c.framesFreed, 1);
  c.tw.frames(1);
  c.host->setEnabled(false);
  c.tw.frames(1);
  EXPECT_EQ(c.j.take(), (Lines{"0:outside:a", "0:outside:b", "0:outside:d", "1:routines:a", "1:routines:b",
                               "1:routines:d", "2:routines:a", "2:routines:d"}));
  EXPECT_EQ(c.tw->routines().state(a), RoutineState::stopped);
  EXPECT_EQ(c.tw->routines().state(d), RoutineState::stopped);
  EXPECT_EQ(c.framesFreed, 3);
}

TEST(Routines, ARoutineMayStopAnotherThatHasNotRunYetThisFrame) {
  Clocked c;
  RoutineId second;
  auto first = [](Clocked& c, RoutineId& victim) -> Routine {
    co_await waitNextFrame();
    c.note("first");
    // Both resume in frame 1, `first` ahead since it was started earlier. The victim is due in
    // this very pass and has to be dropped from it, so its "a" never appears.
    c.host->stopRoutine(victim);
    co_await waitNextFrame();
    c.note("first again");
  };
  c.host->startRoutine(first(c, second));
  second = c.host->startRoutine(nextTwice(c));
  c.tw.frames(3);
  EXPECT_EQ(c.j.take(), (Lines{"0:outside:begin", "1:routines:first", "2:routines:first again"}));
}

TEST(Routines, ARoutineMayStopItself) {
  Clocked c;
  auto self = [](Clocked& c, RoutineId& me) -> Routine {
    FrameGuard g{&c.framesFreed};
    co_await waitNextFrame();
    // The frame cannot be destroyed while its code runs, so the stop waits for the next co_await,
    // where the frame and its guard go, once.
    c.host->stopRoutine(me);
    c.note("goes on to its next wait");
    co_await waitNextFrame();
    c.note("never");
  };
  RoutineId me;
  me = c.host->startRoutine(self(c, me));
  c.tw.frames(3);
  EXPECT_EQ(c.j.take(), Lines{"1:routines:goes on to its next wait"});
  EXPECT_EQ(c.tw->routines().state(me), RoutineState::stopped);
  EXPECT_EQ(c.framesFreed, 1);
}

TEST(Routines, AConditionThatStopsRoutinesDoesNotUpsetTheScheduler) {
  Clocked c;
  c.host->startRoutine(nextTwice(c));
  // Called on the spot, so the lambda object is gone after this statement. The coroutine lasts
  // longer, which works because it captures nothing and takes c as a parameter.
  c.host->startRoutine([](Clocked& c) -> Routine {
    co_await waitUntil([&c] {
      c.host->stopAllRoutines();  // stops this routine too, while it is being checked
      return !c.flag;             // and reads its capture afterwards
    });
    c.note("never");
  }(c));
  // One routine was started before the polling one and one after it, so the stop hits routines on
  // both sides of the one being checked.
  c.host->startRoutine(nextTwice(c));
  c.tw.frames(3);
  EXPECT_EQ(c.tw->routines().activeCount(), 0u);
  Lines lines = c.j.take();
  // The predicate returned true, as flag is false, yet the stopped routine must not go on. The
  // lines of the other two are left unchecked.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "never"), 0);
}

TEST(Routines, AnExceptionEndsOnlyThatRoutine) {
  Clocked c;
  LogCapture log;
  int updates = 0;
  c.host->onUpdate[3] = [&](Host&) { ++updates; };
  auto thrower = [](Clocked& c) -> Routine {
    c.note("thrower begin");
    co_await waitNextFrame();
    throw std::runtime_error("boom");
  };
  auto throwsAtOnce = [](Clocked&) -> Routine {
    throw std::runtime_error("at once");
    // Never reached, but it makes the lambda a coroutine. As a plain function it would throw from
    // the call itself, before startRoutine could take over.
    co_return;
  };
  RoutineId t = c.host->startRoutine(thrower(c));
  RoutineId n = c.host->startRoutine(nextTwice(c));
  // Runs into its throw during startRoutine, which still returns: the failure is logged, and the
  // state reads finished, not stopped.
  RoutineId a = c.host->startRoutine(throwsAtOnce(c));
  EXPECT_EQ(c.tw->routines().state(a), RoutineState::finished);
  c.tw.frames(3);
  EXPECT_EQ(c.j.take(), (Lines{"0:outside:thrower begin", "0:outside:begin", "1:routines:a", "2:routines:b"}));
  EXPECT_EQ(log.count("routine failed: boom"), 1u);
  EXPECT_EQ(log.count("routine failed: at once"), 1u);
  EXPECT_EQ(c.tw->routines().state(t), RoutineState::finished);
  EXPECT_EQ(c.tw->routines().state(n), RoutineState::finished);
  EXPECT_EQ(updates, 1) << "the owner goes on";
  EXPECT_TRUE(c.host->isActiveAndEnabled());
}

Routine failingChild(Clocked& c) {
  co_await waitNextFrame();
  c.note("child throws");
  // Ends the child and comes out again at the parent's co_await, in the same phase. If the parent
  // lets it through, the failure is logged and the parent ends too.
  throw std::runtime_error("child failed");
}

TEST(Routines, AChildsExceptionReachesTheParent) {
  Clocked c;
  LogCapture log;
  c.host->startRoutine([](Clocked& c) -> Routine {
    try {
      co_await failingChild(c);
    } catch (const std::exception& e) {
      c.note(std::string("caught ") + e.what());
    }
    // The wait stands after the handler because C++ does not allow co_await inside a catch block.
    co_await waitNextFrame();
    c.note("parent goes on");
  }(c));
  c.host->startRoutine([](Clocked& c) -> Routine {
    co_await failingChild(c);
    c.note("never");
  }(c));
  c.tw.frames(3);
  EXPECT_EQ(c.j.take(), (Lines{"1:routines:child throws", "1:routines:caught child failed", "1:routines:child throws",
                               "2:routines:parent goes on"}));
  EXPECT_EQ(log.count("routine failed: child failed"), 1u);
}

TEST(Routines, NotStartedOnAnInactiveComponent) {
  Clocked c;
  LogCapture log;
  c.hostObject->setActive(false);
  // Calling the lambda only creates the suspended routine; its body would begin in startRoutine.
  // Refused there, it is dropped without the guard ever being constructed, hence a count of 0.
  RoutineId id = c.host->startRoutine([](Clocked& c) -> Routine {
    FrameGuard g{&c.framesFreed};
    c.note("never");
    co_return;
  }(c));
  EXPECT_FALSE(id);
  EXPECT_TRUE(c.j.take().empty());
  EXPECT_EQ(c.framesFreed, 0) << "the body never ran";
  EXPECT_TRUE(log.hasLine("Routine not started: Host is inactive"));
  EXPECT_EQ(c.tw->routines().activeCount(), 0u);
}

Routine guardedChild(Clocked& c) {
  FrameGuard g{&c.framesFreed};
  for (;;) co_await waitNextFrame();
}
Routine guardedParent(Clocked& c) {
  FrameGuard g{&c.framesFreed};
  // Stays suspended here for as long as the child loops. Stopping the parent has to free the
  // child's frame as well as this one, which gives 2.
  co_await guardedChild(c);
  c.note("never");
}

TEST(Routines, StoppingFreesTheWholeChainOfChildren) {
  Clocked c;
  RoutineId id = c.host->startRoutine(guardedParent(c));
  c.tw.frames(2);
  EXPECT_EQ(c.framesFreed, 0);
  c.host->setEnabled(false);
  EXPECT_EQ(c.framesFreed, 2);
  EXPECT_EQ(c.tw->routines().state(id), RoutineState::stopped);
  EXPECT_TRUE(c.j.take().empty());
}

TEST(Routines, AsyncOperationReportsProgressAndCallsBackOnce) {
  AsyncOperation op;
  int calls = 0;
  op.onCompleted([&] { ++calls; });
  op.setProgress(0.5f);
  EXPECT_FLOAT_EQ(op.progress(), 0.5f);
  EXPECT_FALSE(op.isDone());
  op.complete();
  op.complete();
  EXPECT_TRUE(op.isDone());
  EXPECT_FLOAT_EQ(op.progress(), 1);
  EXPECT_EQ(calls, 1);
  op.onCompleted([&] { calls += 10; });  // already done: at once
  EXPECT_EQ(calls, 11);
}

TEST(Routines, WaitingRoutinesAreFreedWithTheWorld) {
  // Outside the inner block because the guards write to it while the world is being destroyed.
  int freed = 0;
  {
    TestWorld tw;
    auto& h = tw->createObject("H").addComponent<Host>();
    auto longWait = [](int& freed) -> Routine {
      FrameGuard g{&freed};
      co_await waitSeconds(1000);
    };
    h.startRoutine(longWait(freed));
    // Handed straight to the scheduler with an empty id, so it is tied to no component; here the
    // end of the world frees it.
    tw->routines().start(ObjectId{}, longWait(freed));  // a routine without an owner
    tw.frames(2);
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 2);
}

}  // namespace
}  // namespace engine::testing
