// Portals: teleports by number (found, missing, inactive, destroyed, replaced),
// the volume, the dialogue's travel, and townspeople warped and re-pathed
// through a portal's navigation link.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/flowchart_synchornizer.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/render/light.h"
#include "scenes_fixture.h"

namespace amble::testing {
namespace {

using engine::GameObject;
using engine::Vector3;

// Checks teleports by portal number for the player and for townspeople, started by a direct call,
// by walking into a portal's volume or by the dialogue's travel. makePortal() builds a portal that
// can be looked up by number as soon as it returns; the effects are then read from positions, the
// log, a count of relighting messages and the loading gate. For a controlled player the save comes
// before anything else is logged, so a number without a usable portal still saves, relights and
// raises the gate. Townspeople are moved without these, and PortalNavTest adds the walkable ground
// they need.
class PortalTest : public ScenesFixture {
 protected:
  PortalTest() {
    // Counts relightings by listening for the time manager's message. Tests set the counter back
    // to zero just before the step they measure.
    w->messages().subscribe(TimeManager::kSetLightMessage, [this] { ++lightings; });
  }

  // A portal as the town has it: a trigger volume, a light beam, an exit beside it.
  Portal& makePortal(int number, int to, Vector3 at, Vector3 exitAt, bool active = true, bool link = false) {
    // The portal's number and exit are filled in after its component is added, yet it has to be
    // registered under that number. The batch spans the whole set-up, so the portal comes alive
    // with its fields in place.
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("Portal " + std::to_string(number));
    // Added ahead of the Portal component so that the link is already on the object when the
    // portal takes it as its offmesh.
    if (link) go.addComponent<engine::NavMeshLink>();
    go.transform().setPosition(at);
    auto& volume = go.addComponent<engine::BoxCollider>();
    volume.isTrigger = true;
    volume.size = {1, 2, 1};
    go.addComponent<engine::LightBeam>();
    GameObject& exit = w->createObject("Exit", &go.transform());
    // The exit is a child of the portal but is placed in world coordinates, so this must follow
    // the placing of the portal itself; moving the portal later would carry the exit along.
    exit.transform().setPosition(exitAt);
    auto& portal = go.addComponent<Portal>();
    portal.portalNumber = number;
    portal.toPortalNumber = to;
    portal.portalActive = active;
    portal.portalExit = &exit.transform();
    return portal;
  }
  // Counts since the last logs.clear(), so a test that clears the log starts again from zero.
  size_t saves() const { return logs.count("Game Saved"); }

