/*
 * Drives the menu panel and what hangs on it through whole frames: opening and closing, the
 * loading gate, travel, saving, the viewer's gaze tab, ticket buying and list scrolling. Objects
 * are built in code, a frame lets them start, then a button method is called and its effects are
 * read from the world, the log and the stored values. Travel and tickets both depend on numbered
 * portals, which have to be live when the button is pressed. The refused cases therefore also
 * check that position, coins, clock and store stay as they were.
 */
#include <string>
#include <vector>

#include "interaction/menu/ticket.h"
#include "menu_fixture.h"
#include "platform/ui/widgets.h"

namespace amble::testing {
namespace {

class PlayerUITest : public MenuFixture {};

TEST_F(PlayerUITest, StartTakesItsCanvasHidesThePanelAndShowsTheDebugListOnlyWithIsDebug) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "isDebug" : "not isDebug");
    settings().isDebug = debug;
    PlayerUI& ui = makeMenuPanel();
    // Opened by hand first, so that the closed panel checked below is the work of Start.
    ui.panel->setActive(true);
    w.frames(1);
    ASSERT_EQ(PlayerUI::S.get(), &ui);
    EXPECT_EQ(ui.PlayerUiCanvas.get(), ui.getComponent<engine::Canvas>());
    EXPECT_EQ(ui.menuList->activeSelf(), debug);
    EXPECT_FALSE(ui.isOpen());
    // The panel has to go before the next pass: a second one would destroy itself while this one
    // holds PlayerUI::S.
    w->destroy(ui.gameObject());
    w.frames(1);
    EXPECT_FALSE(PlayerUI::S);
  }
}

TEST_F(PlayerUITest, ASecondPanelDestroysItsOwnObject) {
  PlayerUI& first = makeMenuPanel("First");
  w.frames(1);
  // A handle rather than a reference, because the object is expected to be gone after the next
  // frame and the handle then tests false.
  engine::Handle<PlayerUI> second = &makeMenuPanel("Second");
  w.frames(1);
  EXPECT_EQ(PlayerUI::S.get(), &first);
  EXPECT_FALSE(second);
}

TEST_F(PlayerUITest, TheGateHidesTheCanvasAndStopsTheBodyAndItsFallBringsTheCanvasBackWithoutTheAlert) {
  PlayerUI& ui = makeMenuPanel();
  w.frames(1);
  body().isMoving = true;
  settings().tLoading(1);
  // No frame has run since tLoading(), so the gate reaches the canvas, the body and the alert
  // within that call.
  EXPECT_FALSE(ui.PlayerUiCanvas->enabled());
  EXPECT_FALSE(body().isMoving);
  EXPECT_TRUE(hud->alertText->gameObject().activeSelf());
  // A little past the one second asked for, so the gate has fallen by itself.
  w.seconds(1.1);
  EXPECT_FALSE(settings()._isLoading);
  EXPECT_TRUE(ui.PlayerUiCanvas->enabled());
  EXPECT_FALSE(hud->alertText->gameObject().activeSelf());
}

TEST_F(PlayerUITest, APanelArrivingWhileTheGateIsUpStartsHidden) {
  // The gate goes up before the panel exists, so the panel can't learn of it from the change and
  // has to look at the state when it starts.
  settings().tLoading(2);
  PlayerUI& ui = makeMenuPanel();
  w.frames(1);
  EXPECT_FALSE(ui.PlayerUiCanvas->enabled());
  w.seconds(2.1);
  EXPECT_TRUE(ui.PlayerUiCanvas->enabled());
}

TEST_F(PlayerUITest, EscapeOpensAndClosesThePanel) {
  PlayerUI& ui = makeMenuPanel();
  w.frames(1);
  script->pressKey(engine::KeyCode::Escape);
  w.frames(2);
  EXPECT_TRUE(ui.isOpen());
  script->pressKey(engine::KeyCode::Escape);
  w.frames(2);
  EXPECT_FALSE(ui.isOpen());
}

TEST_F(PlayerUITest, EachTravelButtonMovesThePlayerToItsPortal) {
  struct Case {
    void (PlayerUI::*button)();
    int portal;
  };
  const Case cases[] = {
      {&PlayerUI::LoadRoom, 1},           {&PlayerUI::LoadStreet, 4},       {&PlayerUI::LoadStreettoSchool, 7},
      {&PlayerUI::LoadSchooltoStreet, 70}, {&PlayerUI::LoadSchooltoRoof, 741}, {&PlayerUI::LoadRooftoSchool, 731},
  };
  PlayerUI& ui = makeMenuPanel();
  float x = 0;
  // The exits stand 3 m apart in table order, at x = 3, 6 and so on up to 18. The second loop
  // restarts x and counts the same way, so landing at a wrong portal shows as a wrong x.
  for (const Case& c : cases) makePortal(c.portal, {x += 3, 0, 5});
  w.frames(1);
  x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.portal);
    // Cleared for each button, so that a save logged by an earlier journey can't count for this
    // one. No frame runs between journeys, so the later buttons are pressed with the loading gate
    // still up.
    logs.clear();
    (ui.*c.button)();
    EXPECT_EQ(playerPosition(), engine::Vector3(x += 3, 0, 5));
    EXPECT_TRUE(logs.hasLine("Game Saved"));
    EXPECT_TRUE(settings()._isLoading);
  }
}

