// Real pixels: a hidden SDL window with a GL context. Without a display every
// test here is skipped; the ctest entry that runs this binary under
// scripts/xvfb-run.sh sets AMBLE_REQUIRE_DISPLAY so that it fails instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/light.h"
#include "platform/render/render_gl_fixture.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"
#include "platform/render/vignette.h"
#include "platform/viewer/xr_settings.h"
#include "platform/window/window.h"

namespace engine {
namespace {

float lum(Color c) { return (c.r + c.g + c.b) / 3.f; }

// Compares channel by channel, bounds included, and ignores alpha. The default 0.02 is about five
// steps of an 8-bit channel (0.02 * 255 = 5.1), enough to absorb rounding.
bool near(Color a, Color b, float eps = 0.02f) {
  return std::abs(a.r - b.r) <= eps && std::abs(a.g - b.g) <= eps && std::abs(a.b - b.b) <= eps;
}

std::string str(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The pixel under a screen point (pixels from the bottom left, as cameras give them).
Color at(const Image& img, Vector3 screen) {
  // Image rows count from the top but screen y from the bottom, so y is flipped: in a 180-row
  // image screen y 0 gives row 179 and y 179.5 gives row 0.
  int x = int(screen.x), y = img.height - 1 - int(screen.y);
  // A point off the image, say y = 180 giving row -1, fails the test without stopping it; pixel()
  // is never called out of range.
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) {
    ADD_FAILURE() << "screen point (" << screen.x << ", " << screen.y << ") is outside the image";
    return {};
  }
  return img.pixel(x, y);
}

std::shared_ptr<Material> colored(const char* shader, Color c) {
  // The name must be one that find knows, as its result is dereferenced at once.
  auto m = std::make_shared<Material>(*Shader::find(shader));
  m->setColor(c);
  return m;
}

// Tests place objects and lights first, then call frame(), which steps the world once and returns
// what was drawn. A setting changed after that shows only in the next frame().
class RenderGl : public testing::RenderGlTest {
 protected:
  MeshRenderer& object(const char* primitive, Vector3 pos, Vector3 scale, std::shared_ptr<Material> m) {
    GameObject& o = (*world)->createObject(primitive);
    o.transform().setPosition(pos);
    o.transform().setLocalScale(scale);
    o.addComponent<MeshFilter>().primitive = primitive;
    auto& r = o.addComponent<MeshRenderer>();
    r.setSharedMaterial(std::move(m));
    return r;
  }
  // Leaves the rotation as created, so a spot or directional light shines along +z, the way the
  // camera looks, unless the test turns it.
  Light& light(LightType type, Vector3 pos, Color c, float range, float intensity = 1) {
    GameObject& o = (*world)->createObject("Light");
    o.transform().setPosition(pos);
    auto& l = o.addComponent<Light>();
    l.type = type;
    l.color = c;
    l.range = range;
    l.intensity = intensity;
    return l;
  }
  // A failed read marks the test failed and returns a blank image of the window's size, so the
  // pixel reads that follow stay in bounds.
  Image frame() {
    world->frames(1);
    auto img = render->readPixels();
    EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error());
    return img.ok() ? *img : Image(kW, kH);
  }
};


TEST_F(RenderGl, SkyFollowsTheSkyMaterial) {
  cam->clearFlags = CameraClearFlags::skybox;
  cam->backgroundColor = {1, 0, 1, 1};
  Image none = frame();
  EXPECT_TRUE(near(none.pixel(kW / 2, kH / 2), {1, 0, 1, 1})) << "no sky material: the background";

  auto day = colored("Skybox", {0.2f, 0.5f, 0.9f, 1});
  render->settings().skybox = day;
  Image d = frame();
  EXPECT_TRUE(near(d.pixel(kW / 2, kH / 2), {0.2f, 0.5f, 0.9f, 1})) << str(d.pixel(kW / 2, kH / 2));

  // The main colour is the one overhead, _HorizonColor the one level with the camera. Row 2 is
  // near the top edge, so its mean brightness must fall from 0.13 at the centre towards 0.05.
  auto night = colored("Skybox", {0.02f, 0.02f, 0.1f, 1});
  night->setColor("_HorizonColor", {0.1f, 0.1f, 0.2f, 1});
  render->settings().skybox = night;
  Image n = frame();
  EXPECT_TRUE(near(n.pixel(kW / 2, kH / 2), {0.1f, 0.1f, 0.2f, 1})) << "the horizon is straight ahead";
  EXPECT_LT(lum(n.pixel(kW / 2, 2)), lum(n.pixel(kW / 2, kH / 2))) << "darker towards the zenith";

  // The sky stays behind what is drawn.
  object("box", {0, 0, 5}, {1, 1, 1}, colored("Unlit/Color", {1, 1, 0, 1}));
  Image withBox = frame();
  EXPECT_TRUE(near(withBox.pixel(kW / 2, kH / 2), {1, 1, 0, 1}));
}

TEST_F(RenderGl, AmbientLightSetsTheShadeOfUnlitSurfaces) {
  // With no light in the scene a white surface shows ambient times white, so the pixel equals the
  // ambient colour itself.
  object("box", {0, 0, 3}, {2, 2, 1}, colored("Standard", {1, 1, 1, 1}));
  render->settings().ambientLight = {0.25f, 0.25f, 0.25f, 1};
  Image dark = frame();
  render->settings().ambientLight = {0.9f, 0.9f, 0.9f, 1};
  Image bright = frame();
  EXPECT_TRUE(near(dark.pixel(kW / 2, kH / 2), {0.25f, 0.25f, 0.25f, 1})) << str(dark.pixel(kW / 2, kH / 2));
  EXPECT_TRUE(near(bright.pixel(kW / 2, kH / 2), {0.9f, 0.9f, 0.9f, 1})) << str(bright.pixel(kW / 2, kH / 2));
}

TEST_F(RenderGl, PointLightBrightensWhatIsNearIt) {
  render->settings().ambientLight = {0.1f, 0.1f, 0.1f, 1};
  // A wall facing the camera and a light in front of its left side.
  object("box", {0, 0, 4}, {8, 5, 0.1f}, colored("Standard", {1, 1, 1, 1}));
  // The wall's face is at z = 3.95, so the light hangs 0.75 in front of it. The sample at x = 1.5
  // is sqrt(3 * 3 + 0.75 * 0.75) = 3.09 away, just past the range of 3.
  light(LightType::point, {-1.5f, 0, 3.2f}, {1, 0.8f, 0.6f, 1}, 3);
  Image img = frame();
  Color l = at(img, cam->worldToScreenPoint({-1.5f, 0, 3.95f})), r = at(img, cam->worldToScreenPoint({1.5f, 0, 3.95f}));
  EXPECT_GT(lum(l), lum(r) + 0.3f) << "near the light " << str(l) << ", away " << str(r);
  EXPECT_TRUE(near(r, {0.1f, 0.1f, 0.1f, 1})) << "out of range only the ambient light";
  EXPECT_GT(l.r, l.b) << "the light's colour shows";
}

TEST_F(RenderGl, EightLightsReachOneSurface) {
  render->settings().ambientLight = {0, 0, 0, 1};
  object("box", {0, 0, 4}, {10, 6, 0.1f}, colored("Standard", {1, 1, 1, 1}));
  std::vector<Vector3> spots;
  for (int i = 0; i < 8; ++i) {
    // x runs from -2.8 to 2.8 and y alternates, so neighbours are about 1.44 apart. A light 0.3 in
    // front of the wall with range 0.5 reaches a disc of radius sqrt(0.25 - 0.09) = 0.4. The discs
    // do not overlap, so each spot is bright only if its own light was used.
    Vector3 p{-2.8f + 0.8f * i, (i % 2) ? 0.6f : -0.6f, 3.95f};
    spots.push_back(p);
    light(LightType::point, p + Vector3(0, 0, -0.3f), {1, 1, 1, 1}, 0.5f, 2);
  }
  Image img = frame();
  for (size_t i = 0; i < spots.size(); ++i) {
    EXPECT_GT(lum(at(img, cam->worldToScreenPoint(spots[i]))), 0.3f) << "light " << i << " is lit";
  }
  EXPECT_LT(lum(at(img, cam->worldToScreenPoint({0.4f, 1.6f, 3.95f}))), 0.02f) << "out of every light's reach";
}

TEST_F(RenderGl, SpotAndDirectionalLights) {
  render->settings().ambientLight = {0, 0, 0, 1};
  object("box", {0, 0, 4}, {10, 6, 0.1f}, colored("Standard", {1, 1, 1, 1}));
  Light& spot = light(LightType::spot, {0, 0, 1}, {1, 1, 1, 1}, 10);
  // The light is 2.95 from the wall's face, so the side point at x = 2.5 lies about 40 degrees off
  // its axis.
  spot.spotAngle = 20;
  Image img = frame();
  EXPECT_GT(lum(img.pixel(kW / 2, kH / 2)), 0.5f) << "inside the cone";
  Vector3 side = cam->worldToScreenPoint({2.5f, 0, 3.95f});
  EXPECT_LT(lum(at(img, side)), 0.02f) << "outside the cone";

  // Switched off so that the next image holds the sun alone. The sun's position and range would
  // put a point light out of reach; a directional light must ignore them and give 0.5 on white.
  spot.setEnabled(false);
  Light& sun = light(LightType::directional, {0, 100, 0}, {1, 1, 1, 1}, 1, 0.5f);
  sun.transform().setEulerAngles({0, 0, 0});  // shining along +z, onto the wall's face
  Image lit = frame();
  EXPECT_TRUE(near(at(lit, side), {0.5f, 0.5f, 0.5f, 1}, 0.03f)) << str(at(lit, side));
}

TEST_F(RenderGl, TextureOffsetAndScaleChooseTheWindow) {
  Image sheet(2, 1);
  sheet.setPixel(0, 0, {1, 0, 0, 1});
  sheet.setPixel(1, 0, {0, 1, 0, 1});
  auto tex = std::make_shared<Texture>(sheet);
  tex->filter = FilterMode::point;
  auto m = colored("Unlit/Texture", {1, 1, 1, 1});
  m->setTexture("_MainTex", tex);
  MeshRenderer& r = object("box", {0, 0, 2}, {4, 4, 0.1f}, m);
  Image whole = frame();
  // The box's front face reads the texture left to right as the camera sees it.
  EXPECT_TRUE(near(whole.pixel(kW / 2 - 20, kH / 2), {1, 0, 0, 1}));
  EXPECT_TRUE(near(whole.pixel(kW / 2 + 20, kH / 2), {0, 1, 0, 1}));

  // The coordinate is multiplied by the scale, then the offset is added: u from 0 to 1 becomes 0.5
  // to 1, the green texel. With the offset back at 0 the scale still holds, giving 0 to 0.5, the
  // red one.
  r.material().setTextureScale("_MainTex", {0.5f, 1});
  r.material().setTextureOffset("_MainTex", {0.5f, 0});
  Image green = frame();
  EXPECT_TRUE(near(green.pixel(kW / 2 - 20, kH / 2), {0, 1, 0, 1}));
  EXPECT_TRUE(near(green.pixel(kW / 2 + 20, kH / 2), {0, 1, 0, 1}));
  r.material().setTextureOffset("_MainTex", {0, 0});
  Image red = frame();
  EXPECT_TRUE(near(red.pixel(kW / 2 + 20, kH / 2), {1, 0, 0, 1}));
}

TEST_F(RenderGl, StereoShowsTwoEyeImages) {
  render->settings().skybox = colored("Skybox", {0.3f, 0.6f, 0.9f, 1});
  cam->clearFlags = CameraClearFlags::skybox;
  object("box", {0, 0, 4}, {1, 1, 1}, colored("Unlit/Color", {1, 0, 0, 1}));
  Image mono = frame();
  Color red{1, 0, 0, 1}, sky{0.3f, 0.6f, 0.9f, 1};
  // The single view has sky at the quarter points. Red at those same points later can then come
  // only from an eye image centred there.
  EXPECT_TRUE(near(mono.pixel(kW / 2, kH / 2), red));
  EXPECT_TRUE(near(mono.pixel(kW / 4, kH / 2), sky));
  EXPECT_TRUE(near(mono.pixel(3 * kW / 4, kH / 2), sky));

  auto& xr = (*world)->addModule<XRSettings>(**world);
  ASSERT_TRUE(xr.loadDeviceByName("cardboard").ok());
  ASSERT_TRUE(xr.setEnabled(true).ok());
  xr.setEyeTextureResolutionScale(0.5f);
  Image stereo = frame();
  EXPECT_EQ(render->stats().views, 2);
  // Each half has the scene: the box in the middle of each eye image.
  EXPECT_TRUE(near(stereo.pixel(kW / 4, kH / 2), red, 0.05f)) << str(stereo.pixel(kW / 4, kH / 2));
  EXPECT_TRUE(near(stereo.pixel(3 * kW / 4, kH / 2), red, 0.05f)) << str(stereo.pixel(3 * kW / 4, kH / 2));
  // Between the eyes there is sky, and the lens distortion blacks out the corners.
  EXPECT_TRUE(near(stereo.pixel(kW / 2 - 8, kH / 2), sky, 0.05f)) << str(stereo.pixel(kW / 2 - 8, kH / 2));
  EXPECT_TRUE(near(stereo.pixel(1, 1), {0, 0, 0, 1}));
  EXPECT_TRUE(near(stereo.pixel(kW - 2, kH - 2), {0, 0, 0, 1}));
  // The eyes stand apart, so the two images differ a little.
  int differ = 0;
  // Compares each sampled pixel with the one kW / 2 to its right, the same place in the other
  // eye's image. Every second pixel both ways makes 80 * 90 = 7200 samples, and one difference is
  // enough.
  for (int y = 0; y < kH; y += 2) {
    for (int x = 0; x < kW / 2; x += 2) {
      if (!near(stereo.pixel(x, y), stereo.pixel(x + kW / 2, y), 0.1f)) ++differ;
    }
  }
  EXPECT_GT(differ, 0);

  ASSERT_TRUE(xr.setEnabled(false).ok());
  Image back = frame();
  EXPECT_TRUE(near(back.pixel(kW / 2, kH / 2), red));
  EXPECT_TRUE(near(back.pixel(kW / 4, kH / 2), sky));
}

TEST_F(RenderGl, VignetteClosesAndOpensTheView) {
  cam->backgroundColor = {1, 1, 1, 1};
  auto& v = cam->gameObject().addComponent<ComfortVignette>();
  v.forced = true;
  v.coverage = 1;
  v.feather = 0;
  v.forcedStrength = 1;
  Image closed = frame();
  EXPECT_TRUE(near(closed.pixel(kW / 2, kH / 2), {0, 0, 0, 1}));
  EXPECT_TRUE(near(closed.pixel(3, 3), {0, 0, 0, 1}));

  // A weak strength has to leave the centre clear and still darken the corner. At strength 0 the
  // same coverage and feather must change nothing, even in the corner.
  v.coverage = 0.8f;
  v.feather = 0.1f;
  v.forcedStrength = 0.2f;
  Image walking = frame();
  EXPECT_TRUE(near(walking.pixel(kW / 2, kH / 2), {1, 1, 1, 1}));
  EXPECT_TRUE(near(walking.pixel(0, 0), {0, 0, 0, 1}));

  v.forcedStrength = 0;
  Image open = frame();
  EXPECT_TRUE(near(open.pixel(0, 0), {1, 1, 1, 1}));
}

TEST_F(RenderGl, LightBeamGlowsOnlyWhileOn) {
  GameObject& lamp = (*world)->createObject("Lamp");
  lamp.transform().setPosition({0, 1.5f, 4});
  lamp.transform().setEulerAngles({90, 0, 0});  // pointing down
  auto& beam = lamp.addComponent<LightBeam>();
  // The lamp is at y = 1.5, so the beam reaches down to y = -1.5 and the sample at y = 0.5 is one
  // unit along it. Against the black background any light read there is the beam's.
  beam.length = 3;
  beam.color = {1, 1, 1, 0.8f};
  Image on = frame();
  Vector3 mid = cam->worldToScreenPoint({0, 0.5f, 4});
  EXPECT_GT(lum(at(on, mid)), 0.05f);
  EXPECT_LT(lum(at(on, cam->worldToScreenPoint({2, 0.5f, 4}))), 0.01f) << "beside the beam";
  beam.setOn(false);
  Image off = frame();
  EXPECT_LT(lum(at(off, mid)), 0.01f);
}

TEST_F(RenderGl, CameraDrawsIntoARenderTexture) {
  auto mirrorTex = std::make_shared<RenderTexture>(64, 64);
  GameObject& mo = (*world)->createObject("MirrorCamera");
  mo.transform().setPosition({0, 0, 10});
  mo.transform().setEulerAngles({0, 180, 0});  // looking back at the box from behind
  Camera& mirror = mo.addComponent<Camera>();
  mirror.targetTexture.asset = mirrorTex;
  mirror.clearFlags = CameraClearFlags::solidColor;
  mirror.backgroundColor = {0, 0, 1, 1};
  // Bit n stands for layer n, so this hides only layer 1, where the screen is put below. Otherwise
  // this camera would draw the texture it is writing to.
  mirror.cullingMask = ~(1 << 1);  // it does not see the screen that shows its own picture
  object("box", {0, 0, 7}, {1, 1, 1}, colored("Unlit/Color", {1, 0, 0, 1}));
  // The main camera looks at a screen showing the mirror's picture.
  auto screen = colored("Unlit/Texture", {1, 1, 1, 1});
  screen->setTexture("_MainTex", mirrorTex);
  // The screen at z = 3 covers the red box at z = 7, so red in the middle of the main image can
  // come only through the mirror's texture.
  object("box", {0, 0, 3}, {3, 3, 0.1f}, screen).gameObject().layer = 1;

  // One step draws both cameras. The mirror has to come first, or the screen would show its
  // texture from before this frame.
  Image main = frame();
  auto seen = render->readPixels(*mirrorTex);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_TRUE(near(seen->pixel(32, 32), {1, 0, 0, 1}));
  EXPECT_TRUE(near(seen->pixel(2, 2), {0, 0, 1, 1}));
  EXPECT_TRUE(near(main.pixel(kW / 2, kH / 2), {1, 0, 0, 1})) << "the mirror's picture is up to date in the same frame";
}

TEST_F(RenderGl, CulledRenderersAreNotDrawn) {
  auto& service = (*world)->createObject("Managers").addComponent<CullingService>();
  // The box is 8 away but straight ahead, so distance alone hides it. Taking the renderer out of
  // the service must also undo the hiding, or the second frame would stay black.
  service.maxDistance = 5;
  service.addCamera(*cam);
  MeshRenderer& far = object("box", {0, 0, 8}, {2, 2, 2}, colored("Unlit/Color", {0, 1, 0, 1}));
  service.addRenderer(far);
  Image culled = frame();
  EXPECT_TRUE(near(culled.pixel(kW / 2, kH / 2), {0, 0, 0, 1}));
  service.removeRenderer(far);
  Image drawn = frame();
  EXPECT_TRUE(near(drawn.pixel(kW / 2, kH / 2), {0, 1, 0, 1}));
}

TEST_F(RenderGl, RenderersOfAnInstancingMaterialAreDrawnTogetherPerMesh) {
  // render is null when SetUp returned before making a world.
  if (!render) return;
  auto crowd = colored("Unlit/Color", {0, 1, 0, 1});
  crowd->enableInstancing = true;
  auto single = colored("Unlit/Color", {1, 0, 0, 1});
  const float xs[] = {0.5f, 1.5f, 2.5f, 3.5f};
  // The boxes share a mesh and an instancing material, so they go into one draw. The plain boxes
  // below also share a material, but without enableInstancing each takes a draw of its own.
  for (float x : xs) object("box", {x, 0, 8}, {0.6f, 0.6f, 0.6f}, crowd);
  object("sphere", {2, 1.5f, 8}, {0.6f, 0.6f, 0.6f}, crowd);  // another mesh: a draw of its own
  for (float x : {1.f, 3.f}) object("box", {x, -1.5f, 8}, {0.6f, 0.6f, 0.6f}, single);
  object("box", {0, 0, -20}, {0.6f, 0.6f, 0.6f}, crowd);  // behind the camera: not drawn
  Image img = frame();
  EXPECT_EQ(render->stats().drawCalls, 1 + 1 + 2) << "four boxes in one draw, the sphere, two plain boxes";
  for (float x : xs) {
    Vector3 p = cam->worldToScreenPoint({x, 0, 8});
    EXPECT_TRUE(near(at(img, p), {0, 1, 0, 1})) << "box at x = " << x << " is " << str(at(img, p));
  }
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({2, 1.5f, 8})), {0, 1, 0, 1}));
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({3, -1.5f, 8})), {1, 0, 0, 1}));
  // Far apart, with no more lights than a draw takes: still one set.
  object("box", {2, 0, 40}, {2, 2, 2}, crowd);
  // The new box is 32 further off than the rest, more than a 24 m cell of the batching grid, yet
  // joins their set because no lights force a split.
  frame();
  EXPECT_EQ(render->stats().drawCalls, 1 + 1 + 2);
}