  int lightings = 0;
};

// What a teleport of the player did, from a player at the origin facing 90°.
struct Outcome {
  bool moved;
  Vector3 at;
  // The gate is read one frame after the teleport, the other results straight after the call.
  bool saved, gated, lit, missingLogged;
};

TEST_F(PortalTest, ThePlayerTeleportsByNumber) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int to;
    // The flag handed to Teleport, not the state of the portal: each case builds its portals
    // active. With the flag off nothing happens at all, not even the save or the log line.
    bool active;
    Outcome expected;
  };
  const Vector3 exit7{10, 0, 5}, exit2{-4, 0, 8};
  const Case cases[] = {
      {"found", [&] { makePortal(7, 1, {20, 0, 0}, exit7); }, 7, true,
       {true, exit7, true, true, true, false}},
      {"missing", [&] { makePortal(7, 1, {20, 0, 0}, exit7); }, 99, true,
       {false, {}, true, true, true, true}},
      {"inactive", [&] { makePortal(7, 1, {20, 0, 0}, exit7); }, 7, false,
       {false, {}, false, false, false, false}},
      {"destroyed",
       [&] {
         w->destroy(makePortal(7, 1, {20, 0, 0}, exit7).gameObject());
         w.frames(1);
       },
       7, true, {false, {}, true, true, true, true}},
      {"replaced, the old one destroyed after",
       [&] {
         // Both portals carry number 2, and the newer one takes it over. Destroying the older one
         // afterwards must not clear the number, so the player arrives at exit2.
         Portal& old = makePortal(2, 1, {20, 0, 0}, exit7);
         makePortal(2, 1, {-20, 0, 0}, exit2);
         w->destroy(old.gameObject());
         w.frames(1);
       },
       2, true, {true, exit2, true, true, true, false}},
      {"an exit that is gone",
       [&] {
         Portal& p = makePortal(7, 1, {20, 0, 0}, exit7);
         // The portal stays registered but has nowhere to send anyone. It is treated like a
         // missing one: the line is logged and the player stays put.
         w->destroy(p.portalExit->gameObject());
         w.frames(1);
       },
       7, true, {false, {}, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh player and registry entries of its own numbers.
    for (Portal* p : w->findObjectsOfType<Portal>(true)) w->destroy(p->gameObject());
    if (GameObject* old = w->find("Player")) w->destroy(*old);
    // A teleport keeps the gate up for about a second. Waiting longer than that lets the gate of
    // the previous case close, which the check before the teleport relies on, and also clears away
    // the destroyed objects.
    w.seconds(1.5);
    AIComponent& player = makePlayer();
    player.transform().setEulerAngles({0, 90, 0});
    c.setup();
    w.frames(1);
    logs.clear();
    lightings = 0;
    ASSERT_FALSE(gateUp());

    Portal::Teleport(*w, c.to, player, c.active);
    // Cases that do not move the player leave their expected position empty, so the starting point
    // at the origin is used instead.
    const Vector3 expectedAt = c.expected.moved ? c.expected.at : Vector3{0, 0, 0};
    EXPECT_NEAR(glm::distance(player.transform().position(), expectedAt), 0.f, 1e-4f);
    EXPECT_NEAR(player.transform().eulerAngles().y, 90.f, 1e-3f) << "the facing is kept";
    EXPECT_EQ(saves(), c.expected.saved ? 1u : 0u);
    EXPECT_EQ(logs.hasLine("Portal doesn't exist"), c.expected.missingLogged);
    EXPECT_EQ(lightings, c.expected.lit ? 1 : 0);
    w.frames(1);
    EXPECT_EQ(gateUp(), c.expected.gated);
    if (c.expected.saved) {
      EXPECT_TRUE(logs.contains("Game Saved") && logs.lines.front() == "Game Saved") << "the save comes first";
    }
    if (c.expected.gated) {
      // With the frame above, 0.92 s have passed here and 1.12 s after the next step, which
      // brackets the gate's one second from both sides.
      w.seconds(0.9);
      EXPECT_TRUE(gateUp()) << "a second";
      w.seconds(0.2);
      EXPECT_FALSE(gateUp());
    }
  }
}

TEST_F(PortalTest, APlayersBodyOutOfControlIsSavedAndMovedLikeATownsperson) {
  makePortal(7, 1, {20, 0, 0}, {10, 0, 5});
  AIComponent& body = makePlayer();
  w.frames(1);
  // Takes control away without changing who the player character is. The save depends on being
  // that character, while relighting and the gate depend on being in control.
  body.playerControlled(false);
  ASSERT_EQ(AIComponent::playerCharacter.get(), &body) << "still the player character";
  logs.clear();
  lightings = 0;
  Portal::Teleport(*w, 7, body, true);
  EXPECT_EQ(saves(), 1u);
  EXPECT_NEAR(glm::distance(body.transform().position(), Vector3(10, 0, 5)), 0.f, 1e-4f);
  EXPECT_EQ(lightings, 0) << "no relighting";
  w.frames(1);
  EXPECT_FALSE(gateUp()) << "no gate";
}

TEST_F(PortalTest, TheRegistryHoldsOnePortalPerNumberAndForgetsDestroyedOnes) {
  PortalRegistry& registry = PortalRegistry::of(*w);
  Portal& a = makePortal(1, 2, {0, 0, 0}, {1, 0, 0});
  Portal& b = makePortal(2, 1, {5, 0, 0}, {6, 0, 0});
  EXPECT_EQ(registry.portal(1), &a);
  EXPECT_EQ(registry.portal(2), &b);
  EXPECT_EQ(registry.portal(3), nullptr);
  // Takes number 1 from the first portal without removing that portal from the world. The size
  // stays at 2 because it counts numbers, not portal objects.
  Portal& again = makePortal(1, 2, {9, 0, 0}, {8, 0, 0});
  EXPECT_EQ(registry.portal(1), &again) << "the newer portal takes the number";
  EXPECT_EQ(registry.size(), 2u);
  w->destroy(a.gameObject());
  w.frames(1);
  EXPECT_NE(registry.portal(1), nullptr) << "the replaced portal frees no slot";
  w->destroy(b.gameObject());
  w.frames(1);
  EXPECT_EQ(registry.portal(2), nullptr);
  EXPECT_EQ(registry.size(), 1u);
}

TEST_F(PortalTest, PortalsOfAStreamedSceneGoWithItAndComeBackWithIt) {
  // The portal refers to its exit by id, although the exit is listed after it. The exit's position
  // is relative to its parent, so (0, 0, 2) below (30, 0, 0) puts the arrival point at (30, 0, 2).
  content.write("scenes/Hall.json", R"({"objects": [
    {"id": "p", "name": "Hall portal", "transform": {"position": [30, 0, 0]},
     "components": [{"type": "Portal", "fields": {"portalNumber": 70, "toPortalNumber": 1,
                                                  "portalExit": {"ref": "exit", "component": "Transform"}}}]},
    {"id": "exit", "name": "Hall exit", "parent": "p", "transform": {"position": [0, 0, 2]}}]})");
  AIComponent& player = makePlayer();
  ASSERT_TRUE(scenes->loadSceneNow("Hall").ok());
  Portal::Teleport(*w, 70, player, true);
  EXPECT_NEAR(glm::distance(player.transform().position(), Vector3(30, 0, 2)), 0.f, 1e-4f);
  ASSERT_TRUE(scenes->unloadSceneNow("Hall").ok());
  // Back to the origin, so that staying put can be told apart from arriving at the exit again.
  player.transform().setPosition({0, 0, 0});
  logs.clear();
  Portal::Teleport(*w, 70, player, true);
  EXPECT_TRUE(logs.hasLine("Portal doesn't exist")) << "the unloaded scene's portal is absent";
  EXPECT_EQ(player.transform().position(), Vector3(0, 0, 0));
  ASSERT_TRUE(scenes->loadSceneNow("Hall").ok());
  Portal::Teleport(*w, 70, player, true);
  EXPECT_NEAR(glm::distance(player.transform().position(), Vector3(30, 0, 2)), 0.f, 1e-4f);
}

