// Buttons and their click bindings, the mouse in flat-screen play, sliders and scroll views.
#include <cmath>
#include <limits>

#include "platform/scene/instantiate.h"
#include "platform/scene/scene_file.h"
#include "platform/scene/scene_manager.h"
#include "platform/ui/ui_mesh.h"
#include "ui_fixture.h"
#include "platform/core/reflect_registry.h"

namespace engine::testing {
namespace {

// What buttons call in these tests.
struct UiTestCounter : Component {
  int total = 0;
  std::string word;
  // One shared record of calls in the order they happened; a test's listener can push into it too,
  // which makes the order between operations and listeners visible.
  std::vector<std::string> calls;
  void Add(int n) {
    total += n;
    calls.push_back("Add " + std::to_string(n));
  }
  void Say(std::string w) {
    word = w;
    calls.push_back("Say " + w);
  }
  void Bump() {
    ++total;
    calls.push_back("Bump");
  }
  static void describe(Describe<UiTestCounter>& d) {
    // The strings here are the names that bindings and scene data use. A binding that asks for a
    // name not listed is logged and not run.
    d.field("total", &UiTestCounter::total).op("Add", &UiTestCounter::Add).op("Say", &UiTestCounter::Say).op("Bump", &UiTestCounter::Bump);
  }
};
// Registered under its name during static initialisation, before any test runs, so that bindings
// and scene text can find the type.
const Register<UiTestCounter> registerCounter("UiTestCounter");

// Fills in only the target and the two names; a test that needs an argument sets it on the result.
// A null target is allowed and is used to test a missing one.
EventBinding binding(GameObject* target, std::string component, std::string op) {
  EventBinding b;
  b.target = target;
  b.component = std::move(component);
  b.operation = std::move(op);
  return b;
}

// Adds one button on a HUD canvas and a counter object outside that canvas for the button to call.
class UiWidgets : public UiFixture {
 protected:
  void SetUp() override {
    // Must come first: the helpers below need the world and modules it sets up.
    UiFixture::SetUp();
    hud = &screenCanvas("HUD");
    buttonObject = &image(*hud, "Play", {0, 0}, {200, 60});  // screen (540..740, 330..390)
    button = &buttonObject->addComponent<Button>();
    counterObject = &world->createObject("Counter");
    counter = &counterObject->addComponent<UiTestCounter>();
  }

  // One frame with the mouse at `at`, the left button held or not.
  void mouse(Vector2 at, bool held) {
    // Position and button are both set before the single frame, so the event system sees them
    // together. A press or release is therefore the difference between two successive calls.
    input->setMousePosition(at);
    input->holdButton(held);
    world.frames(1);
  }

