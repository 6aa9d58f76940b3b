/*
 * Tests what the town's objects offer when activated and what happens when an offer is chosen:
 * doors, portals, lamps, a bed and a character to talk to or take over. A test builds an object
 * with behaviour, runs a frame so its components can start, calls activate to fill the context
 * entries, then choose to invoke one. Some tests call the behaviour directly or send it a message
 * instead. The player character and the list of AI components are static, so the fixture resets
 * them after every test.
 */
#include <memory>
#include <string>
#include <vector>

#include "interaction/dialogue_component.h"
#include "interaction/world_objects.h"
#include "interaction_fixture.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/reflect_registry.h"
#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/resources/resources.h"
#include "scenes/portal.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;

class WorldObjectsTest : public InteractionFixture {
 protected:
  WorldObjectsTest() { requester = &w->createObject("Requester"); }
  // The world goes first, so its components are destroyed while the static list and player still
  // exist. Clearing both afterwards keeps one test's characters out of the next.
  ~WorldObjectsTest() override {
    w.world.reset();
    AIComponent::AIs.clear();
    AIComponent::playerCharacter = nullptr;
  }

  // An object listing its own behaviours, as the scenes set them up.
  template <class T>
  T& behaviour(const std::string& name) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject(name);
    auto& a = go.addComponent<ActivatableComponent>();
    a.ObjectName = name;
    // The object lists itself, so activating it reaches the behaviour added beside this component.
    a.FunctionGameobjects.emplace_back(&go);
    return go.addComponent<T>();
  }
  // Activation as the pointer does it: every list cleared first.
  Labels activate(engine::Component& on) {
    w->messages().broadcast("CLEARCONTEXT");
    auto* a = on.getComponent<ActivatableComponent>();
    a->Activate({0, 1, 0}, requester);
    return labels(a->ContextEvents);
  }
  // Needs a preceding activate on the same object, since that call fills the entries this one
  // picks from.
  void choose(engine::Component& on, size_t entry = 0) {
    on.getComponent<ActivatableComponent>()->ContextEvents.at(entry).InvokeEvent();
  }
  // The controller has one state and no transitions, so tests read the flag the behaviour sets and
  // not a change of state.
  static std::shared_ptr<engine::AnimatorController> controllerWith(const std::string& flag) {
    auto controller = std::make_shared<engine::AnimatorController>();
    controller->parameters.push_back({flag, false});
    controller->states.push_back({.name = "Closed"});
    return controller;
  }
  engine::GameObject& lamp(const std::string& name, bool shown) {
    engine::GameObject& go = w->createObject(name);
    go.setActive(shown);
    return go;
  }

  // Passed to Activate as the one who asks; each entry offered carries it on to the chosen action.
  engine::GameObject* requester = nullptr;
};

TEST_F(WorldObjectsTest, EachBehaviourOffersItsOneEntry) {
  auto& door = behaviour<opendoor>("OpenDoor");
  auto& portalOn = behaviour<doorportal>("PortalOn");
  // An enabled portal offers its NamePortal as the label. The second portal has a name too but
  // keeps the default curState, and offers nothing.
  portalOn.curState = true;
  portalOn.NamePortal = "To the street";
  auto& portalOff = behaviour<doorportal>("PortalOff");
  portalOff.NamePortal = "Hidden";
  auto& switcher = behaviour<lightswitcher>("Switch");
  auto& bed = behaviour<iSleepEvent>("Bed");
  auto& baker = behaviour<DialogueComponent>("Baker");
  auto& car = behaviour<CarComponent>("Car");
  w.frames(1);
  struct Case {
    engine::Component* on;
    Labels offered;
  };
  const Case cases[] = {
      {&door, {"Open Door"}},       {&portalOn, {"To the street"}},   {&portalOff, {}}, {&switcher, {"Switch light"}},
      {&bed, {"Sleep for 6 hours"}}, {&baker, {"Talk"}},             {&car, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on->gameObject().name);
    EXPECT_EQ(activate(*c.on), c.offered);
    auto& events = c.on->getComponent<ActivatableComponent>()->ContextEvents;
    // The entry must remember who asked, because choose passes no requester of its own. For an
    // empty list this loop checks nothing.
    for (const auto& e : events) EXPECT_EQ(e.request.get(), requester);
  }
}