TEST_F(PortalTest, WalkingIntoAnActivePortalMovesTheAgentToTheOtherExit) {
  makePortal(1, 2, {0, 0, 5}, {0, 0, 3});
  Portal& off = makePortal(3, 2, {0, 0, -5}, {0, 0, -3}, false);
  makePortal(2, 1, {30, 0, 0}, {30, 0, 3});
  AIComponent& player = makePlayer();
  w.frames(2);
  EXPECT_TRUE(w->find("Portal 1")->getComponent<engine::LightBeam>()->on());
  EXPECT_FALSE(off.getComponent<engine::LightBeam>()->on()) << "an inactive portal's beam is off";

  logs.clear();
  // The player is placed inside the volume itself. No agent has to walk there; being in it while
  // frames run is enough to set off an active portal.
  player.transform().setPosition({0, 0, -5});  // into the inactive one
  w.frames(3);
  EXPECT_EQ(player.transform().position(), Vector3(0, 0, -5));
  EXPECT_EQ(saves(), 0u);

  // A collider without an agent changes nothing.
  GameObject& crate = w->createObject("Crate");
  crate.addComponent<engine::SphereCollider>().radius = 0.3f;
  crate.transform().setPosition({0, 0, 5});
  w.frames(3);
  EXPECT_EQ(crate.transform().position(), Vector3(0, 0, 5));
  EXPECT_EQ(saves(), 0u);

  // Portal 1 leads to number 2, whose exit is at (30, 0, 3). Its volume reaches just half a metre
  // from (30, 0, 0), so the player arrives outside it and is not sent straight back.
  player.transform().setPosition({0, 0, 5});
  w.frames(2);
  EXPECT_NEAR(glm::distance(player.transform().position(), Vector3(30, 0, 3)), 0.f, 1e-3f);
  EXPECT_EQ(saves(), 1u);
  EXPECT_TRUE(gateUp());
}

