/*
 * Moves agents between numbered portals. A registry, held as a world module, maps numbers to
 * portals, which enter it on awake or start and leave it when destroyed. Walking into a portal's
 * trigger and the load-level message both end in Portal::Teleport, which treats a controlled
 * player differently from other agents. The exit is looked up by number at the moment of travel,
 * so a portal that has gone is noticed then.
 */
#include "scenes/portal.h"

#include <algorithm>

#include "agents/agent_component.h"
#include "frame/flowchart_synchornizer.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/transform.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/colliders.h"
#include "platform/render/light.h"
#include "world/time_manager.h"

namespace amble {

PortalRegistry::PortalRegistry(engine::World& world) : world_(world) {
  travelListener_ = world.messages().subscribe(FlowchartSynchornizer::kLoadLevelMessage, [this] {
    FlowchartSynchornizer* bridge = FlowchartSynchornizer::S.get();
    AIComponent* player = AIComponent::playerCharacter.get();
    if (!bridge) return;
    if (!player) {
      engine::log("LoadLevel: there is no player character");
      return;
    }
    // Passing true lets travel by message go ahead whatever the destination portal's own
    // portalActive says.
    Portal::Teleport(world_, bridge->travelLevel, *player, true);
  });
}

// The listener captures this registry, so it must not outlive it.
PortalRegistry::~PortalRegistry() { world_.messages().unsubscribe(travelListener_); }

PortalRegistry& PortalRegistry::of(engine::World& world) {
  // The first caller creates the registry, so call this only when a module may be added; find
  // never creates one.
  if (PortalRegistry* r = find(world)) return *r;
  return world.addModule<PortalRegistry>(world);
}

Portal* PortalRegistry::portal(int number) const {
  auto it = slots_.find(number);
  return it == slots_.end() ? nullptr : it->second.get();
}

// The last portal to enter under a number takes its slot.
void PortalRegistry::enter(Portal& portal) { slots_[portal.portalNumber] = &portal; }

void PortalRegistry::leave(const Portal& portal) {
  // Matches the portal, not its number: if A and then B enter as 3, slot 3 holds B, and A leaving
  // does not remove it.
  std::erase_if(slots_, [&](const auto& slot) { return slot.second.get() == &portal; });
}

size_t PortalRegistry::size() const {
  // Slots whose portal has died are left out of the count.
  return size_t(std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.second.alive(); }));
}

namespace {

// The exit of portal `to`, or null when that portal (or its exit) is gone.
engine::Transform* exitOf(engine::World& world, int to) {
  PortalRegistry* registry = PortalRegistry::find(world);
  Portal* target = registry ? registry->portal(to) : nullptr;
  return target ? target->portalExit.get() : nullptr;
}

void movePlayer(engine::World& world, int to, AIComponent& agent) {
  Managers* registry = Managers::instance.get();
  // Saved before the move, while the player still stands at the departure point.
  if (registry) registry->SaveLoadManager.SaveCharacter();
  if (engine::Transform* exit = exitOf(world, to)) {
    agent.transform().setPosition(exit->position());
  } else {
    engine::log(Portal::kMissingPortalLog);
  }
  // A missing exit leaves the player in place but does not stop the loading and light steps; only
  // a missing Managers instance skips them.
  if (!registry) return;
  if (GameSettingsManager* settings = registry->GameSettingsManager.get()) settings->tLoading(1);
  if (TimeManager* clock = registry->TimeManager.get()) clock->SetLight();
}

void moveTownsperson(engine::World& world, int to, AIComponent& agent) {
  engine::NavMeshAgent* nav = agent.navigation.agent.get();
  engine::Transform* exit = exitOf(world, to);
  // With no exit the agent stays where it is and keeps its route, and nothing is logged.
  if (!exit) return;
  if (!nav) {
    agent.transform().setPosition(exit->position());
    return;
  }
  // Read before the warp, so that the agent can head for the same goal from the exit.
  const engine::Vector3 destination = nav->destination();
  nav->warp(exit->position());
  // The body follows the agent itself (its position updates are off).
  agent.transform().setPosition(nav->nextPosition());
  engine::NavMeshPath path;
  // The new route is set only if one could be calculated from the exit.
  if (nav->calculatePath(destination, nav->areaMask, path)) nav->setPath(path);
}

}  // namespace

void Portal::Teleport(engine::World& world, int to, AIComponent& agent, bool portalActive) {
  if (!portalActive) return;
  // Being the player character is not enough: it must also be under player control to get the
  // loading step instead of a navigation warp.
  if (&agent == AIComponent::playerCharacter.get() && agent.playerControlled()) {
    movePlayer(world, to, agent);
  } else {
    if (&agent == AIComponent::playerCharacter.get()) {
      // A player's body that is not under control is saved and then moved as a townsperson.
      if (Managers* registry = Managers::instance.get()) registry->SaveLoadManager.SaveCharacter();
    }
    moveTownsperson(world, to, agent);
  }
}

void Portal::enterRegistry() {
  PortalRegistry::of(world()).enter(*this);
  registered_ = true;
}

void Portal::awake() {
  // Adding the registry is safe only between the world's module passes; in
  // the middle of a frame a world without one gets it when this portal starts.
  if (PortalRegistry::find(world()) || !world().inFrame()) enterRegistry();
  // The beam is switched off only here; changing portalActive later does not touch it.
  if (!portalActive) {
    if (engine::LightBeam* beam = getComponent<engine::LightBeam>()) beam->setOn(false);
  }
  offmesh = getComponent<engine::NavMeshLink>();
}

void Portal::start() {
  // Catches the portal whose awake ran mid-frame in a world without a registry.
  if (!registered_) enterRegistry();
  if (engine::NavMeshLink* link = offmesh.get()) {
    link->startTransform = &transform();
    link->endTransform = portalExit;
  }
}

void Portal::onDestroy() {
  // Uses find, not of, so that tearing down a portal never creates a registry.
  if (PortalRegistry* registry = PortalRegistry::find(world())) registry->leave(*this);
}

void Portal::onTriggerEnter(engine::Collider& other) {
  AIComponent* agent = other.getComponent<AIComponent>();
  if (!agent) return;
  // Arrivals appear at the destination's exit: with toPortalNumber 4, the agent lands at the
  // portalExit of portal 4, not at this portal's.
  Teleport(world(), toPortalNumber, *agent, portalActive);
}

void Portal::describe(engine::Describe<Portal>& d) {
  d.field("portalActive", &Portal::portalActive)
      .field("portalNumber", &Portal::portalNumber)
      .field("toPortalNumber", &Portal::toPortalNumber)
      .field("portalExit", &Portal::portalExit)
      .field("offmesh", &Portal::offmesh);
}

}  // namespace amble
