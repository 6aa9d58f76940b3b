// The SDL source with events pushed into SDL's own queue: no display and no
// device needed. Checks the mapping of SDL's events onto the frame's input.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/sdl_input_source.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

// Feeds an Input module from an SdlInputSource inside a TestWorld. A pushed event only waits in
// SDL's queue, so each test pushes, runs w.frames(1) and then reads the result from input.
class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = SdlInputSource::create(nullptr, {.controllerGyro = false, .deviceSensors = false});
    ASSERT_TRUE(s.ok()) << s.error();
    // The raw pointer has to be taken before the next line moves ownership of the source into the
    // Input module.
    source = s.value().get();
    input = &w->addModule<Input>(std::move(s.value()));
    // SDL's queue belongs to the whole process, so events left there by an earlier test or by
    // start-up would otherwise show up in this test's first frame.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    w.frames(1);
  }
  // Pushes one key event, with its state derived from the type: SDL_KEYDOWN means pressed,
  // anything else released. Nothing reaches input until a frame runs.
  static void key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  static void window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
  }
  TestWorld w;
  SdlInputSource* source = nullptr;
  Input* input = nullptr;
};

TEST_F(SdlInputTest, KeysGoDownAndUpAndRepeatsAreIgnored) {
  key(SDL_KEYDOWN, SDLK_j);
  w.frames(1);
  EXPECT_TRUE(input->getKeyDown(KeyCode::J));
  key(SDL_KEYDOWN, SDLK_j, true);  // auto-repeat while held
  w.frames(1);
  EXPECT_TRUE(input->getKey(KeyCode::J));
  EXPECT_FALSE(input->getKeyDown(KeyCode::J));
  key(SDL_KEYUP, SDLK_j);
  w.frames(1);
  EXPECT_TRUE(input->getKeyUp(KeyCode::J));

  const std::vector<std::pair<SDL_Keycode, KeyCode>> mapped = {
      {SDLK_ESCAPE, KeyCode::Escape}, {SDLK_F1, KeyCode::F1},         {SDLK_F11, KeyCode::F11},
      {SDLK_RETURN, KeyCode::Return}, {SDLK_LALT, KeyCode::LeftAlt},  {SDLK_RCTRL, KeyCode::RightControl},
      {SDLK_PRINTSCREEN, KeyCode::Print}, {SDLK_a, KeyCode::A},       {SDLK_KP_0, KeyCode::Keypad0},
      {SDLK_7, KeyCode::Alpha7},
  };
  // Each key is pressed and released in frames of its own, so getKeyDown sees a fresh press for
  // each pair in the table.
  for (auto [sym, code] : mapped) {
    key(SDL_KEYDOWN, sym);
    w.frames(1);
    EXPECT_TRUE(input->getKeyDown(code)) << keyCodeName(code);
    key(SDL_KEYUP, sym);
    w.frames(1);
  }
}

TEST_F(SdlInputTest, ATapWithinOneFrameStillCounts) {
  key(SDL_KEYDOWN, SDLK_SPACE);
  key(SDL_KEYUP, SDLK_SPACE);
  w.frames(1);
  EXPECT_TRUE(input->getKey(KeyCode::Space));
  EXPECT_TRUE(input->getKeyDown(KeyCode::Space));
  EXPECT_TRUE(input->anyKey());
  // The release was queued together with the press but shows only now: the first frame reports the
  // key as held, the second reports it going up.
  w.frames(1);
  EXPECT_FALSE(input->getKey(KeyCode::Space));
  EXPECT_TRUE(input->getKeyUp(KeyCode::Space));
}

TEST_F(SdlInputTest, MouseMotionAndButtons) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // The expected axis values below are a tenth of the counts: 30 reads as 3, and 10 downwards
  // reads as -1 because the axis points up.
  motion.motion.xrel = 30;
  motion.motion.yrel = 10;  // SDL counts downwards
  SDL_PushEvent(&motion);
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&down);
  w.frames(1);
  EXPECT_FLOAT_EQ(input->getAxis("Mouse X"), 3.f);
  EXPECT_FLOAT_EQ(input->getAxis("Mouse Y"), -1.f);
  EXPECT_TRUE(input->getMouseButtonDown(0));
  EXPECT_TRUE(input->getButton("Fire1"));
  // No new motion arrives in this frame, so the axis falls back to 0, while the button keeps its
  // state until a release event.
  w.frames(1);
  EXPECT_FLOAT_EQ(input->getAxis("Mouse X"), 0.f);
  EXPECT_TRUE(input->getMouseButton(0)) << "held until released";
}