TEST_F(PortalTest, TheDialoguesTravelGoesThroughThePortalOfItsNumber) {
  makeBridge();
  makePortal(741, 1, {40, 0, 0}, {40, 0, 4});
  AIComponent& player = makePlayer();
  w.frames(1);
  // The level number is used as the portal number, and the move has happened by the time the call
  // returns.
  FlowchartSynchornizer::S->LoadLevel(741);
  EXPECT_NEAR(glm::distance(player.transform().position(), Vector3(40, 0, 4)), 0.f, 1e-4f);
  EXPECT_EQ(saves(), 1u);
  logs.clear();
  FlowchartSynchornizer::S->LoadLevel(5);
  EXPECT_TRUE(logs.hasLine("Portal doesn't exist"));
  EXPECT_EQ(saves(), 1u) << "still saved";
  w.frames(1);
  EXPECT_TRUE(gateUp());
}

TEST_F(PortalTest, AFlowchartsLoadLevelCommandReachesThePortal) {
  makeBridge(R"({"kind": "flowchart", "variables": {"Coins": 0}, "blocks": [{"name": "School", "commands": [
    {"command": "call", "object": "Bridge", "component": "FlowchartSynchornizer", "operation": "LoadLevel", "argument": 2}]}]})");
  makePortal(2, 1, {0, 0, 40}, {3, 0, 40});
  AIComponent& player = makePlayer();
  w.frames(2);
  ASSERT_TRUE(w->find("Bridge")->getComponent<engine::Flowchart>()->executeBlock("School"));
  // Unlike the direct call, the flowchart gets a few frames to run its block and reach the
  // LoadLevel command.
  w.frames(3);
  EXPECT_NEAR(glm::distance(player.transform().position(), Vector3(3, 0, 40)), 0.f, 1e-3f);
  EXPECT_FALSE(logs.hasLine("Portal doesn't exist"));
  EXPECT_EQ(saves(), 1u);
}

TEST_F(PortalTest, TheDialoguesTravelIsHeardWithoutAnyPortal) {
  makeBridge();
  makePlayer();
  w.frames(1);
  // With no portal in the world at all, the result matches that of an unknown number: one save and
  // the log line.
  FlowchartSynchornizer::S->LoadLevel(4);
  EXPECT_TRUE(logs.hasLine("Portal doesn't exist"));
  EXPECT_EQ(saves(), 1u);
}

// It used to skip in silence; a travel with nobody to move says so once.
TEST_F(PortalTest, TheDialoguesTravelWithoutAPlayerCharacterLogsOneLine) {
  makeBridge();
  // The portal for number 2 exists, so the player character is the one thing lacking. In contrast
  // to a missing portal, this case neither saves nor raises the gate.
  makePortal(2, 1, {0, 0, 40}, {3, 0, 40});
  w.frames(1);
  FlowchartSynchornizer::S->LoadLevel(2);
  EXPECT_EQ(logs.count("LoadLevel: there is no player character"), 1u);
  EXPECT_EQ(saves(), 0u);
  EXPECT_FALSE(gateUp());
}

// Two platforms with a 2 m gap, joined only by the link of a portal on A whose exit is on B.
class PortalNavTest : public PortalTest {
 protected:
  PortalNavTest() {
    nav = &w->addModule<engine::NavigationWorld>(engine::NavMeshBuildSettings{}, engine::CrowdSettings{});
    level = &w->createScene("Level");
    // Each platform is 10 m long, so they cover x from -11 to -1 and from 1 to 11. Their centres
    // lie 0.1 m down and they are 0.2 m thick, which puts the walking surface at y = 0.
    for (float x : {-6.f, 6.f}) {
      GameObject& o = w->createObjectInScene("Platform", *level);
      o.transform().setPosition({x, -0.1f, 0});
      o.addComponent<engine::NavMeshSource>().size = {10, 0.2f, 6};
    }
    nav->buildForScene(*level);
    // Tests ask for paths right away, so the mesh has to be finished before the constructor
    // returns.
    nav->waitForBuilds();
  }
  // Builds an agent that is not the player. The controller and the navigation agent go on before
  // the AIComponent, whose navigation.agent the tests use to reach the latter.
  AIComponent& makeTownsperson(Vector3 at) {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("Townsperson");
    go.tag = "NPC";
    go.transform().setPosition(at);
    go.addComponent<engine::CharacterController>().height = 1.8f;
    go.addComponent<engine::NavMeshAgent>();
    return go.addComponent<AIComponent>();
  }
  engine::NavigationWorld* nav = nullptr;
  engine::Scene* level = nullptr;
};

