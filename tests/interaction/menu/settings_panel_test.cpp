/*
 * Works the settings panel through its button methods and follows a choice to the three places it
 * reaches: the live values, the store and the readout texts. Values and store are checked right
 * after the call, while the readouts are read after a frame has run. The panel is built before the
 * first frame, and its Start hides it and makes it reachable for the menu panel.
 */
#include "interaction/menu/settings_panel.h"

#include <string>

#include "menu_fixture.h"

namespace amble::testing {
namespace {

class SettingsPanelTest : public MenuFixture {
 protected:
  SettingsPanelTest() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Settings");
    panel = &go.addComponent<SettingsPanel>();
    panel->panel = &w->createObject("Panel", &go.transform());
    engine::GameObject& p = *panel->panel;
    panel->volumeText = &child<engine::Text>(p, "Volume");
    panel->muteText = &child<engine::Text>(p, "Mute");
    panel->textSizeText = &child<engine::Text>(p, "TextSize");
    panel->lensText = &child<engine::Text>(p, "Lens");
  }
  // Goes back to PlayerSettings at each call, so a check after a step sees the new value.
  const PlayerSettingsValues& values() { return PlayerSettings::of(*w).values(); }
  SettingsPanel* panel = nullptr;
};

TEST_F(SettingsPanelTest, StartsHiddenAndOpensFromTheMenuPanel) {
  PlayerUI& menu = makeMenuPanel();
  w.frames(1);
  EXPECT_EQ(SettingsPanel::S.get(), panel);
  EXPECT_FALSE(panel->isOpen());
  menu.OpenSettings();
  EXPECT_TRUE(panel->isOpen());
  panel->Toggle();
  EXPECT_FALSE(panel->isOpen());
}

TEST_F(SettingsPanelTest, StepsStayOnTheirGridAndInsideTheRanges) {
  w.frames(1);
  // Volume moves by 0.1 from 1: three steps down give 0.7. Five up would reach 1.2 and stop at 1,
  // and twelve down would reach −0.2 and stop at 0.
  for (int i = 0; i < 3; ++i) panel->StepVolume(-1);
  EXPECT_FLOAT_EQ(values().masterVolume, 0.7f);
  for (int i = 0; i < 5; ++i) panel->StepVolume(+1);
  EXPECT_FLOAT_EQ(values().masterVolume, 1);
  for (int i = 0; i < 12; ++i) panel->StepVolume(-1);
  EXPECT_FLOAT_EQ(values().masterVolume, 0);

  panel->StepTextSize(+1);
  EXPECT_FLOAT_EQ(values().textSize, 1.125f);
  // Text size moves by 0.125, so nine more steps would lead to 2.25; the maximum holds it before
  // or at that point.
  for (int i = 0; i < 9; ++i) panel->StepTextSize(+1);
  EXPECT_FLOAT_EQ(values().textSize, PlayerSettingsValues::kMaxTextSize);
  for (int i = 0; i < 20; ++i) panel->StepSensitivity(-1);
  EXPECT_FLOAT_EQ(values().mouseSensitivity, PlayerSettingsValues::kMinMouseSensitivity);
  panel->StepVignetteStrength(-1);
  EXPECT_FLOAT_EQ(values().vignetteStrength, 0.9f);
}

TEST_F(SettingsPanelTest, TogglesFlipTheirChoiceAndStoreIt) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets the table pair a
    // button with the value and the key it must change.
    void (*toggle)(SettingsPanel&);
    bool PlayerSettingsValues::*value;
    const char* key;
  };
  const Case cases[] = {
      {"mute in the background", [](SettingsPanel& p) { p.ToggleMute(); }, &PlayerSettingsValues::muteOnFocusLoss,
       PlayerSettings::kMuteOnFocusLoss},
      {"vignette", [](SettingsPanel& p) { p.ToggleVignette(); }, &PlayerSettingsValues::vignette, PlayerSettings::kVignette},
      {"inverted pitch", [](SettingsPanel& p) { p.ToggleInvertPitch(); }, &PlayerSettingsValues::invertPitch,
       PlayerSettings::kInvertPitch},
      {"fullscreen", [](SettingsPanel& p) { p.ToggleFullscreen(); }, &PlayerSettingsValues::fullscreen,
       PlayerSettings::kFullscreen},
      {"reduced motion", [](SettingsPanel& p) { p.ToggleReducedMotion(); }, &PlayerSettingsValues::reducedMotion,
       PlayerSettings::kReducedMotion},
  };
  w.frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because values() returns a reference to what the toggle is about to change.
    const bool before = values().*c.value;
    c.toggle(*panel);
    EXPECT_EQ(values().*c.value, !before);
    EXPECT_EQ(store->getInt(c.key), int(!before));
    // The second press restores the value, so the rows don't depend on one another.
    c.toggle(*panel);
    EXPECT_EQ(values().*c.value, before);
  }
}

TEST_F(SettingsPanelTest, TheReadoutsFollowEveryChangeAndTheLensCyclesThroughTheProfiles) {
  w.frames(1);
  EXPECT_EQ(panel->volumeText->text, "100%");
  EXPECT_EQ(panel->muteText->text, "On");
  EXPECT_EQ(panel->lensText->text, "cardboard-v2");
  panel->StepVolume(-1);
  panel->ToggleMute();
  panel->StepTextSize(+1);
  panel->NextLens();
  w.frames(1);
  EXPECT_EQ(panel->volumeText->text, "90%");
  EXPECT_EQ(panel->muteText->text, "Off");
  // A size of 1.125 is 112.5 percent, shown rounded up to a whole number.
  EXPECT_EQ(panel->textSizeText->text, "113%");
  EXPECT_EQ(panel->lensText->text, "cardboard-v1");
  EXPECT_EQ(xr->lensProfile().name, "cardboard-v1");
  // From v1 the next press comes round to v2 again, so the list wraps at its end.
  panel->NextLens();
  EXPECT_EQ(values().lensProfile, "cardboard-v2");
}

}  // namespace
}  // namespace amble::testing
