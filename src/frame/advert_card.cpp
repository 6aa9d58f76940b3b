/*
 * Shows a card with a countdown while the advertising service has an advert up, and closes the
 * advert on a key press or the close button. Visibility is polled from the service every update,
 * so the card needs no notice when an advert ends by itself.
 */
#include "frame/advert_card.h"

#include <cmath>

#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/services/advertising.h"

namespace amble {

void AdvertCard::describe(engine::Describe<AdvertCard>& d) {
  d.field("panel", &AdvertCard::panel).field("countdown", &AdvertCard::countdown).field("closeButton", &AdvertCard::closeButton);
}

void AdvertCard::start() {
  if (engine::Button* b = closeButton.get()) {
    b->onClick.addListener([w = &world()] {
      if (auto* ads = engine::advertisingService(*w)) ads->close();
    });
  }
  if (engine::GameObject* p = panel.get()) p->setActive(false);
}

void AdvertCard::update() {
  engine::AdvertisingService* ads = engine::advertisingService(world());
  bool showing = ads && ads->isShowing();
  // The press that started the game is not the one that closes its advert.
  if (showing && wasShowing_) {
    auto* input = world().module<engine::Input>();
    if (input && input->anyKeyDown()) {
      ads->close();
      // Hides the card and skips the countdown in this same frame.
      showing = false;
    }
  }
  wasShowing_ = showing;
  if (engine::GameObject* p = panel.get()) p->setActive(showing);
  if (showing) {
    if (engine::Text* t = countdown.get()) {
      // Rounds up, so 2.1 seconds left reads 3 and 0 appears only when no time remains.
      t->text = "Advert: closes in " + std::to_string(int(std::ceil(ads->showRemaining()))) + " s";
    }
  }
}

}  // namespace amble