TEST_F(PortalNavTest, ATownspersonIsWarpedToTheExitAndKeepsItsDestination) {
  makePortal(1, 2, {-9, 0, 2}, {-9, 0, 0});
  makePortal(2, 1, {9, 0, 2}, {8, 0, -1});
  AIComponent& walker = makeTownsperson({-8, 0, -2});
  w.frames(2);
  engine::NavMeshAgent& agent = *walker.navigation.agent;
  // The goal is on platform B while the walker stands on A, and neither portal here has a link. It
  // can be reached on foot only once the teleport has put the walker on B.
  ASSERT_TRUE(agent.setDestination({4, 0, 1}));
  w.frames(2);
  // Read back from the agent instead of reusing the literal, so the later check compares what the
  // agent itself reported before and after the warp.
  const Vector3 destination = agent.destination();

  logs.clear();
  Portal::Teleport(*w, 2, walker, true);
  // The agent keeps a position of its own beside the transform. Both are checked, because moving
  // the transform alone would leave the agent on platform A.
  EXPECT_NEAR(glm::distance(agent.nextPosition(), Vector3(8, 0, -1)), 0.f, 0.2f);
  EXPECT_NEAR(glm::distance(walker.transform().position(), Vector3(8, 0, -1)), 0.f, 0.2f);
  EXPECT_NEAR(glm::distance(agent.destination(), destination), 0.f, 0.2f) << "the same destination";
  EXPECT_TRUE(agent.hasPath() || agent.pathPending());
  const engine::NavMeshPath path = agent.path();
  ASSERT_FALSE(path.corners.empty());
  EXPECT_NEAR(glm::distance(path.corners.back(), Vector3(4, 0, 1)), 0.f, 0.3f) << "re-pathed to it";
  EXPECT_EQ(saves(), 0u) << "townspeople are not saved";
  EXPECT_FALSE(logs.hasLine("Portal doesn't exist"));

  Portal::Teleport(*w, 42, walker, true);  // no such portal: left where it is
  EXPECT_NEAR(glm::distance(walker.transform().position(), Vector3(8, 0, -1)), 0.f, 0.2f);
}

TEST_F(PortalNavTest, ATownspersonsPathRunsThroughThePortalsNavigationLink) {
  // A portal at the edge of A, a metre above the floor, whose exit is over B.
  Portal& portal = makePortal(1, 2, {-1.5f, 1, 0}, {1.5f, 1, 0}, true, true);
  ASSERT_NE(portal.offmesh.get(), nullptr) << "the link on the portal's object";
  AIComponent& walker = makeTownsperson({-8, 0, 0});
  engine::NavMeshPath before;
  // Asked before the first frame, while the portal has not started and its link does not yet span
  // the gap. The query still succeeds, but with a partial path that stops short of B.
  ASSERT_TRUE(nav->calculatePath({-8, 0, 0}, {8, 0, 0}, engine::kAllAreas, before));
  EXPECT_EQ(before.status, engine::NavMeshPathStatus::partial) << "no way over the gap yet";

  w.frames(1);  // the portal starts: its link runs from the portal to the exit
  nav->waitForBuilds();
  w.frames(1);
  engine::NavMeshLink& link = *portal.offmesh;
  EXPECT_NEAR(glm::distance(link.start(), Vector3(-1.5f, 1, 0)), 0.f, 1e-4f);
  EXPECT_NEAR(glm::distance(link.end(), Vector3(1.5f, 1, 0)), 0.f, 1e-4f);
  EXPECT_TRUE(link.isConnected());

  engine::NavMeshAgent& agent = *walker.navigation.agent;
  engine::NavMeshPath path;
  // Uses the agent's own area mask, so the link has to be open to this townsperson and not just to
  // a query over all areas.
  ASSERT_TRUE(agent.calculatePath({8, 0, 0}, agent.areaMask, path));
  EXPECT_EQ(path.status, engine::NavMeshPathStatus::complete);
  // A complete path has to cross the gap by the link. Its start is at x = -1.5, so one corner must
  // lie between about -1.85 and -1.15.
  EXPECT_TRUE(std::any_of(path.corners.begin(), path.corners.end(),
                          [](Vector3 v) { return std::abs(v.x + 1.5f) < 0.35f; }))
      << "a corner at the portal";
}

}  // namespace
}  // namespace amble::testing