TEST_F(PlayerUITest, TravelToAPortalThatIsNotThereChangesNothing) {
  PlayerUI& ui = makeMenuPanel();
  Portal& closed = makePortal(4, {9, 0, 9});
  w.frames(1);
  w->destroy(closed.gameObject());  // its scene was unloaded
  w.frames(1);
  const engine::Vector3 before = playerPosition();
  // Two ways of being absent: portal 1 was never made, while portal 4 started and was then
  // destroyed. Each press logs one line, which gives the count of two.
  ui.LoadRoom();
  ui.LoadStreet();
  EXPECT_EQ(logs.count("Portal doesn't exist"), 2u);
  EXPECT_FALSE(logs.hasLine("Game Saved"));
  EXPECT_FALSE(settings()._isLoading);
  EXPECT_EQ(playerPosition(), before);
}

TEST_F(PlayerUITest, SaveLoadAndResetReachTheSavedGameAndResetKeepsThePlayersSettings) {
  PlayerUI& ui = makeMenuPanel();
  w.frames(1);
  PlayerSettings::of(*w).edit([](PlayerSettingsValues& v) { v.masterVolume = 0.5f; });
  registry().playerManager.setCoins(12);
  ui.SaveCharacter();
  EXPECT_EQ(store->getInt("Money"), 12);
  registry().playerManager.setCoins(3);
  // EventUpdate saves as well: the stored 12 becomes 3.
  ui.EventUpdate();
  EXPECT_EQ(store->getInt("Money"), 3);
  // Written past the player manager, so that 40 coins can only have come from the store.
  store->setInt("Money", 40);
  ui.LoadCharacter();
  EXPECT_EQ(registry().playerManager.Coins(), 40);

  ui.ResetAll();
  EXPECT_FALSE(store->hasKey("Money"));
  EXPECT_FALSE(store->hasKey("hours"));
  // The volume is stored as a whole number of thousandths: 0.5 becomes 500. It outlives the reset
  // that removes the saved game's keys.
  EXPECT_EQ(store->getInt(PlayerSettings::kMasterVolume), 500);
}

TEST_F(PlayerUITest, InTheViewerTheGazeTabWaitsBelowAheadAndTheFlatPlayEntryShows) {
  PlayerUI& ui = makeMenuPanel();
  ui.gazeTab = &w->createObject("GazeTab");
  ui.flatButton = &w->createObject("FlatPlay", &ui.panel->transform());
  w.frames(1);
  EXPECT_FALSE(ui.gazeTab->activeSelf());
  EXPECT_FALSE(ui.flatButton->activeSelf());

  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  camera->transform().setLocalPosition({0, 1.6f, 0});
  turnHead(engine::euler(20, 90, 0));  // looking down to the right
  w.frames(1);
  ASSERT_TRUE(ui.gazeTab->activeSelf());
  EXPECT_TRUE(ui.flatButton->activeSelf());
  const engine::Vector3 eye = camera->transform().position();
  const engine::Vector3 tab = ui.gazeTab->transform().position();
  // Yaw 90 looks along +x, so the tab lies ahead in x with z unchanged. The 20° pitch must not
  // count: along the tilted gaze the distance in x would shrink to about 0.94 of kTabAhead.
  EXPECT_NEAR(tab.x, eye.x + PlayerUI::kTabAhead, 1e-4f);
  EXPECT_NEAR(tab.y, eye.y - PlayerUI::kTabBelow, 1e-4f);
  EXPECT_NEAR(tab.z, eye.z, 1e-4f);
  // Facing up at the player, its top edge away from them.
  EXPECT_NEAR(ui.gazeTab->transform().forward().y, -1, 1e-4f);

  ui.FlatPlay();
  w.frames(2);
  EXPECT_FALSE(xr->enabled());
  EXPECT_FALSE(ui.gazeTab->activeSelf());
}

// ---- tickets ----

class TicketTest : public MenuFixture {
 protected:
  TicketTest() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("TicketPanel");
    ticket = &go.addComponent<VR::ticketbuy>();
    ticket->buykeymenutext = &child<engine::Text>(go, "Message");
    // The same number as the portal the tests make; BuyKey travels there.
    ticket->portal = 7;
  }
  VR::ticketbuy* ticket = nullptr;
};

TEST_F(TicketTest, TenCoinsBuyATicketSavedBeforeTheJourneyAndHalfAnHourPassesOnTheWay) {
  makePortal(7, {4, 0, 12});
  w.frames(1);
  registry().playerManager.setCoins(10);
  // A copy taken before the purchase, since buying moves the clock.
  const DateTime before = clock().Date;
  ticket->BuyKey();
  EXPECT_EQ(registry().playerManager.Coins(), 0);
  EXPECT_EQ(playerPosition(), engine::Vector3(4, 0, 12));
  // The store already holds the reduced sum, so the ten coins are taken before the save.
  EXPECT_EQ(store->getInt("Money"), 0);
  // The saves (the ticket's and the portal's) hold the date before the journey.
  EXPECT_EQ(store->getInt("hours"), before.hour);
  EXPECT_EQ(store->getInt("minutes"), before.minute);
  EXPECT_EQ(clock().Date, DateTime(before).addMinutes(30));
  EXPECT_EQ(ticket->buykeymenutext->text, "");
}

