/*
 * Drives the game clock through stepped frames and direct calls to SetLight, then checks the date,
 * the phase of day and what follows from it: light, sky, texts, ambience and log lines. With the
 * bridge present, frames advance Date by minutes, and a full hour fires tick and brings the phase
 * up to date. Without it the date stands still, so a test can set Date by hand and call SetLight
 * itself. The last test exercises Tick alone, with its rules for changing the list during a call.
 */
#include <string>
#include <vector>

#include "world_fixture.h"

namespace amble::testing {
namespace {

// Most tests need the clock's first frame behind them, since that frame already ticks once and
// applies the light. Those that count ticks set the clock up by hand instead.
class ClockTest : public WorldFixture {
 protected:
  // A clock on the registry object, started (its first frame has run) at `start`.
  TimeManager& startedClock(DateTime start) {
    makeRegistryObject();
    clock->Date = start;
    w.frames(1);
    return *clock;
  }
  // Steps frames until the clock shows `target` (at most `limit` seconds).
  void runUntil(const DateTime& target, double limit = 600) {
    // The limit is in world time: at a minute per half second, 600 s cover about 20 hours on the
    // clock. Single frames keep the loop from stepping past the exact minute it compares with.
    double end = w->time().time + limit;
    while (!(clock->Date == target) && w->time().time < end) w.frames(1);
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_EQ(clock->Date, target) << "the clock never reached " << target.iso();
  }
};

TEST_F(ClockTest, PhaseAtEveryBoundaryHour) {
  struct Case {
    int hour, minute;
    Daytime phase;
    float grey;
    int sky;
    bool night;
    const char* log;
  };
  const Case cases[] = {
      {9, 59, Daytime::morningevening, 0.6f, 2, false, "MorningEvenenig"},
      {10, 0, Daytime::day, 0.9f, 3, false, "Day"},
      {17, 59, Daytime::day, 0.9f, 3, false, "Day"},
      {18, 0, Daytime::morningevening, 0.6f, 2, false, "MorningEvenenig"},
      {20, 59, Daytime::morningevening, 0.6f, 2, false, "MorningEvenenig"},
      {21, 0, Daytime::duskdawn, 0.4f, 1, true, "DuskDawn"},
      {22, 59, Daytime::duskdawn, 0.4f, 1, true, "DuskDawn"},
      {23, 0, Daytime::night, 0.25f, 0, true, "Night"},
      {0, 0, Daytime::night, 0.25f, 0, true, "Night"},
      {3, 59, Daytime::night, 0.25f, 0, true, "Night"},
      {4, 0, Daytime::duskdawn, 0.4f, 1, true, "DuskDawn"},
      {5, 59, Daytime::duskdawn, 0.4f, 1, true, "DuskDawn"},
      {6, 0, Daytime::morningevening, 0.6f, 2, false, "MorningEvenenig"},
  };
  TimeManager& c = startedClock({2007, 6, 1, 10, 0, 0});
  ASSERT_EQ(c.skybox.size(), 4u);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.hour) + ":" + std::to_string(k.minute));
    // Start each case from the opposite kind of phase, so every value must change.
    c.Date = {2007, 6, 1, k.night ? 12 : 0, 0, 0};
    // Puts noon before the night rows and midnight before the others, then clears the log, so the
    // checks below see only the second call's work.
    c.SetLight();
    logs.clear();
    c.Date = {2007, 6, 1, k.hour, k.minute, 0};
    c.SetLight();
    EXPECT_EQ(c.nowTime, k.phase);
    EXPECT_EQ(c.night, k.night);
    EXPECT_EQ(render->settings().ambientLight, (engine::Color{k.grey, k.grey, k.grey, 1}));
    EXPECT_EQ(render->settings().skybox, c.skybox[size_t(k.sky)]);
    EXPECT_TRUE(logs.hasLine(k.log));
  }
  // The table covers every hour exactly once.
  int perPhase[4] = {};
  // Counts the hours in each phase, in enum order: day 10 to 17 is 8, morning and evening 4 + 3 =
  // 7, dusk and dawn 2 + 2 = 4, night 23 to 3 is 5, together 24.
  for (int h = 0; h < 24; ++h) ++perPhase[int(daytimeOfHour(h).phase)];
  EXPECT_EQ(perPhase[0], 8);
  EXPECT_EQ(perPhase[1], 7);
  EXPECT_EQ(perPhase[2], 4);
  EXPECT_EQ(perPhase[3], 5);
}

TEST_F(ClockTest, SkySetComesFromTheFolderInPhaseOrder) {
  TimeManager& c = startedClock({2007, 6, 1, 10, 0, 0});
  std::vector<std::string> names;
  for (auto& m : c.skybox) names.push_back(m->name);
  // The index in this list is the phase's sky number, darkest first, the reverse of the enum's
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"0_Night", "1_DuskDawn", "2_MorningEvening", "3_Day"}));
}

