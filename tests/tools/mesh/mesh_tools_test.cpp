/*
 * Runs the mesh tools in a stepped world: a grid of instanced cubes, a mesh combiner, a component
 * that registers renderers for culling, and one that starts an animation. Each fixture builds its
 * scene from box(), and where a component reads its fields at the start they are set inside an
 * activation batch or on an inactive object. Tests then change a field, press a key or destroy
 * something, step frames, and compare transforms, meshes, colliders and the culling service's
 * records. The registry must be made before culling() is used, because the service is reached
 * through it.
 */
#include "tools/mesh/mesh_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame_fixture.h"
#include "platform/anim/anim_fixture.h"
#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/renderer.h"
#include "tools/mesh/mesh_tools_types.h"

namespace amble::testing {
namespace {

using engine::GameObject;
using engine::Vector3;

// Registers the tools' component types before any derived fixture's constructor or test body adds
// one of them.
class MeshToolsTest : public FrameFixture {
 protected:
  MeshToolsTest() { registerMeshToolsTypes(); }

  // A 1 m box drawn by a mesh renderer.
  GameObject& box(const std::string& name, Vector3 at, engine::Transform* parent = nullptr) {
    // The position is set in world space even under a parent, while the parent's scale still
    // applies: under a parent scaled by 2 the box is 2 m wide.
    GameObject& go = w->createObject(name, parent);
    go.transform().setPosition(at);
    go.addComponent<engine::MeshFilter>().primitive = "box";
    go.addComponent<engine::MeshRenderer>();
    return go;
  }
  // Dereferences the registry's service unchecked, so a test whose registry has no culling must
  // not call it.
  engine::CullingService& culling() { return *registry().dynamicCulling; }
};

// ---- InstanciatingTest ----

class InstancingTest : public MeshToolsTest {
 protected:
  InstancingTest() {
    makeRegistry();
    GameObject& cam = w->createObject("Camera");
    cam.tag = "MainCamera";
    camera = &cam.addComponent<engine::Camera>();
    // The prototype stands 50 m below the origin, clear of the grid, which starts at y = 0.
    cube = &box("TestCube", {0, -50, 0});
  }
  // The batch closes on return, so the component has its prototype, target and culling flag before
  // it first runs. cubesK counts thousands of copies.
  InstanciatingTest& makeTest(int cubesK = 1, bool culled = true) {
    engine::World::ActivationBatch batch(*w);
    GameObject& go = w->createObject("Instancing");
    // The turn tells world from local placement: a copy at (2, 0, 0) in local space would end up
    // on the z axis, and the test would see it.
    go.transform().setEulerAngles({0, 90, 0});
    auto& t = go.addComponent<InstanciatingTest>();
    t.testobject = cube;
    t.cubesK = cubesK;
    t.isCulled = culled;
    return t;
  }
  engine::Camera* camera = nullptr;
  GameObject* cube = nullptr;
};

TEST_F(InstancingTest, FirstFrameBuildsTheGridUnderThePool) {
  InstanciatingTest& t = makeTest();
  w.frames(1);
  EXPECT_EQ(t.pool.get(), &t.gameObject());
  ASSERT_EQ(t.coubs.size(), 1000u);
  EXPECT_EQ(t.cubesCount, 1000);
  EXPECT_EQ(t.gameObject().transform().childCount(), 1000u);
  struct Case {
    int n;
    Vector3 at;
  } cases[] = {{0, {0, 0, 0}}, {1, {2, 0, 0}}, {9, {18, 0, 0}}, {10, {0, 0, 2}}, {100, {0, 2, 0}}, {999, {18, 18, 18}}};
  // The index is read digit by digit at 2 m spacing: ones go along x, tens along z, hundreds up y.
  // So 10 lies at (0, 0, 2), 100 at (0, 2, 0) and 999 at (18, 18, 18).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(InstanciatingTest::gridPosition(c.n), c.at);
    engine::Transform& copy = t.coubs[size_t(c.n)]->transform();
    EXPECT_LT(glm::distance(copy.position(), c.at), 1e-4f);
    EXPECT_EQ(copy.parent(), &t.transform());
    // Unlike the position, the rotation is relative to the parent: its quarter turn is applied on
    // top of the angles n, 2n and 3n.
    const engine::Quaternion expected =
        t.transform().rotation() * engine::euler({float(c.n), float(2 * c.n), float(3 * c.n)});
    EXPECT_LT(engine::angleBetween(copy.rotation(), expected), 0.01f);
  }
  EXPECT_TRUE(camera && culling().hasCamera(*camera));
  EXPECT_TRUE(culling().hasRenderer(*t.coubs[500]->getComponent<engine::MeshRenderer>()));
}

TEST_F(InstancingTest, GridRepeatsEveryThousand) {
  InstanciatingTest& t = makeTest(2);
  w.frames(1);
  ASSERT_EQ(t.coubs.size(), 2000u);
  for (int n : {0, 7, 123, 999}) {
    engine::Transform& a = t.coubs[size_t(n)]->transform();
    engine::Transform& b = t.coubs[size_t(n + 1000)]->transform();
    EXPECT_LT(glm::distance(a.position(), b.position()), 1e-4f) << n;
    // The angles do not repeat with the position: index 1000 is turned by 1000, 2000 and 3000
    // degrees, which leaves 280, 200 and 120 after full turns, against 0 for index 0.
    EXPECT_GT(engine::angleBetween(a.rotation(), b.rotation()), 1.0f) << n << ": rotated differently";
  }
}

TEST_F(InstancingTest, TargetsAreReachedWithinOneFrameNewestDestroyedFirst) {
  InstanciatingTest& t = makeTest();
  w.frames(1);
  t.cubesK = 3;
  w.frames(1);
  ASSERT_EQ(t.coubs.size(), 3000u);
  EXPECT_EQ(t.cubesCount, 3000);
  // Copies the handles, so the later comparison shows that the same objects remain in the same
  // order, not merely that 500 are left.
  const auto firstFiveHundred = std::vector(t.coubs.begin(), t.coubs.begin() + 500);
  const engine::Handle<GameObject> newest = t.coubs.back();
  auto* newestRenderer = newest->getComponent<engine::MeshRenderer>();

  // Sets the count directly while cubesK is still 3. The excess of 2500 goes in a single frame,
  // taken from the back of the list.
  t.cubesCount = 500;
  w.frames(1);
  EXPECT_EQ(t.coubs, firstFiveHundred) << "the oldest stay";
  EXPECT_FALSE(newest) << "destroyed at the frame's end";
  EXPECT_EQ(t.transform().childCount(), 500u);
  (void)newestRenderer;
  // The destroyed copies have left the culling service too; only the 500 survivors are counted.
  EXPECT_EQ(culling().rendererCount(), 500u);
  w.frames(3);
  EXPECT_EQ(t.coubs.size(), 500u) << "500 is no multiple of 1000: it stays";
}

TEST_F(InstancingTest, NegativeTargetsCountAsNothing) {
  struct Case {
    const char* name;
    int cubesK, cubesCount;
  } cases[] = {{"negative thousands", -2, 0}, {"negative count", 1, -5}};
  // A cubesCount of 0 in the table means "leave the field alone", so the first row changes only
  // cubesK. Each round destroys its object and steps a frame, so the next one starts without old
  // copies.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanciatingTest& t = makeTest(1);
    w.frames(1);
    ASSERT_EQ(t.coubs.size(), 1000u);
    t.cubesK = c.cubesK;
    if (c.cubesCount) t.cubesCount = c.cubesCount;
    w.frames(2);
    EXPECT_TRUE(t.coubs.empty());
    EXPECT_EQ(t.transform().childCount(), 0u);
    w->destroy(t.gameObject());
    w.frames(1);
  }
}

