#pragma once
// The full-screen card of an interstitial advert: shown while the advertising
// service shows one, with the seconds left; the button (any key, a click or a
// touch) or its close button closes it early.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"

namespace amble {

class AdvertCard final : public engine::Component {
 public:
  engine::Handle<engine::GameObject> panel;  // a child of this object: the card
  engine::Handle<engine::Text> countdown;    // "Advert: closes in 3 s"
  engine::Handle<engine::Button> closeButton;

  static void describe(engine::Describe<AdvertCard>& d);

 protected:
  void start() override;
  void update() override;

 private:
  bool wasShowing_ = false;
};

}  // namespace amble