// Looks that differ only in colour share a draw, and each copy keeps its colour.
TEST_F(RenderGl, InstancingMaterialsThatDifferOnlyInColourShareADrawInTheirColours) {
  if (!render) return;
  struct Look {
    const char* shader;
    Color color;
    float x;
  };
  const Look looks[] = {
      {"Unlit/Color", {1, 0, 0, 1}, -2.4f}, {"Unlit/Color", {0, 1, 0, 1}, -0.8f},
      {"Unlit/Color", {0, 0, 1, 1}, 0.8f},  {"Unlit/Color", {1, 1, 0, 1}, 2.4f},
  };
  for (const Look& l : looks) {
    // Each box gets its own material, equal to the others in all but colour. Grouping by material
    // object would give four draws.
    auto m = colored(l.shader, l.color);
    m->enableInstancing = true;
    object("box", {l.x, 0, 8}, {1, 1, 1}, m);
  }
  Image img = frame();
  EXPECT_EQ(render->stats().drawCalls, 1) << "four colours of one look, one draw";
  for (const Look& l : looks) {
    Color c = at(img, cam->worldToScreenPoint({l.x, 0, 8}));
    EXPECT_TRUE(near(c, l.color)) << "the box at x = " << l.x << " is " << str(c) << ", not " << str(l.color);
  }
  // The same colours lit: ambient light times each copy's own colour.
  render->settings().ambientLight = {0.5f, 0.5f, 0.5f, 1};
  for (const Look& l : looks) {
    auto m = colored("Standard", l.color);
    m->enableInstancing = true;
    object("box", {l.x, 1.6f, 8}, {1, 1, 1}, m);
  }
  img = frame();
  EXPECT_EQ(render->stats().drawCalls, 2) << "the unlit set and the lit set";
  for (const Look& l : looks) {
    Color c = at(img, cam->worldToScreenPoint({l.x, 1.6f, 8}));
    // For yellow (1, 1, 0) this is (0.5, 0.5, 0). One colour used for the whole set would miss on
    // the other boxes.
    Color want{l.color.r * 0.5f, l.color.g * 0.5f, l.color.b * 0.5f, 1};
    EXPECT_TRUE(near(c, want, 0.03f)) << "the lit box at x = " << l.x << " is " << str(c) << ", not " << str(want);
  }
}

