/*
 * Tests the player's settings from default values through to a restart. An edit is brought into
 * range, applied to the audio, input, viewer and canvases, and written to the same store that
 * holds the saved game. The tests therefore also check that the two sets of keys leave each other
 * alone when the game is saved, loaded or reset. Most use the frame fixture with its temporary
 * store; the restart test opens a store on disk twice.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "frame/player_settings.h"
#include "frame_fixture.h"
#include "platform/ui/canvas.h"

namespace amble::testing {
namespace {

class PlayerSettingsTest : public FrameFixture {
 protected:
  PlayerSettings& settingsModule() { return PlayerSettings::of(*w); }
  engine::AudioModule& audio() { return *w->module<engine::AudioModule>(); }
  engine::Input& input() { return *w->module<engine::Input>(); }
};

TEST_F(PlayerSettingsTest, AFirstRunHasTheDefaultsAndWritesNothing) {
  const PlayerSettingsValues& v = settingsModule().values();
  EXPECT_EQ(v.masterVolume, 1);
  EXPECT_TRUE(v.muteOnFocusLoss);
  EXPECT_TRUE(v.vignette);
  EXPECT_EQ(v.vignetteStrength, 1);
  EXPECT_EQ(v.textSize, 1);
  EXPECT_EQ(v.mouseSensitivity, 1);
  EXPECT_FALSE(v.invertPitch);
  EXPECT_FALSE(v.fullscreen);
  EXPECT_EQ(v.lensProfile, "cardboard-v2");
  EXPECT_FALSE(v.reducedMotion);
  EXPECT_FALSE(v.viewer);
  // Reading the defaults must not store them, and the revision counts changes, so it is still 0.
  EXPECT_FALSE(store->hasKey(PlayerSettings::kMasterVolume));
  EXPECT_EQ(settingsModule().revision(), 0u);
}

TEST_F(PlayerSettingsTest, EachChoiceAppliesAtOnce) {
  engine::Canvas* screen = nullptr;
  engine::Canvas* panel = nullptr;
  {
    // The canvases are configured while the batch is open, so the scale of 2 counts as the scene's
    // own and not as a later change.
    engine::World::ActivationBatch batch(*w);
    screen = &w->createObject("Hud").addComponent<engine::Canvas>();
    screen->scaleFactor = 2;
    panel = &w->createObject("Panel").addComponent<engine::Canvas>();
    panel->renderMode = engine::RenderMode::worldSpace;
  }
  w.frames(1);
  settingsModule().edit([](PlayerSettingsValues& v) {
    v.masterVolume = 0.25f;
    v.muteOnFocusLoss = false;
    v.mouseSensitivity = 2;
    v.invertPitch = true;
    v.lensProfile = "cardboard-v1";
    v.textSize = 1.25f;
  });
  EXPECT_EQ(audio().settings().masterVolume, 0.25f);
  EXPECT_FALSE(audio().settings().muteOnFocusLoss);
  // Sensitivity multiplies the base values: 0.1 × 2 = 0.2 for the mouse axis and 0.2 × 2 = 0.4
  // degrees per pixel.
  EXPECT_FLOAT_EQ(input().settings().mouseAxisScale, 0.2f);
  EXPECT_FLOAT_EQ(input().settings().standInDegreesPerPixel, 0.4f);
  EXPECT_EQ(xr->lensProfile().name, "cardboard-v1");
  // The scene's scale times the text size: 2 × 1.25 = 2.5.
  EXPECT_FLOAT_EQ(screen->scaleFactor, 2.5f);
  EXPECT_FLOAT_EQ(panel->scaleFactor, 1) << "world panels keep their size";

  // Inverted: moving the mouse up turns "Mouse Y" down.
  script->moveMouse(0, 10);
  // The scripted movement reaches the axis in the next frame: 10 pixels × 0.2 = 2, with the sign
  // turned by invertPitch.
  w.frames(1);
  EXPECT_FLOAT_EQ(input().getAxis(engine::InputAxis::MouseY), -2);

  // A later canvas gets the size too, and a smaller size shrinks from the scene's own scale.
  engine::Canvas& later = w->createObject("Later").addComponent<engine::Canvas>();
  w.frames(1);
  EXPECT_FLOAT_EQ(later.scaleFactor, 1.25f);
  settingsModule().edit([](PlayerSettingsValues& v) { v.textSize = 0.75f; });
  w.frames(1);
  // 2 × 0.75 = 1.5. Scaling the current 2.5 instead would give 1.875, so the canvas's first scale
  // has to be remembered.
  EXPECT_FLOAT_EQ(screen->scaleFactor, 1.5f);
  EXPECT_FLOAT_EQ(later.scaleFactor, 0.75f);
}

// Works on plain values, without the module or the store. The cases hold function pointers, so
// their lambdas cannot capture anything. NaN needs its own case because it compares false with
// both limits and could slip through a simple clamp; it becomes the default volume of 1. An
// unknown lens name likewise falls back to the default profile.
TEST_F(PlayerSettingsTest, ChoicesAreBroughtIntoRange) {
  struct Case {
    const char* name;
    void (*edit)(PlayerSettingsValues&);
    void (*check)(const PlayerSettingsValues&);
  };
  const Case cases[] = {
      {"volume above one", [](PlayerSettingsValues& v) { v.masterVolume = 3; },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.masterVolume, 1); }},
      {"negative strength", [](PlayerSettingsValues& v) { v.vignetteStrength = -1; },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.vignetteStrength, 0); }},
      {"tiny text", [](PlayerSettingsValues& v) { v.textSize = 0.1f; },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.textSize, PlayerSettingsValues::kMinTextSize); }},
      {"huge sensitivity", [](PlayerSettingsValues& v) { v.mouseSensitivity = 50; },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.mouseSensitivity, PlayerSettingsValues::kMaxMouseSensitivity); }},
      {"not a number", [](PlayerSettingsValues& v) { v.masterVolume = std::numeric_limits<float>::quiet_NaN(); },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.masterVolume, 1); }},
      {"unknown lens", [](PlayerSettingsValues& v) { v.lensProfile = "../../etc"; },
       [](const PlayerSettingsValues& v) { EXPECT_EQ(v.lensProfile, "cardboard-v2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerSettingsValues v;
    c.edit(v);
    c.check(v.clamped());
  }
}

TEST_F(PlayerSettingsTest, DamagedStoredValuesReadBackInRange) {
  // The bad values are stored before this test first asks for the settings. Volume is kept in
  // thousandths, so -5 means -0.005 and is raised to 0.
  store->setInt(PlayerSettings::kTextSize, 99000);
  store->setInt(PlayerSettings::kMasterVolume, -5);
  store->setString(PlayerSettings::kLensProfile, "no such viewer");
  const PlayerSettingsValues& v = settingsModule().values();
  EXPECT_EQ(v.textSize, PlayerSettingsValues::kMaxTextSize);
  EXPECT_EQ(v.masterVolume, 0);
  EXPECT_EQ(v.lensProfile, "cardboard-v2");
}

TEST_F(PlayerSettingsTest, AChangeIsOneTransactionThatLeavesTheSavedGameAlone) {
  makeRegistry();
  w.frames(1);
  // 30 coins are saved and 5 are held afterwards. If editing the settings also saved the game,
  // "Money" would become 5; if it loaded the game, the coins would return to 30.
  registry().playerManager.setCoins(30);
  registry().SaveLoadManager.SaveCharacter();
  registry().playerManager.setCoins(5);
  const DateTime date = clock().Date;

  settingsModule().edit([](PlayerSettingsValues& v) {
    v.masterVolume = 0.5f;
    v.reducedMotion = true;
  });
  // Two fields changed in one edit count as one revision.
  EXPECT_EQ(settingsModule().revision(), 1u);
  // Volume is stored as whole thousandths, 0.5 × 1000 = 500, and switches as 0 or 1.
  EXPECT_EQ(store->getInt(PlayerSettings::kMasterVolume), 500);
  EXPECT_EQ(store->getInt(PlayerSettings::kReducedMotion), 1);
  // Every choice is written with it, not only the changed ones.
  EXPECT_EQ(store->getString(PlayerSettings::kLensProfile), "cardboard-v2");
  EXPECT_EQ(store->getInt(PlayerSettings::kMuteOnFocusLoss), 1);
  EXPECT_EQ(store->getInt("Money"), 30) << "the saved game is untouched";
  EXPECT_EQ(registry().playerManager.Coins(), 5);
  EXPECT_EQ(clock().Date, date);

  // Saving and loading the game leave the settings as they are.
  registry().SaveLoadManager.SaveCharacter();
  registry().SaveLoadManager.LoadCharacter();
  EXPECT_EQ(settingsModule().values().masterVolume, 0.5f);

  // The same values again change nothing.
  settingsModule().edit([](PlayerSettingsValues& v) { v.masterVolume = 0.5f; });
  // The volume was already 0.5, so the edit is not counted as a change.
  EXPECT_EQ(settingsModule().revision(), 1u);
}

TEST_F(PlayerSettingsTest, ResettingTheGameKeepsTheSettings) {
  makeRegistry();
  w.frames(1);
  settingsModule().edit([](PlayerSettingsValues& v) { v.invertPitch = true; });
  registry().SaveLoadManager.SaveCharacter();
  // Makes sure the saved game exists first; otherwise the missing keys below would prove nothing
  // about ResetAll().
  ASSERT_TRUE(store->hasKey("Money"));
  registry().SaveLoadManager.ResetAll();
  EXPECT_FALSE(store->hasKey("Money"));
  EXPECT_FALSE(store->hasKey("year"));
  EXPECT_EQ(store->getInt(PlayerSettings::kInvertPitch), 1);
  EXPECT_EQ(store->getString(PlayerSettings::kLensProfile), "cardboard-v2");
}

TEST_F(PlayerSettingsTest, TheViewerSwitchIsKeptWithTheSettings) {
  makeRegistry();
  settingsModule();
  w.frames(1);
  // The switch goes through the game settings manager, yet must show up in the player settings and
  // in the store at once, without a further edit.
  settings().VRon();
  EXPECT_TRUE(settingsModule().values().viewer);
  EXPECT_EQ(store->getInt(PlayerSettings::kViewer), 1);
  settings().VRoff();
  EXPECT_FALSE(settingsModule().values().viewer);
  EXPECT_EQ(store->getInt(PlayerSettings::kViewer), 0);
}

TEST(PlayerSettingsRestart, ChoicesSurviveARestartOnTheSameStore) {
  const fs::path dir = makeTempDir("amble-settings");
  // Every value here differs from its default, so a field that is not saved or not read back shows
  // up in the second run. They must also be in range and survive the stored form, as 0.3 does as
  // 300, because the comparison is exact.
  const PlayerSettingsValues chosen = [] {
    PlayerSettingsValues v;
    v.masterVolume = 0.3f;
    v.muteOnFocusLoss = false;
    v.vignette = false;
    v.vignetteStrength = 0.4f;
    v.textSize = 1.5f;
    v.mouseSensitivity = 0.5f;
    v.invertPitch = true;
    v.fullscreen = true;
    v.lensProfile = "cardboard-v1";
    v.reducedMotion = true;
    v.viewer = true;
    return v;
  }();
  // Both runs open the same file. At the end of a pass the world is destroyed before the store,
  // and the store is closed before the next pass opens it again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
    auto opened = engine::KeyValueStore::open(dir / "save.db");
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<engine::KeyValueStore> store = std::move(opened).value();
    engine::testing::TestWorld w;
    w->addModule<GameStore>(*store);
    PlayerSettings& s = PlayerSettings::of(*w);
    if (run == 0) {
      s.change(chosen);
    } else {
      EXPECT_EQ(s.values(), chosen);
    }
    // Flushed before the store closes, so the second run reads what the first one wrote.
    ASSERT_TRUE(store->flush().ok());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace amble::testing
