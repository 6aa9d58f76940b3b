#include <gtest/gtest.h>

#include <functional>

#include "platform/render/culling.h"
#include "platform/render/render_fixture.h"

namespace engine {
namespace {

using testing::RenderWorld;

// A camera at the origin looking along +z, a service holding it, 50 m limit.
class CullingTest : public ::testing::Test {
 protected:
  CullingTest() : cam(rw.camera()) {
    service = &rw.w->createObject("Managers").addComponent<CullingService>();
    service->maxDistance = 50;
    service->addCamera(cam);
  }
  RenderWorld rw;
  Camera& cam;
  CullingService* service = nullptr;
};

TEST_F(CullingTest, DecisionTable) {
  struct Case {
    const char* name;
    Vector3 position;
    Vector3 scale;
    std::function<void(CullingService&, Renderer&, Camera&)> setup;
    CullDecision expected;
  } cases[] = {
      {"inside the frustum, near", {0, 0, 5}, {1, 1, 1}, {}, CullDecision::visible},
      {"inside, just within max distance", {0, 0, 50.4f}, {1, 1, 1}, {}, CullDecision::visible},
      {"behind the camera", {0, 0, -5}, {1, 1, 1}, {}, CullDecision::outsideFrustum},
      {"far off to the side", {40, 0, 5}, {1, 1, 1}, {}, CullDecision::outsideFrustum},
      {"above the view", {0, 30, 5}, {1, 1, 1}, {}, CullDecision::outsideFrustum},
      {"large box reaching into the view", {20, 0, 5}, {30, 1, 1}, {}, CullDecision::visible},
      {"beyond max distance", {0, 0, 80}, {1, 1, 1}, {}, CullDecision::tooFar},
      {"big box whose near side is within the distance", {0, 0, 80}, {1, 1, 70}, {}, CullDecision::visible},
      {"unregistered renderer", {0, 0, 80}, {1, 1, 1},
       [](CullingService& s, Renderer& r, Camera&) { s.removeRenderer(r); }, CullDecision::notManaged},
      {"removed renderer", {0, 0, -5}, {1, 1, 1},
       [](CullingService& s, Renderer& r, Camera&) { s.removeRenderer(r); }, CullDecision::notManaged},
      {"disabled service", {0, 0, 80}, {1, 1, 1},
       [](CullingService& s, Renderer&, Camera&) { s.setEnabled(false); }, CullDecision::notManaged},
      {"camera not registered", {0, 0, 80}, {1, 1, 1},
       [](CullingService& s, Renderer&, Camera& c) { s.removeCamera(c); }, CullDecision::notManaged},
      {"no distance limit", {0, 0, 500}, {1, 1, 1},
       [](CullingService& s, Renderer&, Camera&) { s.maxDistance = 0; }, CullDecision::visible},
  };
  for (const auto& c : cases) {
    MeshRenderer& r = rw.box(c.position, c.scale, c.name);
    service->addRenderer(r);
    if (c.setup) c.setup(*service, r, cam);
    EXPECT_EQ(service->decide(r, cam), c.expected)
        << c.name << ": got " << cullDecisionName(service->decide(r, cam));
    // Put the fixture back for the next case.
    service->setEnabled(true);
    service->maxDistance = 50;
    service->addCamera(cam);
    service->removeRenderer(r);
  }
}

TEST_F(CullingTest, RendererDrawsOnlyWhatTheServiceKeeps) {
  MeshRenderer& near = rw.box({0, 0, 5}, {1, 1, 1}, "near");
  MeshRenderer& far = rw.box({1, 0, 80}, {1, 1, 1}, "far");
  MeshRenderer& farAlone = rw.box({-1, 0, 80}, {1, 1, 1}, "far, not registered");
  MeshRenderer& behind = rw.box({0, 0, -5}, {1, 1, 1}, "behind");
  service->addRenderer(near);
  service->addRenderer(far);
  service->addRenderer(behind);
  rw.frame();
  EXPECT_TRUE(near.isVisible());
  EXPECT_FALSE(far.isVisible());
  EXPECT_TRUE(farAlone.isVisible()) << "renderers not registered are drawn";
  EXPECT_FALSE(behind.isVisible());
  EXPECT_EQ(rw.render->stats().renderersDrawn, 2);
  EXPECT_EQ(rw.render->stats().culledByService, 2);

  service->setEnabled(false);
  rw.frame();
  EXPECT_TRUE(far.isVisible()) << "a disabled service culls nothing";
  EXPECT_FALSE(behind.isVisible()) << "but what is out of view is still not drawn";
}

TEST_F(CullingTest, OnlyRegisteredCamerasAreCulled) {
  MeshRenderer& far = rw.box({0, 0, 80});
  service->addRenderer(far);
  Camera& mirror = rw.camera({0, 0, 0}, {0, 0, 0}, "Untagged");
  mirror.targetTexture.asset = std::make_shared<RenderTexture>(64, 64);
  service->removeCamera(cam);
  rw.frame();
  EXPECT_TRUE(far.isVisible());
  service->addCamera(cam);
  service->addCamera(mirror);
  rw.frame();
  EXPECT_FALSE(far.isVisible());
}

TEST_F(CullingTest, RegistrationsFollowTheirTargets) {
  MeshRenderer& a = rw.box({0, 0, 5}, {1, 1, 1}, "a");
  MeshRenderer& b = rw.box({0, 0, 6}, {1, 1, 1}, "b");
  std::vector<MeshRenderer*> set = {&a, &b, &a, nullptr};
  service->addRenderer(a);
  service->addRenderers(set);  // a twice more: still one entry
  EXPECT_EQ(service->rendererCount(), 2u);
  EXPECT_EQ(a.cullingService(), service);

  // A destroyed renderer leaves the service; the one that took its slot still culls.
  MeshRenderer& c = rw.box({0, 0, 90}, {1, 1, 1}, "c");
  service->addRenderer(c);
  rw.w->destroy(a.gameObject());
  rw.frame();
  EXPECT_EQ(service->rendererCount(), 2u);
  EXPECT_TRUE(service->hasRenderer(c));
  EXPECT_EQ(service->decide(c, cam), CullDecision::tooFar);
  EXPECT_FALSE(c.isVisible());
  EXPECT_TRUE(b.isVisible());

  // A destroyed camera no longer counts.
  Camera& mirror = rw.camera({}, {}, "Untagged");
  service->addCamera(mirror);
  service->addCamera(mirror);
  EXPECT_EQ(service->cameraCount(), 2u);
  rw.w->destroy(mirror.gameObject());
  rw.frame();
  EXPECT_EQ(service->cameraCount(), 1u);

  // Moving a renderer to another service takes it out of the first.
  CullingService& second = rw.w->createObject("Second").addComponent<CullingService>();
  second.addRenderer(b);
  EXPECT_FALSE(service->hasRenderer(b));
  EXPECT_TRUE(second.hasRenderer(b));

  // A destroyed service lets go of its renderers.
  rw.w->destroy(second.gameObject());
  rw.frame();
  EXPECT_EQ(b.cullingService(), nullptr);
  EXPECT_EQ(CullingService::instance(), service);
}

TEST_F(CullingTest, LayersOutsideTheCullingMaskAreNotDrawn) {
  MeshRenderer& ui = rw.box({0, 0, 5});
  ui.gameObject().layer = 5;
  cam.cullingMask = ~(1 << 5);
  rw.frame();
  EXPECT_FALSE(ui.isVisible());
  cam.cullingMask = -1;
  rw.frame();
  EXPECT_TRUE(ui.isVisible());
  ui.setEnabled(false);
  rw.frame();
  EXPECT_FALSE(ui.isVisible());
}

TEST(Frustum, PlanesOfAPerspectiveView) {
  testing::RenderWorld rw;
  Camera& cam = rw.camera();
  cam.farClipPlane = 100;
  Frustum f = Frustum::fromMatrix(cam.viewProjectionMatrix());
  EXPECT_TRUE(f.intersects({{0, 0, 50}, {0.1f, 0.1f, 0.1f}}));
  EXPECT_FALSE(f.intersects({{0, 0, 101}, {0.5f, 0.5f, 0.5f}})) << "past the far plane";
  EXPECT_FALSE(f.intersects({{0, 0, 0.1f}, {0.05f, 0.05f, 0.05f}})) << "before the near plane";
  EXPECT_TRUE(f.intersects({{0, 0, 0.1f}, {0.5f, 0.5f, 0.5f}})) << "reaching past the near plane";
}

}  // namespace
}  // namespace engine
