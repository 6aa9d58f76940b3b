/*
 * Drives the context menu through its life: an activation opens it with one button per entry plus
 * "Close", and a click, the CLEARCONTEXT message or an anchor that leaves the usable screen closes
 * it. The fixture's open() activates an object, click() presses a button by its position, and
 * closed() checks the buttons and the box together. The menu hears CLEARCONTEXT only once it has
 * had a frame while open, so tests that close it by message run a frame after open(). The later
 * tests place the anchor by screen pixels and check whether the box stays.
 */
#include <cmath>
#include <string>
#include <vector>

#include "interaction_fixture.h"
#include "platform/flowchart/dialog.h"

namespace amble::testing {
namespace {

using Labels = std::vector<std::string>;

// The menu on a screen-covering HUD, and a shelf 2 m ahead offering "A" and "B".
class ContextMenuTest : public PointerFixture {
 protected:
  ContextMenuTest() : menu(makeMenu()) {
    engine::World::ActivationBatch batch(*w);
    shelf = &activatableBlock("Shelf", 2, "A");
    addOffer(shelf->gameObject(), "B");
    other = &activatableBlock("Other", 5, "C");
  }
  // Activation as the pointer does it; opens the menu anchored at `at`.
  void open(ActivatableComponent& a, engine::Vector3 at = {0, 0, 2}) {
    w->messages().broadcast("CLEARCONTEXT");
    a.Activate(at, &pointer->gameObject());
  }
  ClampContextUI& clamp() { return *hud->contextBox->getComponent<ClampContextUI>(); }
  // at() throws on a missing button instead of reading past the end. With the offers "A" and "B",
  // index 0 is "A", 1 is "B" and 2 is "Close".
  void click(size_t index) { menu.buttons.at(index)->onClick.invoke(); }
  bool closed() const { return menu.buttons.empty() && !hud->contextBox->activeSelf(); }

  // Hides the inherited handle of the same name. Both refer to the same component, so this
  // reference is valid only while the context box lives.
  ContextMenuUI& menu;
  ActivatableComponent* shelf = nullptr;
  ActivatableComponent* other = nullptr;
};

TEST_F(ContextMenuTest, OneButtonPerEntryInOrderThenClose) {
  struct Case {
    const char* name;
    bool offers;
    Labels expected;
  };
  const Case cases[] = {
      {"two entries", true, {"A", "B", "Close"}},
      {"no entries", false, {"Close"}},
  };
  engine::Button* original = menu.ButtonTemplate.get();
  w.frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.offers) {
      for (EventComponent* offer : shelf->gameObject().getComponents<EventComponent>()) offer->setEnabled(false);
      // Clearing the label is what empties the list, since a disabled behaviour still offers its
      // entry. Nothing restores the labels, so this case must stay last.
      for (auto* o : shelf->gameObject().getComponents<Offer>()) o->label.clear();
    }
    open(*shelf, {0.5f, 0, 2});
    EXPECT_TRUE(hud->contextBox->activeSelf());
    EXPECT_EQ(ContextMenuUI::S.get(), &menu);
    EXPECT_EQ(buttonLabels(menu), c.expected);
    for (const auto& b : menu.buttons) {
      ASSERT_TRUE(b);
      EXPECT_NE(b.get(), original);
      EXPECT_EQ(b->gameObject().parent(), hud->contextBox.get());
      EXPECT_TRUE(b->gameObject().activeInHierarchy()) << "copies show although the template is hidden";
    }
    EXPECT_FALSE(original->gameObject().activeSelf());
    EXPECT_EQ(menu.ContextEvents(), &shelf->ContextEvents) << "the very list of the activated object";
    EXPECT_EQ(menu.contextPos, engine::Vector3(0.5f, 0, 2));
    EXPECT_EQ(clamp().MenuPoint, engine::Vector3(0.5f, 0, 2));
    EXPECT_TRUE(pointer->Talking());
    EXPECT_EQ(pointer->nowAction, "Context Menu");
    EXPECT_EQ(pointer->talkingPos, engine::Vector3(0.5f, 0, 2));
    w.frames(1);
  }
}