TEST_F(ClockTest, ShortOrEmptySkySetSkipsOnlyTheSky) {
  TimeManager& c = startedClock({2007, 6, 1, 10, 0, 0});
  auto first = c.skybox[0], second = c.skybox[1];
  // Two skies leave only indices 0 and 1. A phase beyond the set keeps the sky already shown,
  // while its light and phase still apply.
  c.skybox = {first, second};
  auto before = render->settings().skybox;
  c.Date = {2007, 6, 1, 12, 0, 0};  // day wants index 3
  c.SetLight();
  EXPECT_EQ(render->settings().skybox, before);
  EXPECT_EQ(c.nowTime, Daytime::day);
  EXPECT_EQ(render->settings().ambientLight, (engine::Color{0.9f, 0.9f, 0.9f, 1}));
  c.Date = {2007, 6, 1, 23, 0, 0};  // night, index 0, is in the set
  c.SetLight();
  EXPECT_EQ(render->settings().skybox, first);

  // With no skies even index 1 for dusk is out of range, so the night sky stays.
  c.skybox.clear();
  c.Date = {2007, 6, 1, 21, 0, 0};
  c.SetLight();
  EXPECT_EQ(render->settings().skybox, first);
  EXPECT_EQ(c.nowTime, Daytime::duskdawn);
  EXPECT_TRUE(c.night);
  EXPECT_EQ(render->settings().ambientLight, (engine::Color{0.4f, 0.4f, 0.4f, 1}));
}

TEST_F(ClockTest, TickOnFullHoursOnly) {
  makeRegistryObject();
  setBridge(true);
  // One minute before the hour, so the first frame causes both the starting tick and the one for
  // 11:00. Then 11:01 adds none and 12:00 adds the third.
  clock->Date = {2007, 6, 1, 10, 59, 0};
  int calls = 0;
  clock->tick.add([&] { ++calls; });
  w.frames(1);  // first frame: tick once before the clock's own frame, then 10:59 -> 11:00
  EXPECT_EQ(clock->Date, (DateTime{2007, 6, 1, 11, 0, 0}));
  EXPECT_EQ(calls, 2);
  runUntil({2007, 6, 1, 11, 1, 0});
  EXPECT_EQ(calls, 2);
  runUntil({2007, 6, 1, 12, 0, 0});
  EXPECT_EQ(calls, 3);
}

TEST_F(ClockTest, EarlySubscriberRunsOnceBeforeSetLight) {
  makeRegistryObject();
  clock->tick.add([] { engine::log("subscriber"); });
  w.frames(1);
  w.frames(50);  // no bridge: no more ticks
  ASSERT_EQ(logs.count("subscriber"), 1u);
  auto sub = std::find(logs.lines.begin(), logs.lines.end(), "subscriber");
  auto light = std::find(logs.lines.begin(), logs.lines.end(), "Day");
  EXPECT_LT(sub, light);
}

TEST_F(ClockTest, OneMinutePerHalfSecondWhileTheBridgeExists) {
  makeRegistryObject();
  setBridge(true);
  clock->Date = {2007, 6, 1, 10, 0, 0};
  w.seconds(10);
  // The first step advances at once, then one minute per 0.5 s.
  int minutes = clock->Date.minute;
  // Ten seconds hold 20 half seconds, plus the minute gained at once. The range allows for steps
  // of 0.02 s that overshoot the half second: 26 frames make 0.52 s, or about 19 steps.
  EXPECT_GE(minutes, 19);
  EXPECT_LE(minutes, 21);
  // Upd is the time at which the next minute is due, so it lies ahead of now by at most one
  // interval; 1e-4 absorbs float rounding.
  EXPECT_GT(double(clock->Upd), w->time().time);
  EXPECT_LE(double(clock->Upd), w->time().time + 0.5 + 1e-4);
}

TEST_F(ClockTest, StandsStillWithoutTheBridge) {
  makeRegistryObject();
  clock->Date = {2007, 6, 1, 10, 59, 0};
  int calls = 0;
  clock->tick.add([&] { ++calls; });
  w.seconds(120);
  EXPECT_EQ(clock->Date, (DateTime{2007, 6, 1, 10, 59, 0}));
  // The single call is the starting tick; waiting adds none.
  EXPECT_EQ(calls, 1);
  setBridge(true);
  // The due time has long passed, so one frame moves the clock, but by a single minute: the 120 s
  // spent waiting are not made up.
  w.frames(1);
  EXPECT_EQ(clock->Date, (DateTime{2007, 6, 1, 11, 0, 0}));
  setBridge(false);
  w.seconds(5);
  EXPECT_EQ(clock->Date, (DateTime{2007, 6, 1, 11, 0, 0}));
}

TEST_F(ClockTest, JumpsKeepThePhaseUntilTheNextFullHourOrSetLight) {
  TimeManager& c = startedClock({2007, 6, 1, 9, 45, 0});
  ASSERT_EQ(c.nowTime, Daytime::morningevening);
  // 10:15 belongs to the day, yet the phase stays as it was, because changing Date alone does not
  // recompute it. Only 11:00 does.
  c.Date.addMinutes(30);
  EXPECT_EQ(c.Date, (DateTime{2007, 6, 1, 10, 15, 0}));
  setBridge(true);
  runUntil({2007, 6, 1, 10, 59, 0});
  EXPECT_EQ(c.nowTime, Daytime::morningevening);
  runUntil({2007, 6, 1, 11, 0, 0});
  EXPECT_EQ(c.nowTime, Daytime::day);

  setBridge(false);
  c.Date = {2007, 6, 1, 20, 10, 0};
  c.SetLight();
  c.Date.addHours(6);
  c.SetLight();
  // 20:10 plus six hours passes midnight, so the day moves on to the 2nd, and SetLight applies the
  // night at once.
  EXPECT_EQ(c.Date, (DateTime{2007, 6, 2, 2, 10, 0}));
  EXPECT_EQ(c.nowTime, Daytime::night);
  EXPECT_TRUE(c.night);
}