class OpenDoorTest : public WorldObjectsTest {
 protected:
  // The animator and the audio source are added before the frame runs, and the tests rely on the
  // door having found both by the end of it.
  OpenDoorTest() {
    door = &behaviour<opendoor>("Door");
    engine::GameObject& go = door->gameObject();
    animator = &go.addComponent<engine::Animator>();
    animator->controller.asset = controllerWith("open");
    sound = &go.addComponent<engine::AudioSource>();
    // The source must stay silent until the door uses it, or closings would count a clip that no
    // closing started.
    sound->playOnAwake = false;
    sound->clip = {"Audio/click", engine::Resources::load<engine::AudioClip>("Audio/click")};
    auto& volume = go.addComponent<engine::BoxCollider>();
    volume.isTrigger = true;
    passer = &w->createObject("Ball").addComponent<engine::SphereCollider>();
    w.frames(1);
  }
  // Counts the clips playing at this moment, not those played so far, so it is read right after
  // the exit, before any time passes.
  size_t closings() { return sound->clipsPlaying().size(); }

  opendoor* door = nullptr;
  engine::Animator* animator = nullptr;
  engine::AudioSource* sound = nullptr;
  engine::Collider* passer = nullptr;
};

TEST_F(OpenDoorTest, OffersOpenEvenWhileOpenAndOpeningTwiceMakesNoSound) {
  ASSERT_EQ(door->anim.get(), animator);
  ASSERT_EQ(door->aS.get(), sound);
  // The second round activates a door that is already open: the entry is still offered, the flag
  // stays set and no sound starts.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(activate(*door), Labels{"Open Door"});
    choose(*door);
    EXPECT_TRUE(animator->getBool("open"));
    EXPECT_EQ(closings(), 0u);
  }
}

TEST_F(OpenDoorTest, AnythingLeavingTheVolumeClosesAnOpenDoorWithItsSound) {
  // The exit is called directly, so no physics step is needed and the collider passed in is known.
  door->onTriggerExit(*passer);
  EXPECT_FALSE(animator->getBool("open"));
  EXPECT_EQ(closings(), 0u) << "a closed door stays quiet";

  door->Activate(requester);
  door->onTriggerExit(*passer);  // not the player: a ball does it too
  EXPECT_FALSE(animator->getBool("open"));
  EXPECT_EQ(closings(), 1u);
}

TEST_F(WorldObjectsTest, TheActivateMessageReachesDoorsAndSwitchesWithoutARequester) {
  engine::GameObject& thing = w->createObject("ActiveThing");
  thing.tag = "ActiveObject";
  auto& animator = thing.addComponent<engine::Animator>();
  animator.controller.asset = controllerWith("open");
  thing.addComponent<opendoor>();
  auto& switcher = thing.addComponent<lightswitcher>();
  engine::GameObject& on = lamp("On", true);
  engine::GameObject& off = lamp("Off", false);
  w.frames(1);  // by day the switch hides its lamps once
  on.setActive(true);
  // The lamps are assigned after the switch's one-time setup has run, so that setup cannot
  // overwrite the one-on, one-off start.
  switcher.lights = {&on, &off};

  // The count is the number of receivers: the door and the switch each take the message once. The
  // object has no ActivatableComponent, so this path does not depend on one.
  EXPECT_EQ(thing.sendMessage("Activate"), 2);
  EXPECT_TRUE(animator.getBool("open"));
  EXPECT_FALSE(on.activeSelf());
  EXPECT_TRUE(off.activeSelf());
}

TEST_F(WorldObjectsTest, TheSwitchSetsItsLampsFromTheNightFlagOnceAndFlipsEachOnItsOwn) {
  for (bool night : {false, true}) {
    SCOPED_TRACE(night ? "night" : "day");
    clock().Date = {2007, 6, 1, night ? 23 : 12, 0, 0};
    // The lighting is brought up to date before the switch exists, because the switch reads the
    // night flag in its first frame.
    clock().SetLight();
    auto& switcher = behaviour<lightswitcher>("Switch");
    // Both lamps start in the state opposite to the expected one, so the check passes only if the
    // switch really set them. At night they start hidden and must be shown.
    engine::GameObject& a = lamp("A", !night);
    engine::GameObject& b = lamp("B", !night);
    switcher.lights = {&a, &b};
    w.frames(1);
    EXPECT_EQ(a.activeSelf(), night);
    EXPECT_EQ(b.activeSelf(), night);

    // Makes the two lamps differ before the flip. At night A is on and B off, and afterwards A is
    // off and B on; setting both to one common state would fail.
    b.setActive(!night);
    ASSERT_EQ(activate(switcher), Labels{"Switch light"});
    choose(switcher);
    EXPECT_EQ(a.activeSelf(), !night) << "each lamp flips on its own";
    EXPECT_EQ(b.activeSelf(), night);

    // The phase changing later leaves the lamps to the player.
    clock().Date = {2007, 6, 1, night ? 12 : 23, 0, 0};
    clock().SetLight();
    w.frames(1);
    EXPECT_EQ(a.activeSelf(), !night);
  }
}

