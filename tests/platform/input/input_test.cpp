// Per-frame input through the scripted source: what each call shows in which
// frame, key and axis names, buttons, axis smoothing, the gyroscope stand-in,
// window events and the cursor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/scripted_input_source.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

// Fixture with a world that holds one Input module fed by a scripted source. A test queues calls
// on script, steps the world with w.frames, then reads the result through input.
class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    auto s = std::make_unique<ScriptedInputSource>();
    // Taken before the move, because s is null afterwards. The pointer stays valid since moving a
    // unique_ptr hands over the object without relocating it; the fixture borrows it and must not
    // delete it.
    script = s.get();
    input = &w->addModule<Input>(std::move(s));
    // Steps past the starting frame, so a test's first w.frames(1) is the one that shows its first
    // scripted call.
    w.frames(1);
  }
  TestWorld w;
  ScriptedInputSource* script = nullptr;
  Input* input = nullptr;
};

// One scripted call with the checks for the two frames that follow it. Two are needed to tell a
// one-frame edge (down, up, mouse motion) from a state that lasts (held button, head attitude, set
// axis).
struct TimingCase {
  std::string name;
  std::function<void(ScriptedInputSource&)> act;   // between two frames
  std::function<void(const Input&)> nextFrame;     // what the frame after the call shows
  std::function<void(const Input&)> frameAfter;    // and the one after that
};

