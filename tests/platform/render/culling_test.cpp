#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jobs/jobs.h"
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

// Poses a transform in the animation phase, as the animation system poses bones.
struct Poser final : WorldModule {
  Transform* bone = nullptr;
  Quaternion pose{1, 0, 0, 0};
  void animate(World&, float) override {
    if (bone) bone->setLocalRotation(pose);
  }
};

// Cart > Crate, a box 5 m ahead of the camera; Shed, 30 m behind it. Each case
// moves the crate behind the camera (out of view) or back into view.
struct Yard {
  Yard() : cam(rw.camera()), poser(rw.w->addModule<Poser>()) {
    service = &rw.w->createObject("Managers").addComponent<CullingService>();
    service->maxDistance = 50;
    service->addCamera(cam);
    cart = &rw.w->createObject("Cart").transform();
    crate = &rw.box({0, 0, 5}, {1, 1, 1}, "Crate");
    crate->transform().setParent(cart);
    shed = &rw.w->createObject("Shed").transform();
    shed->setPosition({0, 0, -30});
    service->addRenderer(*crate);
  }
  bool kept() {
    service->cull(cam);
    return service->keeps(*crate);
  }
  RenderWorld rw;
  Camera& cam;
  Poser& poser;
  CullingService* service = nullptr;
  Transform* cart = nullptr;
  Transform* shed = nullptr;
  MeshRenderer* crate = nullptr;
};

TEST(CullingTracking, ARendererIsCulledAtItsNewPlaceHoweverItMoved) {
  struct Case {
    const char* name;
    std::function<void(Yard&)> move;
    bool kept;
  } cases[] = {
      {"its parent moves behind the camera", [](Yard& y) { y.cart->setPosition({0, 0, -20}); }, false},
      {"its parent turns it behind the camera", [](Yard& y) { y.cart->setEulerAngles({0, 180, 0}); }, false},
      {"its parent moves it too far", [](Yard& y) { y.cart->setPosition({0, 0, 60}); }, false},
      {"its parent stretches it out of range", [](Yard& y) { y.cart->setLocalScale({1, 1, 20}); }, false},
      {"re-parented, keeping its local placement", [](Yard& y) { y.crate->transform().setParent(y.shed, false); },
       false},
      {"re-parented, then its new parent moves",
       [](Yard& y) {
         y.crate->transform().setParent(y.shed);
         y.shed->setPosition({0, 0, -40});
       },
       false},
      {"teleported", [](Yard& y) { y.crate->transform().setPosition({0, 0, -5}); }, false},
      {"posed by an animation",
       [](Yard& y) {
         y.poser.bone = y.cart;
         y.poser.pose = euler({0, 90, 0});
         y.rw.frame();
       },
       false},
      {"away and back in one frame",
       [](Yard& y) {
         y.cart->setPosition({0, 0, -20});
         y.cart->setPosition({0, 0, 1});
       },
       true},
      {"its mesh swapped for a far bigger one",
       [](Yard& y) {
         y.crate->transform().setPosition({0, 0, -5});
         y.kept();
         auto wide = std::make_shared<Mesh>(*y.crate->mesh());
         std::vector<Vector3> v(wide->vertices().begin(), wide->vertices().end());
         for (Vector3& p : v) p *= 40.f;
         wide->setVertices(std::move(v));
         y.crate->getComponent<MeshFilter>()->setSharedMesh(wide);
       },
       true},
  };
  for (const auto& c : cases) {
    Yard y;
    ASSERT_TRUE(y.kept()) << c.name << ": in view before the move";
    c.move(y);
    EXPECT_EQ(y.kept(), c.kept) << c.name;
    EXPECT_EQ(y.service->decide(*y.crate, y.cam) == CullDecision::visible, c.kept)
        << c.name << ": the packed boxes agree with the decision worked out afresh";
    // Drawing agrees too.
    y.rw.frame();
    EXPECT_EQ(y.crate->isVisible(), c.kept) << c.name;
  }
}

TEST(CullingTracking, ASkinnedRendererFollowsItsBonesWhereverTheyAre) {
  Yard y;
  // A body whose one part rides on a bone kept elsewhere in the hierarchy.
  Transform& bone = y.rw.w->createObject("Bone", y.shed).transform();
  bone.setPosition({0, 0, 8});
  GameObject& body = y.rw.w->createObject("Body");
  auto& skin = body.addComponent<SkinnedMeshRenderer>();
  skin.bones.emplace_back(&bone);
  SkinnedPart part;
  part.bone = 0;
  part.primitive = "box";
  skin.parts.push_back(part);
  y.service->addRenderer(skin);
  auto kept = [&] {
    y.service->cull(y.cam);
    return y.service->keeps(skin);
  };
  EXPECT_TRUE(kept());
  bone.setPosition({0, 0, -8});
  EXPECT_FALSE(kept()) << "its bone went behind the camera";
  EXPECT_FALSE(kept()) << "and stays there";
  y.shed->setPosition({0, 0, -10});  // the bone's parent carries it to z = 12
  EXPECT_TRUE(kept());
  body.transform().setPosition({0, 0, 300});
  EXPECT_TRUE(kept()) << "the part rides on the bone, not on the body";
}