// Instancing materials that differ in more than colour are drawn apart.
TEST_F(RenderGl, InstancingMaterialsThatDifferInMoreThanColourAreDrawnApart) {
  if (!render) return;
  auto base = colored("Unlit/Color", {0, 1, 0, 1});
  base->enableInstancing = true;
  // The clone must carry enableInstancing along: two draws means one for each pair, while a clone
  // without the flag would give 1 + 2 = 3. Colour alone would not part them; the changed float
  // does.
  auto other = base->clone();
  other->setColor({1, 0, 0, 1});
  other->setFloat("_Glossiness", 0.5f);
  for (float x : {-1.f, 1.f}) object("box", {x, 0, 8}, {0.8f, 0.8f, 0.8f}, base);
  for (float x : {-1.f, 1.f}) object("box", {x, 1.5f, 8}, {0.8f, 0.8f, 0.8f}, other);
  Image img = frame();
  EXPECT_EQ(render->stats().drawCalls, 2);
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({1, 1.5f, 8})), {1, 0, 0, 1}));
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({1, 0, 8})), {0, 1, 0, 1}));
}

// Round parts drawn small use the coarse form of their mesh: near and far
// copies of one look then make two sets, each in its colour.
TEST_F(RenderGl, RoundMeshesDrawnSmallUseTheirCoarseForm) {
  if (!render) return;
  auto look = colored("Unlit/Color", {0, 1, 0, 1});
  look->enableInstancing = true;
  auto far = look->clone();
  far->setColor({1, 0, 1, 1});
  for (float x : {-1.5f, 1.5f}) object("sphere", {x, 0, 8}, {2, 2, 2}, look);
  Image img = frame();
  EXPECT_EQ(render->stats().drawCalls, 1);
  // The same size at 7.5 times the depth (60 / 8) is small enough on screen for the coarse mesh.
  // The two materials differ only in colour, which would still share a draw, so the second draw
  // comes from the mesh.
  object("sphere", {0, 3, 60}, {2, 2, 2}, far);
  object("sphere", {3, 3, 60}, {2, 2, 2}, far);
  img = frame();
  EXPECT_EQ(render->stats().drawCalls, 2) << "the near pair in full, the far pair coarse";
  EXPECT_EQ(render->stats().instancesDrawn, 4);
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({0, 3, 60})), {1, 0, 1, 1}));
  EXPECT_TRUE(near(at(img, cam->worldToScreenPoint({1.5f, 0, 8})), {0, 1, 0, 1}));
  // Boxes have no coarse form: near and far share one set.
  for (float z : {8.f, 60.f}) object("box", {-4, -2, z}, {1, 1, 1}, look);
  frame();
  // Two sphere sets and one box set; a box mesh that changed with distance would make it 4.
  EXPECT_EQ(render->stats().drawCalls, 3);
}