TEST_F(ClockTest, SetLightWritesTheTextsInTheCulture) {
  TimeManager& c = startedClock({2007, 6, 1, 21, 5, 0});
  EXPECT_EQ(c.time, "9:05 PM");
  EXPECT_EQ(c.dayOfWeek, "Friday");
  // Takes hour and minute from the game but the date from the real clock, which the fixture holds
  // at 5 March 2024. That date stays put below, though the game's own day rolls over to Saturday.
  EXPECT_EQ(c.timeOfDay, (DateTime{2024, 3, 5, 21, 5, 0}));
  ASSERT_TRUE(Culture::setCurrent("de-DE").ok());
  c.Date.addHours(3);
  c.SetLight();
  EXPECT_EQ(c.time, "00:05");
  EXPECT_EQ(c.dayOfWeek, "Samstag");
  EXPECT_EQ(c.timeOfDay, (DateTime{2024, 3, 5, 0, 5, 0}));
}

TEST_F(ClockTest, SetLightReachesTheBridgeOnlyWhenItExistsAndRestartsTheAmbience) {
  TimeManager& c = startedClock({2007, 6, 1, 12, 0, 0});
  // SetLight has already run in the first frame; with no bridge there was nothing to set up.
  EXPECT_EQ(eventsSetups, 0);
  ASSERT_TRUE(ambient->isPlaying());
  EXPECT_EQ(ambient->clip.path, "Audio/cityday");
  setBridge(true);
  c.Date = {2007, 6, 1, 22, 0, 0};
  c.SetLight();
  EXPECT_EQ(eventsSetups, 1);
  EXPECT_EQ(ambient->clip.path, "Audio/citynight");
}

TEST_F(ClockTest, RecordsTheLastSessionWhenCreated) {
  makeRegistryObject();
  // No frame has run: creating the component is enough to store the session time, written in the
  // current culture. The second clock overwrites the same key in the invariant format.
  EXPECT_EQ(store->getString("LastSession"), "3/5/2024 7:08:09 PM");
  ASSERT_TRUE(Culture::setCurrent("invariant").ok());
  engine::GameObject& other = w->createObject("Other");
  other.addComponent<TimeManager>();
  EXPECT_EQ(store->getString("LastSession"), "03/05/2024 19:08:09");
}

TEST_F(ClockTest, WorksWithoutStoreRendererOrRegistry) {
  // Nothing but the clock exists here. The phase is still worked out from the default 10:00, and
  // with no bridge ten frames leave the date alone.
  engine::testing::TestWorld bare;
  engine::GameObject& go = bare->createObject("Clock");
  auto& c = go.addComponent<TimeManager>();
  bare.frames(10);
  EXPECT_EQ(c.nowTime, Daytime::day);
  EXPECT_EQ(c.Date, (DateTime{2007, 6, 1, 10, 0, 0}));
}

TEST_F(ClockTest, InvalidDateFromTheSceneStartsAtTheDefault) {
  engine::GameObject& go = w->createObject("Clock");
  // Inactive while the month is spoiled, so the check at activation sees 13. The date is replaced
  // before any frame runs.
  go.setActive(false);
  auto& c = go.addComponent<TimeManager>();
  c.Date.month = 13;
  go.setActive(true);
  EXPECT_EQ(c.Date, (DateTime{2007, 6, 1, 10, 0, 0}));
  EXPECT_TRUE(logs.contains("not a valid date"));
}

TEST(TickTest, OrderRemovalDuringInvokeAndOwners) {
  engine::testing::TestWorld w;
  Tick tick;
  std::vector<int> calls;
  // Declared ahead of the first callback, which captures it by reference and so reads the id
  // assigned further down.
  Tick::Id second = 0;
  tick.add([&] {
    calls.push_back(1);
    tick.remove(second);
    tick.add([&] { calls.push_back(9); });
  });
  second = tick.add([&] { calls.push_back(2); });
  engine::GameObject& owner = w->createObject("Owner");
  tick.add([&] { calls.push_back(3); }, &owner);
  tick.invoke();
  // The removed callback is skipped although the call was already under way, and the one added
  // meanwhile waits for the next call.
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  calls.clear();
  w->destroy(owner);
  w.frames(1);
  tick.invoke();
  // The owner's callback went with its object. The first callback runs again and adds another 9,
  // which waits in turn, so only the 9 from the first call appears.
  EXPECT_EQ(calls, (std::vector<int>{1, 9}));
}

}  // namespace
}  // namespace amble::testing
