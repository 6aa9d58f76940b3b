/*
 * Remembers the last position where the player was both grounded and on the navigation mesh, and
 * puts them back there after a fall of kFallDepth. Standing on ground off the mesh does not renew
 * that position.
 */
#include "player/movement/fall_recovery.h"

#include <cstdio>
#include <string>

#include "platform/core/log.h"
#include "platform/core/transform.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"

namespace amble {
namespace {

std::string metres(engine::Vector3 p) {
  // snprintf cuts off text that does not fit, so huge coordinates shorten the message and do not
  // overrun the buffer.
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
  return text;
}

}  // namespace

bool FallRecovery::update(engine::Transform& player, const engine::CharacterController& controller,
                          engine::NavigationWorld* nav) {
  const engine::Vector3 feet = player.position();
  if (controller.isGrounded() && nav) {
    if (auto hit = nav->samplePosition(feet, kOnMesh); hit && hit->hit) {
      lastStood_ = feet;
      reportedNoPlace_ = false;
      return false;
    }
  }
  if (!lastStood_) {
    // Never on the mesh yet (it may still be building): nowhere to go back to.
    if (!controller.isGrounded() && feet.y < -kFallDepth && !reportedNoPlace_) {
      engine::log("Player fell below the world at " + metres(feet) + " before standing on the navigation mesh");
      // Keeps a long fall from logging the same message every frame.
      reportedNoPlace_ = true;
    }
    return false;
  }
  // The depth counts from the last standing height, not from zero: after standing at 12, recovery
  // starts at 12 - kFallDepth.
  if (feet.y > lastStood_->y - kFallDepth) return false;
  engine::log("Player fell below the world at " + metres(feet) + ": put back at " + metres(*lastStood_) +
              ", where they last stood on the navigation mesh");
  player.setPosition(*lastStood_);
  return true;
}

}  // namespace amble