// One set while a draw can take every light that reaches it; past that, one
// set per cell of the batching grid (24 m, lines through the origin), each
// with the lights near it.
TEST_F(RenderGl, AnInstancedSetIsSplitByPlaceOnlyWhenMoreLightsReachItThanADrawTakes) {
  if (!render) return;
  render->settings().ambientLight = {0, 0, 0, 1};
  // From here both faces at z = -0.5 are in view. Each light is 0.7 in front of its box with range
  // 1.5, and the other box starts 3.5 away in x, so no light reaches across.
  cam->transform().setPosition({0, 0, -8});
  auto crowd = colored("Standard", {1, 1, 1, 1});
  crowd->enableInstancing = true;
  // Two boxes side by side in two cells: x = -2 in the cell left of x = 0.
  object("box", {-2, 0, 0}, {1, 1, 1}, crowd);
  object("box", {2, 0, 0}, {1, 1, 1}, crowd);
  // Four lights in front of each box, reaching only their own.
  for (int i = 0; i < 4; ++i) light(LightType::point, {-2, 0, -1.2f}, {0.2f, 0.2f, 0.2f, 1}, 1.5f);
  for (int i = 0; i < 4; ++i) light(LightType::point, {2, 0, -1.2f}, {0.2f, 0.2f, 0.2f, 1}, 1.5f);
  Image img = frame();
  EXPECT_EQ(render->stats().drawCalls, 1) << "eight lights reach the pair";
  const Color left = at(img, cam->worldToScreenPoint({-2, 0, -0.5f}));
  const Color right = at(img, cam->worldToScreenPoint({2, 0, -0.5f}));
  EXPECT_GT(lum(left), 0.3f) << str(left);
  EXPECT_TRUE(near(left, right)) << str(left) << " and " << str(right);
  // A ninth light, on the right: each cell draws with its own lights, so
  // every light still shows where it shines.
  light(LightType::point, {2, 0, -1.2f}, {0.2f, 0.2f, 0.2f, 1}, 1.5f);
  img = frame();
  // Nine lights are more than a draw takes, so the set is split at x = 0 with four lights on the
  // left and five on the right. The left reading must hold still while the right one rises.
  EXPECT_EQ(render->stats().drawCalls, 2);
  const Color leftNow = at(img, cam->worldToScreenPoint({-2, 0, -0.5f}));
  const Color rightNow = at(img, cam->worldToScreenPoint({2, 0, -0.5f}));
  EXPECT_TRUE(near(leftNow, left)) << str(leftNow) << ", was " << str(left);
  EXPECT_GT(lum(rightNow), lum(right) + 0.05f) << str(rightNow) << ", was " << str(right);
}