TEST_F(InstancingTest, CullingRegistrationFollowsTheFlagAndTheService) {
  struct Case {
    const char* name;
    bool culled, service;
  } cases[] = {{"culled", true, true}, {"not culled", false, true}, {"no service", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    culling().setEnabled(c.service);
    InstanciatingTest& t = makeTest(1, c.culled);
    w.frames(1);
    ASSERT_EQ(t.coubs.size(), 1000u);
    const bool registered = culling().hasRenderer(*t.coubs[0]->getComponent<engine::MeshRenderer>());
    // Registration needs both the component's flag and an enabled service; the copies themselves
    // are built in all three cases.
    EXPECT_EQ(registered, c.culled && c.service);
    t.cubesCount = 10;
    w.frames(1);
    EXPECT_EQ(t.coubs.size(), 10u);
    // Shrinking from 1000 to 10 must keep the records in step: 10 remain where copies were
    // registered, and none appear where they were not.
    EXPECT_EQ(culling().rendererCount(), c.culled && c.service ? 10u : 0u);
    w->destroy(t.gameObject());
    w.frames(1);
    culling().setEnabled(true);
  }
}

// ---- MechCombinerTest ----

class CombinerTest : public MeshToolsTest {
 protected:
  // The root is scaled before its children are created, so all of them inherit the factor 2. The
  // batch lets the hierarchy, the collider and the hidden box be complete before the combiner is
  // activated.
  CombinerTest() {
    physics = &w->addModule<engine::PhysicsWorld>();
    makeRegistry();
    engine::World::ActivationBatch batch(*w);
    root = &box("Street", {10, 0, 0});
    root->transform().setLocalScale({2, 2, 2});
    root->addComponent<engine::MeshCollider>();
    combiner = &root->addComponent<MechCombinerTest>();
    box("Kerb", {12, 0, 0}, &root->transform());
    GameObject& lamp = box("Lamp", {10, 0, 4}, &root->transform());
    box("Lamp top", {10, 3, 4}, &lamp.transform());
    box("Hidden", {0, 0, 40}, &root->transform()).setActive(false);
  }
  // One frame is enough: the key is seen and the meshes are merged within it.
  void pressJ() {
    script->pressKey(engine::KeyCode::J);
    w.frames(1);
  }
  const engine::Mesh& combined() { return *root->getComponent<engine::MeshFilter>()->sharedMesh(); }

  engine::PhysicsWorld* physics = nullptr;
  GameObject* root = nullptr;
  MechCombinerTest* combiner = nullptr;
};

TEST_F(CombinerTest, JMergesTheVisibleMeshesIntoTheObjectInWorldSpace) {
  w.frames(1);
  // Taken from the shared primitive, so the expected counts do not depend on how many vertices a
  // box has.
  const size_t boxVertices = engine::primitiveMesh(engine::PrimitiveType::box)->vertexCount();
  w.frames(3);
  EXPECT_EQ(combined().vertexCount(), boxVertices) << "nothing without J";
  pressJ();
  EXPECT_EQ(combined().vertexCount(), 4 * boxVertices) << "the root, the kerb, the lamp and its top";
  // World space, the root's scale of 2 carried by all: the root's box from
  // x = 9, the kerb's to x = 13, the lamp top's to y = 4.
  const engine::Bounds b = combined().bounds();
  EXPECT_NEAR(b.min().x, 9, 1e-4f);
  EXPECT_NEAR(b.max().x, 13, 1e-4f);
  EXPECT_NEAR(b.max().y, 4, 1e-4f);
  EXPECT_NEAR(b.max().z, 5, 1e-4f) << "the hidden holder at z = 40 is left out";
  // Only the root's direct children are checked; the lamp top disappears with the lamp above it.
  for (const char* name : {"Street/Kerb", "Street/Lamp"}) {
    EXPECT_FALSE(w->find(name, true)->activeSelf()) << name << " is hidden";
  }
  EXPECT_TRUE(root->activeSelf());
  // The vertices are now in world space, so the root must return to the identity. Left at x = 10
  // with scale 2, it would draw the vertex at x = 9 at 10 + 2 * 9 = 28.
  EXPECT_EQ(root->transform().position(), Vector3(0));
  EXPECT_EQ(root->transform().localScale(), Vector3(1));
  EXPECT_LT(engine::angleBetween(root->transform().rotation(), engine::identityRotation()), 1e-3f);
  const auto& shape = root->getComponent<engine::MeshCollider>()->mesh();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->vertices.size(), combined().vertexCount());
  EXPECT_EQ(shape->indices.size(), combined().indices().size());
  // The ray falls from y = 10 to y = -10 and meets the kerb's box, whose top is at y = 1. The
  // root's own box ends at x = 11, so a hit at x = 12 needs the merged shape.
  EXPECT_TRUE(physics->raycast({12, 10, 0}, {0, -1, 0}, 20)) << "the collider stands where the kerb was";
}