  GameObject* hud = nullptr;
  GameObject* buttonObject = nullptr;
  Button* button = nullptr;
  GameObject* counterObject = nullptr;
  UiTestCounter* counter = nullptr;
};

TEST_F(UiWidgets, AClickCallsTheBoundOperationsThenTheListeners) {
  EventBinding add = binding(counterObject, "UiTestCounter", "Add");
  add.intArgument = 3;
  EventBinding say = binding(counterObject, "UiTestCounter", "Say");
  say.stringArgument = "hello";
  say.intArgument = 99;  // not an int operation: ignored
  // The expected total is 3 from Add plus 1 from Bump; Say leaves it alone.
  button->onClick.calls = {add, say, binding(counterObject, "UiTestCounter", "Bump")};
  button->onClick.addListener([&] { counter->calls.push_back("listener"); });

  EXPECT_TRUE(button->click());
  EXPECT_EQ(counter->total, 4);
  EXPECT_EQ(counter->word, "hello");
  EXPECT_EQ(counter->calls, (std::vector<std::string>{"Add 3", "Say hello", "Bump", "listener"}));

  // Not interactable: the pointer's click does nothing, the event itself still runs.
  button->interactable = false;
  EXPECT_FALSE(button->click());
  EXPECT_EQ(counter->total, 4);
  // Invoking the event goes past the button's own check, so the bindings run again and add 3 + 1,
  // taking the total from 4 to 8.
  button->onClick.invoke();
  EXPECT_EQ(counter->total, 8);
  button->interactable = true;
  // A disabled component refuses clicks too; interactable was put back first so that only this
  // switch can be the cause.
  button->setEnabled(false);
  EXPECT_FALSE(button->click());
}

TEST_F(UiWidgets, ListenersComeAndGoWithoutTouchingTheBindings) {
  button->onClick.calls = {binding(counterObject, "UiTestCounter", "Bump")};
  int heard = 0;
  UiListenerId first = button->onClick.addListener([&] { ++heard; });
  // Declared ahead of the listener because the lambda captures it by reference and needs the id,
  // which exists only once addListener has returned.
  UiListenerId second = 0;
  second = button->onClick.addListener([&] {
    ++heard;
    button->onClick.removeListener(second);  // counts from the next click
  });
  // Both listeners run here, giving 2, though the second removes itself during the call. On the
  // next click only the first is left, giving 3.
  button->click();
  EXPECT_EQ(heard, 2);
  button->click();
  EXPECT_EQ(heard, 3);
  button->onClick.removeListener(first);
  button->click();
  EXPECT_EQ(heard, 3);
  // Added again so that removeAllListeners has something to remove; heard stays at 3 on the click
  // after it.
  button->onClick.addListener([&] { ++heard; });
  button->onClick.removeAllListeners();
  button->click();
  EXPECT_EQ(heard, 3);
  // Four clicks, one Bump each, whatever happened to the listeners in between.
  EXPECT_EQ(counter->total, 4) << "the binding ran every time";
}

// Each case puts one bad binding ahead of a good one, so a total of 1 shows that the failure did
// not stop the calls after it.
TEST_F(UiWidgets, ABindingThatDoesNotResolveIsLoggedAndTheOthersStillRun) {
  GameObject& bare = world->createObject("Bare");
  GameObject& gone = world->createObject("Gone");
  struct Case {
    const char* name;
    EventBinding binding;
    const char* message;
  };
  const Case cases[] = {
      {"no target", binding(nullptr, "UiTestCounter", "Bump"), "its target object is missing"},
      {"target destroyed", binding(&gone, "UiTestCounter", "Bump"), "its target object is missing"},
      {"unknown type", binding(counterObject, "NoSuchComponent", "Bump"), "no component type \"NoSuchComponent\""},
      {"component absent", binding(&bare, "UiTestCounter", "Bump"), "Bare has no \"UiTestCounter\""},
      {"unknown operation", binding(counterObject, "UiTestCounter", "Explode"), "\"UiTestCounter\" has no operation \"Explode\""},
  };
  // Destroyed only after the table has stored a binding to it, so that case holds a target that
  // was valid and then went away. The reference gone must not be used from here on.
  world->destroyImmediate(gone);
  for (const Case& c : cases) {
    // A fresh capture for each case, so the line count below belongs to this binding alone.
    LogCapture log;
    counter->total = 0;
    button->onClick.calls = {c.binding, binding(counterObject, "UiTestCounter", "Bump")};
    button->click();
    EXPECT_EQ(counter->total, 1) << c.name;
    ASSERT_EQ(log.lines.size(), 1u) << c.name;
    EXPECT_NE(log.lines[0].find(c.message), std::string::npos) << c.name << ": " << log.lines[0];
    // The message gives the path of the object that holds the event, not just the broken target,
    // so the faulty button can be found in the scene.
    EXPECT_NE(log.lines[0].find("HUD/Play"), std::string::npos) << c.name << ": names the button";
  }
}

TEST_F(UiWidgets, CopiesOfAButtonKeepItsBindingsButNotItsListeners) {
  GameObject& label = element(*buttonObject, "Label", {0, 0}, {100, 20});
  label.addComponent<Text>().text = "Template";
  button->onClick.calls = {binding(counterObject, "UiTestCounter", "Bump")};
  int heard = 0;
  button->onClick.addListener([&] { ++heard; });

  // The copy takes the label child along. The counter lies outside the copied tree, so the copied
  // binding still points at the original counter object.
  GameObject& copy = instantiate(*buttonObject, &hud->transform());
  Button* b = copy.getComponent<Button>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->onClick.listenerCount(), 0u);
  ASSERT_EQ(b->onClick.calls.size(), 1u);
  EXPECT_EQ(b->onClick.calls[0].target.get(), counterObject);
  EXPECT_EQ(copy.getComponentInChildren<Text>()->text, "Template");
  b->click();
  // Only the copy was clicked: its binding ran once, and the listener that was added to the
  // original in code was not carried over.
  EXPECT_EQ(counter->total, 1);
  EXPECT_EQ(heard, 0);
}

TEST_F(UiWidgets, BindingsComeFromSceneData) {
  auto data = parseSceneText(R"({
    "objects": [
      {"id": "counter", "name": "Score", "components": [{"type": "UiTestCounter"}]},
      {"id": "hud", "name": "Menu", "components": [{"type": "Canvas", "fields": {"sortingOrder": 3}}]},
      {"id": "buy", "name": "Buy", "parent": "hud", "components": [
        {"type": "RectLayout", "fields": {"sizeDelta": [120, 40], "anchoredPosition": [0, -200]}},
        {"type": "Image", "fields": {"color": [0.2, 0.6, 1, 1]}},
        {"type": "Button", "fields": {"onClick": {"calls": [
          {"target": {"ref": "counter"}, "component": "UiTestCounter", "operation": "Add", "intArgument": 10}]}}}]}
    ]})",
                            "ui-test");
  ASSERT_TRUE(data.ok()) << data.error();
  // Loaded additively, so the fixture's camera, event system and HUD stay in place beside the new
  // objects.
  auto scene = SceneManager::of(*world).instantiateScene(data.value(), "ui-test", LoadSceneMode::additive);
  ASSERT_TRUE(scene.ok()) << scene.error();
  GameObject* buy = world->find("Menu/Buy");
  ASSERT_NE(buy, nullptr);
  // The canvas centre is (640, 360), so an anchored position of (0, -200) puts the 120 × 40 button
  // around (640, 160), well below the HUD's own button.
  auto hits = events->raycastAll({640, 160});
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].gameObject, buy);
  buy->getComponent<Button>()->click();
  // The binding refers to the scene id "counter", while the object is found here by its name
  // "Score"; the id is used only to link objects within the data.
  EXPECT_EQ(world->find("Score")->getComponent<UiTestCounter>()->total, 10);
}