TEST_F(WorldObjectsTest, ADoorPortalPutsTheRequesterAtItsPointAndKeepsItsRotation) {
  auto& portal = behaviour<doorportal>("Door to the street");
  portal.curState = true;
  portal.NamePortal = "Street";
  engine::GameObject& point = w->createObject("StreetPoint");
  point.transform().setPosition({12, 0.5f, -3});
  // The point is turned 90 degrees and the requester 45, so the final 45 shows that only the
  // position was taken over.
  point.transform().setEulerAngles({0, 90, 0});
  requester->transform().setEulerAngles({0, 45, 0});
  w.frames(1);

  portal.Portal(requester);  // no portalTo yet: stays
  EXPECT_EQ(requester->transform().position(), (engine::Vector3{0, 0, 0}));
  portal.portalTo = &point;
  ASSERT_EQ(activate(portal), Labels{"Street"});
  choose(portal);
  EXPECT_EQ(requester->transform().position(), (engine::Vector3{12, 0.5f, -3}));
  EXPECT_NEAR(requester->transform().eulerAngles().y, 45, 1e-3);
  // Passes if the call returns: a null requester must be tolerated even when the portal has a
  // destination.
  portal.Portal(nullptr);
}

TEST_F(WorldObjectsTest, SleepingFridayAt2230WakesSaturdayAt0430AtPortalOneSavedBehindTheGateForThreeSeconds) {
  auto& bed = behaviour<iSleepEvent>("Bed");
  engine::GameObject* body = nullptr;
  {
    engine::World::ActivationBatch batch(*w);
    body = &w->createObject("PlayerBody");
    body->tag = "Player";
    // This flag makes the body the player character once it starts, which gives the sleep event
    // someone to move.
    body->addComponent<AIComponent>().TurnOnStart = true;
    engine::GameObject& portal = w->createObject("Portal1");
    auto& one = portal.addComponent<Portal>();
    one.portalNumber = iSleepEvent::kWakePortal;
    engine::GameObject& exit = w->createObject("Exit1", &portal.transform());
    exit.transform().setPosition({5, 0, 7});
    // The player arrives at the exit's position and not at the portal's own, which stays at the
    // origin here.
    one.portalExit = &exit.transform();
  }
  w.frames(1);
  clock().Date = {2007, 6, 1, 22, 30, 0};  // a Friday
  clock().SetLight();
  ASSERT_EQ(clock().dayOfWeek, "Friday");
  // Setting the evening's lighting may have logged lines already; clearing them leaves only what
  // the sleep writes for the order check below.
  logs.clear();
  ASSERT_EQ(activate(bed), Labels{"Sleep for 6 hours"});
  choose(bed);

  // 22:30 plus six hours is 28:30, which carries over to 04:30 on the next day. No frame has run
  // since the choice, so the clock, the move and the save all happen within that one call.
  EXPECT_EQ(clock().Date, (DateTime{2007, 6, 2, 4, 30, 0}));
  EXPECT_EQ(clock().dayOfWeek, "Saturday");
  EXPECT_EQ(clock().nowTime, Daytime::duskdawn) << "the lighting follows the new hour";
  EXPECT_EQ(body->transform().position(), (engine::Vector3{5, 0, 7})) << "the player wakes at portal 1";
  struct Key {
    const char* key;
    int value;
  };
  // The stored values are those after waking, so loading this save does not bring back the
  // evening. The default of -1 makes a missing key fail.
  for (const Key k : {Key{"day", 2}, Key{"hours", 4}, Key{"minutes", 30}}) EXPECT_EQ(store->getInt(k.key, -1), k.value) << k.key;
  // The save comes before the lighting of the new hour.
  auto saved = std::find(logs.lines.begin(), logs.lines.end(), "Game Saved");
  // Both searches return positions in the same list of lines, so comparing them compares the order
  // in which the lines were logged.
  auto lit = std::find(logs.lines.begin(), logs.lines.end(), "DuskDawn");
  ASSERT_NE(saved, logs.lines.end());
  EXPECT_LT(saved, lit);

  EXPECT_TRUE(settings()._isLoading);
  // The two steps reach 2.9 and 3.1 seconds, on either side of the three-second limit.
  w.seconds(2.9);
  EXPECT_TRUE(settings()._isLoading) << "the gate stays up three seconds";
  w.seconds(0.2);
  EXPECT_FALSE(settings()._isLoading);
}