TEST_F(CombinerTest, SecondPressCombinesTheCombinedMeshAlone) {
  w.frames(1);
  pressJ();
  // Copied out, because the second press may replace the mesh these vertices belong to. With the
  // root at the identity, merging it alone must give the same points again.
  const std::vector<Vector3> first(combined().vertices().begin(), combined().vertices().end());
  pressJ();
  const std::vector<Vector3> second(combined().vertices().begin(), combined().vertices().end());
  EXPECT_EQ(second.size(), first.size()) << "the hidden holders are skipped";
  for (size_t i = 0; i < first.size(); ++i) ASSERT_LT(glm::distance(first[i], second[i]), 1e-4f) << i;
  EXPECT_EQ(root->transform().position(), Vector3(0));
}

// ---- iMeshComponent ----

class StaticMeshTest : public MeshToolsTest {
 protected:
  // The component is added last and the batch closes on return, so it starts with all children in
  // place and the shed already hidden.
  GameObject& makeStatic() {
    engine::World::ActivationBatch batch(*w);
    GameObject& root = box("House", {0, 0, 0});
    box("Porch", {0, 0, 3}, &root.transform());
    box("Chimney", {0, 4, 0}, &root.transform());
    box("Shed", {6, 0, 0}, &root.transform()).setActive(false);
    mesh = &root.addComponent<iMeshComponent>();
    return root;
  }
  // The true lets find reach inactive objects, which the shed and the later hidden chimney need.
  engine::MeshRenderer& rendererOf(const char* path) {
    return *w->find(path, true)->getComponent<engine::MeshRenderer>();
  }
  iMeshComponent* mesh = nullptr;
};

