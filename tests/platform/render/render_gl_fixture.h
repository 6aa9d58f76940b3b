#pragma once
// A world drawing into the suite's hidden window: the render module without a
// sky, one main camera clearing to black. Skipped without a display, as every
// GL test.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "support/gl_window.h"
#include "support/test_world.h"

namespace engine::testing {

class RenderGlTest : public GlWindowTest<320, 180> {
 protected:
  void SetUp() override {
    if (!haveWindow()) return;
    ASSERT_EQ(window_->width(), kW);
    world = std::make_unique<TestWorld>();
    render = &(*world)->addModule<RenderModule>(*window_);
    ASSERT_TRUE(render->hasGraphics());
    render->settings().skybox = nullptr;
    GameObject& o = (*world)->createObject("Camera");
    o.tag = "MainCamera";
    cam = &o.addComponent<Camera>();
    cam->clearFlags = CameraClearFlags::solidColor;
    cam->backgroundColor = {0, 0, 0, 1};
  }
  void TearDown() override { world.reset(); }

  std::unique_ptr<TestWorld> world;
  RenderModule* render = nullptr;
  Camera* cam = nullptr;
};

}  // namespace engine::testing
