/*
 * Tests what the player's gaze points at and what holding the button does to it. Interface
 * elements are looked for first and block the objects behind them; otherwise a short physics ray
 * names an activatable object and a gate decides whether it is activated. Clicks and activations
 * share one countdown, ActivatingTimer, which spaces them a second apart. Because the ray of one
 * frame is acted on in the next, tests of physical objects often run two frames where interface
 * tests need one. What happened is collected in a journal, cleared before the step under test.
 */
#include <memory>
#include <string>
#include <vector>

#include "interaction/pointer_systems.h"
#include "interaction_fixture.h"
#include "platform/flowchart/dialog.h"
#include "platform/flowchart/flowchart.h"
#include "platform/render/texture.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;
using State = PlayerHUDComponent::ePointerState;

// The message "Baker" starts the Hello block, which says one line and then offers two choices.
// Both lead to an empty block, so either choice ends the conversation.
constexpr const char* kTalk = R"({"kind": "flowchart",
  "characters": [{"id": "baker", "nameText": "Baker"}],
  "blocks": [{"name": "Hello", "message": "Baker", "commands": [
    {"command": "say", "character": "baker", "text": "Fresh bread today!"},
    {"command": "menu", "text": "Buy a loaf", "target": "Bye"},
    {"command": "menu", "text": "No, thanks", "target": "Bye"}]},
    {"name": "Bye", "commands": []}]})";

class PointerTest : public PointerFixture {
 protected:
  PointerTest() { attachSystems(); }

  // The name on the HUD, or "" while the label is hidden.
  std::string shownName() const {
    // The text alone would not do: the label can be hidden while it still holds an old name.
    return hud->contextText->gameObject().activeSelf() ? hud->contextText->text : "";
  }
  // A conversation with the baker standing at (3, 0, 4).
  engine::Flowchart& bakery() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& baker = w->createObject("Baker");
    // The place that talkingPos has to report while the baker speaks.
    baker.transform().setPosition({3, 0, 4});
    baker.addComponent<engine::Character>().nameText = "Baker";
    auto& flow = w->createObject("Flow").addComponent<engine::Flowchart>();
    flow.json = kTalk;
    return flow;
  }
};

TEST_F(PointerTest, ThePointerRayReachesTwoMetres) {
  struct Case {
    float distance;
    bool pointed;
  };
  for (const Case c : {Case{1.9f, true}, Case{2.1f, false}}) {
    SCOPED_TRACE(c.distance);
    ActivatableComponent& lamp = activatableBlock("Lamp", c.distance, "Switch light");
    w.frames(2);  // one frame's ray is acted on in the next
    EXPECT_EQ(bool(pointer->hit), c.pointed);
    if (c.pointed) {
      EXPECT_NEAR(pointer->hit.point.z, c.distance, 0.01f);
    }
    EXPECT_EQ(hud->pointerState, c.pointed ? State::activeCircle : State::nonactiveCircle);
    EXPECT_EQ(pointer->PhysicObjetsInteracting, c.pointed);
    EXPECT_EQ(shownName(), c.pointed ? "Lamp" : "");
    // The block at 1.9 m must be gone before the next pass, or it would be hit in place of the one
    // at 2.1 m. The frames after it let the pointer drop its last hit.
    w->destroy(lamp.gameObject());
    w.frames(2);
  }
}

TEST_F(PointerTest, InterfaceButtonsWithinTwoAndAHalfMetresOfTheRigAreSelectedAndClicked) {
  struct Case {
    const char* name;
    float distance;    // of the button from the rig
    float headAhead;   // the head camera's place ahead of the rig
    bool reached;
  };
  // The third row tells the two possible origins apart: the head is 0.5 m ahead, so the button is
  // 2.1 m from it but 2.6 m from the rig, and it is still out of reach.
  const Case cases[] = {
      {"2.4 m", 2.4f, 0, true},
      {"2.6 m", 2.6f, 0, false},
      {"2.6 m from the rig, 2.1 m from the head", 2.6f, 0.5f, false},
  };
  holdButton(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera->transform().setLocalPosition({0, 0, c.headAhead});
    engine::Button& button = worldButton("Entry", {0, 0, c.distance});
    events->setSelectedGameObject(&hud->gameObject());  // whatever was selected before
    journal.clear();
    // A lock left by the previous pass would swallow this pass's click.
    pointer->ActivatingTimer = 0;
    const size_t clicks = clicksPlayed();

    // One frame is enough here, unlike for physical objects: the button is found and clicked
    // within the same frame.
    w.frames(1);

    EXPECT_EQ(pointer->GraphicObjectInteracting, c.reached);
    EXPECT_EQ(pointer->onclick.get(), c.reached ? &button : nullptr);
    // When no button is reached the old selection is dropped, not kept.
    EXPECT_EQ(events->currentSelectedGameObject(), c.reached ? &button.gameObject() : nullptr);
    EXPECT_EQ(button.currentState(), c.reached ? engine::SelectionState::selected : engine::SelectionState::normal);
    EXPECT_EQ(journal, c.reached ? Labels{"click Entry"} : Labels{});
    EXPECT_EQ(clicksPlayed(), clicks + (c.reached ? 1 : 0));
    // The click sets the lock to 1 and the same frame's countdown already takes its time off.
    EXPECT_FLOAT_EQ(pointer->ActivatingTimer, c.reached ? 1 - engine::testing::TestWorld::kDt : 0);
    EXPECT_TRUE(pointer->results.empty()) << "the scratch list is emptied every frame";
    EXPECT_GT(pointer->results.capacity(), 0u) << "and kept for the next";
    w->destroy(*button.gameObject().parent());
    w.frames(1);
  }
}