TEST_F(RenderGl, ScreenshotWritesTheLastFrame) {
  cam->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
  object("box", {0, 0, 3}, {1, 1, 1}, colored("Unlit/Color", {1, 1, 1, 1}));
  world->frames(1);
  // The process id keeps test runs going on at the same time in separate folders.
  auto dir = std::filesystem::path(::testing::TempDir()) / ("shots_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(render->screenshot(dir / "frame.png").ok());
  auto png = readPng(dir / "frame.png");
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png->width, kW);
  EXPECT_EQ(png->height, kH);
  EXPECT_TRUE(near(png->pixel(kW / 2, kH / 2), {1, 1, 1, 1}));
  EXPECT_TRUE(near(png->pixel(2, 2), {0.2f, 0.4f, 0.6f, 1}));
  Status bad = render->screenshot(dir / "no/such/folder/frame.png");
  EXPECT_FALSE(bad.ok());
  std::filesystem::remove_all(dir);
}

// Long window runs may draw one frame in n; whatever is shown or saved must
// still be the world as it is now.
TEST_F(RenderGl, DrawingEveryNthFrameShowsTheWorldAsItIsWhenDrawnNow) {
  if (!render) return;
  MeshRenderer& box = object("box", {0, 0, 3}, {1, 1, 1}, colored("Unlit/Color", {1, 1, 1, 1}));
  // With 3, two frames are skipped and the third is drawn, so six steps draw at steps 3 and 6.
  render->setDrawEvery(3);
  std::vector<bool> drawn;
  for (int i = 0; i < 6; ++i) {
    world->frames(1);
    drawn.push_back(render->lastFrameDrawn());
    if (!drawn.back()) {
      EXPECT_EQ(render->stats().drawCalls, 0);
    }
    EXPECT_TRUE(box.isVisible()) << "culling goes on in frames not drawn";
  }
  EXPECT_EQ(drawn, (std::vector<bool>{false, false, true, false, false, true}));
  world->frames(1);
  ASSERT_FALSE(render->lastFrameDrawn());
  box.gameObject().transform().setPosition({50, 0, 3});  // moved out of view in a frame not drawn
  // Draws without stepping the world. Placement and visibility must be worked out again, since the
  // box moved after the last step; reusing that step's results would leave white in the middle.
  render->drawNow(**world);
  EXPECT_TRUE(render->lastFrameDrawn());
  auto img = render->readPixels();
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_FALSE(near(img->pixel(kW / 2, kH / 2), {1, 1, 1, 1})) << "the picture is of the world now, not of the last drawn frame";
  world->frames(1);
  EXPECT_FALSE(render->lastFrameDrawn()) << "the count starts again from the frame drawn now";
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Phones and the web get OpenGL ES 3.0: the same shaders must build there.
TEST(RenderGles, DrawsWithAnEs3Context) {
  WindowSettings s;
  s.width = 64;
  s.height = 64;
  s.hidden = true;
  s.openglEs = true;
  auto window = createSdlWindow(s);
  // Normally no context means a skip. With AMBLE_REQUIRE_DISPLAY set, to whatever value, it is a
  // failure, so a run meant to have a display cannot pass by skipping.
  if (!window) {
    if (std::getenv("AMBLE_REQUIRE_DISPLAY")) FAIL() << "no GL ES window: " << window.error();
    GTEST_SKIP() << "no OpenGL ES 3.0 context here (" << window.error() << ")";
  }
  {
    // Declared inside the block so that the world and its module are gone before the window they
    // draw into.
    testing::TestWorld w;
    // Must be listening before the module is added, as the context is reported while that happens.
    testing::LogCapture log;
    auto& render = w->addModule<RenderModule>(**window);
    ASSERT_TRUE(render.hasGraphics()) << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_TRUE(log.contains("OpenGL ES")) << "an ES context was made";
    // The camera's clearFlags are left alone, so blue at pixel (1, 1) also depends on a camera
    // clearing to the sky by default. The centre shows white times ambient 0.5.
    render.settings().skybox = colored("Skybox", {0, 0, 1, 1});
    GameObject& o = w->createObject("Camera");
    o.tag = "MainCamera";
    o.addComponent<Camera>();
    GameObject& box = w->createObject("Box");
    box.transform().setPosition({0, 0, 3});
    box.addComponent<MeshFilter>().primitive = "box";
    box.addComponent<MeshRenderer>().setSharedMaterial(colored("Standard", {1, 1, 1, 1}));
    render.settings().ambientLight = {0.5f, 0.5f, 0.5f, 1};
    w.frames(1);
    auto img = render.readPixels();
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_TRUE(near(img->pixel(32, 32), {0.5f, 0.5f, 0.5f, 1})) << str(img->pixel(32, 32));
    EXPECT_TRUE(near(img->pixel(1, 1), {0, 0, 1, 1})) << str(img->pixel(1, 1));
  }
}

}  // namespace
}  // namespace engine
