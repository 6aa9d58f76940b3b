/*
 * Checks that a set of instances behaves as one renderer: its world box, whether it counts as
 * seen, and what a culling service decides for it. The fixture builds a world with a main camera
 * and a row object at z 10, and the tests change the instance matrices, which are relative to that
 * object. Visibility and draw counts are read after a frame has run, whereas the box answers at
 * once.
 */
#include "platform/render/instancing.h"

#include <gtest/gtest.h>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/render_module.h"
#include "support/test_world.h"

namespace engine {
namespace {

Matrix4 at(Vector3 p) { return glm::translate(Matrix4(1.f), p); }

class InstancedRendererTest : public ::testing::Test {
 protected:
  InstancedRendererTest() {
    render = &w->addModule<RenderModule>(64, 64);
    GameObject& cam = w->createObject("Camera");
    cam.tag = "MainCamera";
    camera = &cam.addComponent<Camera>();
    GameObject& go = w->createObject("Row");
    go.transform().setPosition({0, 0, 10});
    go.addComponent<MeshFilter>().primitive = "box";
    row = &go.addComponent<InstancedMeshRenderer>();
  }
  testing::TestWorld w;
  RenderModule* render = nullptr;
  Camera* camera = nullptr;
  InstancedMeshRenderer* row = nullptr;
};

TEST_F(InstancedRendererTest, BoxHoldsEveryInstanceAndFollowsTheObject) {
  // Each box is 1 m wide before scaling, so the left one reaches -3 - 0.5 = -3.5. The one scaled
  // by 2 reaches 3 + 1 = 4 on x and, from the object's z of 10, 10 + 1 = 11 on z.
  row->setInstances({at({-3, 0, 0}), at({0, 0, 0}), glm::scale(at({3, 0, 0}), Vector3(2))});
  Bounds b = row->bounds();
  EXPECT_NEAR(b.min().x, -3.5f, 1e-5f);
  EXPECT_NEAR(b.max().x, 4, 1e-5f) << "the scaled one reaches 1 m past its centre";
  EXPECT_NEAR(b.max().z, 11, 1e-5f);
  row->addInstance(at({0, 5, 0}));
  EXPECT_NEAR(row->bounds().max().y, 5.5f, 1e-5f);
  row->transform().setPosition({0, 0, 20});
  EXPECT_NEAR(row->bounds().center.z, 20, 1e-5f);
  row->clearInstances();
  EXPECT_EQ(row->bounds().extents, Vector3(0));
}

TEST_F(InstancedRendererTest, DrawnAsOneRendererWhileAnyInstanceIsInView) {
  struct Case {
    const char* name;
    std::vector<Matrix4> instances;
    bool drawn;
  } cases[] = {
      {"all in view", {at({-1, 0, 0}), at({1, 0, 0})}, true},
      {"one in view, one behind the camera", {at({0, 0, 0}), at({0, 0, -30})}, true},
      {"all behind the camera", {at({0, 0, -20}), at({0, 0, -30})}, false},
      {"either side of the view, the set's box across it", {at({-40, 0, 0}), at({40, 0, 0})}, false},
      {"no instances", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    row->setInstances(c.instances);
    w.frames(1);
    EXPECT_EQ(row->isVisible(), c.drawn);
    EXPECT_EQ(render->stats().renderersDrawn, c.drawn ? 1 : 0);
  }
}

TEST_F(InstancedRendererTest, CullingServiceKeepsOrDropsTheSetAsOne) {
  auto& service = w->createObject("Culling").addComponent<CullingService>();
  service.maxDistance = 15;
  service.addCamera(*camera);
  service.addRenderer(*row);
  row->setInstances({at({0, 0, 0})});  // 10 m ahead
  w.frames(1);
  EXPECT_EQ(service.decide(*row, *camera), CullDecision::visible);
  row->setInstances({at({0, 0, 20})});  // 30 m ahead: the box moved with the set
  w.frames(1);
  EXPECT_EQ(service.decide(*row, *camera), CullDecision::tooFar);
  EXPECT_FALSE(row->isVisible());
  // The set's box now spans z 9.5 to 30.5. Its centre is 20 m off, past the limit of 15, so the
  // set comes back because its nearest part counts.
  row->addInstance(at({0, 0, 0}));
  w.frames(1);
  EXPECT_TRUE(row->isVisible());
}

}  // namespace
}  // namespace engine