TEST_F(PointerTest, HoldingTheButtonOverARowOfButtonsClicksOncePerLock) {
  // Three buttons 2 m away at yaws -30, 0 and 30; the head turns to the next each frame.
  const float yaws[] = {-30, 0, 30};
  for (int i = 0; i < 3; ++i) {
    // Placed 2 m along the direction of its yaw and turned by the same yaw, so it stands square to
    // the head that looks at it.
    worldButton("B" + std::to_string(i), 2.f * engine::forwardOf(engine::euler(0, yaws[i], 0)), yaws[i]);
  }
  holdButton(true);
  // Frames of 0.375 s. A click adds 1, then every frame (the click's own too)
  // takes 0.375 off while the timer is above zero; what it ran below zero is
  // carried into the next lock, which is that much shorter.
  struct Frame {
    float timer;        // after the frame
    const char* click;  // clicked in it
  };
  const Frame expected[] = {
      {0.625f, "B0"}, {0.25f, nullptr}, {-0.125f, nullptr},
      {0.5f, "B0"},   {0.125f, nullptr}, {-0.25f, nullptr},
      {0.375f, "B0"}, {0.f, nullptr},
      {0.625f, "B2"}, {0.25f, nullptr}, {-0.125f, nullptr},
      {0.5f, "B2"},
  };
  int clicks = 0;
  // The head is on B0, B1, B2 in turn. The click in frame 3 starts from −0.125, so the timer ends
  // at −0.125 + 1 − 0.375 = 0.5. In frame 7 it ends at exactly zero, which counts as free, so
  // frame 8 clicks B2. B1 is passed only while the lock runs and is never clicked.
  for (size_t f = 0; f < std::size(expected); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    turnHead(engine::euler(0, yaws[f % 3], 0));
    journal.clear();
    w.frames(1, 0.375f);
    EXPECT_FLOAT_EQ(pointer->ActivatingTimer, expected[f].timer);
    EXPECT_EQ(journal, expected[f].click ? Labels{std::string("click ") + expected[f].click} : Labels{});
    EXPECT_TRUE(pointer->GraphicObjectInteracting);
    clicks += int(journal.size());
    // After the last frame 12 × 0.375 = 4.5 s have been held, which allows 1 + 4 = 5 clicks: three
    // on B0 and two on B2.
    EXPECT_LE(clicks, 1 + int(float(f + 1) * 0.375f)) << "no more than one click per second held, and the first";
  }
}

