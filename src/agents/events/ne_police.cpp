/*
 * Runs each listed officer through a patrol, look and chase decision twice a second. Step first
 * sends an officer who stands still to a random patrol point, then tests distance, line of sight
 * and facing in that order, and ends in a chase or a catch. The officer's distance comes from
 * playerRelative, which is filled elsewhere, so these decisions are only as fresh as that value.
 */
#include "agents/events/ne_police.h"

#include <cmath>

#include "agents/agent_component.h"
#include "agents/events/street_event_agent.h"
#include "frame/managers.h"
#include "frame/start_menu.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/random_source.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "scenes/portal.h"
#include "world/audio_events_manager.h"

namespace amble {

namespace {

// Climbs the parents, so a hit on a limb or a carried child object counts as its owner; a null
// object belongs to nobody.
bool partOf(const engine::GameObject* object, const engine::GameObject& body) {
  for (; object; object = object->parent()) {
    if (object == &body) return true;
  }
  return false;
}

engine::Vector3 headOf(AIComponent& agent) {
  engine::Transform* head = agent.humanBody ? agent.humanBody->head.get() : nullptr;
  return head ? head->position() : agent.transform().position();
}

}  // namespace

void NEPolice::update() {
  for (const auto& handle : cops) {
    if (AIComponent* cop = handle.get()) Step(*cop);
  }
}

bool NEPolice::reacts(float d, float angle) { return d < kAlwaysSeen || (angle > 180 - kFieldOfView && d < kSeenAhead); }

bool NEPolice::seesPlayer(AIComponent& cop, AIComponent& player) {
  auto* physics = cop.world().module<engine::PhysicsWorld>();
  if (!physics) return false;
  const engine::Vector3 from = headOf(cop);
  const engine::Vector3 line = headOf(player) - from;
  const float length = glm::length(line);
  // Heads at the same spot give no direction, and the division below would be by zero.
  if (length <= 0) return false;
  // Trigger volumes hide nothing, and the officer's own parts are not in the way.
  for (const engine::RaycastHit& hit : physics->raycastAll(from, line / length, length, engine::kDefaultRaycastLayers,
                                                          engine::QueryTriggers::ignore)) {
    const engine::GameObject* object = hit.gameObject();
    if (partOf(object, cop.gameObject())) continue;
    // The first hit that is not the officer's own decides, so a wall before the player hides them.
    // This needs the hits ordered from near to far.
    return partOf(object, player.gameObject());
  }
  return false;
}

void NEPolice::Step(AIComponent& cop) {
  engine::NavMeshAgent* nav = eventNavigation(cop);
  if (!nav) return;
  const double now = world().time().time;
  if (now < cop.aIStruct.nextUpd) return;

  // Patrol comes before the look, so a chase begun in this same step has the last word on path and
  // speed.
  if (standingStill(*nav) && !points.empty()) {
    patrol(cop, kPatrolSpeed);
    nudgeForward(cop, *nav, kPatrolNudge);
  }

  AIComponent* player = AIComponent::playerCharacter.get();
  const float d = cop.playerRelative.distance;
  if (player && player != &cop && d < kSightDistance && seesPlayer(cop, *player)) {
    const Managers* registry = Managers::instance.get();
    const engine::Vector3 playerAt =
        registry ? registry->playerManager.playerPosition : player->transform().position();
    float angle = 0;
    // The direction runs from the player to the officer, so a player straight ahead gives 180
    // degrees and one straight behind gives 0. At zero distance the angle stays 0, which does no
    // harm because reacts ignores it that close.
    if (d > 0) angle = engine::angleBetween(cop.transform().forward(), (cop.transform().position() - playerAt) / d);
    if (reacts(d, angle)) {
      if (d < kCatchDistance) {
        catchPlayer(cop, *player);
      } else {
        chase(cop, *player);
      }
    }
  }
  // Counted from now: an officer due at 10.0 who decides at 10.2 is next due at 10.7 and makes up
  // no missed decisions.
  cop.aIStruct.nextUpd = float(now + kDecisionStep);
}

void NEPolice::patrol(AIComponent& cop, float speed) {
  // An empty patrol has nowhere to send the officer: it stands.
  if (points.empty()) return;
  engine::Transform* point = engine::randomOf(world()).pick(std::span(points)).get();
  if (point) cop.GoTo(point->position(), transform().rotation(), speed);
}

void NEPolice::chase(AIComponent& cop, AIComponent& player) {
  engine::NavMeshAgent* nav = cop.navigation.agent.get();
  // The navigation agent is used without a null test because Step, the only caller, has already
  // returned if there is none.
  nav->speed = kChaseSpeed;
  engine::NavMeshPath path;
  nav->calculatePath(player.transform().position(), nav->areaMask, path);
  nav->setPath(path);
}

void NEPolice::catchPlayer(AIComponent& cop, AIComponent& player) {
  Managers* registry = Managers::instance.get();
  if (AudioEventsManager* sound = registry ? registry->AudioEventManager.get() : nullptr) sound->lose();
  Portal::Teleport(world(), kCatchPortal, player, true);
  patrol(cop, kPatrolSpeed);
  if (ads* adverts = ads::S.get()) adverts->showintersistialad();
}

void NEPolice::describe(engine::Describe<NEPolice>& d) {
  d.field("points", &NEPolice::points).field("cops", &NEPolice::cops);
}

}  // namespace amble
