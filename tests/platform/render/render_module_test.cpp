/*
 * Checks what holds without a GL context: on a headless window the render module still finds
 * cameras, culls renderers, counts lights and presents frames, while reading pixels gives an
 * error. The window is declared before the world so that it outlives the module built on it. A
 * test steps the world with frames() and then reads the stats. The last test needs no world: it
 * looks up component types, fields and enum names in the registry that scene data relies on.
 */
#include <gtest/gtest.h>

#include "platform/core/reflect_registry.h"
#include "platform/render/light.h"
#include "platform/render/vignette.h"
#include "platform/render/render_fixture.h"
#include "platform/window/window.h"

namespace engine {
namespace {

TEST(RenderModuleHeadless, KeepsTheBooksWithoutPixels) {
  HeadlessWindow window(640, 360);
  testing::TestWorld w;
  auto& render = w->addModule<RenderModule>(window);
  EXPECT_FALSE(render.hasGraphics());
  EXPECT_EQ(render.screenWidth(), 640);

  GameObject& camObject = w->createObject("Camera");
  camObject.tag = "MainCamera";
  Camera& cam = camObject.addComponent<Camera>();
  GameObject& mirrorObject = w->createObject("Mirror");
  mirrorObject.addComponent<Camera>().targetTexture.asset = std::make_shared<RenderTexture>(32, 32);
  GameObject& box = w->createObject("Box");
  box.transform().setPosition({0, 0, 4});
  box.addComponent<MeshFilter>().primitive = "box";
  auto& r = box.addComponent<MeshRenderer>();
  GameObject& lamp = w->createObject("Lamp");
  Light& light = lamp.addComponent<Light>();
  w->createObject("Sun").addComponent<Light>().setEnabled(false);

  w.frames(3);
  // These counters describe the latest frame alone, whereas the window's swapCount adds up over
  // all three steps.
  const FrameStats& s = render.stats();
  // The box counts once for each camera that sees it: both stand at the origin looking along +z,
  // with the box at z = 4. Draw calls stay at 0 because there are no graphics to submit to.
  EXPECT_EQ(s.cameras, 2);
  EXPECT_EQ(s.views, 2);
  EXPECT_EQ(s.renderersDrawn, 2) << "the box, seen by both cameras";
  EXPECT_EQ(s.drawCalls, 0);
  EXPECT_EQ(s.lightsUsed, 1) << "enabled lights only";
  EXPECT_EQ(window.swapCount(), 3) << "one frame presented per step";
  EXPECT_TRUE(r.isVisible());

  // Both cameras turned away: nothing is drawn.
  cam.transform().setEulerAngles({0, 180, 0});
  mirrorObject.transform().setEulerAngles({0, 180, 0});
  w.frames(1);
  EXPECT_FALSE(r.isVisible());
  EXPECT_EQ(render.stats().renderersDrawn, 0);

  light.setEnabled(false);
  w.frames(1);
  EXPECT_EQ(render.stats().lightsUsed, 0);

  auto px = render.readPixels();
  EXPECT_FALSE(px.ok());
  Status shot = render.screenshot(::testing::TempDir() + "/never.png");
  ASSERT_FALSE(shot.ok());
  EXPECT_NE(shot.error().find("headless"), std::string::npos) << shot.error();
}

TEST(RenderModuleHeadless, VerticalSyncReachesTheWindow) {
  HeadlessWindow window;
  testing::TestWorld w;
  auto& render = w->addModule<RenderModule>(window);
  EXPECT_EQ(render.vSyncCount(), 1);
  render.setVSyncCount(0);
  EXPECT_EQ(window.swapInterval(), 0);
  // A negative count is held at 0. The window itself refuses -1, so the module must not pass such
  // a value on.
  render.setVSyncCount(-3);
  EXPECT_EQ(render.vSyncCount(), 0);
  EXPECT_FALSE(window.setSwapInterval(-1).ok());
  render.setTargetFrameRate(60);
  w.frames(2);  // headless: no pacing, no sleeping
  EXPECT_EQ(render.targetFrameRate(), 60);
}

// Scenes name these types and fields; renaming one breaks every scene file.
TEST(RenderTypes, AreRegisteredUnderTheirDataNames) {
  struct Case {
    const char* type;
    std::vector<const char*> fields;
  } cases[] = {
      {"Camera", {"fieldOfView", "nearClipPlane", "farClipPlane", "rect", "depth", "clearFlags", "backgroundColor",
                  "cullingMask", "targetTexture"}},
      {"MeshFilter", {"primitive", "mesh"}},
      {"MeshRenderer", {"materials"}},
      {"SkinnedMeshRenderer", {"materials", "bones", "parts"}},
      {"Light", {"type", "color", "intensity", "range", "spotAngle"}},
      {"LightBeam", {"color", "length", "spotAngle", "intensity"}},
      {"ComfortVignette", {"coverage", "feather", "forcedStrength", "forced", "watched"}},
      {"CullingService", {"maxDistance"}},
  };
  for (const auto& c : cases) {
    const ComponentType* t = TypeRegistry::instance().find(c.type);
    // Stops at a missing type, because t is dereferenced on the next line.
    ASSERT_NE(t, nullptr) << c.type;
    for (const char* f : c.fields) EXPECT_NE(t->field(f), nullptr) << c.type << "." << f;
  }
  const TypeDesc& lightType = typeDescOf<LightType>();
  ASSERT_NE(lightType.enumValue("spot"), nullptr);
  // The registered number is compared with the enumerator itself, so the enum may be reordered as
  // long as each name still leads to its own value.
  EXPECT_EQ(*lightType.enumValue("spot"), int64_t(LightType::spot));
  EXPECT_EQ(*lightType.enumValue("directional"), int64_t(LightType::directional));
  EXPECT_EQ(*typeDescOf<CameraClearFlags>().enumValue("solidColor"), int64_t(CameraClearFlags::solidColor));
  const TypeDesc& part = typeDescOf<SkinnedPart>();
  EXPECT_NE(part.field("bone"), nullptr);
  EXPECT_NE(part.field("material"), nullptr);
}

}  // namespace
}  // namespace engine