TEST_F(PointerTest, TalkingNamesWhatIsOpenAndWhere) {
  ContextMenuUI& menu = makeMenu();
  engine::Flowchart& flow = bakery();
  engine::Character* baker = w->find("Baker")->getComponent<engine::Character>();
  // Five metres away, beyond the pointer's reach, so its menu opens only through the direct
  // Activate call below.
  ActivatableComponent& shelf = activatableBlock("Shelf", 5, "Take bread");
  w.frames(1);
  // Talking() is asked first because it refreshes nowAction. The context menu below is opened and
  // checked with no frame between, so a value left from the last frame would be the old one.
  auto expectTalking = [&](bool talking, const std::string& action, engine::Vector3 at, engine::Character* who) {
    EXPECT_EQ(pointer->Talking(), talking);
    EXPECT_EQ(pointer->nowAction, action);
    EXPECT_EQ(pointer->talkingPos, at);
    EXPECT_EQ(pointer->talkingCharacter(), who);
  };
  {
    SCOPED_TRACE("nothing open");
    expectTalking(false, "nothing", {0, 0, 0}, nullptr);
  }
  flow.sendFlowchartMessage("Baker");
  w.frames(2);
  {
    SCOPED_TRACE("a line is said");
    expectTalking(true, "Dialogue", {3, 0, 4}, baker);
  }
  {
    SCOPED_TRACE("a context menu outranks the line");
    w->messages().broadcast("CLEARCONTEXT");
    shelf.Activate({1, 2, 3}, &pointer->gameObject());
    ASSERT_FALSE(menu.buttons.empty());
    // The baker's line is still open underneath, yet the place is the point passed to Activate and
    // no character is named.
    expectTalking(true, "Context Menu", {1, 2, 3}, nullptr);
    menu.DestoyButtonList();
  }
  // Moving on from the line hides the speech box and brings up the choices, a separate state in
  // which the baker is still the one talking.
  engine::SayDialog::activeSayDialog()->continueClicked();
  w.frames(2);
  {
    SCOPED_TRACE("the choice menu with the speech box hidden");
    ASSERT_FALSE(engine::SayDialog::activeSayDialog()->isActive());
    expectTalking(true, "Menu", {3, 0, 4}, baker);
  }
  ASSERT_TRUE(engine::MenuDialog::activeMenuDialog()->choose(1));
  w.frames(2);
  {
    SCOPED_TRACE("all closed: the place stays");
    // The place is the baker's, not the shelf's (1, 2, 3), since the choice menu was the last
    // thing to set it.
    expectTalking(false, "nothing", {3, 0, 4}, nullptr);
  }
}

TEST_F(PointerTest, TheActivationGateNamesTheObjectButActivatesOnlyWhenEverythingAllows) {
  engine::Flowchart& flow = bakery();
  ActivatableComponent& lamp = activatableBlock("Lamp", 1.5f, "Switch light");
  listen("CLEARCONTEXT");
  w.frames(2);
  struct Case {
    const char* name;
    // The defaults describe a frame in which everything allows the activation, so a row names just
    // the one condition it changes.
    bool recentering = false, talking = false, restricted = false, held = true;
    float timer = 0;
    bool activates = false;
    const char* nowAction = "nothing";  // "" when the gate stopped before asking
  };
  const Case cases[] = {
      {.name = "all clear", .activates = true},
      {.name = "recentering: stops before Talking is asked", .recentering = true, .nowAction = ""},
      {.name = "talking", .talking = true, .nowAction = "Dialogue"},
      {.name = "restricted", .restricted = true},
      {.name = "button not held", .held = false},
      {.name = "locked", .timer = 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.talking) {
      flow.sendFlowchartMessage("Baker");
      w.frames(2);
    }
    body().isRecentering = c.recentering;
    body().isResticted = c.restricted;
    holdButton(c.held);
    pointer->ActivatingTimer = c.timer;
    // An empty string stands for "not asked": Talking() would write at least "nothing", so the
    // recentering row can show that the gate stopped earlier.
    pointer->nowAction = "";
    // Hidden by hand, so the name seen afterwards was put up in this very frame.
    hud->contextText->gameObject().setActive(false);
    journal.clear();
    forgetMenu();
    const size_t clicks = clicksPlayed();

    // One frame will do, because the frames before the loop have already left a hit on the lamp
    // for it to act on.
    w.frames(1);

    EXPECT_EQ(shownName(), "Lamp") << "named whatever the gate says";
    EXPECT_EQ(hud->pointerState, State::activeCircle);
    EXPECT_TRUE(pointer->PhysicObjetsInteracting);
    EXPECT_EQ(pointer->nowAction, c.nowAction);
    EXPECT_EQ(menuOpened(), c.activates);
    EXPECT_EQ(journal, c.activates ? Labels{"CLEARCONTEXT"} : Labels{});
    EXPECT_EQ(clicksPlayed(), clicks + (c.activates ? 1 : 0));
    if (c.activates) {
      // Still the full second, unlike after an interface click: this frame's countdown does not
      // touch a lock set by an activation.
      EXPECT_FLOAT_EQ(pointer->ActivatingTimer, 1);
      EXPECT_EQ(labels(lamp.ContextEvents), Labels{"Switch light"});
      EXPECT_EQ(lamp.ContextEvents[0].request.get(), &pointer->gameObject()) << "the pointer's object requests";
      EXPECT_NEAR(menuPoint().z, 1.5f, 0.01f);
    }
    if (c.talking) {
      // Released first, so that the lamp isn't activated in the frames that close the
      // conversation. Both the line and the choice have to be answered, or the next row would
      // still find someone talking.
      holdButton(false);
      engine::SayDialog::activeSayDialog()->continueClicked();
      w.frames(2);
      engine::MenuDialog::activeMenuDialog()->choose(0);
      w.frames(2);
    }
  }
}

