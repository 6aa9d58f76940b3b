#pragma once
// One hidden GL window shared by a whole test suite. Where no display exists the
// suite's tests skip, unless AMBLE_REQUIRE_DISPLAY is set (as under Xvfb), where
// they fail: a run that was meant to draw must not pass by drawing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace engine::testing {

template <int Width, int Height>
class GlWindowTest : public ::testing::Test {
 protected:
  static constexpr int kW = Width, kH = Height;

  static void SetUpTestSuite() {
    WindowSettings s;
    s.width = Width;
    s.height = Height;
    s.hidden = true;
    s.swapInterval = 0;
    auto w = createSdlWindow(s);
    if (w) {
      window_ = std::move(w).value().release();
    } else {
      reason_ = new std::string(w.error());
    }
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    delete reason_;
    reason_ = nullptr;
  }
  // First thing in SetUp: `if (!haveWindow()) return;`.
  bool haveWindow() {
    if (window_) return true;
    if (std::getenv("AMBLE_REQUIRE_DISPLAY")) {
      ADD_FAILURE() << "no GL window: " << *reason_;
    } else {
      [] { GTEST_SKIP() << "no display for a GL window (" << *reason_ << ")"; }();
    }
    return false;
  }

  static inline Window* window_ = nullptr;
  static inline std::string* reason_ = nullptr;
};

}  // namespace engine::testing
