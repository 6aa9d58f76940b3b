/*
 * Plays a short bakery conversation through real view components and checks what lands on the
 * screen. The fixture builds the speech box and the choice menu by hand, hands each view its
 * parts, and adds a flowchart with inline JSON. A message starts a block, frames are run so the
 * views can follow the dialogue state, and the tests then read panels, texts and buttons. Clicks
 * go the other way, from a button back into the flowchart, and need frames too before their effect
 * shows.
 */
#include "platform/dialogue/dialog_views.h"

#include <gtest/gtest.h>

#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart.h"
#include "platform/input/scripted_input_source.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "ui/ui_fixture.h"

namespace engine {
namespace {

// The message "Baker" starts the block named "Hello"; the two names are separate. Buying adds -3
// to 10 coins, while "Bye" has no commands and changes nothing.
constexpr const char* kTalk = R"({"kind": "flowchart",
  "variables": {"Coins": 10},
  "characters": [{"id": "baker", "nameText": "Baker", "color": [1, 0.8, 0.2, 1]}],
  "blocks": [
    {"name": "Hello", "message": "Baker", "commands": [
      {"command": "say", "character": "baker", "text": "Fresh bread today!"},
      {"command": "menu", "text": "Buy a loaf", "target": "Buy"},
      {"command": "menu", "text": "No, thanks", "target": "Bye"}]},
    {"name": "Buy", "commands": [{"command": "add", "variable": "Coins", "value": -3}]},
    {"name": "Bye", "commands": []}]})";

class DialogViewsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    GameObject& canvas = screenCanvas("HUD");
    // The speech box: a panel with the speaker, the line and a continue button.
    GameObject& sayRoot = element(canvas, "SayDialog", {0, -200}, {800, 200});
    say = &sayRoot.addComponent<SayDialogView>();
    GameObject& sayPanel = image(sayRoot, "Panel", {0, 0}, {800, 200});
    // The panel is a child of the object that holds the view, so hiding the panel leaves the
    // view's own object active.
    say->panel = &sayPanel;
    say->nameText = &element(sayPanel, "Name", {0, 70}, {700, 40}).addComponent<Text>();
    say->storyText = &element(sayPanel, "Story", {0, 10}, {700, 60}).addComponent<Text>();
    GameObject& cont = image(sayPanel, "Continue", {300, -70}, {160, 50});
    say->continueButton = &cont.addComponent<Button>();
    // The choice menu: options made from an inactive button template.
    GameObject& menuRoot = element(canvas, "MenuDialog", {0, 100}, {600, 300});
    menu = &menuRoot.addComponent<MenuDialogView>();
    GameObject& menuPanel = element(menuRoot, "Panel", {0, 0}, {600, 300});
    menu->panel = &menuPanel;
    menu->optionParent = &menuPanel.transform();
    GameObject& option = image(menuPanel, "OptionTemplate", {0, 100}, {500, 60});
    option.addComponent<Button>();
    element(option, "Label", {0, 0}, {480, 50}).addComponent<Text>();
    // With the template switched off, two menu entries must give a button count of 2, not 3.
    option.setActive(false);
    menu->optionTemplate = &option;

    flow = &world->createObject("Flow").addComponent<Flowchart>();
    flow->json = kTalk;
    // SetUp never hides the speech panel itself, yet the first test expects it hidden before any
    // message, so this frame has to come after the parts are assigned.
    world.frames(1);
  }
  SayDialogView* say = nullptr;
  MenuDialogView* menu = nullptr;
  Flowchart* flow = nullptr;
};

TEST_F(DialogViewsTest, SpeechBoxShowsTheLineAndContinuesByItsButton) {
  EXPECT_FALSE(say->panel->activeSelf());
  flow->sendFlowchartMessage("Baker");
  world.frames(2);
  ASSERT_TRUE(say->panel->activeSelf());
  EXPECT_EQ(say->storyText->text, "Fresh bread today!");
  EXPECT_EQ(say->nameText->text, "Baker");
  EXPECT_FALSE(menu->panel->activeSelf()) << "the menu waits for the line to be continued";

  ASSERT_TRUE(say->continueButton->click());
  world.frames(2);
  EXPECT_FALSE(SayDialog::activeSayDialog()->isActive());
  EXPECT_FALSE(say->panel->activeSelf());
  ASSERT_TRUE(menu->panel->activeSelf());
  EXPECT_EQ(menu->buttonCount(), 2u);
}

TEST_F(DialogViewsTest, MenuOptionButtonsChooseTheirBlock) {
  flow->sendFlowchartMessage("Baker");
  world.frames(2);
  say->continueButton->click();
  world.frames(2);
  ASSERT_EQ(menu->buttonCount(), 2u);
  auto* first = world->find("HUD/MenuDialog/Panel/Option 1");
  auto* second = world->find("HUD/MenuDialog/Panel/Option 2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getComponentInChildren<Text>()->text, "Buy a loaf");
  EXPECT_EQ(second->getComponentInChildren<Text>()->text, "No, thanks");
  // Options stack downwards: y grows upwards here, so the second one has the smaller value.
  EXPECT_LT(second->getComponent<RectLayout>()->anchoredPosition.y, first->getComponent<RectLayout>()->anchoredPosition.y);

  ASSERT_TRUE(first->getComponent<Button>()->click());
  world.frames(3);
  // Buying gives 10 - 3 = 7.
  EXPECT_EQ(flow->getIntegerVariable("Coins"), 7);
  EXPECT_FALSE(menu->panel->activeSelf());
  EXPECT_EQ(menu->buttonCount(), 0u) << "option buttons go with the menu";
}

TEST_F(DialogViewsTest, TheMouseClicksTheContinueButton) {
  flow->sendFlowchartMessage("Baker");
  world.frames(2);
  auto corners = say->continueButton->getComponent<RectLayout>()->worldCorners();
  // Corners 0 and 2 lie diagonally opposite, so half their sum is the middle of the button.
  Vector3 centre = (corners[0] + corners[2]) * 0.5f;
  input->setMousePosition({centre.x, centre.y});
  // Press and release fall in different frames, so the input path sees both states. Nothing here
  // calls click() directly, unlike the other tests.
  input->holdButton(true);
  world.frames(1);
  input->holdButton(false);
  world.frames(2);
  EXPECT_FALSE(SayDialog::activeSayDialog()->isActive());
}

}  // namespace
}  // namespace engine
