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
  // A row of boxes 8 m ahead, drawn unlit in one colour; no instances yet.
  InstancedMeshRenderer& row(Color color) {
    GameObject& go = (*world)->createObject("Row");
    go.transform().setPosition({0, 0, 8});
    go.addComponent<MeshFilter>().primitive = "box";
    auto& r = go.addComponent<InstancedMeshRenderer>();
    auto m = std::make_shared<Material>(*Shader::find("Unlit/Color"));
    m->setColor(color);
    r.setSharedMaterial(m);
    return r;
  }
};

TEST_F(InstancingGl, EveryInstanceIsDrawnByOneDrawCall) {
  auto& boxes = row({1, 0, 0, 1});
  const Vector3 places[] = {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
  for (Vector3 p : places) boxes.addInstance(glm::translate(Matrix4(1.f), p));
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

// Instances out of the camera's view are left out of the draw, though the set's
// box is in view.
TEST_F(InstancingGl, OnlyTheInstancesInViewAreDrawn) {
  auto& boxes = row({0, 1, 0, 1});
  const Vector3 inView[] = {{-2, 0, 0}, {2, 0, 0}};
  for (Vector3 p : inView) boxes.addInstance(glm::translate(Matrix4(1.f), p));
  boxes.addInstance(glm::translate(Matrix4(1.f), {-40, 0, 0}));  // far to the left
  boxes.addInstance(glm::translate(Matrix4(1.f), {0, 0, -20}));  // behind the camera
  world->frames(1);
  auto img = render->readPixels();
  ASSERT_TRUE(img.ok()) << img.error();
  for (Vector3 p : inView) EXPECT_GT(pixelAt(*img, p + Vector3(0, 0, 8)).g, 0.9f) << "instance at x = " << p.x;
  EXPECT_EQ(render->stats().drawCalls, 1);
  EXPECT_EQ(render->stats().instancesDrawn, 2);
  EXPECT_TRUE(boxes.isVisible());

  // None in view: nothing drawn, and the renderer counts as not seen.
  boxes.setInstances({glm::translate(Matrix4(1.f), {-40, 0, 0}), glm::translate(Matrix4(1.f), {40, 0, 0})});
  world->frames(1);
  EXPECT_EQ(render->stats().drawCalls, 0);
  EXPECT_FALSE(boxes.isVisible());
}

}  // namespace
}  // namespace engine
