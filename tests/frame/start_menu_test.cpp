/*
 * Tests the start menu and the component that shows adverts. The menu tests follow StartGame along
 * its path: it asks for an advert, raises the loading gate, saves, and has the world loaded at the
 * end of the frame. The advert tests need no menu and watch a request poll until an advert is
 * ready. An advert takes about two seconds of world time to fill, so how long a test runs
 * beforehand decides whether one can be shown.
 */
#include <string>
#include <vector>

#include "frame/systems_container.h"
#include "frame_fixture.h"
#include "platform/ui/graphic.h"

namespace amble::testing {
namespace {

class StartMenuTest : public FrameFixture {
 protected:
  StartMenuTest() {
    // ASSERT cannot be used in a constructor because it returns from the function, hence EXPECT.
    // Loading the scene before the registry is made lets the later objects join a world that
    // already has its Menu scene.
    EXPECT_TRUE(scenes->loadSceneNow("Menu", engine::LoadSceneMode::single).ok());
    makeRegistry().gameObject().addComponent<ads>();
  }
  StartMenu& makeMenu() {
    // The batch lasts until the function returns, so that the menu is activated with its texts and
    // buttons already set.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("StartMenu");
    auto& menu = go.addComponent<StartMenu>();
    menu.supporterPage = "https://example.com/ambletown/supporters";
    engine::GameObject& coins = w->createObject("Coins", &go.transform());
    menu.coins = &coins.addComponent<engine::Text>();
    menu.rewardbutton = &w->createObject("RewardButton", &go.transform());
    menu.rewardloading = &w->createObject("RewardLoading", &go.transform());
    return menu;
  }
};

TEST_F(StartMenuTest, MenuStartHidesTheRewardsAndAppliesTheLighting) {
  // Minutes and seconds are left out and load as 0, which still makes a valid date at 23:00:00.
  store->setInt("year", 2007);
  store->setInt("month", 6);
  store->setInt("day", 1);
  store->setInt("hours", 23);
  StartMenu& menu = makeMenu();
  w.frames(1);
  EXPECT_FALSE(menu.coins->gameObject().activeSelf());
  EXPECT_FALSE(menu.rewardbutton->activeSelf());
  EXPECT_FALSE(menu.rewardloading->activeSelf());
  // The saved game is in before the menu applies the lighting: the clock's
  // own first frame and the menu both show the saved hour's phase.
  EXPECT_EQ(clock().nowTime, Daytime::night);
  EXPECT_EQ(logs.count("Night"), 2u);
}

TEST_F(StartMenuTest, StartGameAsksForAnAdvertRaisesTheGateSavesThenLoadsTheWorld) {
  StartMenu& menu = makeMenu();
  w.seconds(2.1);  // an advert has filled
  ASSERT_TRUE(adverts->isInterstitialReady());
  bool gateUpAtSave = false;
  int shownAtSave = -1;
  // The log line marks the moment of the save, so the state noted here proves the order: the gate
  // is up and the advert shown before the save. Without a save, the initial false and -1 would
  // fail the checks.
  engine::LogSinkGuard watch(
      [&](std::string_view line) {
        if (line != "Game Saved") return;
        gateUpAtSave = settings()._isLoading;
        shownAtSave = adverts->shownCount();
      },
      false);
  menu.StartGame();
  EXPECT_TRUE(gateUpAtSave);
  EXPECT_EQ(shownAtSave, 1);
  EXPECT_NE(w->sceneByName("Menu"), nullptr);  // the world comes at the frame's end
  w.frames(1);
  EXPECT_EQ(w->sceneByName("Menu"), nullptr);
  ASSERT_NE(w->sceneByName("World"), nullptr);
  EXPECT_EQ(w->find("StartMenu"), nullptr);
  // The registry outlives the Menu scene, and with it the gate's state, so the gate stays up
  // across the change of scene.
  EXPECT_EQ(w->find("Managers"), &registry().gameObject());
  EXPECT_TRUE(settings()._isLoading);
}

TEST_F(StartMenuTest, AFirstRunSavesTheDefaultsBeforeTheWorldLoads) {
  StartMenu& menu = makeMenu();
  w.frames(1);
  ASSERT_FALSE(store->hasKey("year"));
  // The clock is moved by three minutes so that the stored time can be told from the start date.
  clock().Date = {2007, 6, 1, 10, 3, 0};
  menu.StartGame();
  EXPECT_EQ(store->getInt("year"), 2007);
  EXPECT_EQ(store->getInt("minutes"), 3);
  EXPECT_EQ(store->getInt("HairColor"), 9);
  EXPECT_EQ(store->getInt("Socks"), 3);
  EXPECT_EQ(store->getInt("Shoes"), 2);
  // The fallback of -1 tells a stored 0 from a key that was not written.
  EXPECT_EQ(store->getInt("Money", -1), 0);
}

TEST_F(StartMenuTest, TheStartGateWaitsForTheWorldsStartLoads) {
  StartMenu& menu = makeMenu();
  w.frames(1);
  menu.StartGame();
  w.frames(1);
  // The container brings the settings system with it, and without that system nobody would look at
  // the pending loads.
  w->createObject("Systems").addComponent<SystemContainter>();
  settings().pendingSceneLoads = 2;
  w.seconds(3.2);
  EXPECT_TRUE(settings()._isLoading);  // 3 s are over, the loads are not
  settings().pendingSceneLoads = 0;
  w.frames(1);
  EXPECT_FALSE(settings()._isLoading);
}

// The opposite case: the load is over after five frames, but the 3 s begun by StartGame must still
// run out. After about 1 s the gate is up, after about 3.1 s it is down.
TEST_F(StartMenuTest, TheStartGateOutlastsEarlyLoads) {
  StartMenu& menu = makeMenu();
  w.frames(1);
  menu.StartGame();
  w.frames(1);
  w->createObject("Systems").addComponent<SystemContainter>();
  settings().pendingSceneLoads = 1;
  w.frames(5);
  settings().pendingSceneLoads = 0;
  w.seconds(1);
  EXPECT_TRUE(settings()._isLoading);
  w.seconds(2.1);
  EXPECT_FALSE(settings()._isLoading);
}

// The ads component sits on the registry's object, which survives the change of scene, so a
// request made in the menu can go on polling in the world.
TEST_F(StartMenuTest, WithoutAnAdvertTheGameStartsAllTheSame) {
  StartMenu& menu = makeMenu();
  w.frames(1);
  ASSERT_FALSE(adverts->isInterstitialReady());
  menu.StartGame();
  w.frames(1);
  EXPECT_NE(w->sceneByName("World"), nullptr);
  EXPECT_EQ(adverts->shownCount(), 0);
  // The request keeps polling in the world and shows the advert once it is ready.
  w.seconds(2.5);
  EXPECT_EQ(adverts->shownCount(), 1);
}

TEST_F(StartMenuTest, QuitAndTheSupporterPage) {
  StartMenu& menu = makeMenu();
  // The quit flag belongs to the application and not to a world, so it is cleared before and after
  // to keep it from reaching other tests.
  engine::Application::resetQuit();
  menu.ExitGame();
  EXPECT_TRUE(engine::Application::isQuitting());
  engine::Application::resetQuit();

  std::vector<std::vector<std::string>> launched;
  engine::Application::setLauncher([&](const std::vector<std::string>& argv) {
    launched.push_back(argv);
    return engine::Status{};
  });
  menu.velmoraUrl();
  // An address with this scheme must not reach the launcher, so the list still holds just the
  // first call.
  menu.supporterPage = "javascript:alert(1)";
  menu.velmoraUrl();
  // The launcher captures a local vector by reference and must be removed before the test returns.
  engine::Application::setLauncher({});
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://example.com/ambletown/supporters"}));
}

class AdsTest : public FrameFixture {};

TEST_F(AdsTest, CreationInitialisesTheServiceAndShowingPollsUntilAnAdvertIsReady) {
  ASSERT_FALSE(adverts->isInitialized());
  engine::GameObject& go = w->createObject("Ads");
  ads& a = go.addComponent<ads>();
  // The handle and the service are ready as soon as the component is added, before any frame.
  EXPECT_EQ(ads::S.get(), &a);
  EXPECT_TRUE(adverts->isInitialized());
  EXPECT_TRUE(adverts->isNetworkClientInitialized());
  EXPECT_FALSE(a.intersitialads());
  a.showintersistialad();
  w.seconds(1.9);
  EXPECT_EQ(adverts->shownCount(), 0);
  w.seconds(0.6);  // ready at 2 s, seen at the next half-second poll
  EXPECT_EQ(adverts->shownCount(), 1);
  EXPECT_TRUE(adverts->isShowing());
  w.seconds(10);  // the request has ended: one advert per request
  EXPECT_EQ(adverts->shownCount(), 1);
}

TEST_F(AdsTest, PollingEndsWithItsComponent) {
  engine::GameObject& go = w->createObject("Ads");
  go.addComponent<ads>().showintersistialad();
  w.seconds(1);
  // The request is cut off at 1 s, before the advert has filled. That the advert is ready at 4 s
  // and still not shown proves that polling stopped, not that there was nothing to show.
  w->destroy(go);
  w.seconds(3);
  EXPECT_TRUE(adverts->isInterstitialReady());
  EXPECT_EQ(adverts->shownCount(), 0);
  EXPECT_FALSE(ads::S);
}

TEST_F(AdsTest, ASecondAdsRemovesItsOwnObject) {
  engine::GameObject& first = w->createObject("Ads");
  ads& a = first.addComponent<ads>();
  w.seconds(2.1);
  ASSERT_TRUE(adverts->isInterstitialReady());
  // The duplicate gets an object of its own because the whole object is removed, which happens
  // once a frame runs.
  engine::GameObject& second = w->createObject("MoreAds");
  second.addComponent<ads>();
  w.frames(1);
  EXPECT_EQ(ads::S.get(), &a);
  EXPECT_EQ(w->find("MoreAds"), nullptr);
  EXPECT_TRUE(adverts->isInterstitialReady());  // not initialised (and refilled) again
}

TEST_F(AdsTest, WithoutAnAdvertisingServiceNothingIsShown) {
  engine::testing::TestWorld bare;
  engine::GameObject& go = bare->createObject("Ads");
  ads& a = go.addComponent<ads>();
  EXPECT_FALSE(a.intersitialads());
  // The request is made all the same and given 2 s, time enough for several half-second polls, to
  // show that a world without the service gets through it.
  a.showintersistialad();
  bare.seconds(2);
  SUCCEED();
}

}  // namespace
}  // namespace amble::testing