TEST_F(PointerTest, AnyInterfaceElementInReachBlocksActivationButOnlyButtonsAreClicked) {
  struct Case {
    const char* name;
    bool labelInRaycasts;  // false: a bare panel with no button at all
  };
  for (const Case c : {Case{"a bare panel", false}, Case{"a button's label that takes part in raycasts", true}}) {
    SCOPED_TRACE(c.name);
    ActivatableComponent& lamp = activatableBlock("Lamp", 1.5f, "Switch light");
    engine::GameObject& front = panel("Sign", {0, 0, 1});
    if (c.labelInRaycasts) {
      front.addComponent<engine::Button>().onClick.addListener([this] { journal.push_back("click Sign"); });
      // The label covers the whole button and takes the pointer's hit. It carries no Button
      // itself, so there is nothing to click, although the element still counts as interface.
      engine::GameObject& label = w->createObject("Label", &front.transform());
      label.addComponent<engine::RectLayout>().stretchToParent();
      label.addComponent<engine::Text>().text = "Sign";
    }
    // Selected beforehand, so that the empty selection checked below shows it was cleared.
    events->setSelectedGameObject(&front);
    holdButton(true);
    journal.clear();
    forgetMenu();

    // More than the two frames a physical object needs, so the lamp would have been named and
    // activated by now if the panel let the pointer through.
    w.frames(3);

    EXPECT_TRUE(pointer->GraphicObjectInteracting);
    EXPECT_EQ(pointer->onclick.get(), nullptr);
    EXPECT_EQ(events->currentSelectedGameObject(), nullptr);
    EXPECT_EQ(hud->pointerState, State::nonactiveCircle);
    EXPECT_EQ(shownName(), "") << "the object behind is not named";
    EXPECT_FALSE(pointer->PhysicObjetsInteracting);
    EXPECT_FALSE(menuOpened());
    EXPECT_TRUE(journal.empty());

    w->destroy(*front.parent());
    w.frames(2);
    EXPECT_EQ(shownName(), "Lamp");
    EXPECT_TRUE(menuOpened()) << "with the panel gone the object behind is activated";
    w->destroy(lamp.gameObject());
    holdButton(false);
    // The activation just checked has set the lock to 1. Left running, it would hold back the
    // activation that the next pass expects a few frames later.
    pointer->ActivatingTimer = 0;
    w.frames(2);
  }
}

TEST_F(PointerTest, TurningToAWallKeepsTheNameUntilTheRayHitsNothing) {
  activatableBlock("Lamp", 1.5f, "Switch light");
  engine::GameObject& wall = w->createObject("Wall");
  // The near face is at 1.55 − 0.05 = 1.5 m along +x, within the ray's two metres once the head
  // has turned by 90°.
  wall.transform().setPosition({1.55f, 0, 0});
  wall.addComponent<engine::BoxCollider>().size = {0.1f, 1, 1};
  w.frames(2);
  ASSERT_EQ(shownName(), "Lamp");

  turnHead(engine::euler(0, 90, 0));
  w.frames(2);
  ASSERT_EQ(pointer->hit.gameObject(), &wall);
  EXPECT_EQ(hud->pointerState, State::nonactiveCircle);
  // Hitting something that can't be activated changes the circle but leaves the label and the
  // interaction flag alone; those are cleared when the ray meets nothing, as on the other side.
  EXPECT_EQ(shownName(), "Lamp");
  EXPECT_TRUE(pointer->PhysicObjetsInteracting) << "the player does not walk off yet";

  turnHead(engine::euler(0, -90, 0));
  w.frames(2);
  EXPECT_FALSE(pointer->hit);
  EXPECT_EQ(shownName(), "");
  EXPECT_FALSE(pointer->PhysicObjetsInteracting);
}