class DialogueTest : public WorldObjectsTest {
 protected:
  // The player's body, and a baker who can talk and be taken over.
  DialogueTest() {
    // Covers the whole cast, so the baker's Character, navigation agent and AIComponent are in
    // place by the time the batch ends, although they are added after the dialogue component.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& body = w->createObject("PlayerBody");
    body.tag = "Player";
    player = &body.addComponent<AIComponent>();
    player->TurnOnStart = true;
    baker = &behaviour<DialogueComponent>("Baker");
    baker->gameObject().tag = "NPC";
    baker->gameObject().addComponent<engine::Character>().nameText = "Baker";
    nav = &baker->gameObject().addComponent<engine::NavMeshAgent>();
    bakerAgent = &baker->gameObject().addComponent<AIComponent>();
    flow = &w->createObject("Flowchart").addComponent<engine::Flowchart>();
    // The block is called "Greet", but its message is "Baker", the same text as the character's
    // nameText. That shared text ties the talk to this block, so changing one means changing the
    // other.
    flow->json = R"({"kind": "flowchart", "characters": [{"id": "baker", "nameText": "Baker"}],
      "blocks": [{"name": "Greet", "message": "Baker", "commands": [
        {"command": "say", "character": "baker", "text": "Fresh bread!"}]}]})";
  }
  AIComponent* player = nullptr;
  DialogueComponent* baker = nullptr;
  engine::NavMeshAgent* nav = nullptr;
  AIComponent* bakerAgent = nullptr;
  engine::Flowchart* flow = nullptr;
};

TEST_F(DialogueTest, TalkStartsTheBlockNamedAfterTheCharacter) {
  w.frames(1);
  // The dialogue component must have found the Character on its own object, since the test never
  // assigns it.
  ASSERT_TRUE(baker->Char);
  ASSERT_EQ(activate(*baker), Labels{"Talk"});
  choose(*baker);
  EXPECT_TRUE(flow->isExecuting("Greet"));
  EXPECT_TRUE(flow->sayDialog().isActive());
  EXPECT_EQ(flow->sayDialog().text(), "Fresh bread!");
}

TEST_F(DialogueTest, ReplaceBodyHandsThePlayerToThisCharacter) {
  w.frames(1);
  ASSERT_EQ(AIComponent::playerCharacter.get(), player);
  // The requester may be null here: the body to leave comes from the static player character, not
  // from the argument.
  baker->ReplaceBody(nullptr);
  EXPECT_FALSE(player->playerControlled());
  EXPECT_EQ(player->gameObject().tag, "NPC");
  EXPECT_TRUE(bakerAgent->playerControlled());
  EXPECT_EQ(AIComponent::playerCharacter.get(), bakerAgent);
  // The baker's agent was left at its default speed, so the swap is expected to set this value as
  // well as the tags and control.
  EXPECT_EQ(nav->speed, 3.f);
  EXPECT_EQ(baker->gameObject().tag, "Player");
}

