// Real pixels: a hidden SDL window with a GL context. Without a display every
// test here is skipped; the ctest entry that runs this binary under
// scripts/xvfb-run.sh sets AMBLE_REQUIRE_DISPLAY so that it fails instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/render_module.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_gl.h"
#include "platform/ui/ui_module.h"
#include "platform/viewer/xr_settings.h"
#include "platform/window/window.h"
#include "support/gl_window.h"
#include "support/test_world.h"

namespace engine {
namespace {

constexpr int kW = 320, kH = 180;
// The faint blue lets a blend test tell "drawn half over the background" from "drawn over black".
const Color kBackground{0, 0, 0.2f, 1};

// Alpha is left out of the comparison, so only the visible colour counts. The default tolerance of
// 0.03 is a little under 8 steps of a 0..255 channel.
bool near(Color a, Color b, float eps = 0.03f) {
  return std::abs(a.r - b.r) <= eps && std::abs(a.g - b.g) <= eps && std::abs(a.b - b.b) <= eps;
}

// Pixels in a box (from the bottom left, as screen points run) that differ from the background.
int changed(const Image& img, int x0, int y0, int x1, int y1) {
  // The ranges are half-open, so x1 and y1 themselves are not read. Image rows run from the top,
  // hence the flip: with 180 rows, y = 0 reads row 179.
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += !near(img.pixel(x, img.height - 1 - y), kBackground);
  }
  return n;
}

// Takes the same bottom-left coordinates as changed and does the same flip, so both can use canvas
// positions directly.
Color at(const Image& img, int x, int y) { return img.pixel(x, img.height - 1 - y); }

// Holds a world built on the real window. The world is behind a pointer so that it can be created
// after the window is known to exist and dropped again in TearDown.
class UiGl : public testing::GlWindowTest<kW, kH> {
 protected:
  void SetUp() override {
    // Without a window the world and the pointers stay null, so nothing below may run.
    if (!haveWindow()) return;
    world = std::make_unique<testing::TestWorld>();
    (*world)->addModule<RenderModule>(*window_);
    ui = &(*world)->addModule<UiModule>(*window_);
    ASSERT_TRUE(ui->hasGraphics());
    GameObject& cam = (*world)->createObject("Main Camera");
    cam.tag = "MainCamera";
    camera = &cam.addComponent<Camera>();
  }
  // The render and UI modules were built on *window_, so the world goes first, while the window
  // still stands. After an early return from SetUp there is no world, and reset does nothing.
  void TearDown() override { world.reset(); }

  GameObject& box(GameObject& parent, Vector2 position, Vector2 size, Color color) {
    GameObject& o = (*world)->createObject("Box", &parent.transform());
    RectLayout& l = o.addComponent<RectLayout>();
    l.anchoredPosition = position;
    l.sizeDelta = size;
    o.addComponent<UiImage>().color = color;
    return o;
  }