TEST_F(PointerTest, HoldingTheButtonOpensTheMenuOnceAndTheGazeClicksItsEntryASecondLater) {
  ContextMenuUI& menu = makeMenu(1.0f);  // the HUD a metre ahead, the door behind it
  activatableBlock("Door", 1.5f, "Open door");
  listen("CLEARCONTEXT");
  const size_t clicks = clicksPlayed();
  holdButton(true);
  // The first frame casts the ray and the second acts on it, so the menu opens and the lock starts
  // here.
  w.frames(2);
  ASSERT_EQ(buttonLabels(menu), (Labels{"Open door", "Close"}));
  EXPECT_TRUE(pointer->Talking());
  EXPECT_EQ(journal, Labels{"CLEARCONTEXT"});
  EXPECT_EQ(clicksPlayed(), clicks + 1);

  w.seconds(0.9);
  EXPECT_EQ(journal, Labels{"CLEARCONTEXT"}) << "opened once; the entry waits for the lock";
  EXPECT_TRUE(pointer->GraphicObjectInteracting);
  EXPECT_EQ(pointer->onclick.get(), menu.buttons[0].get());
  // The active circle is for physical objects; an entry under the gaze leaves it inactive even
  // though onclick holds that entry.
  EXPECT_EQ(hud->pointerState, State::nonactiveCircle);

  // About 1.1 s since the opening, so the lock has run out and the held button clicks the entry.
  // Its own action comes first and the message that clears the menu follows.
  w.seconds(0.2);
  EXPECT_EQ(journal, (Labels{"CLEARCONTEXT", "Open door(Player)", "CLEARCONTEXT"}));
  EXPECT_EQ(clicksPlayed(), clicks + 3) << "then the pointer's click and the entry's";
  EXPECT_TRUE(menu.buttons.empty());
  EXPECT_FALSE(hud->contextBox->activeSelf());
  EXPECT_FALSE(pointer->Talking());

  // Still held on the door: it opens again once the lock is free, counted from
  // the frame of the click.
  w.seconds(0.8);
  EXPECT_EQ(journal.size(), 3u);
  // The entry was clicked about 1 s after the opening, so the next lock ends near 2 s. The check
  // above falls at about 1.9 s and this one at about 2.3 s, on either side of it.
  w.seconds(0.4);
  EXPECT_EQ(journal.size(), 4u);
  EXPECT_EQ(buttonLabels(menu), (Labels{"Open door", "Close"}));
}

TEST_F(PointerTest, AFrameWithoutItsInstancesSkipsTheWork) {
  activatableBlock("Lamp", 1.5f, "Switch light");
  holdButton(true);
  w->destroy(hud->gameObject());
  w->destroy(rig->gameObject());
  w.frames(1);
  // Emptied by hand after the rig is gone; a ray cast in the next frames would hit the lamp and
  // fill it again.
  pointer->hit = {};
  w.frames(2);
  EXPECT_FALSE(pointer->hit) << "no rig: no ray";
  EXPECT_FALSE(menuOpened());
  pointer->ActivatingTimer = 1;
  w.frames(1);
  EXPECT_FLOAT_EQ(pointer->ActivatingTimer, 1 - engine::testing::TestWorld::kDt) << "the lock still runs down";
  w->destroy(pointer->gameObject());
  // Now the pointer itself is missing as well, and the attached systems still have to get through
  // their frames.
  w.frames(2);
  EXPECT_FALSE(RaycastComponent::S);
}

TEST_F(PointerTest, PointerSystemShowsThePointerStateOnThePointerImage) {
  struct Case {
    State state;
    int sprite;  // 0 circle, 1 left arrow, 2 right arrow
    engine::Color colour;
  };
  const Case cases[] = {
      {State::lArrow, 1, PointerSystem::kIdle},
      {State::rArrow, 2, PointerSystem::kIdle},
      {State::activeCircle, 0, PointerSystem::kActive},
      {State::nonactiveCircle, 0, PointerSystem::kIdle},
  };
  EXPECT_EQ(PointerSystem::kActive, (engine::Color{1, 0.92f, 0.016f, 1})) << "yellow";
  EXPECT_EQ(PointerSystem::kIdle, (engine::Color{1, 1, 1, 1}));
  engine::AssetRef<engine::Texture>* sprites[] = {&hud->circleSprite, &hud->lArrowSprite, &hud->rArrowSprite};
  // Separate textures, so that comparing pointers tells the three sprites apart.
  for (auto* s : sprites) s->asset = std::make_shared<engine::Texture>();
  PointerSystem system;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    // A colour that no row expects, so one left from the row before can't pass for this row's
    // result. No frame runs in the loop, so the change comes from the Step() below.
    hud->pointer->color = {0, 0, 0, 0};
    hud->pointerState = c.state;
    system.Step();
    EXPECT_EQ(hud->pointer->sprite.get(), sprites[c.sprite]->get());
    EXPECT_EQ(hud->pointer->color, c.colour);
  }
  w->destroy(hud->gameObject());
  w.frames(1);
  system.Step();  // no HUD: nothing to show, nothing to fail
}

}  // namespace
}  // namespace amble::testing
