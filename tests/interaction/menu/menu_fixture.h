#pragma once
// The pointing side of play (see PointerFixture) with the portals' registry
// and the player's settings, and helpers that build the menu panel and
// numbered portals in code.
#include <string>

#include "frame/player_settings.h"
#include "interaction/interaction_fixture.h"
#include "interaction/menu/player_ui.h"
#include "scenes/portal.h"

namespace amble::testing {

class MenuFixture : public PointerFixture {
 protected:
  MenuFixture() {
    PortalRegistry::of(*w);
    PlayerSettings::of(*w);
  }

  // A screen canvas carrying the menu panel, with its debug list and the
  // panel that opening shows.
  PlayerUI& makeMenuPanel(const std::string& name = "MenuPanel") {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject(name);
    go.addComponent<engine::Canvas>();
    auto& ui = go.addComponent<PlayerUI>();
    ui.menuList = &w->createObject("List", &go.transform());
    ui.panel = &w->createObject("Panel", &go.transform());
    return ui;
  }

  // Portal `number` with its exit at `exit`.
  Portal& makePortal(int number, engine::Vector3 exit) {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Portal " + std::to_string(number));
    auto& portal = go.addComponent<Portal>();
    portal.portalNumber = number;
    engine::GameObject& exitObject = w->createObject("Exit", &go.transform());
    exitObject.transform().setPosition(exit);
    portal.portalExit = &exitObject.transform();
    return portal;
  }

  engine::Vector3 playerPosition() const { return player->transform().position(); }
};

}  // namespace amble::testing
