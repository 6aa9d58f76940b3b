// The local advertising service: readiness after the fill delay, showing,
// closing, filling again; its settings file; and its place in the world.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/resources/resources.h"
#include "platform/services/advertising.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using State = AdvertisingService::State;

// The timeline test's times are worked out from these defaults, so changing 2 or 3 here breaks its
// table.
AdSettings settings(double fill = 2, double show = 3) {
  AdSettings s;
  s.accountId = "local-account";
  s.interstitialId = "start-interstitial";
  s.fillDelaySeconds = fill;
  s.showSeconds = show;
  return s;
}

TEST(Advertising, ATimelineOfFillsShowsAndCloses) {
  enum class Do { nothing, initialize, show, close };
  struct Step {
    double time;
    Do action;
    State expected;
    // Only a show step overwrites the local result, so rows with other actions keep true and match
    // this default.
    bool accepted = true;  // what showInterstitial returned
  };
  // With a fill of 2 and a show of 3: initialised at 0.5, ready at 2.5; shown at 3.0, over at 6.0,
  // ready at 8.0; shown again and closed at 9.0, ready at 11.0. Times must not go down, as the
  // service ignores a clock that does. Two rows may share a time, which checks the change brought
  // by the clock apart from the one brought by the action.
  const Step steps[] = {
      {0.0, Do::show, State::uninitialized, false},  // nothing before initialising
      {0.5, Do::initialize, State::filling},
      {2.4, Do::nothing, State::filling},
      {2.5, Do::nothing, State::ready},  // fill delay after initialising
      {2.6, Do::initialize, State::ready},  // a second initialise changes nothing
      {3.0, Do::show, State::showing},
      {3.1, Do::show, State::showing, false},  // one advert at a time
      {5.9, Do::nothing, State::showing},
      {6.0, Do::nothing, State::filling},  // shown for showSeconds
      {7.9, Do::nothing, State::filling},
      {8.0, Do::nothing, State::ready},  // fill delay after the show ended
      {8.0, Do::show, State::showing},
      {9.0, Do::close, State::filling},  // closed early
      {10.9, Do::nothing, State::filling},
      {11.0, Do::nothing, State::ready},
      {11.0, Do::close, State::ready},  // closing with nothing shown does nothing
  };
  AdvertisingService ads(settings());
  for (const Step& s : steps) {
    // The clock moves first, so the action meets the state that belongs to its own time; the
    // checks follow both.
    ads.update(s.time);
    bool accepted = true;
    switch (s.action) {
      case Do::nothing: break;
      case Do::initialize: ads.initialize(); break;
      case Do::show: accepted = ads.showInterstitial(); break;
      case Do::close: ads.close(); break;
    }
    // Compared as ints so that a failure prints plain numbers.
    EXPECT_EQ(int(ads.state()), int(s.expected)) << "at " << s.time;
    EXPECT_EQ(accepted, s.accepted) << "at " << s.time;
    EXPECT_EQ(ads.isInterstitialReady(), s.expected == State::ready) << "at " << s.time;
  }
  // The accepted shows at 3.0 and 8.0. The refusals at 0.0 and 3.1 do not count, while the show
  // closed early does.
  EXPECT_EQ(ads.shownCount(), 2);
}

TEST(Advertising, InitialisingAndTheNetworkClient) {
  // With a delay of 0 the advert is ready inside initialize() itself, with no update() in between.
  AdvertisingService ads(settings(0));
  EXPECT_FALSE(ads.isInitialized());
  ads.initialize();
  EXPECT_TRUE(ads.isInitialized());
  EXPECT_TRUE(ads.isInterstitialReady()) << "no fill delay: ready at once";
  EXPECT_FALSE(ads.isNetworkClientInitialized());
  // The network client has a flag of its own, which initialize() leaves false.
  ads.initializeNetworkClient();
  EXPECT_TRUE(ads.isNetworkClientInitialized());
}

TEST(Advertising, ALongFrameDoesNotStretchTheDelays) {
  AdvertisingService ads(settings(2, 3));
  ads.initialize();
  ads.update(2);
  ASSERT_TRUE(ads.showInterstitial());
  EXPECT_DOUBLE_EQ(ads.showRemaining(), 3);
  // Two of the three seconds have passed since the show began at 2, leaving 1.
  ads.update(4);
  EXPECT_DOUBLE_EQ(ads.showRemaining(), 1);
  // This one step jumps from 4 over the end of the show and the whole fill. Counting the fill from
  // the update that noticed the end would give 9 instead.
  ads.update(7);  // the show ended at 5, so the next advert is ready at 7
  EXPECT_TRUE(ads.isInterstitialReady());
  EXPECT_EQ(ads.showRemaining(), 0);
  ads.update(1);  // a clock going back is ignored
  EXPECT_DOUBLE_EQ(ads.now(), 7);
}

TEST(Advertising, TheModuleFollowsTheWorldsRealTime) {
  TestWorld tw;
  // Without the module the lookup gives null, so callers have to check it.
  EXPECT_EQ(advertisingService(*tw), nullptr);
  tw->addModule<AdvertisingModule>(settings(2, 3));
  AdvertisingService* ads = advertisingService(*tw);
  ASSERT_NE(ads, nullptr);
  tw.frames(1);
  ads->initialize();
  // 1.9 seconds fall short of the 2 second fill and the next 0.2 pass it. The margin of 0.1 on
  // each side keeps the checks clear of the exact frame on which the state changes.
  tw.seconds(1.9);
  EXPECT_FALSE(ads->isInterstitialReady());
  tw.seconds(0.2);
  EXPECT_TRUE(ads->isInterstitialReady());
  ASSERT_TRUE(ads->showInterstitial());
  tw.seconds(3.1);
  EXPECT_FALSE(ads->isShowing());
}