TEST_F(StaticMeshTest, RegistersItsActiveRenderersAndEnablesTheService) {
  makeRegistry();
  // Switched off first, so that the enabled state seen afterwards must come from the component.
  culling().setEnabled(false);
  makeStatic();
  w.frames(1);
  EXPECT_TRUE(culling().enabled());
  for (const char* path : {"House", "House/Porch", "House/Chimney"}) {
    EXPECT_TRUE(culling().hasRenderer(rendererOf(path))) << path;
  }
  EXPECT_FALSE(culling().hasRenderer(rendererOf("House/Shed"))) << "hidden at the start";
  EXPECT_EQ(culling().rendererCount(), 3u);
}

TEST_F(StaticMeshTest, DestroyRemovesEveryRendererItRegistered) {
  makeRegistry();
  makeStatic();
  w.frames(1);
  // Removal has to follow what was registered, not what is active now; a fresh search for active
  // renderers would miss the chimney.
  w->find("House/Chimney")->setActive(false);  // hidden since the start
  // Destroys the component alone. The renderers live on, so they can still be looked up in the
  // service.
  w->destroy(*mesh);
  w.frames(1);
  for (const char* path : {"House", "House/Porch", "House/Chimney"}) {
    EXPECT_FALSE(culling().hasRenderer(rendererOf(path))) << path;
  }
  EXPECT_EQ(culling().rendererCount(), 0u);
}

// Both the start and the destruction must cope with the absent service, so the object is destroyed
// as well.
TEST_F(StaticMeshTest, WithoutACullingServiceNothingIsRegistered) {
  makeRegistry(/*withCulling=*/false);
  GameObject& root = makeStatic();
  w.frames(1);
  w->destroy(root);
  w.frames(1);
  EXPECT_EQ(engine::CullingService::instance(), nullptr);
}

// ---- playanimation ----

TEST_F(MeshToolsTest, PlayanimationPlaysItsStateAtStart) {
  using namespace engine::anim_testing;
  const char* walk = R"({"kind": "animationClip", "length": 1, "loop": true, "bones": {}})";
  auto controller = refTo(controllerFrom(
      R"({"kind": "animatorController", "states": [{"name": "Idle", "clip": "Walk"}, {"name": "Wave", "clip": "Walk"}]})",
      {{"Walk", clipFrom(walk)}}));
  w->addModule<engine::AnimationSystem>();
  GameObject& go = w->createObject("Waver");
  // Kept inactive until the controller and the state name are set, because the component plays its
  // state when it starts. Wave is listed after Idle, so reaching it takes the component's request.
  go.setActive(false);
  auto& animator = go.addComponent<engine::Animator>();
  animator.controller = controller;
  auto& p = go.addComponent<playanimation>();
  p.animationName = "Wave";
  go.setActive(true);
  w.frames(1);
  EXPECT_EQ(p.anim.get(), &animator);
  EXPECT_EQ(animator.currentState(), "Wave");
}

}  // namespace
}  // namespace amble::testing