TEST_F(UiWidgets, TheMouseClicksAButtonWhenPressAndReleaseAreOverIt) {
  GameObject& label = element(*buttonObject, "Label", {0, 0}, {100, 20});
  label.addComponent<Text>().text = "Play";  // takes part in raycasts: the mouse still reaches the button
  // The label covers x 590..690 and y 350..370, so both points on the button fall on the label as
  // well; the last lies outside the button.
  const Vector2 on{640, 360}, onLabel{600, 360}, off{100, 100};
  struct Case {
    const char* name;
    Vector2 press, release;
    bool interactable;
    int clicks;
  };
  const Case cases[] = {
      {"press and release on it", on, on, true, 1},
      {"on its label", onLabel, onLabel, true, 1},
      {"released elsewhere", on, off, true, 0},
      {"pressed elsewhere", off, on, true, 0},
      {"not interactable", on, on, false, 0},
  };
  int clicks = 0;
  button->onClick.addListener([&] { ++clicks; });
  for (const Case& c : cases) {
    // The listener is added once for the whole loop, so the count is reset here instead.
    clicks = 0;
    button->interactable = c.interactable;
    // Puts the pointer in place with the button up, so that the press in the next frame is a new
    // one and starts at this spot.
    mouse(c.press, false);
    mouse(c.press, true);
    mouse(c.press, true);  // held for a while
    // Moves while still held, in a frame of its own, so the release in the next frame already
    // happens at the new position.
    mouse(c.release, true);
    EXPECT_EQ(clicks, 0) << c.name << ": nothing before the release";
    mouse(c.release, false);
    // An idle frame after the release: a click that was counted twice would show up here.
    mouse(c.release, false);
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
}

TEST_F(UiWidgets, AButtonShowsItsStateThroughItsGraphicsColour) {
  Graphic& g = *buttonObject->getComponent<Graphic>();
  g.color = {1, 0.5f, 0.5f, 1};
  button->colors.highlightedColor = {0.5f, 0.5f, 0.5f, 1};
  button->colors.pressedColor = {0.25f, 0.25f, 0.25f, 1};
  button->colors.selectedColor = {0, 1, 0, 1};
  button->colors.disabledColor = {1, 1, 1, 0.5f};
  // Checks the state and the drawn colour together. The tint multiplies the graphic's own colour
  // and leaves g.color as it was: {1, 0.5, 0.5} under a 0.5 tint is drawn as {0.5, 0.25, 0.25}.
  auto expectState = [&](SelectionState state, Color tint, const char* what) {
    EXPECT_EQ(button->currentState(), state) << what;
    Color want{g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b, g.color.a * tint.a};
    EXPECT_EQ(g.drawColor(), want) << what;
  };
  const Vector2 on{640, 360}, off{100, 100};
  mouse(off, false);
  expectState(SelectionState::normal, button->colors.normalColor, "away");
  mouse(on, false);
  expectState(SelectionState::highlighted, button->colors.highlightedColor, "under the mouse");
  EXPECT_EQ(events->pointerOver(), buttonObject);
  mouse(on, true);
  expectState(SelectionState::pressed, button->colors.pressedColor, "pressed");
  mouse(on, false);
  // The mouse is still over the button, so this also shows that selected wins over highlighted
  // once the press has ended.
  expectState(SelectionState::selected, button->colors.selectedColor, "selected by the press");
  EXPECT_EQ(events->currentSelectedGameObject(), buttonObject);
  mouse(off, true);
  mouse(off, false);
  EXPECT_EQ(events->currentSelectedGameObject(), nullptr) << "a press on nothing clears the selection";
  // Selects without any press and without a frame in between; the state below changes at once.
  events->setSelectedGameObject(buttonObject);
  expectState(SelectionState::selected, button->colors.selectedColor, "selected by code");
  // The button is still selected at this point, so disabled has to win over selected.
  button->interactable = false;
  expectState(SelectionState::disabled, button->colors.disabledColor, "not interactable");

  // A locked cursor is not a pointer: nothing is hovered.
  button->interactable = true;
  // The selection is cleared first, or the button would show selected and the test could not tell
  // whether it was hovered.
  events->setSelectedGameObject(nullptr);
  // Hovers with a free cursor first, so the return to normal below comes from the lock and not
  // from the mouse's position.
  mouse(on, false);
  world->module<Input>()->setCursorLockMode(CursorLockMode::locked);
  mouse(on, false);
  expectState(SelectionState::normal, button->colors.normalColor, "cursor locked");
}

TEST_F(UiWidgets, SliderValuesStayInRange) {
  struct Case {
    const char* name;
    float min, max;
    bool whole;
    float set, value, normalized;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Normalized is (value - min) / (max - min), which also serves a reversed range: from 10 to 0,
  // the value 7.5 gives -2.5 / -10 = 0.25, and 20 is held at 10, which is 0. An empty range would
  // divide by zero and gives 0; a value that is not a number becomes the minimum.
  const Case cases[] = {
      {"inside", 0, 1, false, 0.25f, 0.25f, 0.25f},
      {"above", 0, 1, false, 2, 1, 1},
      {"below", 0, 1, false, -1, 0, 0},
      {"whole, rounds down", 0, 10, true, 3.4f, 3, 0.3f},
      {"whole, rounds up", 0, 10, true, 3.6f, 4, 0.4f},
      {"reversed range", 10, 0, false, 20, 10, 0},
      {"reversed range, inside", 10, 0, false, 7.5f, 7.5f, 0.25f},
      {"empty range", 5, 5, false, 9, 5, 0},
      {"not a number", 2, 4, false, nan, 2, 0},
  };
  for (const Case& c : cases) {
    Slider& s = world->createObject(c.name).addComponent<Slider>();
    // Whole numbers and both ends are set before the value, so setValue works against the final
    // range.
    s.setWholeNumbers(c.whole);
    s.setMinValue(c.min);
    s.setMaxValue(c.max);
    s.setValue(c.set);
    EXPECT_EQ(s.value(), c.value) << c.name;
    EXPECT_NEAR(s.normalizedValue(), c.normalized, 1e-6f) << c.name;
  }

  Slider& s = world->createObject("Loading").addComponent<Slider>();
  GameObject& fill = element(*hud, "Fill", {0, 0}, {0, 0});
  s.fillRect = fill.getComponent<RectLayout>();
  // The maximum is raised before the value, since setValue would hold the value to the range in
  // force when it is called.
  s.setMaxValue(2);
  s.setValue(2);
  std::vector<float> heard;
  // Attached only now, so the set-up calls above are not heard and the list starts with the change
  // to 1.
  s.onValueChanged = [&](float v) { heard.push_back(v); };
  s.setMaxValue(1);  // the value follows a lower maximum
  EXPECT_EQ(s.value(), 1);
  s.setValue(0.5f);
  s.setValue(0.5f);  // unchanged: not heard
  EXPECT_EQ(heard, (std::vector<float>{1, 0.5f}));
  EXPECT_EQ(fill.getComponent<RectLayout>()->anchorMax.x, 0.5f) << "the fill shows the value";

  // Set through reflection (scene data, scenarios), it is brought into range by the next frame.
  const FieldDesc* value = s.type()->field("value");
  // The pointer is dereferenced next, so a missing field has to end the test here.
  ASSERT_NE(value, nullptr);
  *static_cast<float*>(value->access(s.type()->fieldsOf(s))) = 7;
  // The raw write of 7 went past setValue and its range check; stepping a frame brings it back to
  // the maximum of 1.
  world.frames(1);
  EXPECT_EQ(s.value(), 1);
  // Reads the stored field itself, to show that the value was corrected in place and not merely
  // clamped by the getter.
  EXPECT_EQ(*static_cast<float*>(value->access(s.type()->fieldsOf(s))), 1);
}

TEST_F(UiWidgets, TheMouseDragsASlider) {
  GameObject& track = image(*hud, "Track", {0, -200}, {400, 20});  // screen x 440..840
  Slider& s = track.addComponent<Slider>();
  s.setMaxValue(100);
  // Hovers first so that the press starts on the track. At x 540 the mouse is 100 of 400 pixels
  // along, which is 25 on a range of 0 to 100; at 740 it is 300 along, which is 75.
  mouse({540, 160}, false);
  mouse({540, 160}, true);
  EXPECT_NEAR(s.value(), 25, 1e-3f);
  mouse({740, 160}, true);
  EXPECT_NEAR(s.value(), 75, 1e-3f);
  // The height is far off the track too, yet the slider follows until the release and stops at its
  // end.
  mouse({2000, 500}, true);  // beyond the end while held
  EXPECT_EQ(s.value(), 100);
  mouse({2000, 500}, false);
  // x 640 is the middle of the track and would give 50 if the drag were still going on.
  mouse({640, 160}, false);  // released: moving no longer drags
  EXPECT_EQ(s.value(), 100);
}

// Adds a scroll view 200 × 100 at the screen's centre, over the button from UiWidgets, with
// content three times as high.
class UiScrolling : public UiWidgets {
 protected:
  void SetUp() override {
    UiWidgets::SetUp();
    view = &image(*hud, "View", {0, 0}, {200, 100});
    scroll = &view->addComponent<ScrollRect>();
    // A width of 0 here is relative to the anchors below: they stretch across the view, so the
    // content becomes 200 wide and stays 300 high.
    content = &element(*view, "Content", {0, 0}, {0, 300});
    RectLayout& cl = *content->getComponent<RectLayout>();
    cl.anchorMin = {0, 1};
    cl.anchorMax = {1, 1};
    // With pivot and anchors at the top edge, the content hangs down from the view's top, and
    // scrolling only has to move it upwards.
    cl.pivot = {0.5f, 1};
    scroll->content = &cl;
  }
  // The content's top edge in the view's space.
  float contentTop() {
    // Kept as a statement of its own: the position read on the next line is current only once
    // rect() has laid the content out.
    float top = content->getComponent<RectLayout>()->rect().max().y;  // lays out first
    return content->transform().localPosition().y + top;
  }
  GameObject* view = nullptr;
  ScrollRect* scroll = nullptr;
  GameObject* content = nullptr;
};

TEST_F(UiScrolling, ThePositionStaysBetweenBottomAndTop) {
  // top is the expected result of contentTop. 200 units are hidden, so it is 50 + (1 - position) ×
  // 200: position 1 gives 50, 0.5 gives 150 and 0 gives 250.
  struct Case {
    const char* name;
    float set, position, top;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The viewport is 100 high, its top at 50; the content is 300 high.
  const Case cases[] = {
      {"top", 1, 1, 50},
      {"bottom", 0, 0, 250},
      {"middle", 0.5f, 0.5f, 150},
      {"above the top", 1.5f, 1, 50},
      {"below the bottom", -0.2f, 0, 250},
      {"not a number", nan, 0, 250},
  };
  for (const Case& c : cases) {
    scroll->setVerticalNormalizedPosition(c.set);
    EXPECT_EQ(scroll->verticalNormalizedPosition(), c.position) << c.name;
    EXPECT_NEAR(contentTop(), c.top, 1e-3f) << c.name;
  }
  EXPECT_NEAR(scroll->hiddenHeight(), 200, 1e-4f);

  scroll->setVerticalNormalizedPosition(1);
  // Asks for about 1.01, which is held at 1, so pressing such a button repeatedly builds up no
  // excess to scroll back through.
  scroll->setVerticalNormalizedPosition(scroll->verticalNormalizedPosition() + 0.01f);  // a scroll-up button at the top
  EXPECT_EQ(scroll->verticalNormalizedPosition(), 1);

  // Content that fits shows from its top whatever the position.
  content->getComponent<RectLayout>()->sizeDelta.y = 60;
  // At 60 high the content is shorter than the 100-high view, so nothing is hidden and even
  // position 0 leaves its top at 50.
  scroll->setVerticalNormalizedPosition(0);
  EXPECT_NEAR(contentTop(), 50, 1e-3f);
  EXPECT_EQ(scroll->hiddenHeight(), 0);
}

TEST_F(UiScrolling, WhatIsDrawnIsClippedToTheViewport) {
  // Rows 100 high from the content's top; at 0.75 the top row is half shown.
  for (int i = 0; i < 3; ++i) image(*content, "Row" + std::to_string(i), {0, 100 - 100.f * float(i)}, {200, 100});
  // The content's top moves to 50 + 0.25 × 200 = 100, which is 50 above the view's top, so the
  // upper half of the first row is cut off.
  scroll->setVerticalNormalizedPosition(0.75f);
  detail::UiCanvasTree tree;
  // Collects the canvas and builds its mesh directly, so clipping can be checked on vertices
  // without a window or GL.
  detail::collectCanvas(*hud->getComponent<Canvas>(), tree);
  detail::UiMesh mesh;
  detail::buildCanvasMesh(tree, mesh);
  // The button, the view, the lower half of row 0 and the upper half of row 1; row 2 is out of sight.
  ASSERT_EQ(mesh.quadCount(), 4u);
  // There are 6 vertices to a quad, so starting at 6 skips the button, which is not inside the
  // view. The view is 100 high around y 360, hence the limits 310 and 410.
  for (size_t i = 6; i < mesh.vertices.size(); ++i) {
    EXPECT_GE(mesh.vertices[i].position.y, 310.f - 1e-3f) << i;
    EXPECT_LE(mesh.vertices[i].position.y, 410.f + 1e-3f) << i;
  }
  // Row 0's quad keeps the lower half of its sprite: v from 0.5 to 1 (rows run from the top).
  float vMin = 1, vMax = 0;
  // Vertices 12 to 17 are the third quad, which is row 0 after the button and the view.
  for (size_t i = 12; i < 18; ++i) {
    vMin = std::min(vMin, mesh.vertices[i].uv.y);
    vMax = std::max(vMax, mesh.vertices[i].uv.y);
  }
  EXPECT_NEAR(vMin, 0.5f, 1e-4f);
  EXPECT_NEAR(vMax, 1.f, 1e-4f);
}

TEST_F(UiScrolling, TheWheelScrollsTheViewUnderTheMouse) {
  // Starts at the bottom, so that scrolling up has the whole range ahead of it: 2 × 20 / 200 =
  // 0.2.
  scroll->setVerticalNormalizedPosition(0);
  input->setMousePosition({640, 360});
  input->scroll(2);  // 2 notches × 20 units over 200 hidden
  world.frames(1);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.2f, 1e-5f);
  // The same wheel movement with the mouse away from the view must leave the position alone.
  input->setMousePosition({100, 100});
  input->scroll(2);
  world.frames(1);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.2f, 1e-5f) << "not over the view";
}

}  // namespace
}  // namespace engine::testing