TEST(AdSettingsFile, ReadsAndChecks) {
  auto good = parseAdSettings(R"({"accountId": "acc-1", "interstitialId": "int-9", "fillDelaySeconds": 0.5,
    "showSeconds": 4})", "Settings/Ads.json");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->accountId, "acc-1");
  EXPECT_EQ(good->interstitialId, "int-9");
  EXPECT_DOUBLE_EQ(good->fillDelaySeconds, 0.5);
  EXPECT_DOUBLE_EQ(good->showSeconds, 4);

  // An empty object is valid: fields that are absent keep their defaults.
  auto defaults = parseAdSettings("{}", "Settings/Ads.json");
  ASSERT_TRUE(defaults.ok());
  EXPECT_DOUBLE_EQ(defaults->fillDelaySeconds, 2);
  EXPECT_DOUBLE_EQ(defaults->showSeconds, 3);

  // Each text is paired with a fragment its error must contain. Field names are case-sensitive, so
  // accountID is unknown. A fill delay may be 0 but a show time may not, and a number in quotes is
  // refused. For the unclosed brace only the path is checked, which leaves the parser's wording
  // free.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"accountID": "x"})", "Settings/Ads.json:1: unknown field \"accountID\""},
      {R"({"accountId": 5})", "\"accountId\" must be a string"},
      {R"({"fillDelaySeconds": -1})", "\"fillDelaySeconds\" must be a number of at least 0"},
      {R"({"showSeconds": 0})", "\"showSeconds\" must be a number above 0"},
      {R"({"showSeconds": "3"})", "\"showSeconds\" must be a number above 0"},
      {"[]", "Settings/Ads.json: advert settings must be an object"},
      {"{", "Settings/Ads.json"},
  };
  for (const auto& [text, fragment] : bad) {
    auto r = parseAdSettings(text, "Settings/Ads.json");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(fragment), std::string::npos) << text << ": " << r.error();
  }
}

TEST(AdSettingsFile, LoadsFromTheContentFolder) {
  namespace fs = std::filesystem;
  // The root is shared by the whole process. It is put back, and the folder removed, before the
  // first ASSERT, because a failing ASSERT returns at once and would skip both.
  fs::path old = Resources::root();
  fs::path root = fs::temp_directory_path() / ("amble-ads-" + std::to_string(::getpid()));
  fs::create_directories(root / "Settings");
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded.
  std::ofstream(root / "Settings" / "Ads.json") << R"({"accountId": "a", "interstitialId": "i", "fillDelaySeconds": 1})";
  Resources::setRoot(root);
  auto loaded = loadAdSettings();
  // Names are given relative to the root and without ".json". A name with no file and one that
  // climbs out of the root must both come back as errors.
  auto missing = loadAdSettings("Settings/Nothing");
  auto outside = loadAdSettings("../Ads");
  Resources::setRoot(old);
  fs::remove_all(root);

  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->interstitialId, "i");
  EXPECT_DOUBLE_EQ(loaded->fillDelaySeconds, 1);
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(outside.ok());
}

// What the game starts with: the file's settings, or the defaults and one line
// naming the file when it is there but wrong.
TEST(AdSettingsFile, AWrongFileIsLoggedAndTheDefaultsApply) {
  namespace fs = std::filesystem;
  struct Case {
    const char* text;  // null: no file
    double showSeconds;
    const char* logged;  // null: nothing logged
  };
  // No file is normal and silent, but an empty file is wrong and logged. The third text lacks its
  // closing brace, so its 5 is not used and the default 3 applies.
  const Case cases[] = {
      {nullptr, 3, nullptr},
      {R"({"showSeconds": 5})", 5, nullptr},
      {R"({"showSeconds": 5)", 3, "Settings/Ads.json"},
      {"", 3, "Settings/Ads.json"},
      {R"({"showSeconds": -5})", 3, "Settings/Ads.json:1: \"showSeconds\" must be a number above 0"},
  };
  fs::path old = Resources::root();
  fs::path root = fs::temp_directory_path() / ("amble-ads-wrong-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    // Starts each case from an empty folder, so no Ads.json from an earlier case or run can answer
    // for this one.
    fs::remove_all(root);
    fs::create_directories(root / "Settings");
    if (c.text) std::ofstream(root / "Settings" / "Ads.json") << c.text;
    Resources::setRoot(root);
    // Made anew for each case, so the count of one line below covers this load alone.
    LogCapture log;
    AdSettings s = loadAdSettingsOrDefaults();
    // Restored before the checks, since the ASSERT below can leave the test.
    Resources::setRoot(old);
    EXPECT_DOUBLE_EQ(s.showSeconds, c.showSeconds) << (c.text ? c.text : "no file");
    if (c.logged) {
      ASSERT_EQ(log.lines.size(), 1u) << c.text;
      EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << log.lines[0];
      EXPECT_NE(log.lines[0].find("default settings"), std::string::npos) << log.lines[0];
    } else {
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(log.lines.empty()) << (c.text ? c.text : "no file") << ": " << log.lines.front();
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace engine::testing