TEST_F(ContextMenuTest, CloseRunsNoActionAndClosesTheMenu) {
  w.frames(1);
  open(*shelf);
  std::vector<engine::Handle<engine::Button>> shown = menu.buttons;
  const size_t clicks = clicksPlayed();
  // No frame has run since open(), so the menu does not hear CLEARCONTEXT yet and the button must
  // still close it.
  click(2);
  EXPECT_TRUE(journal.empty()) << "no entry's action runs";
  EXPECT_EQ(clicksPlayed(), clicks) << "the button itself plays nothing";
  EXPECT_TRUE(closed());
  EXPECT_TRUE(shelf->ContextEvents.empty());
  EXPECT_FALSE(pointer->Talking());
  w.frames(1);
  for (const auto& b : shown) EXPECT_FALSE(b) << "its buttons are destroyed";
  EXPECT_TRUE(menu.ButtonTemplate) << "the template stays";
}

TEST_F(ContextMenuTest, ChoosingAnEntryRunsItOnceAndClosesEveryMenu) {
  w.frames(1);
  open(*shelf);
  w.frames(1);
  // Another object still holding entries of its own.
  EventComponent::CreateEvent(other->ContextEvents, nullptr, "C", [this](engine::GameObject*) { journal.push_back("C"); });
  listen("CLEARCONTEXT");
  const size_t clicks = clicksPlayed();
  click(1);
  EXPECT_EQ(journal, (Labels{"B(Player)", "CLEARCONTEXT"}));
  EXPECT_EQ(clicksPlayed(), clicks + 1);
  EXPECT_TRUE(closed());
  EXPECT_TRUE(shelf->ContextEvents.empty());
  EXPECT_TRUE(other->ContextEvents.empty());
  EXPECT_FALSE(pointer->Talking());
}

TEST_F(ContextMenuTest, AButtonLeftFromAClosedMenuDoesNothing) {
  w.frames(1);
  open(*shelf);
  w.frames(1);
  engine::Handle<engine::Button> entry = menu.buttons[0];
  // The broadcast removes the entries at once, the button objects only at the end of the frame; a
  // click in between must find no entry to run.
  w->messages().broadcast("CLEARCONTEXT");
  ASSERT_TRUE(entry) << "destroyed at the end of the frame";
  entry->onClick.invoke();  // in the same frame, before it goes
  EXPECT_TRUE(journal.empty());
  w.frames(1);
  EXPECT_FALSE(entry);
}

TEST_F(ContextMenuTest, ClearContextClosesEverythingAndTheNextActivationBuildsAfresh) {
  w.frames(1);
  open(*shelf);
  w.frames(1);
  w->messages().broadcast("CLEARCONTEXT");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(shelf->ContextEvents.empty());
  EXPECT_FALSE(pointer->Talking());
  EXPECT_EQ(pointer->nowAction, "nothing");
  // Reopened within the same frame, while the old button objects still exist; the list must hold
  // the three new ones only.
  open(*shelf);
  EXPECT_EQ(buttonLabels(menu), (Labels{"A", "B", "Close"}));
}

TEST_F(ContextMenuTest, ListensFromItsFirstFrameUntilDestroyedAndStaysSingle) {
  w.frames(1);
  // The activatables listen to this message too, so the menu's own subscription shows as a
  // difference of one.
  const size_t before = w->messages().listenerCount("CLEARCONTEXT");
  open(*shelf);
  EXPECT_EQ(w->messages().listenerCount("CLEARCONTEXT"), before) << "not before its first frame";
  w.frames(1);
  EXPECT_EQ(w->messages().listenerCount("CLEARCONTEXT"), before + 1);
  menu.DestoyButtonList();
  w.frames(1);
  EXPECT_EQ(w->messages().listenerCount("CLEARCONTEXT"), before + 1) << "hidden, it still listens";

  engine::GameObject& second = w->createObject("SecondMenu");
  second.addComponent<ContextMenuUI>();
  w.frames(1);
  EXPECT_EQ(ContextMenuUI::S.get(), &menu);
  EXPECT_EQ(w->find("SecondMenu"), nullptr) << "a second menu destroys its own object";

  w->destroy(*hud->contextBox);
  w.frames(1);
  EXPECT_EQ(w->messages().listenerCount("CLEARCONTEXT"), before);
}