  std::unique_ptr<testing::TestWorld> world;
  UiModule* ui = nullptr;
  Camera* camera = nullptr;
};

TEST_F(UiGl, ScreenCanvasesDrawImagesAndTextInSortingOrder) {
  GameObject& hud = (*world)->createObject("HUD");
  hud.addComponent<Canvas>();
  box(hud, {0, 0}, {100, 50}, {1, 0, 0, 1});              // screen 110..210 × 65..115
  box(hud, {-100, 0}, {60, 60}, {0, 1, 0, 0.5f});         // half-transparent green at 30..90
  GameObject& label = (*world)->createObject("Label", &hud.transform());
  RectLayout& l = label.addComponent<RectLayout>();
  // Anchors and pivot at the top-left corner put the 200 × 40 label at x 0..200, y 140..180, clear
  // of the boxes, which end at y 120.
  l.anchorMin = l.anchorMax = l.pivot = {0, 1};
  l.sizeDelta = {200, 40};
  Text& t = label.addComponent<Text>();
  t.text = "HELLO";
  t.fontSize = 30;
  GameObject& top = (*world)->createObject("Top");
  top.addComponent<Canvas>().sortingOrder = 1;
  box(top, {40, 0}, {20, 20}, {1, 1, 0, 1});              // yellow over the red at 190..210

  // Binds the target with the background colour before the draw; every later check compares
  // against that colour.
  detail::UiGl::bindWindowFramebuffer(kW, kH, kBackground);
  ui->drawScreenCanvases(**world);
  Image img = detail::UiGl::readFramebuffer(kW, kH);

  EXPECT_TRUE(near(at(img, 160, 90), {1, 0, 0, 1})) << "the red box";
  EXPECT_TRUE(near(at(img, 200, 90), {1, 1, 0, 1})) << "the higher canvas on top";
  // Half of green 1 gives 0.5, and half of the background's blue 0.2 gives 0.1.
  EXPECT_TRUE(near(at(img, 60, 90), {0, 0.5f, 0.1f, 1})) << "green blended half over the background";
  EXPECT_TRUE(near(at(img, 300, 20), kBackground)) << "nothing drawn there";
  // The box is exactly the label's rectangle, 200 × 40 = 8000 pixels, so the upper bound below is
  // 4000.
  int ink = changed(img, 0, 140, 200, 180);
  EXPECT_GT(ink, 100) << "the text's glyphs in the top-left corner";
  EXPECT_LT(ink, 200 * 40 / 2) << "glyphs, not a filled box";
  EXPECT_EQ(ui->stats().canvases, 2);
  // Three boxes and one quad for each of the five letters of HELLO.
  EXPECT_EQ(ui->stats().quads, 3 + 5);
  EXPECT_EQ(ui->stats().drawCalls, 3) << "white quads, then the glyph atlas, then the other canvas";
}

TEST_F(UiGl, WorldCanvasesDrawThroughTheCamerasMatrices) {
  GameObject& panel = (*world)->createObject("Panel");
  panel.transform().setPosition({0, 0, 2.4f});
  // 100 canvas units at 0.01 make the panel 1 m wide, so it reaches 0.5 m from its centre.
  panel.transform().setLocalScale(Vector3(0.01f));
  Canvas& c = panel.addComponent<Canvas>();
  c.renderMode = RenderMode::worldSpace;
  box(panel, {0, 0}, {100, 100}, {0, 1, 0, 1});

  detail::UiGl::bindWindowFramebuffer(kW, kH, kBackground);
  ui->drawWorldCanvases(**world, *camera, camera->viewProjectionMatrix(), camera->transform().position());
  Image img = detail::UiGl::readFramebuffer(kW, kH);
  EXPECT_TRUE(near(at(img, kW / 2, kH / 2), {0, 1, 0, 1}));
  // A point 0.6 m out is just past the 0.5 m edge. It is projected through the same camera, so the
  // check does not depend on a hand-computed pixel.
  Vector3 corner = camera->worldToScreenPoint({0.6f, 0.6f, 2.4f});
  EXPECT_TRUE(near(at(img, int(corner.x), int(corner.y)), kBackground)) << "beyond the panel's corner";

  panel.layer = 5;
  // Clears bit 5 alone, so the camera still sees the other layers and only the panel's own layer
  // is masked out.
  camera->cullingMask = ~(1 << 5);
  // Bound anew with the background colour, since the green from the first draw would otherwise
  // still be in the picture and hide the result.
  detail::UiGl::bindWindowFramebuffer(kW, kH, kBackground);
  ui->drawWorldCanvases(**world, *camera, camera->viewProjectionMatrix(), camera->transform().position());
  img = detail::UiGl::readFramebuffer(kW, kH);
  EXPECT_TRUE(near(at(img, kW / 2, kH / 2), kBackground)) << "a layer the camera does not see";
}

TEST_F(UiGl, InTheViewerTheHudSitsInTheMiddleOfEachEye) {
  RenderModule& render = *(*world)->module<RenderModule>();
  // Registered as an overlay, the UI is drawn within the render module's own frame, so this test
  // steps a frame and never calls the draw functions itself.
  render.addOverlay(*ui);
  camera->clearFlags = CameraClearFlags::solidColor;
  camera->backgroundColor = kBackground;
  GameObject& hud = (*world)->createObject("HUD");
  hud.addComponent<Canvas>();
  box(hud, {0, 0}, {24, 24}, {1, 1, 1, 1});  // the pointer, at the centre of the screen it is drawn on
  auto& xr = (*world)->addModule<XRSettings>(**world);
  // The device has to be loaded before the layer can be switched on.
  ASSERT_TRUE(xr.loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr.setEnabled(true).ok());
  (*world).frames(1);
  auto img = render.readPixels();
  ASSERT_TRUE(img.ok()) << img.error();
  const Color white{1, 1, 1, 1};
  // Each eye gets half of the 320-pixel window, so the centres lie at x 80 and 240, while the
  // window's own centre at 160 falls on the seam.
  EXPECT_TRUE(near(at(*img, kW / 4, kH / 2), white, 0.1f)) << "the left eye's centre";
  EXPECT_TRUE(near(at(*img, 3 * kW / 4, kH / 2), white, 0.1f)) << "the right eye's centre";
  EXPECT_FALSE(near(at(*img, kW / 2, kH / 2), white, 0.1f)) << "not the window's centre, between the eyes";
}

TEST_F(UiGl, DeveloperPanelsDrawThroughDearImGui) {
  // The drawer is called on each render to describe the panel afresh; begin and end must pair up
  // within it.
  ui->devGui().addDrawer([](DevGui& gui) {
    gui.begin("Crashes");
    gui.label("Crash reports:");
    gui.button("Remove");
    gui.end();
  });
  for (int i = 0; i < 3; ++i) ui->render(**world);  // auto-sized panels show from their second frame
  detail::UiGl::bindWindowFramebuffer(kW, kH, kBackground);
  ui->drawDevPanels();
  Image img = detail::UiGl::readFramebuffer(kW, kH);
  // Covers x 0..160 and y 100..180, the top-left part of the window; the bound of 500 out of 12800
  // pixels asks for a visible panel without fixing its size.
  EXPECT_GT(changed(img, 0, kH - 80, 160, kH), 500) << "the panel near the top-left corner";
  EXPECT_TRUE(near(at(img, kW - 5, 5), kBackground));
  // The same drawer calls are also kept as data, so the button can be checked by name and not only
  // by pixels.
  EXPECT_EQ(ui->devGui().lastFrame().buttons(), std::vector<std::string>{"Remove"}) << "recorded as well";
}

}  // namespace
}  // namespace engine
