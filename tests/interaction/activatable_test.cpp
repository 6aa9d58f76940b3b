/*
 * Activating an object collects entries from the behaviours of its target objects, shares that
 * list with the HUD's context menu and opens the menu; choosing an entry clicks, runs its action
 * and closes the menus. The tests build objects in code, run a frame so that the behaviours are
 * gathered, call Activate and then read ContextEvents, the menu or the journal that the offers
 * write into. CLEARCONTEXT empties the lists, so tests that activate repeatedly send it before
 * each round. The rest drives FunctionToAIUse, which sends a townsperson to an object and holds
 * the body until the walk ends.
 */
#include <functional>
#include <string>
#include <vector>

#include "interaction_fixture.h"
#include "world/audio_events_manager.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;

class ActivatableTest : public InteractionFixture {
 protected:
  // The frame lets the HUD start before a test builds its objects. makeHud() also sets the
  // inherited `menu`, which menuOpened() and menuPoint() read.
  ActivatableTest() : hud(makeHud()) { w.frames(1); }
  PlayerHUDComponent& hud;
};

TEST_F(ActivatableTest, EachBehaviourOffersItsEntriesInListOrder) {
  struct Case {
    const char* name;
    std::vector<Labels> objects;  // per object of FunctionGameobjects: its behaviours' labels ("" offers nothing)
    Labels expected;
  };
  const Case cases[] = {
      {"two objects, one behaviour each", {{"Open door"}, {"Switch light"}}, {"Open door", "Switch light"}},
      {"one object, two behaviours in component order", {{"Talk", "Sleep for 6 hours"}}, {"Talk", "Sleep for 6 hours"}},
      {"a behaviour offering nothing", {{""}, {"Talk"}}, {"Talk"}},
      {"no behaviours at all", {{}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<engine::GameObject*> targets;
    for (const Labels& behaviours : c.objects) {
      engine::GameObject& go = w->createObject("Target");
      for (const std::string& l : behaviours) addOffer(go, l);
      targets.push_back(&go);
    }
    ActivatableComponent& a = makeActivatable("Thing", targets);
    w.frames(1);
    // Objects of earlier cases are still in the world, so their lists are emptied and the menu's
    // owner is reset; menuOpened() then answers for this case's activation alone.
    w->messages().broadcast("CLEARCONTEXT");
    forgetMenu();
    engine::GameObject& requester = w->createObject("Requester");
    a.Activate({1, 2, 3}, &requester);
    // For the labels "" and "Talk" the first offer returns without creating an entry, so the list
    // is just "Talk", with no blank in its place.
    EXPECT_EQ(labels(a.ContextEvents), c.expected);
    for (const ContextEvent& e : a.ContextEvents) EXPECT_EQ(e.request.get(), &requester);
    // The menu opens even with no entries (it then holds only "Close").
    ASSERT_TRUE(menuOpened());
    EXPECT_EQ(&menu->gameObject(), hud.contextBox.get());
    EXPECT_TRUE(hud.contextBox->activeSelf());
    EXPECT_EQ(menu->ContextEvents(), &a.ContextEvents) << "the menu must share the very list";
    EXPECT_EQ(menuPoint(), engine::Vector3(1, 2, 3));
    hud.contextBox->setActive(false);
  }
}

TEST_F(ActivatableTest, BehavioursAreGatheredOnceWhenItStartsDisabledOnesIncluded) {
  engine::GameObject& door = w->createObject("Door");
  addOffer(door, "First");
  // Disabling is no filter: the count of 2 below includes this behaviour, and its entry is offered
  // like the first.
  addOffer(door, "Disabled").setEnabled(false);
  ActivatableComponent& a = makeActivatable("Door", {&door});
  w.frames(1);
  addOffer(door, "Late");  // added after start: not gathered
  ASSERT_EQ(a.FunctionalComponents.size(), 2u);
  a.Activate({}, nullptr);
  EXPECT_EQ(labels(a.ContextEvents), (Labels{"First", "Disabled"}));
}

TEST_F(ActivatableTest, ActivatingTwiceAfterClearingOffersEachEntryOnce) {
  ActivatableComponent& a = makeActivatable("Bed");
  addOffer(a.gameObject(), "Sleep for 6 hours");
  w.frames(1);
  for (int i = 0; i < 2; ++i) {
    w->messages().broadcast("CLEARCONTEXT");
    a.Activate({}, nullptr);
    EXPECT_EQ(labels(a.ContextEvents), (Labels{"Sleep for 6 hours"}));
  }
}

TEST_F(ActivatableTest, ClearContextEmptiesEveryEnabledActivatableOnly) {
  ActivatableComponent& first = makeActivatable("First");
  addOffer(first.gameObject(), "A");
  ActivatableComponent& second = makeActivatable("Second");
  addOffer(second.gameObject(), "B");
  ActivatableComponent& off = makeActivatable("Off");
  addOffer(off.gameObject(), "C");
  w.frames(1);
  // All three are filled while enabled; otherwise an empty list after the broadcast would prove
  // nothing.
  for (ActivatableComponent* a : {&first, &second, &off}) a->Activate({}, nullptr);
  off.setEnabled(false);
  w->messages().broadcast("CLEARCONTEXT");
  EXPECT_TRUE(first.ContextEvents.empty());
  EXPECT_TRUE(second.ContextEvents.empty());
  EXPECT_EQ(labels(off.ContextEvents), (Labels{"C"}));
  // Enabled again, it listens again.
  off.setEnabled(true);
  w->messages().broadcast("CLEARCONTEXT");
  EXPECT_TRUE(off.ContextEvents.empty());
}

TEST_F(ActivatableTest, ChoosingAnEntryClicksRunsTheActionOnceThenClosesEveryMenu) {
  ActivatableComponent& a = makeActivatable("Lamp");
  addOffer(a.gameObject(), "Switch light");
  ActivatableComponent& other = makeActivatable("Other");
  addOffer(other.gameObject(), "Talk");
  w.frames(1);
  engine::GameObject& requester = w->createObject("Pointer");
  a.Activate({}, &requester);
  other.Activate({}, &requester);
  listen("CLEARCONTEXT");
  listen("BODYRESTRICTEDOFF");
  // The click must already be playing when the action runs.
  size_t clicksWhenActing = 0;
  // Listeners run in the order added, so this one comes after the offer's own and counts the
  // clicks from within the same invocation.
  a.ContextEvents[0].Event.AddListener([&](engine::GameObject*) { clicksWhenActing = clicksPlayed(); });
  const size_t clicksBefore = clicksPlayed();

  // Invoking empties the very list that holds this entry, so a reference to it must not be used
  // after the call.
  a.ContextEvents[0].InvokeEvent();

  EXPECT_EQ(clicksWhenActing, clicksBefore + 1);
  EXPECT_EQ(clicksPlayed(), clicksBefore + 1);
  EXPECT_EQ(journal, (Labels{"Switch light(Pointer)", "CLEARCONTEXT", "BODYRESTRICTEDOFF"}));
  EXPECT_TRUE(a.ContextEvents.empty());
  EXPECT_TRUE(other.ContextEvents.empty());
  // The click: flat, radius 10, following the registry's own object.
  AudioEventsManager& sound = *registry().AudioEventManager;
  ASSERT_FALSE(sound.audioPool.empty());
  PoolAudioSource& source = *sound.audioPool.back();
  EXPECT_EQ(source.targetTransform.get(), &registry().transform());
  EXPECT_EQ(source.is3d, 0);
  EXPECT_EQ(source.radius, 10);
}

TEST_F(ActivatableTest, AnEntryWhoseRequesterIsGoneRunsWithNoArgument) {
  ActivatableComponent& a = makeActivatable("Lamp");
  addOffer(a.gameObject(), "Switch light");
  w.frames(1);
  engine::GameObject& requester = w->createObject("Pointer");
  a.Activate({}, &requester);
  // The entry refers to its requester by handle. Once the object is gone after the frame, the
  // action receives null, which the offer writes as "null".
  w->destroy(requester);
  w.frames(1);
  listen("CLEARCONTEXT");
  a.ContextEvents[0].InvokeEvent();
  EXPECT_EQ(journal, (Labels{"Switch light(null)", "CLEARCONTEXT"}));
}

TEST_F(ActivatableTest, WithoutAHudTheEntriesAreStillOfferedButNoMenuOpens) {
  ActivatableComponent& a = makeActivatable("Lamp");
  addOffer(a.gameObject(), "Switch light");
  // The box with its menu is a child of the HUD and goes with it; `hud` must not be touched from
  // here on.
  w->destroy(hud.gameObject());
  w.frames(1);
  a.Activate({}, nullptr);
  EXPECT_EQ(labels(a.ContextEvents), (Labels{"Switch light"}));
  EXPECT_FALSE(menuOpened());
}

TEST(MyActivatableEvent, CallsItsListenersInTheOrderAdded) {
  MyActivatableEvent e;
  std::vector<int> order;
  e.AddListener([&](engine::GameObject*) { order.push_back(1); });
  e.AddListener([&](engine::GameObject*) { order.push_back(2); });
  e.Invoke(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A townsperson using a behaviour walks there and is followed until its body stops.
class TownspersonUseTest : public InteractionFixture {
 protected:
  TownspersonUseTest() {
    engine::World::ActivationBatch batch(*w);
    bench = &w->createObject("Bench");
    bench->transform().setPosition({4, 0, 2});
    behaviour = &bench->addComponent<Offer>();
    person = &w->createObject("Person");
    character = &person->addComponent<engine::Character>();
    agent = &person->addComponent<AIComponent>();
  }
  // AIs is static and outlives the world. It is emptied after the world is gone, so that no agent
  // of this test is left in it for the next one.
  ~TownspersonUseTest() override {
    w.world.reset();
    AIComponent::AIs.clear();
  }
  engine::GameObject* bench = nullptr;
  engine::GameObject* person = nullptr;
  engine::Character* character = nullptr;
  // Typed as the base class because the walk is the base's FunctionToAIUse; Offer overrides only
  // FunctionToUse.
  EventComponent* behaviour = nullptr;
  AIComponent* agent = nullptr;
};

TEST_F(TownspersonUseTest, WalksToTheObjectAndIsFollowedUntilItStops) {
  w.frames(1);
  // Other routines may be running already, so the walk is counted against this baseline: one more
  // while it is followed, none more afterwards.
  const size_t before = w->routines().activeCount();
  behaviour->FunctionToAIUse(character, 2.5f);
  EXPECT_TRUE(agent->humanBody->isResticted) << "GoTo holds the body";
  EXPECT_TRUE(agent->humanBody->isMoving);
  EXPECT_EQ(logs.count("movement started"), 1u);
  w.seconds(1.6);
  EXPECT_EQ(w->routines().activeCount(), before + 1) << "followed while the body moves";
  // Ends the walk by hand: the follower watches isMoving and must notice the change within the 0.6
  // s that follow.
  agent->humanBody->isMoving = false;
  w.seconds(0.6);
  EXPECT_EQ(w->routines().activeCount(), before) << "the routine ends once the body stops";
}

// The walk's hold used to stay for good: nothing cleared it, and a held
// player cannot choose the entry that sends "BODYRESTRICTEDOFF".
TEST_F(TownspersonUseTest, TheHoldEndsWithTheWalkWhetherItFinishesOrIsStopped) {
  w.frames(1);
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"the body stops", [&] { agent->humanBody->isMoving = false; }},
      {"the behaviour is disabled", [&] { behaviour->setEnabled(false); }},
      {"the behaviour is destroyed", [&] { w->destroy(*behaviour); }},
  };
  for (const Case& c : cases) {  // the last case destroys the behaviour
    SCOPED_TRACE(c.name);
    // Undoes the disabling of the case before. `behaviour` is used here at the start of each
    // round, so a case that destroys it can only come last.
    behaviour->setEnabled(true);
    w.frames(1);
    behaviour->FunctionToAIUse(character, 2);
    w.seconds(1);
    ASSERT_TRUE(agent->humanBody->isResticted);
    c.end();
    w.seconds(0.6);
    EXPECT_FALSE(agent->humanBody->isResticted);
  }
}

// Three ways to have no usable agent: it is disabled, the character is null, or the character's
// object has no AIComponent. Each call returns without holding a body or starting a walk.
TEST_F(TownspersonUseTest, ADisabledOrMissingAgentDoesNothing) {
  w.frames(1);
  agent->setEnabled(false);
  behaviour->FunctionToAIUse(character, 2);
  behaviour->FunctionToAIUse(nullptr, 2);
  engine::GameObject& stranger = w->createObject("Stranger");
  behaviour->FunctionToAIUse(&stranger.addComponent<engine::Character>(), 2);
  w.seconds(1);
  EXPECT_FALSE(agent->humanBody->isResticted);
  EXPECT_FALSE(logs.hasLine("movement started"));
}

}  // namespace
}  // namespace amble::testing
