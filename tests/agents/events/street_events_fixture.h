#pragma once
// The streets for the street events' tests: the registry with its save store
// and sounds, a floor walkable by physics and navigation, the player's body
// standing at the origin facing +z, a main camera, the distance pass that
// gives every agent its distance to the player, and portal 1 with its exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/distance_jobs.h"
#include "agents/events/street_events_types.h"
#include "player/player_fixture.h"
#include "platform/nav/navigation.h"
#include "scenes/portal.h"

namespace amble::testing {

class StreetEventsFixture : public PlayerFixture {
 protected:
  static constexpr Vector3 kPortalExit{30, 0, 30};

  StreetEventsFixture() {
    registerStreetEventsTypes();
    makeRegistry();
    makeFloor();
    auto& nav = w->addModule<engine::NavigationWorld>();
    engine::Scene& level = w->createScene("Streets");
    GameObject& ground = w->createObjectInScene("Ground", level);
    ground.transform().setPosition({0, -0.1f, 0});
    ground.addComponent<engine::NavMeshSource>().size = {80, 0.2f, 80};
    nav.buildForScene(level);
    nav.waitForBuilds();

    GameObject& camera = w->createObject("MainCamera");
    camera.tag = "MainCamera";
    camera.transform().setPosition({0, 1.6f, -3});
    camera.addComponent<engine::Camera>();
    w->createObject("Distances").addComponent<PlayerPostitionRelativeSystem>();

    engine::World::ActivationBatch batch(*w);
    GameObject& portal = w->createObject("Portal 1");
    GameObject& exit = w->createObject("Exit", &portal.transform());
    exit.transform().setPosition(kPortalExit);
    auto& p = portal.addComponent<Portal>();
    p.portalNumber = 1;
    p.toPortalNumber = 1;
    p.portalExit = &exit.transform();
  }

  // The player's body at `feet`, where the player record has it too.
  AIComponent& placePlayer(Vector3 feet) {
    AIComponent* ai = AIComponent::playerCharacter.get();
    if (!ai) ai = &makePlayer(feet);
    ai->transform().setPosition(feet);
    if (engine::NavMeshAgent* nav = ai->navigation.agent.get()) nav->warp(feet);
    registry().playerManager.playerPosition = feet;
    return *ai;
  }

  // A townsperson standing at `feet`, turned to `yaw` degrees, its navigation
  // agent walking at `speed`.
  AIComponent& makeAgent(const std::string& name, Vector3 feet, float yaw = 0, float speed = 1) {
    GameObject& go = engine::anim_testing::buildHumanoid(*w, name);
    go.setActive(false);
    go.tag = "NPC";
    go.transform().setPosition(feet);
    go.transform().setEulerAngles({0, yaw, 0});
    go.addComponent<engine::Animator>();
    go.addComponent<engine::CharacterController>().center = {0, 1, 0};
    go.addComponent<engine::NavMeshAgent>().speed = speed;
    auto& ai = go.addComponent<AIComponent>();
    go.setActive(true);
    return ai;
  }

  // Moves an agent's body and its navigation agent to `feet` with nothing to do.
  static void place(AIComponent& agent, Vector3 feet, float yaw) {
    agent.transform().setPosition(feet);
    agent.transform().setEulerAngles({0, yaw, 0});
    engine::NavMeshAgent& nav = *agent.navigation.agent;
    nav.warp(feet);
    nav.resetPath();
  }

  static engine::NavMeshAgent& navOf(AIComponent& agent) { return *agent.navigation.agent; }

  // Objects at `positions`, as patrol or circuit points.
  std::vector<engine::Handle<engine::Transform>> points(const std::vector<Vector3>& positions) {
    std::vector<engine::Handle<engine::Transform>> out;
    for (size_t i = 0; i < positions.size(); ++i) {
      GameObject& go = w->createObject("Point " + std::to_string(i));
      go.transform().setPosition(positions[i]);
      out.emplace_back(&go.transform());
    }
    return out;
  }

  // Frames until `done` holds, at most `limit` seconds; false if it never did.
  template <class F>
  bool stepUntil(F done, double limit) {
    const double end = w->time().time + limit;
    while (w->time().time < end) {
      w.frames(1);
      if (done()) return true;
    }
    return false;
  }
};

}  // namespace amble::testing
