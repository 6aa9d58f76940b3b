#pragma once
// Tickets: ten coins carry the player to another place. The purchase saves the
// reduced coins, moves the player to the ticket's portal and then lets half an
// hour of game time pass on the way.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Text;
}

namespace amble::VR {

class ticketbuy final : public engine::Component {
 public:
  engine::Handle<engine::Text> buykeymenutext;  // the ticket panel's message line
  int32_t portal = 0;                           // the destination portal's number

  // The ticket panel's button. With fewer than ten coins only the message line
  // changes. The destination must be live too: a ticket to a place that is
  // not loaded charges nothing and moves nothing either.
  void BuyKey();

  static constexpr int kPrice = 10;           // coins
  static constexpr int kJourneyMinutes = 30;  // game minutes the journey takes
  static constexpr const char* kNotEnoughCoins = "You don't have enough coins. \n Earn it at start menu.";
  static constexpr const char* kDestinationClosed = "That place can't be reached right now. \n No coins were taken.";

  static void describe(engine::Describe<ticketbuy>& d);
};

}  // namespace amble::VR