TEST(ScriptedInput, EachCallShowsInTheFrameAfterIt) {
  const std::vector<TimingCase> cases = {
      {"press the button: down for one frame, up in the next",
       [](auto& s) { s.pressButton(); },
       [](const Input& i) {
         EXPECT_TRUE(i.anyKey());
         EXPECT_TRUE(i.anyKeyDown());
         EXPECT_TRUE(i.getMouseButton(0));
         EXPECT_TRUE(i.getMouseButtonDown(0));
         EXPECT_TRUE(i.getButtonDown("Fire1"));
       },
       [](const Input& i) {
         // The press lets go by itself, without a second scripted call: the held state is already
         // false in the frame that reports the up edge.
         EXPECT_FALSE(i.anyKey());
         EXPECT_FALSE(i.anyKeyDown());
         EXPECT_TRUE(i.getMouseButtonUp(0));
         EXPECT_TRUE(i.getButtonUp("Fire1"));
       }},
      {"hold the button: held in both frames, down only in the first",
       [](auto& s) { s.holdButton(true); },
       [](const Input& i) {
         EXPECT_TRUE(i.anyKey());
         EXPECT_TRUE(i.anyKeyDown());
       },
       [](const Input& i) {
         EXPECT_TRUE(i.anyKey());
         EXPECT_FALSE(i.anyKeyDown());
         EXPECT_FALSE(i.getMouseButtonUp(0));
       }},
      {"press J by name",
       [](auto& s) { ASSERT_TRUE(s.pressKey("J").ok()); },
       [](const Input& i) {
         EXPECT_TRUE(i.getKeyDown(KeyCode::J));
         EXPECT_TRUE(i.getKey(KeyCode::J));
         EXPECT_FALSE(i.getKey(KeyCode::K));
       },
       [](const Input& i) {
         EXPECT_FALSE(i.getKey(KeyCode::J));
         EXPECT_TRUE(i.getKeyUp(KeyCode::J));
       }},
      {"turn the head: the attitude follows and stays",
       [](auto& s) { s.setHeadYawPitch(30, -10); },
       [](const Input& i) { EXPECT_TRUE(approx(i.gyroAttitude(), euler(-10, 30, 0))); },
       [](const Input& i) { EXPECT_TRUE(approx(i.gyroAttitude(), euler(-10, 30, 0))); }},
      {"move the mouse: the axes read the motion × 0.1 for one frame",
       [](auto& s) { s.moveMouse(20, -5); },
       [](const Input& i) {
         EXPECT_FLOAT_EQ(i.getAxis("Mouse X"), 2.f);
         EXPECT_FLOAT_EQ(i.getAxis("Mouse Y"), -0.5f);
         // Mouse axes skip the smoothing that keys get, so the raw and the plain reading agree.
         // mouseDelta below keeps the unscaled motion.
         EXPECT_FLOAT_EQ(i.getAxisRaw("Mouse X"), 2.f);
         EXPECT_EQ(i.mouseDelta(), Vector2(20, -5));
       },
       [](const Input& i) {
         EXPECT_FLOAT_EQ(i.getAxis("Mouse X"), 0.f);
         EXPECT_FLOAT_EQ(i.getAxis("Mouse Y"), 0.f);
       }},
      {"set an axis: it reads the value, smoothed or raw, until changed",
       [](auto& s) { ASSERT_TRUE(s.setAxis("Horizontal", 0.5f).ok()); },
       [](const Input& i) {
         // The scripted value arrives whole in its first frame; a held key would have reached just
         // 0.06 by then.
         EXPECT_FLOAT_EQ(i.getAxis("Horizontal"), 0.5f);
         EXPECT_FLOAT_EQ(i.getAxisRaw("Horizontal"), 0.5f);
       },
       [](const Input& i) { EXPECT_FLOAT_EQ(i.getAxis("Horizontal"), 0.5f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case, so a button held or an axis set by one case cannot leak into the
    // next.
    TestWorld world;
    auto s = std::make_unique<ScriptedInputSource>();
    ScriptedInputSource& script = *s;
    Input& in = world->addModule<Input>(std::move(s));
    world.frames(1);
    const Quaternion before = in.gyroAttitude();
    c.act(script);
    // Nothing changes before the next frame polls.
    EXPECT_FALSE(in.anyKey());
    EXPECT_FLOAT_EQ(in.getAxis("Horizontal"), 0.f);
    // Compares with the attitude saved before the call, which catches a head turn that shows up
    // without waiting for the poll.
    EXPECT_TRUE(approx(in.gyroAttitude(), before));
    world.frames(1);
    c.nextFrame(in);
    world.frames(1);
    c.frameAfter(in);
  }
}

// anyKeyDown reports a new press even while another key is held. The button goes down in frame 1
// and Space in frame 4, so the down frames are 1 and 4, while the button alone keeps anyKey true
// through frames 5 and 6.
TEST_F(InputTest, AnyKeyDownOnlyWhenSomethingNewGoesDown) {
  std::vector<int> downFrames, heldFrames;
  script->holdButton(true);
  for (int f = 1; f <= 6; ++f) {
    if (f == 4) script->pressKey(KeyCode::Space);  // a second key while the button is held
    w.frames(1);
    if (input->anyKeyDown()) downFrames.push_back(f);
    if (input->anyKey()) heldFrames.push_back(f);
  }
  EXPECT_EQ(downFrames, (std::vector<int>{1, 4}));
  EXPECT_EQ(heldFrames, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  script->holdButton(false);
  w.frames(1);
  EXPECT_FALSE(input->anyKey());
  EXPECT_TRUE(input->getMouseButtonUp(0));
}

TEST(KeyNames, ParseFromTheirNames) {
  const std::vector<std::pair<std::string, KeyCode>> cases = {
      {"J", KeyCode::J},
      {"j", KeyCode::J},
      {"A", KeyCode::A},
      {"D", KeyCode::D},
      {"Escape", KeyCode::Escape},
      {"F1", KeyCode::F1},
      {"F11", KeyCode::F11},
      {"Return", KeyCode::Return},
      {"LeftAlt", KeyCode::LeftAlt},
      {"RightAlt", KeyCode::RightAlt},
      {"leftcontrol", KeyCode::LeftControl},
      {"RightControl", KeyCode::RightControl},
      {"Print", KeyCode::Print},
      {"Space", KeyCode::Space},
      {"Alpha0", KeyCode::Alpha0},
      {"Keypad9", KeyCode::Keypad9},
      {"Mouse0", KeyCode::Mouse0},
      {"GamepadA", KeyCode::GamepadA},
  };
  // Key names ignore case, as "j" and "leftcontrol" show. The result is tested for presence before
  // it is dereferenced, so an unknown name fails the check instead of reading an empty value.
  for (const auto& [name, key] : cases) {
    auto parsed = keyCodeFromName(name);
    EXPECT_TRUE(parsed && *parsed == key) << name;
  }
  // Every code has a distinct name that reads back as itself.
  for (int i = 1; i < kKeyCodeCount; ++i) {
    auto name = keyCodeName(KeyCode(i));
    EXPECT_FALSE(name.empty()) << "code " << i;
    // The round trip also proves the names distinct: if two codes shared one, the lookup could
    // return just one of them and the other would fail here.
    auto back = keyCodeFromName(name);
    EXPECT_TRUE(back && int(*back) == i) << name;
  }
}

TEST(KeyNames, UnknownNamesAreRejected) {
  // Near misses: nothing is trimmed (" J"), inner spaces count ("Left Alt"), a side is required
  // ("Alt"), and the words None and Count do not name keys.
  for (std::string bad : {"", "None", "Count", "Jay", "F13", "Left Alt", " J", "Mouse3", "Alt"}) {
    EXPECT_FALSE(keyCodeFromName(bad)) << '"' << bad << '"';
  }
  // No world is needed here: names are checked inside the call itself, which returns the error at
  // once rather than at the next poll.
  ScriptedInputSource s;
  auto key = s.pressKey("Jay");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "unknown key \"Jay\"");
  EXPECT_FALSE(s.holdKey("Ctrl", true).ok());
  auto axis = s.setAxis("Sideways", 1);
  ASSERT_FALSE(axis.ok());
  EXPECT_EQ(axis.error(), "unknown axis \"Sideways\"");
  EXPECT_FALSE(inputAxisFromName("horizontal"));  // axis and button names are exact
  EXPECT_FALSE(inputButtonFromName("fire1"));
  EXPECT_TRUE(inputAxisFromName("Mouse ScrollWheel"));
}

// A button with several keys acts as one switch. Its edges come from the combined state, so a
// second key joining gives no new down and the first one leaving gives no up while the other is
// still held.
TEST_F(InputTest, Fire1GoesDownWithItsFirstKeyAndUpWithItsLast) {
  script->holdKey(KeyCode::LeftControl, true);
  w.frames(1);
  EXPECT_TRUE(input->getButtonDown("Fire1"));
  script->holdButton(true);  // the left mouse button joins
  w.frames(1);
  EXPECT_TRUE(input->getButton("Fire1"));
  EXPECT_FALSE(input->getButtonDown("Fire1"));
  script->holdKey(KeyCode::LeftControl, false);
  w.frames(1);
  EXPECT_TRUE(input->getButton("Fire1"));
  EXPECT_FALSE(input->getButtonUp("Fire1"));
  script->holdButton(false);
  w.frames(1);
  EXPECT_FALSE(input->getButton("Fire1"));
  EXPECT_TRUE(input->getButtonUp("Fire1"));

  // One key can serve several buttons: GamepadA fires both Fire1 and Submit in the same frame, but
  // not Fire2.
  script->pressKey(KeyCode::GamepadA);
  w.frames(1);
  EXPECT_TRUE(input->getButtonDown("Fire1"));
  EXPECT_TRUE(input->getButtonDown("Submit"));
  EXPECT_FALSE(input->getButton("Fire2"));
}

TEST_F(InputTest, HorizontalIsSmoothedForKeysAndRawForTheStick) {
  // dt 0.02 and 3 units per second: 0.06 per frame.
  auto horizontal = [&] { return input->getAxis("Horizontal"); };
  script->holdKey(KeyCode::D, true);
  w.frames(1);
  EXPECT_NEAR(horizontal(), 0.06f, 1e-5);
  EXPECT_FLOAT_EQ(input->getAxisRaw("Horizontal"), 1.f);
  // Ten frames in all: 10 × 0.06 = 0.6. The next twenty would bring it to 1.8, hence the cap at 1.
  w.frames(9);
  EXPECT_NEAR(horizontal(), 0.6f, 1e-5);
  w.frames(20);
  EXPECT_FLOAT_EQ(horizontal(), 1.f);  // capped

  script->holdKey(KeyCode::D, false);
  w.frames(2);
  // Two frames of release from the cap: 1 - 2 × 0.06 = 0.88.
  EXPECT_NEAR(horizontal(), 0.88f, 1e-5);  // falls back at the same pace

  script->holdKey(KeyCode::LeftArrow, true);  // reversing snaps through 0
  w.frames(1);
  // Without the snap the value would only have dropped from 0.88 to 0.82; it restarts at 0 and
  // takes one step to the left.
  EXPECT_NEAR(horizontal(), -0.06f, 1e-5);
  EXPECT_FLOAT_EQ(input->getAxisRaw("Horizontal"), -1.f);
  script->holdKey(KeyCode::D, true);  // both ways at once cancel out
  w.frames(1);
  EXPECT_FLOAT_EQ(input->getAxisRaw("Horizontal"), 0.f);
  script->holdKey(KeyCode::D, false);
  script->holdKey(KeyCode::LeftArrow, false);
  w.frames(10);
  EXPECT_FLOAT_EQ(horizontal(), 0.f);

  script->setStick({0.5f, 0.1f});  // rescaled past the 0.19 dead zone; y inside it
  w.frames(1);
  // (0.5 - 0.19) / 0.81 is about 0.383. Dividing by 0.81 lets the range start at 0 on the edge of
  // the dead zone and still reach 1 at full deflection. The value shows in one frame, with no
  // ramp.
  EXPECT_NEAR(horizontal(), (0.5f - 0.19f) / 0.81f, 1e-5);
  EXPECT_NEAR(input->getAxisRaw("Horizontal"), (0.5f - 0.19f) / 0.81f, 1e-5);
  EXPECT_FLOAT_EQ(input->getAxis("Vertical"), 0.f);
}

TEST_F(InputTest, MouseStandsInForTheGyroscope) {
  EXPECT_FALSE(input->hasGyroscope());
  script->moveMouse(50, 0);  // 0.2 degrees per pixel
  w.frames(1);
  Vector3 forward = forwardOf(input->gyroAttitude());
  EXPECT_GT(forward.x, 0.1f) << "motion to the right turns the head right";
  // 50 pixels × 0.2 = 10 degrees of yaw.
  EXPECT_NEAR(eulerAngles(input->gyroAttitude()).y, 10.f, 1e-3);

  script->moveMouse(0, 25);  // upwards
  w.frames(1);
  EXPECT_GT(forwardOf(input->gyroAttitude()).y, 0.f) << "motion upwards looks up";
  // 25 pixels × 0.2 = 5 degrees up. Looking up is negative pitch, and eulerAngles reports it as
  // 360 - 5 = 355.
  EXPECT_NEAR(eulerAngles(input->gyroAttitude()).x, 355.f, 1e-3);
  EXPECT_NEAR(eulerAngles(input->gyroAttitude()).y, 10.f, 1e-3);

  script->moveMouse(0, 100000);  // pitch stops short of straight up
  w.frames(1);
  // The motion asks for 20000 degrees, but pitch stops at 85. The forward vector's height is the
  // sine of the pitch, so yaw does not affect this check.
  EXPECT_NEAR(forwardOf(input->gyroAttitude()).y, std::sin(glm::radians(85.f)), 1e-4);

  // Disabled, the attitude holds still.
  input->setGyroEnabled(false);
  EXPECT_FALSE(script->gyroEnabled());
  const Quaternion held = input->gyroAttitude();
  script->moveMouse(300, 0);
  w.frames(1);
  EXPECT_TRUE(approx(input->gyroAttitude(), held));
  input->setGyroEnabled(true);

  // A scripted head replaces the stand-in: mouse motion no longer turns it.
  script->setHeadYawPitch(-40, 0);
  script->moveMouse(300, 0);
  w.frames(1);
  // The 300 pixels would have added 60 degrees and ended at yaw 20; the scripted -40 stands.
  EXPECT_TRUE(approx(input->gyroAttitude(), euler(0, -40, 0)));
}

TEST_F(InputTest, SensorFormOfTheAttitudeConvertsBackWithTheHeadFormula) {
  for (Vector3 e : {Vector3(0), Vector3(-10, 30, 0), Vector3(20, 200, 5)}) {
    // Yaw comes first in this call, so y is passed before x. The roll of 5 in the last case is
    // never sent, which is why the check below compares with gyroAttitude and not with e.
    script->setHeadYawPitch(e.y, e.x);
    w.frames(1);
    Quaternion sensor = input->gyroSensorAttitude();
    // The two fixed rotations sit on opposite sides of the sensor value, and quaternion products
    // do not commute, so their places cannot be swapped.
    EXPECT_TRUE(approx(euler(90, 180, 0) * sensor * euler(0, 0, 180), input->gyroAttitude()));
  }
}

TEST_F(InputTest, WindowEventsReachListenersInTheFrameTheyArrive) {
  std::vector<InputEvent> heard;
  int once = 0;
  int selfRemoving = 0;
  // Captured by reference because the id is assigned only after addEventListener returns; a copy
  // would still hold 0. Removing itself during dispatch must not make the listener added next miss
  // the event.
  selfRemoving = input->addEventListener([&](InputEvent) {
    ++once;
    input->removeEventListener(selfRemoving);
  });
  input->addEventListener([&](InputEvent e) { heard.push_back(e); });

  script->sendEvent(InputEvent::focusLost);
  EXPECT_TRUE(input->hasFocus());
  w.frames(1);
  EXPECT_FALSE(input->hasFocus());
  ASSERT_EQ(input->events().size(), 1u);
  script->sendEvent(InputEvent::focusGained);
  script->sendEvent(InputEvent::quitRequested);
  w.frames(1);
  EXPECT_TRUE(input->hasFocus());
  EXPECT_TRUE(input->quitRequested());
  w.frames(1);
  // The event list covers one frame and is empty again in the next, while the quit flag outlives
  // the event that set it.
  EXPECT_TRUE(input->events().empty());
  EXPECT_TRUE(input->quitRequested()) << "a quit request stays";
  EXPECT_EQ(heard, (std::vector<InputEvent>{InputEvent::focusLost, InputEvent::focusGained, InputEvent::quitRequested}));
  EXPECT_EQ(once, 1);
}

TEST_F(InputTest, CursorAndPointerPosition) {
  input->setCursorLockMode(CursorLockMode::locked);
  input->setCursorVisible(false);
  // The settings made on Input are passed on to its source, and the lock mode can be read back
  // from either.
  EXPECT_EQ(script->cursorLockMode(), CursorLockMode::locked);
  EXPECT_FALSE(script->cursorVisible());
  EXPECT_EQ(input->cursorLockMode(), CursorLockMode::locked);

  script->setMousePosition({100, 50});
  script->moveMouse(10, 5);
  w.frames(1);
  // Position and motion set before the same poll add up: (100, 50) + (10, 5).
  EXPECT_EQ(input->mousePosition(), Vector2(110, 55));
}

TEST(InputHeadless, NothingIsEverPressed) {
  TestWorld w;
  // Added without a source, the module still answers queries with resting values: nothing held,
  // identity attitude, and focus present although no event reported it.
  Input& input = w->addModule<Input>();
  w.frames(5);
  EXPECT_FALSE(input.anyKey());
  EXPECT_FALSE(input.anyKeyDown());
  EXPECT_FLOAT_EQ(input.getAxis("Horizontal"), 0.f);
  EXPECT_TRUE(approx(input.gyroAttitude(), identityRotation()));
  EXPECT_TRUE(input.hasFocus());
}

}  // namespace
}  // namespace engine::testing
