/*
 * Checks three diagnostic tools by stepping a test world and reading what they leave behind: drawn
 * panel rows, log lines, stored values and object states. The fixtures build on MenuFixture; a
 * test then writes a report, presses a key or calls a method, and steps frames before it reads
 * anything drawn or animated. The crash list works on real files in a temporary folder, while the
 * debug menu acts on the clock, registry and store that the tests read back.
 */
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interaction/menu/menu_fixture.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/anim/animator_controller.h"
#include "platform/ui/ui_module.h"
#include "tools/diagnostics/crashes.h"
#include "tools/diagnostics/debug_menu.h"
#include "tools/diagnostics/fps_canvas.h"

namespace amble::testing {
namespace {

using Rows = std::vector<std::string>;

// ---- the crash list ----

class CrashesTest : public MenuFixture {
 protected:
  CrashesTest() {
    // Report times read in UTC, whatever the machine's zone.
    const char* tz = std::getenv("TZ");
    // Copied into a string because setenv may overwrite the storage getenv points into. nullopt
    // keeps an unset variable apart from one set to empty text, so the destructor can restore
    // either state.
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ at once; localtime_r, for one, need not reread it by
    // itself.
    tzset();
    dataDir_ = makeTempDir("amble-crashes");
    ui = &w->addModule<engine::UiModule>();
    w->addModule<CrashReportShelf>(dataDir_);
    w->createObject("Crashes").addComponent<Crashes>();
  }
  // Failure to delete the folder lands in ec instead of being thrown out of a destructor. TZ is
  // process-wide, so it has to be put back for the tests that follow.
  ~CrashesTest() override {
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // The number after "crash-" is the report's time in seconds since 1970, so the name fixes both
  // the row's date and its place in the list. The temporary stream closes at the end of its
  // statement, which puts the text on disk before the next frame.
  void report(const std::string& name, const std::string& text) {
    fs::create_directories(dataDir_ / "crashes");
    std::ofstream(dataDir_ / "crashes" / name) << text;
  }
  // Reads the last drawn frame, so a change shows only once more frames have run. A missing panel
  // gives no rows at all, unlike an empty list, which still has its title row.
  Rows rows() {
    const engine::DevGuiPanel* panel = ui->devGui().lastFrame().panel("Crashes");
    return panel ? panel->rows() : Rows{};
  }

  engine::UiModule* ui = nullptr;
  fs::path dataDir_;
  std::optional<std::string> savedTz_;
};

TEST_F(CrashesTest, WithoutReportsOnlyTheTitleShows) {
  w.frames(2);
  EXPECT_EQ(rows(), Rows{"Crash reports:"});
}

TEST_F(CrashesTest, OneRowPerReportOldestFirstLogWritesItAndRemoveTakesItAway) {
  // The newer report is written first, so the expected order can only come from sorting.
  // 1000000000 seconds is 9 September 2001, 1:46:40 UTC, and that row comes out on top.
  report("crash-1714557839-42.txt", "SIGSEGV in the bakery");
  report("crash-1000000000-7.txt", "terminate: bad save");
  w.frames(2);
  EXPECT_EQ(rows(), (Rows{"Crash reports:", "Crash: 9/9/2001 1:46:40 AM [Log] [Remove]",
                          "Crash: 5/1/2024 10:03:59 AM [Log] [Remove]"}));

  // The index picks among equal buttons from the top, counting from 0: 1 is the 2024 report here,
  // and 0 below is the 2001 one.
  ASSERT_TRUE(ui->devGui().click("Log", 1).ok());
  w.frames(1);
  EXPECT_TRUE(logs.hasLine("SIGSEGV in the bakery"));
  EXPECT_FALSE(logs.hasLine("terminate: bad save"));

  ASSERT_TRUE(ui->devGui().click("Remove", 0).ok());
  w.frames(2);
  EXPECT_EQ(rows(), (Rows{"Crash reports:", "Crash: 5/1/2024 10:03:59 AM [Log] [Remove]"}));
  EXPECT_FALSE(fs::exists(dataDir_ / "crashes" / "crash-1000000000-7.txt"));
}

TEST_F(CrashesTest, WithoutACrashStoreTheListStaysEmpty) {
  // A separate world without a CrashReportShelf; the local ui hides the fixture's member of that
  // name.
  engine::testing::TestWorld bare;
  auto& ui = bare->addModule<engine::UiModule>();
  bare->createObject("Crashes").addComponent<Crashes>();
  bare.frames(2);
  const engine::DevGuiPanel* panel = ui.devGui().lastFrame().panel("Crashes");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->rows(), Rows{"Crash reports:"});
}

// ---- the debug menu ----

class DebugMenuTest : public MenuFixture {
 protected:
  DebugMenuTest() {
    w->addModule<engine::AnimationSystem>();
    // Stays open until the constructor ends, so time and panel are set before the menu is
    // activated.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("DebugMenu");
    menu = &go.addComponent<VR::DebugMenu>();
    menu->time = &child<engine::Text>(go, "Time");
    menu->panel = &w->createObject("Panel", &go.transform());
  }
  VR::DebugMenu* menu = nullptr;
};

TEST_F(DebugMenuTest, ASecondMenuDestroysItselfAndF1ShowsAndHidesThePanel) {
  w.frames(1);
  // A handle rather than a pointer: it turns false once its object is destroyed, where a pointer
  // would dangle.
  engine::Handle<VR::DebugMenu> second = &w->createObject("Second").addComponent<VR::DebugMenu>();
  w.frames(1);
  EXPECT_EQ(VR::DebugMenu::S.get(), menu);
  EXPECT_FALSE(second);

  EXPECT_FALSE(menu->panel->activeSelf());
  script->pressKey(engine::KeyCode::F1);
  w.frames(2);
  EXPECT_TRUE(menu->panel->activeSelf());
  script->pressKey(engine::KeyCode::F1);
  w.frames(2);
  EXPECT_FALSE(menu->panel->activeSelf());
}

TEST_F(DebugMenuTest, ItShowsTheGameTimeAndGivesAHundredCoinsSaved) {
  clock().Date = {2007, 6, 1, 13, 5, 0};
  w.frames(1);
  EXPECT_EQ(menu->time->text, "1:05 PM");
  registry().playerManager.setCoins(7);
  menu->GiveMoney();
  // 7 coins and the gift of 100 make 107, both in the player manager and already in the store.
  EXPECT_EQ(registry().playerManager.Coins(), 107);
  EXPECT_EQ(store->getInt("Money"), 107);
}

TEST_F(DebugMenuTest, ChangingTheTimeAppliesThePhaseAndSaves) {
  struct Case {
    const char* name;
    DateTime from;
    int hours;
    DateTime to;
    Daytime phase;
  };
  // The first row crosses a month as well as midnight: 1:00 on 1 June less two hours is 23:00 on
  // 31 May.
  const Case cases[] = {
      {"back over midnight", {2007, 6, 1, 1, 0, 0}, -2, {2007, 5, 31, 23, 0, 0}, Daytime::night},
      {"on into the day", {2007, 6, 1, 10, 0, 0}, 3, {2007, 6, 1, 13, 0, 0}, Daytime::day},
  };
  w.frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock().Date = c.from;
    // Drops the previous case's lines, so "Game Saved" must come from this change.
    logs.clear();
    menu->changetime(c.hours);
    EXPECT_EQ(clock().Date, c.to);
    EXPECT_EQ(clock().nowTime, c.phase);
    EXPECT_TRUE(logs.hasLine("Game Saved"));
    EXPECT_EQ(store->getInt("day"), c.to.day);
    EXPECT_EQ(store->getInt("hours"), c.to.hour);
  }
}

TEST_F(DebugMenuTest, JumpsToAPortalAndRecentresTheCamera) {
  makePortal(731, {2, 5, 9});
  w.frames(1);
  menu->LvlTeleport(731);
  EXPECT_EQ(playerPosition(), engine::Vector3(2, 5, 9));
  logs.clear();
  // An unknown portal is logged and leaves the player where the first jump put him.
  menu->LvlTeleport(12345);
  EXPECT_TRUE(logs.hasLine("Portal doesn't exist"));
  EXPECT_EQ(playerPosition(), engine::Vector3(2, 5, 9));

  listen("CAMERARECENTER");
  menu->recenter();
  EXPECT_EQ(journal, Rows{"CAMERARECENTER"});
}

TEST_F(DebugMenuTest, APlayedAnimationHoldsTheBodyUntilItHasPlayedThrough) {
  auto& animator = player->gameObject().addComponent<engine::Animator>();
  auto controller = std::make_shared<engine::AnimatorController>();
  controller->states.push_back({.name = "Idle"});
  controller->states.push_back({.name = "Wave"});  // one second without a clip
  animator.controller.asset = controller;
  w.frames(1);

  menu->playanim("Wave");
  EXPECT_TRUE(body().isResticted);
  EXPECT_TRUE(animator.isInState("Wave"));
  // The state lasts one second: 0.8 s is still inside it, and the further 0.4 s brings the total
  // to 1.2 s, past its end.
  w.seconds(0.8);
  EXPECT_TRUE(body().isResticted);
  w.seconds(0.4);
  EXPECT_FALSE(body().isResticted) << "the hold lifts when the state has played through";

  logs.clear();
  menu->playanim("NoSuchState");
  EXPECT_FALSE(body().isResticted) << "nothing plays, so nothing holds the body";
}

// ---- the frame counter ----

class FrameCounterTest : public MenuFixture {};

TEST_F(FrameCounterTest, ShowsZeroForTheFirstSecondThenTheFramesOfEachWindow) {
  engine::GameObject& go = w->createObject("Fps");
  auto& text = go.addComponent<engine::Text>();
  auto& counter = go.addComponent<FPScanv>();
  const float dt = 0.03f;
  w.frames(1, dt);  // frame 1 of the window: it starts and counts itself
  EXPECT_EQ(counter.text.get(), &text);
  EXPECT_EQ(text.text, "0 FPS");
  w.frames(33, dt);  // frames 2..34: 0.99 s since the window began
  EXPECT_EQ(text.text, "0 FPS");
  EXPECT_EQ(counter.lastFPS, 0);
  w.frames(1, dt);  // frame 35 closes it, counting itself
  EXPECT_EQ(counter.lastFPS, 35);
  EXPECT_EQ(counter.fps, 0);
  EXPECT_EQ(text.text, "35 FPS");
  // The first window counted its opening frame and gave 35. Later ones start at the previous
  // closing frame, which is already counted, so 34 steps of 0.03 s (1.02 s) give 34.
  w.frames(34, dt);  // the next window: 33 frames and the closing one
  EXPECT_EQ(text.text, "34 FPS");
}

}  // namespace
}  // namespace amble::testing
