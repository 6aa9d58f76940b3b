/*
 * Sells a journey: checks coins and destination first, then pays, saves, teleports and advances
 * the clock, so a refusal leaves the game state untouched.
 */
#include "interaction/menu/ticket.h"

#include "agents/agent_component.h"
#include "frame/managers.h"
#include "interaction/menu/travel.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/ui/graphic.h"
#include "scenes/portal.h"
#include "world/time_manager.h"

namespace amble::VR {

void ticketbuy::BuyKey() {
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  auto say = [this](const char* message) {
    if (engine::Text* line = buykeymenutext.get()) line->text = message;
  };
  // Exactly ten coins are enough and leave zero. This test comes first, so a poor player sees the
  // coin message even when the destination is closed.
  if (registry->playerManager.Coins() < kPrice) {
    say(kNotEnoughCoins);
    return;
  }
  AIComponent* player = playerBoundFor(world(), portal);
  if (!player) {
    say(kDestinationClosed);
    return;
  }
  registry->playerManager.setCoins(registry->playerManager.Coins() - kPrice);
  // The save holds the reduced coins and the date before the journey.
  registry->SaveLoadManager.SaveCharacter();
  Portal::Teleport(world(), portal, *player, true);
  // Without a clock the journey still takes place; only the half hour is left out.
  if (TimeManager* clock = registry->TimeManager.get()) clock->Date.addMinutes(kJourneyMinutes);
}

void ticketbuy::describe(engine::Describe<ticketbuy>& d) {
  d.field("buykeymenutext", &ticketbuy::buykeymenutext).field("portal", &ticketbuy::portal).op("BuyKey", &ticketbuy::BuyKey);
}

}  // namespace amble::VR