TEST_F(ContextMenuTest, TheBoxFollowsItsAnchorAndClosesWhenItLeavesTheUsableScreen) {
  // The screen as the test world renders it, 1920 × 1080; the margin is 50.
  ASSERT_EQ(engine::Screen::width(), 1920);
  ASSERT_EQ(engine::Screen::height(), 1080);
  ASSERT_EQ(clamp().margin, 50);
  struct Case {
    const char* name;
    float x, y;     // where the anchor projects, pixels
    float yaw = 0;  // the head turned after opening, degrees
    bool stays;
  };
  // The limits are uneven: 50 px from the left and bottom, but twice the margin from the right and
  // top, so 1920 - 100 = 1820 and 1080 - 100 = 980. The cases lie half a pixel inside and a whole
  // pixel outside each limit.
  const Case cases[] = {
      {"centre", 960, 540, 0, true},
      {"at the left margin", 50.5f, 540, 0, true},
      {"at the right limit", 1819.5f, 540, 0, true},
      {"at the top limit", 960, 979.5f, 0, true},
      {"at the bottom margin", 960, 50.5f, 0, true},
      {"beyond the right limit", 1821, 540, 0, false},
      {"left of the margin", 49, 540, 0, false},
      {"above the top limit", 960, 981, 0, false},
      {"below the margin", 960, 49, 0, false},
      {"behind the camera", 960, 540, 180, false},
      {"behind the camera, off to a side", 1200, 700, 180, false},
  };
  w.frames(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The anchor is taken from the current view, so the half turn of an earlier case must be
    // undone first.
    turnHead(engine::identityRotation());
    const engine::Vector3 anchor = camera->screenToWorldPoint({c.x, c.y, 2});
    open(*shelf, anchor);
    // A half turn puts the anchor behind the camera, where a bare perspective divide still lands
    // on the screen: (1200, 700) comes out at (1200, 380). Testing the limits alone would
    // therefore keep the menu open.
    turnHead(engine::euler(0, c.yaw, 0));
    w.frames(1);
    EXPECT_EQ(!closed(), c.stays);
    EXPECT_EQ(shelf->ContextEvents.empty(), !c.stays) << "closing makes every object forget its entries";
    if (c.stays) {
      // The HUD covers the screen centred on its origin: the box sits on the anchor.
      const engine::Vector3 at = hud->contextBox->transform().localPosition();
      EXPECT_NEAR(at.x, c.x - 960, 0.05f);
      EXPECT_NEAR(at.y, c.y - 540, 0.05f);
      EXPECT_EQ(at.z, 0);
    }
  }
}

TEST_F(ContextMenuTest, InTheViewerTheUsableScreenIsTheEyeImage) {
  ASSERT_TRUE(xr->loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr->setEnabled(true).ok());
  w.frames(1);
  const float eyeWidth = float(camera->pixelWidth());
  ASSERT_LT(eyeWidth, float(engine::Screen::width())) << "each eye draws half the window";
  struct Case {
    float x;
    bool stays;
  };
  // Inside the window's margins but past the eye image's right limit: the menu would be out of sight.
  const Case cases[] = {{eyeWidth / 2, true}, {eyeWidth - 2 * 50 - 1, true}, {eyeWidth - 2 * 50 + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const engine::Vector3 anchor = camera->screenToWorldPoint({c.x, float(camera->pixelHeight()) / 2, 2});
    open(*shelf, anchor);
    w.frames(1);
    EXPECT_EQ(!closed(), c.stays);
    w->messages().broadcast("CLEARCONTEXT");
  }
}

TEST_F(ContextMenuTest, WithoutACameraTheBoxStaysWhereItIs) {
  w->destroy(camera->gameObject());
  w.frames(1);
  // Behind the place the camera looked from; with a camera this anchor would close the menu.
  // Without one there is nothing to project with, so the menu stays open.
  open(*shelf, {0, 0, -5});
  w.frames(2);
  EXPECT_FALSE(closed());
}

}  // namespace
}  // namespace amble::testing
