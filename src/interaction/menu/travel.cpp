/*
 * Checks that a journey can happen before a caller changes anything for it.
 */
#include "interaction/menu/travel.h"

#include "agents/agent_component.h"
#include "scenes/portal.h"

namespace amble {

AIComponent* playerBoundFor(engine::World& world, int to) {
  AIComponent* player = AIComponent::playerCharacter.get();
  const PortalRegistry* portals = PortalRegistry::find(world);
  const Portal* destination = portals ? portals->portal(to) : nullptr;
  // One null covers a missing player, portal or exit alike.
  if (!player || !destination || !destination->portalExit) return nullptr;
  return player;
}

}  // namespace amble
