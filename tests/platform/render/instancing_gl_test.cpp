// Instanced drawing on real pixels (skipped without a display, as the other GL tests).
#include <gtest/gtest.h>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"
#include "platform/render/instancing.h"
#include "platform/render/render_gl_fixture.h"
#include "platform/render/render_module.h"
#include "platform/render/renderer.h"

namespace engine {
namespace {

class InstancingGl : public testing::RenderGlTest {
 protected:
  Color pixelAt(const Image& img, Vector3 worldPoint) {
    Vector3 s = cam->worldToScreenPoint(worldPoint);
    return img.pixel(int(s.x), img.height - 1 - int(s.y));
  }
};

TEST_F(InstancingGl, EveryInstanceIsDrawnByOneDrawCall) {
  GameObject& go = (*world)->createObject("Row");
  go.transform().setPosition({0, 0, 8});
  go.addComponent<MeshFilter>().primitive = "box";
  auto& row = go.addComponent<InstancedMeshRenderer>();
  auto red = std::make_shared<Material>(*Shader::find("Unlit/Color"));
  red->setColor({1, 0, 0, 1});
  row.setSharedMaterial(red);
  const Vector3 places[] = {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
  for (Vector3 p : places) row.addInstance(glm::translate(Matrix4(1.f), p));
  world->frames(1);
  auto img = render->readPixels();
  ASSERT_TRUE(img.ok()) << img.error();
  for (Vector3 p : places) {
    Color c = pixelAt(*img, p + Vector3(0, 0, 8));
    EXPECT_GT(c.r, 0.9f) << "instance at x = " << p.x;
    EXPECT_LT(c.g, 0.1f);
  }
  Color between = pixelAt(*img, {1.5f, 0, 8});
  EXPECT_LT(between.r, 0.1f) << "nothing between the boxes";
  EXPECT_EQ(render->stats().drawCalls, 1);
}

}  // namespace
}  // namespace engine