TEST_F(TicketTest, WithoutEnoughCoinsOrALiveDestinationOnlyTheMessageChanges) {
  struct Case {
    const char* name;
    int coins;
    bool destinationLoaded;
    const char* message;
  };
  // The second row fails on both counts and shows which is tested first: the message is about the
  // coins, not the destination.
  const Case cases[] = {
      {"nine coins", 9, true, VR::ticketbuy::kNotEnoughCoins},
      {"no coins and no destination", 0, false, VR::ticketbuy::kNotEnoughCoins},
      {"coins but the destination is not loaded", 25, false, VR::ticketbuy::kDestinationClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle empties when the portal is destroyed, so the clean-up at the end of the pass can
    // tell whether one is left to remove.
    engine::Handle<Portal> destination = &makePortal(7, {4, 0, 12});
    w.frames(1);
    if (!c.destinationLoaded) {
      w->destroy(destination->gameObject());
      w.frames(1);
    }
    registry().playerManager.setCoins(c.coins);
    logs.clear();
    ticket->buykeymenutext->text = "";
    const DateTime date = clock().Date;
    const engine::Vector3 position = playerPosition();
    ticket->BuyKey();
    EXPECT_EQ(ticket->buykeymenutext->text, c.message);
    EXPECT_EQ(registry().playerManager.Coins(), c.coins);
    EXPECT_EQ(clock().Date, date);
    EXPECT_EQ(playerPosition(), position);
    EXPECT_FALSE(logs.hasLine("Game Saved"));
    // The key has never been written in this test, so its absence shows that no refused purchase
    // saved anything.
    EXPECT_FALSE(store->hasKey("Money"));
    if (destination) {
      w->destroy(destination->gameObject());
      w.frames(1);
    }
  }
}

// ---- hanging onto the panel, scrolling ----

TEST_F(PlayerUITest, MenuTransformsHangUnderThePanelInItsPlace) {
  PlayerUI& ui = makeMenuPanel();
  // Away from the origin and turned, so that taking over the panel's place differs from merely
  // keeping a local zero or the old position.
  ui.transform().setPosition({1, 2, 3});
  ui.transform().setEulerAngles({0, 90, 0});
  engine::GameObject& a = w->createObject("Hung");
  a.transform().setPosition({-5, 0, 0});
  a.addComponent<MenuUITransform>();
  engine::GameObject& b = w->createObject("Synced");
  b.transform().setPosition({7, 1, 0});
  b.addComponent<TransformSynctoUI>();
  w.frames(1);
  for (engine::GameObject* o : {&a, &b}) {
    SCOPED_TRACE(o->name);
    EXPECT_EQ(o->transform().parent(), &ui.transform());
    EXPECT_LT(engine::distance(o->transform().position(), engine::Vector3(1, 2, 3)), 1e-5f);
    // The dot product of two unit quaternions is 1 or −1 for the same rotation, hence the absolute
    // value.
    EXPECT_GT(std::abs(glm::dot(o->transform().rotation(), ui.transform().rotation())), 1 - 1e-5f);
  }
}

TEST_F(PlayerUITest, ScrollButtonsMoveTheListAHundredthAndStopAtItsEnds) {
  engine::ScrollRect* rect = nullptr;
  ScrollViewButton* buttons = nullptr;
  {
    // The inner block ends the batch before the first frame runs, when the content and the buttons
    // are all in place.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& view = w->createObject("List");
    view.addComponent<engine::Canvas>();
    rect = &view.addComponent<engine::ScrollRect>();
    engine::GameObject& content = w->createObject("Content", &view.transform());
    auto& area = content.addComponent<engine::RectLayout>();
    area.sizeDelta = {100, 1000};
    rect->content = &area;
    buttons = &view.addComponent<ScrollViewButton>();
  }
  w.frames(1);
  // The test never assigns scrollrect: the buttons find the one on their own object.
  ASSERT_EQ(buttons->scrollrect.get(), rect);
  rect->setVerticalNormalizedPosition(0.5f);
  buttons->ScrollUp();
  EXPECT_NEAR(rect->verticalNormalizedPosition(), 0.51f, 1e-5f);
  // Once back to 0.50 and once more to 0.49. At the top a further step would give 1.01 and is held
  // at 1.
  buttons->ScrollDown();
  buttons->ScrollDown();
  EXPECT_NEAR(rect->verticalNormalizedPosition(), 0.49f, 1e-5f);
  rect->setVerticalNormalizedPosition(1);
  buttons->ScrollUp();
  EXPECT_FLOAT_EQ(rect->verticalNormalizedPosition(), 1);
}

}  // namespace
}  // namespace amble::testing