// A touch anywhere is the button, held while any finger stays down. SDL also
// makes up mouse clicks from touches; those must not let go of it early.
TEST_F(SdlInputTest, TouchesHoldTheButtonWhileAnyFingerIsDown) {
  auto finger = [](Uint32 type, SDL_FingerID id) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = 0.3f;
    e.tfinger.y = 0.7f;
    SDL_PushEvent(&e);
  };
  // SDL_TOUCH_MOUSEID in which is SDL's mark for a click it made up from a touch; a real mouse has
  // another id.
  auto touchMouse = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.button.which = SDL_TOUCH_MOUSEID;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
  };
  // One frame of the scenario: the finger events are pushed in order, then the made-up click if
  // there is one, and held and down are the state expected after that frame.
  struct Step {
    const char* name;
    std::vector<std::pair<Uint32, SDL_FingerID>> fingers;
    Uint32 madeUpClick;  // 0: none
    bool held, down;
  };
  // The rows share one running state, so their order matters. When finger 1 lifts in the fourth
  // row, finger 2 is still down and the button stays held despite the SDL_MOUSEBUTTONUP.
  const Step steps[] = {
      {"first finger", {{SDL_FINGERDOWN, 1}}, SDL_MOUSEBUTTONDOWN, true, true},
      {"still down", {}, 0, true, false},
      {"second finger", {{SDL_FINGERDOWN, 2}}, 0, true, false},
      {"first lifts, its made-up release too", {{SDL_FINGERUP, 1}}, SDL_MOUSEBUTTONUP, true, false},
      {"last lifts", {{SDL_FINGERUP, 2}}, 0, false, false},
      {"a tap within a frame", {{SDL_FINGERDOWN, 3}, {SDL_FINGERUP, 3}}, 0, true, true},
      {"after the tap", {}, 0, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (auto [type, id] : step.fingers) finger(type, id);
    if (step.madeUpClick) touchMouse(step.madeUpClick);
    w.frames(1);
    EXPECT_EQ(input->anyKey(), step.held);
    EXPECT_EQ(input->getMouseButton(0), step.held);
    EXPECT_EQ(input->getMouseButtonDown(0), step.down);
  }

  // No SDL_FINGERUP ever follows for finger 4. Finger 5 then goes down and up; if 4 were still
  // counted, lifting 5 would leave the button held.
  finger(SDL_FINGERDOWN, 4);
  window(SDL_WINDOWEVENT_FOCUS_LOST);
  // Two frames are run because a press and its release within one frame still count as held for
  // that frame.
  w.frames(1);
  w.frames(1);
  EXPECT_FALSE(input->getMouseButton(0)) << "losing focus lets go of the touches";
  finger(SDL_FINGERDOWN, 5);
  finger(SDL_FINGERUP, 5);
  w.frames(1);
  w.frames(1);
  EXPECT_FALSE(input->getMouseButton(0)) << "the finger lost with the focus holds nothing";
}

TEST_F(SdlInputTest, FocusLossReleasesEverythingAndCloseAsksToQuit) {
  key(SDL_KEYDOWN, SDLK_d);
  w.frames(1);
  EXPECT_TRUE(input->getKey(KeyCode::D));
  window(SDL_WINDOWEVENT_FOCUS_LOST);
  w.frames(1);
  EXPECT_FALSE(input->hasFocus());
  EXPECT_TRUE(input->getKeyUp(KeyCode::D)) << "its release went to another window";
  window(SDL_WINDOWEVENT_FOCUS_GAINED);
  window(SDL_WINDOWEVENT_CLOSE);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  w.frames(1);
  EXPECT_TRUE(input->hasFocus());
  EXPECT_TRUE(input->quitRequested());
  // Three SDL events went in and two came out: the focus gain and a single request to quit.
  EXPECT_EQ(input->events().size(), 2u) << "close and quit of the one window are one request";
}

TEST_F(SdlInputTest, ObserversSeeEveryEventFirst) {
  std::vector<Uint32> seen;
  // The observer writes to a local vector, and the source outlives the test body, so it has to be
  // removed by its id before the test returns.
  int id = source->addEventObserver([&](const SDL_Event& e) { seen.push_back(e.type); });
  key(SDL_KEYDOWN, SDLK_x);
  window(SDL_WINDOWEVENT_RESIZED);
  w.frames(1);
  EXPECT_EQ(seen, (std::vector<Uint32>{SDL_KEYDOWN, SDL_WINDOWEVENT}));
  source->removeEventObserver(id);
  key(SDL_KEYUP, SDLK_x);
  w.frames(1);
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace engine::testing