TEST(CullingTracking, PackedDecisionsMatchFreshOnesForEveryRenderer) {
  // A field of boxes around the camera, some turned, scaled and parented, some
  // removed: every kept flag must be what decide() works out, including the
  // ones whose slots were taken over by others.
  Yard y;
  std::vector<MeshRenderer*> boxes;
  Transform& group = y.rw.w->createObject("Group").transform();
  group.setPosition({3, 0, 0});
  for (int i = 0; i < 203; ++i) {
    Vector3 at{float(i % 15 - 7) * 4, float(i % 3 - 1) * 3, float(i / 15 - 6) * 5};
    MeshRenderer& r = y.rw.box(at, {1 + float(i % 4), 1, 1 + float(i % 5) * 3}, "Box " + std::to_string(i));
    r.transform().setEulerAngles({0, float(i * 17), 0});
    if (i % 7 == 0) r.transform().setParent(&group);
    y.service->addRenderer(r);
    boxes.push_back(&r);
  }
  // Runs of boxes out of range, one in range among them: slots are tested
  // in blocks, and one kept box must not be lost among its block's culled ones.
  for (int i = 0; i < 17; ++i) {
    bool near = i == 9;
    MeshRenderer& r = y.rw.box({float(i), 0, near ? 10.f : 90.f + float(i)}, {1, 1, 1}, "Far " + std::to_string(i));
    y.service->addRenderer(r);
    boxes.push_back(&r);
  }
  for (int i = 0; i < 203; i += 9) y.service->removeRenderer(*boxes[size_t(i)]);
  group.setEulerAngles({0, 40, 0});
  y.kept();
  int kept = 0, culled = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    MeshRenderer& r = *boxes[i];
    if (!y.service->hasRenderer(r)) continue;
    bool fresh = y.service->decide(r, y.cam) == CullDecision::visible;
    EXPECT_EQ(y.service->keeps(r), fresh) << r.gameObject().name;
    (fresh ? kept : culled)++;
  }
  EXPECT_GT(kept, 10);
  EXPECT_GT(culled, 10);
}

TEST(CullingTracking, KeptFlagsHoldForEveryCountOnBothPaths) {
  // Boxes are tested in blocks and batches; counts around a block and past two
  // batches, on the calling thread and on the workers, with and without a
  // distance limit, must each come out as the fresh decision says, and the
  // count cull() returns must add up.
  struct Case {
    size_t count;
    size_t threshold;  // the jobs' inline threshold: SIZE_MAX inline, 0 workers
    float maxDistance;
  } cases[] = {{1, SIZE_MAX, 50}, {7, SIZE_MAX, 50}, {8, SIZE_MAX, 50}, {9, SIZE_MAX, 50}, {4109, SIZE_MAX, 50},
               {17, 0, 50},       {4096, 0, 50},     {4109, 0, 50},     {9, SIZE_MAX, 0},  {4109, 0, 0}};
  for (const auto& c : cases) {
    setJobInlineThreshold(c.threshold);
    Yard y;
    y.service->maxDistance = c.maxDistance;
    std::vector<MeshRenderer*> boxes{y.crate};
    for (size_t i = 1; i < c.count; ++i) {
      // Scattered in view, behind and out of range, no two neighbours alike in a pattern.
      Vector3 at{float(int(i * 7 % 21) - 10) * 4, 0, float(int(i * 13 % 17) - 4) * 6};
      MeshRenderer& r = y.rw.box(at);
      y.service->addRenderer(r);
      boxes.push_back(&r);
    }
    size_t keptCount = y.service->cull(y.cam);
    auto agree = [&](const char* when) {
      size_t fresh = 0, wrong = 0;
      for (MeshRenderer* r : boxes) {
        if (!y.service->hasRenderer(*r)) continue;
        bool visible = y.service->decide(*r, y.cam) == CullDecision::visible;
        fresh += visible;
        wrong += y.service->keeps(*r) != visible;
      }
      EXPECT_EQ(wrong, 0u) << c.count << " boxes, " << when;
      EXPECT_GT(fresh, 0u);
      return fresh;
    };
    EXPECT_EQ(keptCount, agree("after the cull")) << c.count << " boxes";
    // A removal hands the last slot's flag to the hole, before any new cull.
    if (c.count > 1) {
      y.service->removeRenderer(*boxes[0]);
      agree("after a removal");
    }
    setJobInlineThreshold(kDefaultJobInlineThreshold);
  }
}

}  // namespace
}  // namespace engine
