// The message bus (string keys, no payload, snapshot broadcasts) and named
// messages sent to the components of one object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/message_bus.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "probe.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(MessageBus, BroadcastReachesTheListenersOfThatMessageInOrder) {
  MessageBus bus;
  Lines got;
  bus.subscribe("Day", [&] { got.push_back("a"); });
  bus.subscribe("Night", [&] { got.push_back("night"); });
  bus.subscribe("Day", [&] { got.push_back("b"); });
  bus.broadcast("Day");
  // Subscription order decides the order of calls, and the "Night" listener registered between the
  // two isn't called.
  EXPECT_EQ(got, (Lines{"a", "b"}));
  EXPECT_EQ(bus.listenerCount("Day"), 2u);
  EXPECT_EQ(bus.listenerCount("day"), 0u) << "keys are exact";
  got.clear();
  bus.broadcast("Nobody listens");  // nothing happens
  bus.broadcast("");
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(bus.listenerCount("Nobody listens"), 0u);
  bus.unsubscribe(123456);  // an unknown id is harmless
}

// Changes to the listener set made while a broadcast runs, and what that
// broadcast and the next one reach.
TEST(MessageBus, ChangesDuringABroadcastApplyToTheNextOne) {
  // Each case gets its own bus. The two lists hold what the first and the second broadcast of "M"
  // record, with got cleared in between.
  struct Case {
    std::string name;
    // Listener "a" runs first and does this; "b" and "c" follow.
    std::function<void(MessageBus&, ListenerId self, ListenerId b, ListenerId c, Lines&)> duringA;
    Lines first, second;
  };
  const std::vector<Case> cases = {
      {"a listener added during a broadcast waits for the next",
       [](MessageBus& bus, ListenerId, ListenerId, ListenerId, Lines& got) {
         // Runs again in the second broadcast and subscribes another listener, which again has to
         // wait. So the second list holds "new" once, though two such listeners exist by then.
         bus.subscribe("M", [&got] { got.push_back("new"); });
       },
       {"a", "b", "c"},
       {"a", "b", "c", "new"}},
      {"a listener removed before its turn is skipped",
       [](MessageBus& bus, ListenerId, ListenerId b, ListenerId, Lines&) { bus.unsubscribe(b); }, {"a", "c"}, {"a", "c"}},
      {"a listener removing itself",
       [](MessageBus& bus, ListenerId self, ListenerId, ListenerId, Lines&) { bus.unsubscribe(self); }, {"a", "b", "c"},
       {"b", "c"}},
      {"every listener removed", [](MessageBus& bus, ListenerId self, ListenerId b, ListenerId c, Lines&) {
         // Listener "a" removes itself while its own callback is still running. It has already
         // recorded its line, so the first broadcast gives just "a" and the second gives nothing.
         bus.unsubscribe(self);
         bus.unsubscribe(b);
         bus.unsubscribe(c);
       },
       {"a"}, {}},
      {"a nested broadcast of another message",
       [](MessageBus& bus, ListenerId, ListenerId, ListenerId, Lines&) { bus.broadcast("Other"); },
       {"a", "other", "b", "c"},
       {"a", "other", "b", "c"}},
      {"many listeners of other messages added (the table grows)",
       [](MessageBus& bus, ListenerId, ListenerId, ListenerId, Lines&) {
         // Static, so the names keep counting across calls: the second broadcast adds 200 further
         // keys instead of more listeners under the first 200.
         static int n = 0;
         for (int i = 0; i < 200; ++i) bus.subscribe("Grow" + std::to_string(n++), [] {});
       },
       {"a", "b", "c"},
       {"a", "b", "c"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MessageBus bus;
    Lines got;
    // Declared ahead of the subscriptions because the callback of "a" captures them by reference.
    // It reads them during the broadcast, when all three are assigned; captured by value they
    // would still be 0.
    ListenerId a = 0, b = 0, c = 0;
    a = bus.subscribe("M", [&] {
      got.push_back("a");
      k.duringA(bus, a, b, c, got);
    });
    b = bus.subscribe("M", [&] { got.push_back("b"); });
    c = bus.subscribe("M", [&] { got.push_back("c"); });
    bus.subscribe("Other", [&] { got.push_back("other"); });
    bus.broadcast("M");
    EXPECT_EQ(got, k.first) << "first broadcast";
    got.clear();
    // In the removal cases where "a" survives, it now unsubscribes an id that is already gone,
    // which must change nothing.
    bus.broadcast("M");  // "a" does its change again
    EXPECT_EQ(got, k.second) << "second broadcast";
  }
}

// Records its label for each "Alarm" it hears, then runs an optional hook through which a test can
// destroy objects in the middle of a broadcast. The test must set got before the first broadcast,
// since the callback uses it unchecked.
class Listener : public Component {
 public:
  Lines* got = nullptr;
  std::string label;
  std::function<void(Listener&)> onMessage;

 protected:
  void awake() override {
    // The callback holds a bare this, so the subscription must not outlive the component. Passing
    // the object's id as owner is what ends it together with the object.
    world().messages().subscribe(
        "Alarm",
        [this] {
          got->push_back(label);
          // Calls a copy of the hook, so the running callable stays alive even if the hook
          // replaces onMessage or destroys this component.
          if (auto hook = onMessage) hook(*this);
        },
        objectId());
  }
};

TEST(MessageBus, ListenersOwnedByObjectsGoWithThem) {
  TestWorld tw;
  Lines got;
  auto make = [&](const std::string& name) -> Listener& {
    World::ActivationBatch batch(*tw);
    auto& l = tw->createObject(name).addComponent<Listener>();
    // awake() subscribes without reading got or label, so filling them in here is early enough: no
    // "Alarm" is sent before make returns.
    l.got = &got;
    l.label = name;
    return l;
  };
  Listener& a = make("A");
  Listener& b = make("B");
  make("C");
  EXPECT_EQ(tw->messages().listenerCount("Alarm"), 3u);
  tw->destroy(b.gameObject());
  tw->messages().broadcast("Alarm");
  EXPECT_EQ(got, (Lines{"A", "B", "C"})) << "B is destroyed at the end of the frame";
  // Completes the pending destruction of B, which also takes its listener off the bus: the count
  // falls from 3 to 2.
  tw.frames(1);
  got.clear();
  tw->messages().broadcast("Alarm");
  EXPECT_EQ(got, (Lines{"A", "C"}));
  EXPECT_EQ(tw->messages().listenerCount("Alarm"), 2u);

  // Destroyed right away by an earlier listener: the later one is skipped safely.
  a.onMessage = [&](Listener&) { tw->destroyImmediate(*tw->find("C")); };
  got.clear();
  // A subscribed before C, so its hook destroys C before C's turn comes. C was a listener when
  // this broadcast began, yet must not be called.
  tw->messages().broadcast("Alarm");
  EXPECT_EQ(got, Lines{"A"});
  EXPECT_EQ(tw->messages().listenerCount("Alarm"), 1u);

  // A listener destroying its own object: reached no more after the frame.
  a.onMessage = [&](Listener& self) { tw->destroy(self.gameObject()); };
  got.clear();
  tw->messages().broadcast("Alarm");
  // The first broadcast only marks A's object for destruction. This frame carries it out, so the
  // second broadcast finds no listener and got keeps its single "A".
  tw.frames(1);
  tw->messages().broadcast("Alarm");
  EXPECT_EQ(got, Lines{"A"});
  EXPECT_EQ(tw->messages().listenerCount("Alarm"), 0u);
}

TEST(MessageBus, UnsubscribeAllRemovesEveryListenerOfAnOwner) {
  TestWorld tw;
  GameObject& o = tw->createObject("O");
  int calls = 0;
  tw->messages().subscribe("X", [&] { ++calls; }, o.objectId());
  tw->messages().subscribe("Y", [&] { ++calls; }, o.objectId());
  // Has no owner, so it must survive the removal. It adds 10 rather than 1 so the total tells who
  // ran: 10 means this one alone, 11 or 12 that owned listeners were left behind.
  tw->messages().subscribe("X", [&] { calls += 10; });
  tw->messages().unsubscribeAll(o.objectId());
  tw->messages().broadcast("X");
  tw->messages().broadcast("Y");
  EXPECT_EQ(calls, 10);
}

// ---- named messages to the components of one object ----

class Lamp : public Component {
 public:
  Lines* got = nullptr;
  void Activate() { got->push_back("Lamp.Activate"); }
  void Dim(int level) { got->push_back("Lamp.Dim " + std::to_string(level)); }
  // Suspends once, so the first line is recorded in the frame that starts it and the second only
  // after another frame.
  Routine Flicker() {
    got->push_back("Lamp.Flicker begins");
    co_await waitNextFrame();
    got->push_back("Lamp.Flicker ends");
  }
  // Messages are matched against the names given here. Dim is listed too, so the tests can show
  // that a known name with an argument is still refused.
  static void describe(Describe<Lamp>& d) { d.op("Activate", &Lamp::Activate).op("Dim", &Lamp::Dim).op("Flicker", &Lamp::Flicker); }
};
const Register<Lamp> registerLamp("CoreTestLamp");

class Bell : public Component {
 public:
  Lines* got = nullptr;
  // Takes an argument: not a receiver of a plain message.
  void Activate(bool loud) { got->push_back(loud ? "Bell loud" : "Bell soft"); }
  // Lamp has no operation called Ring, so the new component can't add to the result of this
  // message.
  void Ring() {
    got->push_back("Bell.Ring");
    // A receiver adding a component while the message goes round.
    gameObject().addComponent<Lamp>().got = got;
  }
  static void describe(Describe<Bell>& d) { d.op("Activate", &Bell::Activate).op("Ring", &Bell::Ring); }
};
const Register<Bell> registerBell("CoreTestBell");

// Has neither describe nor a Register object, so its method can't be found by name; being called
// at all fails the test.
class Unregistered : public Component {
 public:
  void Activate() { ADD_FAILURE() << "unregistered types have no operations"; }
};

TEST(SendMessage, CallsTheNamedOperationWithoutArgumentOnEveryComponent) {
  TestWorld tw;
  Lines got;
  GameObject& o = tw->createObject("O");
  o.addComponent<Lamp>().got = &got;
  o.addComponent<Bell>().got = &got;
  o.addComponent<Unregistered>();
  Lamp& second = o.addComponent<Lamp>();
  second.got = &got;
  second.setEnabled(false);  // disabled components still receive messages

  // The two Lamps make up the 2, the disabled one included. Bell knows the name but wants a bool,
  // and the unregistered component isn't counted.
  EXPECT_EQ(o.sendMessage("Activate"), 2);
  EXPECT_EQ(got, (Lines{"Lamp.Activate", "Lamp.Activate"}));
  got.clear();
  EXPECT_EQ(o.sendMessage("Dim"), 0) << "operations with an argument are not messages";
  EXPECT_EQ(o.sendMessage("Nothing"), 0);
  EXPECT_TRUE(got.empty());

  EXPECT_EQ(o.sendMessage("Ring"), 1);
  EXPECT_EQ(got, Lines{"Bell.Ring"});
  // Two Lamps were added by the test and one by Bell's Ring.
  EXPECT_EQ(o.getComponents<Lamp>().size(), 3u) << "the component added during the message is kept";
}

TEST(SendMessage, InactiveObjectsReceiveNothing) {
  TestWorld tw;
  Lines got;
  GameObject& parent = tw->createObject("Parent");
  GameObject& o = tw->createObject("O", &parent.transform());
  o.addComponent<Lamp>().got = &got;
  // Only the parent is switched off. The child's own flag is untouched, yet it stops receiving
  // until the parent is active again.
  parent.setActive(false);
  EXPECT_EQ(o.sendMessage("Activate"), 0);
  EXPECT_TRUE(got.empty());
  parent.setActive(true);
  EXPECT_EQ(o.sendMessage("Activate"), 1);
  EXPECT_EQ(got, Lines{"Lamp.Activate"});
}

TEST(SendMessage, AnOperationReturningARoutineStartsItOnTheReceiver) {
  TestWorld tw;
  Lines got;
  GameObject& o = tw->createObject("O");
  Lamp& lamp = o.addComponent<Lamp>();
  lamp.got = &got;
  // The routine runs up to its first wait before sendMessage returns, so its first line is already
  // there while it counts as active.
  EXPECT_EQ(o.sendMessage("Flicker"), 1);
  EXPECT_EQ(got, Lines{"Lamp.Flicker begins"});
  EXPECT_EQ(tw->routines().activeCount(), 1u);
  tw.frames(1);
  EXPECT_EQ(got, (Lines{"Lamp.Flicker begins", "Lamp.Flicker ends"}));

  // Disabling the receiver stops it, as for any routine of the component.
  got.clear();
  o.sendMessage("Flicker");
  // Comes while the routine is suspended. Two frames are then run, one more than it needs to
  // finish, to show that its last line never arrives.
  lamp.setEnabled(false);
  tw.frames(2);
  EXPECT_EQ(got, Lines{"Lamp.Flicker begins"});
}

// A switch whose action takes the requester, as the world's switches do.
class Switch : public Component {
 public:
  Lines* got = nullptr;
  // A plain message passes a null requester, so the pointer is tested before its name is read.
  void Activate(GameObject* request) { got->push_back(std::string("Switch by ") + (request ? request->name : "nobody")); }
  static void describe(Describe<Switch>& d) { d.op("Activate", &Switch::Activate); }
};
const Register<Switch> registerSwitch("CoreTestSwitch");

TEST(SendMessage, AnOperationTakingAnObjectReceivesTheMessageWithNoRequester) {
  TestWorld tw;
  Lines got;
  GameObject& o = tw->createObject("O");
  o.addComponent<Lamp>().got = &got;
  o.addComponent<Switch>().got = &got;
  o.addComponent<Bell>().got = &got;  // Activate(bool) still takes no message
  // Lamp takes no argument and Switch takes an object pointer, so both are called, in the order
  // they were added. Bell's bool keeps it out of the count.
  EXPECT_EQ(o.sendMessage("Activate"), 2);
  EXPECT_EQ(got, (Lines{"Lamp.Activate", "Switch by nobody"}));
}

}  // namespace
}  // namespace engine::testing