// A player walks its body by the controller, leaving its navigation agent
// behind; the townsperson it becomes would be pulled back to that spot.
TEST_F(DialogueTest, ReplaceBodyBringsTheOldBodysAgentToWhereTheBodyStands) {
  auto& navigation = w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
  engine::Scene& level = w->createScene("Level");
  engine::GameObject& floor = w->createObjectInScene("Floor", level);
  // The floor is 0.2 thick and centred at -0.1, so its top lies at height 0, where the bodies
  // stand.
  floor.transform().setPosition({0, -0.1f, 0});
  floor.addComponent<engine::NavMeshSource>().size = {20, 0.2f, 20};
  navigation.buildForScene(level);
  // The agent is added only after the build has finished, so there is a mesh for it to be placed
  // on.
  navigation.waitForBuilds();
  auto& walked = player->gameObject().addComponent<engine::NavMeshAgent>();
  player->navigation.agent = &walked;
  // With position updates off the agent does not drive the transform, so moving the body below
  // leaves the agent at its old spot.
  walked.updatePosition = false;
  w.frames(2);
  ASSERT_TRUE(walked.isOnNavMesh());
  player->transform().setPosition({4, 0, 3});  // as the controller walks it
  w.frames(2);
  baker->ReplaceBody(nullptr);
  w.frames(1);
  // The body stands 5 units from the origin (3 and 4 along the axes), so an agent left behind
  // would miss the 0.1 tolerance by far.
  EXPECT_NEAR(glm::distance(walked.nextPosition(), engine::Vector3(4, 0, 3)), 0, 0.1);
}

// The pointer's state stays on the first body's object; what it asks for
// after a change of body is for the new player.
TEST_F(DialogueTest, AfterAChangeOfBodyADoorPortalMovesTheNewPlayer) {
  player->gameObject().addComponent<RaycastComponent>();
  auto& portal = behaviour<doorportal>("Exit");
  portal.curState = true;
  portal.NamePortal = "Out";
  engine::GameObject& point = w->createObject("Outside");
  point.transform().setPosition({9, 0, 9});
  portal.portalTo = &point;
  // The old body stays the requester after the swap, so the entry still names it. The portal has
  // to send the current player instead of the object in the entry.
  requester = &player->gameObject();
  w.frames(1);
  baker->ReplaceBody(nullptr);
  ASSERT_EQ(activate(portal), Labels{"Out"});
  choose(portal);
  EXPECT_EQ(baker->transform().position(), (engine::Vector3{9, 0, 9}));
  EXPECT_EQ(player->transform().position(), (engine::Vector3{0, 0, 0})) << "the body left behind stays";
}

// It used to reach an absent object: now it skips the swap with one line.
TEST_F(DialogueTest, ReplaceBodyWithoutAPlayerOrWithoutAnAgentHereChangesNothing) {
  w.frames(1);
  engine::GameObject& stranger = w->createObject("Stranger");
  auto& lonely = stranger.addComponent<DialogueComponent>();
  w.frames(1);
  // This object has a dialogue component but no AIComponent to hand control to, so the current
  // player must keep both control and tag.
  lonely.ReplaceBody(nullptr);
  EXPECT_EQ(logs.count("ReplaceBody: Stranger has no AIComponent"), 1u);
  EXPECT_TRUE(player->playerControlled());
  EXPECT_EQ(player->gameObject().tag, "Player");

  w->destroy(player->gameObject());
  // Lets the destruction finish, so the next call finds no player character. The baker could take
  // over, which leaves the absent player as the only reason to refuse.
  w.frames(1);
  baker->ReplaceBody(nullptr);
  EXPECT_EQ(logs.count("ReplaceBody: there is no player character"), 1u);
  EXPECT_FALSE(bakerAgent->playerControlled());
  EXPECT_EQ(baker->gameObject().tag, "NPC");
}

// Looks the actions up by text in the type registry, so renaming a type or an operation fails here
// even if all the C++ calls are updated with it.
TEST_F(WorldObjectsTest, ActionsAreOperationsThatTakeTheRequester) {
  struct Case {
    const char* type;
    const char* operation;
  };
  const Case cases[] = {{"opendoor", "Activate"},          {"doorportal", "Portal"},
                        {"lightswitcher", "Activate"},      {"iSleepEvent", "GoSleep"},
                        {"DialogueComponent", "StartDialogue"}, {"DialogueComponent", "ReplaceBody"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.operation);
    const engine::ComponentType* type = engine::TypeRegistry::instance().find(c.type);
    // Stops the test before the pointer is used; an EXPECT would go on and dereference null.
    ASSERT_NE(type, nullptr);
    const engine::OperationDesc* op = type->operation(c.operation);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->arg, engine::ArgKind::object);
  }
  // These two only have to be registered under their names; no operation is asked of them.
  for (const char* holder : {"CarComponent", "PlayerOpenDoor"}) {
    EXPECT_NE(engine::TypeRegistry::instance().find(holder), nullptr) << holder;
  }
}

}  // namespace
}  // namespace amble::testing
