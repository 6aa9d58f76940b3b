/*
 * Checks meshes and the renderers that place them: primitives, combined meshes, filters that find
 * a mesh by name, and world boxes. Winding is tested in one way throughout: the cross product of
 * two triangle edges must point to the same side as the normals. Meshes from primitiveMesh are
 * shared objects, so the tests take their counts as a reference and edit only copies. The skinned
 * tests pose a small arm through its transforms and compare the result with reaches worked out by
 * hand or with a second, slower calculation.
 */
#include <gtest/gtest.h>

#include <functional>

#include <glm/geometric.hpp>

#include "platform/core/reflect_registry.h"
#include "platform/render/mesh.h"
#include "platform/render/render_fixture.h"

namespace engine {
namespace {

TEST(Primitives, BoundsNormalsAndWinding) {
  struct Case {
    PrimitiveType type;
    Vector3 size;
    bool closedConvex;  // normals point away from the centre
  } cases[] = {
      {PrimitiveType::box, {1, 1, 1}, true},        {PrimitiveType::plane, {10, 0, 10}, false},
      {PrimitiveType::sphere, {1, 1, 1}, true},     {PrimitiveType::capsule, {1, 2, 1}, true},
      {PrimitiveType::cylinder, {1, 2, 1}, true},   {PrimitiveType::cone, {1, 1, 1}, true},
  };
  for (const auto& c : cases) {
    std::string name(primitiveName(c.type));
    Mesh m = makePrimitive(c.type);
    EXPECT_TRUE(approx(m.bounds().size(), c.size, 1e-4f)) << name;
    EXPECT_TRUE(approx(m.bounds().center, Vector3(0), 1e-4f)) << name;
    ASSERT_EQ(m.normals().size(), m.vertexCount()) << name;
    ASSERT_EQ(m.uvs().size(), m.vertexCount()) << name;
    ASSERT_EQ(m.indices().size() % 3, 0u) << name;
    ASSERT_EQ(m.subMeshes().size(), 1u) << name;
    // Faults are counted and reported once for each shape, instead of one failure for every vertex
    // or triangle.
    int badLength = 0, inward = 0, badWinding = 0;
    for (size_t i = 0; i < m.vertexCount(); ++i) {
      if (std::abs(glm::length(m.normals()[i]) - 1) > 1e-4f) ++badLength;
      Vector3 fromCentre = m.vertices()[i];
      // These shapes are centred on the origin, as checked above, so a vertex's position is also
      // its direction from the centre, and an outward normal has a positive dot product with it. A
      // vertex at the centre itself has no direction and is passed over.
      if (c.closedConvex && glm::length(fromCentre) > 1e-4f && glm::dot(m.normals()[i], fromCentre) <= 0) ++inward;
      if (!c.closedConvex && !approx(m.normals()[i], kUp)) ++inward;
    }
    auto idx = m.indices();
    for (size_t t = 0; t < idx.size(); t += 3) {
      Vector3 a = m.vertices()[idx[t]], b = m.vertices()[idx[t + 1]], d = m.vertices()[idx[t + 2]];
      // For a = (0, 0, 0), b = (0, 0, 1) and d = (1, 0, 0) this gives (0, 1, 0), so a triangle
      // with its corners in that order faces up. Swapping two corners would turn the sign.
      Vector3 face = glm::cross(b - a, d - a);
      if (glm::length(face) < 1e-9f) continue;  // collapsed at a pole
      // On round shapes the three corner normals differ; their sum stands for the direction of the
      // triangle as a whole, and its length does not matter for the sign.
      Vector3 n = m.normals()[idx[t]] + m.normals()[idx[t + 1]] + m.normals()[idx[t + 2]];
      if (glm::dot(face, n) <= 0) ++badWinding;
    }
    EXPECT_EQ(badLength, 0) << name << ": normals of unit length";
    EXPECT_EQ(inward, 0) << name << ": normals face outwards";
    EXPECT_EQ(badWinding, 0) << name << ": triangles clockwise seen from their front";
  }
}

TEST(Primitives, NamesAndSharedMeshes) {
  EXPECT_EQ(primitiveByName("capsule"), PrimitiveType::capsule);
  EXPECT_FALSE(primitiveByName("Box").has_value()) << "names are lower case, as written in data";
  EXPECT_FALSE(primitiveByName("teapot").has_value());
  // The pointers are compared: both calls must return one shared mesh, not two equal ones.
  EXPECT_EQ(primitiveMesh(PrimitiveType::box), primitiveMesh(PrimitiveType::box));
  // 6 faces with 4 corners each make 24 rather than 8, since corners that meet need a different
  // normal on each face.
  EXPECT_EQ(makePrimitive(PrimitiveType::box).vertexCount(), 24u);
}

TEST(Bounds, CarriedThroughATransform) {
  Bounds unit{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
  Bounds b = unit.transformed(trs({10, 0, 0}, angleAxis(45, kUp), {2, 1, 1}));
  EXPECT_TRUE(approx(b.center, {10, 0, 0}));
  // A 2 × 1 box turned 45°: its corners reach out by (2 + 1) / (2√2) on x and z.
  EXPECT_NEAR(b.extents.x, 1.5f / std::sqrt(2.f) * 1.f, 1e-4);
  EXPECT_NEAR(b.extents.y, 0.5f, 1e-4);
  EXPECT_NEAR(b.sqrDistance({10, 0, 0}), 0, 1e-6);
  // The nearest face is at z 0.5, so the distance is 3.5 - 0.5 = 3 and its square 9. A point
  // inside the box, as on the line above, has distance 0.
  EXPECT_NEAR(unit.sqrDistance({0, 0, 3.5f}), 9, 1e-5);
}

TEST(CombineMeshes, VertexAndIndexCountsAddUp) {
  auto box = primitiveMesh(PrimitiveType::box);
  auto sphere = primitiveMesh(PrimitiveType::sphere);
  // The last part has no mesh and must add nothing: the totals below count two boxes and one
  // sphere.
  std::vector<CombineInstance> parts = {
      {box, trs({0, 0, 0}, identityRotation(), {1, 1, 1})},
      {box, trs({5, 0, 0}, identityRotation(), {2, 2, 2})},
      {sphere, trs({0, 3, 0}, identityRotation(), {1, 1, 1})},
      {nullptr, Matrix4(1.f)},
  };
  Mesh merged;
  combineMeshes(merged, parts);
  EXPECT_EQ(merged.vertexCount(), 2 * box->vertexCount() + sphere->vertexCount());
  EXPECT_EQ(merged.indices().size(), 2 * box->indices().size() + sphere->indices().size());
  ASSERT_EQ(merged.subMeshes().size(), 1u);
  EXPECT_EQ(merged.subMeshes()[0].indexCount, merged.indices().size());
  // The box at x 5 with scale 2 covers x 4 to 6 and -1 to 1 on y and z, the first box starts at x
  // -0.5, and the sphere at y 3 reaches up to 3.5.
  EXPECT_TRUE(approx(merged.bounds().min(), {-0.5f, -1, -1}));
  EXPECT_TRUE(approx(merged.bounds().max(), {6, 3.5f, 1}));

  Mesh split;
  combineMeshes(split, parts, /*mergeSubMeshes=*/false);
  // Unmerged, each part that has a mesh gets a sub-mesh, in the order of the list. The part
  // without one leaves no empty sub-mesh, so there are 3 and not 4.
  ASSERT_EQ(split.subMeshes().size(), 3u);
  EXPECT_EQ(split.subMeshes()[2].indexStart, 2 * box->indices().size());

  // Combining into a mesh replaces what it held.
  combineMeshes(split, std::span(parts).first(1));
  EXPECT_EQ(split.vertexCount(), box->vertexCount());
}

TEST(CombineMeshes, MirroringKeepsTrianglesFacingOut) {
  auto box = primitiveMesh(PrimitiveType::box);
  Mesh m;
  // A scale of -1 on one axis turns the winding of every triangle round, while the outward normals
  // stay outward. The corner order has to be reversed along with it, or every face would be
  // counted as bad below.
  std::vector<CombineInstance> mirrored = {{box, trs({}, identityRotation(), {-1, 1, 1})}};
  combineMeshes(m, mirrored);
  int bad = 0;
  for (size_t t = 0; t < m.indices().size(); t += 3) {
    auto i = m.indices().subspan(t, 3);
    Vector3 face = glm::cross(m.vertices()[i[1]] - m.vertices()[i[0]], m.vertices()[i[2]] - m.vertices()[i[0]]);
    // The faces of a box are flat, so the normal of one corner speaks for the whole triangle.
    if (glm::dot(face, m.normals()[i[0]]) <= 0) ++bad;
  }
  EXPECT_EQ(bad, 0);
}

TEST(MeshFilter, PrimitiveNamedInData) {
  testing::RenderWorld rw;
  const ComponentType* type = TypeRegistry::instance().find("MeshFilter");
  ASSERT_NE(type, nullptr);
  // The name is written through the registered field description and not through the member, so
  // the test also fails if the field is missing or leads to another place in the component.
  const FieldDesc* field = type->field("primitive");
  ASSERT_NE(field, nullptr);
  GameObject& o = rw.w->createObject("Ball");
  auto& filter = static_cast<MeshFilter&>(o.addComponent(*type));
  *static_cast<std::string*>(field->access(type->fieldsOf(filter))) = "sphere";
  // The mesh is looked up from the name when it is asked for, so a changed name needs no further
  // call to take effect.
  EXPECT_EQ(filter.sharedMesh(), primitiveMesh(PrimitiveType::sphere));

  testing::LogCapture log;
  filter.primitive = "teapot";
  EXPECT_EQ(filter.sharedMesh(), nullptr);
  EXPECT_TRUE(log.hasLine("Ball: unknown primitive 'teapot'"));

  // An own copy leaves the shared primitive alone.
  filter.primitive = "box";
  // The first call makes a copy for this filter and later calls return that same one. sharedMesh()
  // then gives the copy too, which is why it ends up with 0 vertices while the shared box keeps
  // its 24.
  Mesh& own = filter.ownMesh();
  own.clear();
  EXPECT_EQ(&filter.ownMesh(), &own);
  EXPECT_EQ(primitiveMesh(PrimitiveType::box)->vertexCount(), 24u);
  EXPECT_EQ(filter.sharedMesh()->vertexCount(), 0u);
}

TEST(MeshRenderer, WorldBoundsFollowTheTransform) {
  testing::RenderWorld rw;
  MeshRenderer& r = rw.box({3, 0, 0}, {2, 4, 2});
  EXPECT_TRUE(approx(r.bounds().center, {3, 0, 0}));
  EXPECT_TRUE(approx(r.bounds().extents, {1, 2, 1}));
  GameObject& parent = rw.w->createObject("Parent");
  parent.transform().setPosition({0, 10, 0});
  r.transform().setParent(&parent.transform());
  // Taking a parent keeps the world position: under a parent at y 10 the box gets a local y of
  // -10. When the parent rises to 11, the box therefore stands at 11 - 10 = 1.
  EXPECT_TRUE(approx(r.bounds().center, {3, 0, 0}));
  parent.transform().setPosition({0, 11, 0});
  EXPECT_TRUE(approx(r.bounds().center, {3, 1, 0}));
}

// The coarse forms of the round primitives: the same box with
// under two thirds of the vertices, every vertex on the full shape's surface or just inside it.
TEST(Primitives, CoarseFormsKeepTheShape) {
  struct Case {
    PrimitiveType type;
    // For the capsule, the part of |y| above 0.5 is the height past the straight section, so the
    // length is the distance to the middle line; the top (0, 1, 0) gives 0.5 - 0.5 = 0. The
    // cylinder takes the larger of the overshoot past its side and past its caps.
    float (*outside)(Vector3 v);  // how far a point lies outside the full shape (negative: inside)
  } cases[] = {
      {PrimitiveType::sphere, [](Vector3 v) { return glm::length(v) - 0.5f; }},
      {PrimitiveType::capsule,
       [](Vector3 v) { return glm::length(Vector3(v.x, std::max(std::abs(v.y) - 0.5f, 0.f), v.z)) - 0.5f; }},
      {PrimitiveType::cylinder,
       [](Vector3 v) { return std::max(glm::length(Vector2(v.x, v.z)) - 0.5f, std::abs(v.y) - 1.f); }},
  };
  for (const Case& c : cases) {
    const std::string name(primitiveName(c.type));
    auto full = primitiveMesh(c.type);
    const Mesh* coarse = coarsePrimitive(full.get());
    ASSERT_NE(coarse, nullptr) << name;
    // Multiplying both sides tests for less than two thirds in whole numbers, with no rounding
    // from a division.
    EXPECT_LT(coarse->vertexCount() * 3, full->vertexCount() * 2) << name;
    EXPECT_TRUE(approx(coarse->bounds().center, full->bounds().center, 1e-4f)) << name;
    EXPECT_TRUE(approx(coarse->bounds().extents, full->bounds().extents, 1e-4f)) << name;
    for (Vector3 v : coarse->vertices()) {
      EXPECT_LE(c.outside(v), 1e-4f) << name;
      // A coarse vertex may lie inside the full shape by at most 3.5 % of the radius of 0.5, which
      // is 0.0175 m.
      EXPECT_GE(c.outside(v), -0.5f * 0.035f) << name;
    }
    ASSERT_EQ(coarse->subMeshes().size(), 1u) << name;
  }
  EXPECT_EQ(coarsePrimitive(primitiveMesh(PrimitiveType::box).get()), nullptr) << "a box has no rounds to spare";
  Mesh own = makePrimitive(PrimitiveType::sphere);
  // The lookup goes by the mesh object and not by its shape: this sphere is built like the shared
  // one, yet has no coarse form.
  EXPECT_EQ(coarsePrimitive(&own), nullptr) << "only the shared primitives";
}

// A two-bone arm: the upper part on the shoulder, the hand on the elbow.
class SkinnedTest : public ::testing::Test {
 protected:
  // The upper box is 1 m long and centred at z 0.5, so it covers z 0 to 1 from the shoulder. The
  // hand is a sphere 0.3 m wide on the elbow at z 1, so the arm ends at 1 + 0.15 = 1.15. The two
  // parts use material slots 0 and 1.
  SkinnedTest() {
    GameObject& body = rw.w->createObject("Body");
    body.transform().setPosition({0, 1, 0});
    GameObject& shoulder = rw.w->createObject("Shoulder", &body.transform());
    GameObject& elbow = rw.w->createObject("Elbow", &shoulder.transform());
    elbow.transform().setLocalPosition({0, 0, 1});
    skin = &body.addComponent<SkinnedMeshRenderer>();
    skin->bones = {&shoulder.transform(), &elbow.transform()};
    SkinnedPart upper;
    upper.bone = 0;
    upper.primitive = "box";
    upper.position = {0, 0, 0.5f};
    upper.scale = {0.2f, 0.2f, 1};
    SkinnedPart hand;
    hand.bone = 1;
    hand.primitive = "sphere";
    hand.scale = {0.3f, 0.3f, 0.3f};
    hand.material = 1;
    skin->parts = {upper, hand};
    elbowT = &elbow.transform();
    shoulderT = &shoulder.transform();
  }
  testing::RenderWorld rw;
  SkinnedMeshRenderer* skin = nullptr;
  Transform* elbowT = nullptr;
  Transform* shoulderT = nullptr;
};

TEST_F(SkinnedTest, BakeCombinesTheCurrentPose) {
  Mesh baked;
  skin->bakeMesh(baked);
  auto box = primitiveMesh(PrimitiveType::box);
  auto sphere = primitiveMesh(PrimitiveType::sphere);
  EXPECT_EQ(baked.vertexCount(), box->vertexCount() + sphere->vertexCount());
  ASSERT_EQ(baked.subMeshes().size(), 2u) << "one sub-mesh per material slot";
  EXPECT_EQ(baked.subMeshes()[0].indexCount, box->indices().size());
  EXPECT_EQ(baked.subMeshes()[1].indexCount, sphere->indices().size());
  // In the body's own space: the arm reaches from z 0 to the hand at z 1.15.
  EXPECT_NEAR(baked.bounds().max().z, 1.15f, 1e-4);
  EXPECT_NEAR(baked.bounds().center.y, 0, 1e-4);

  // Raise the arm: the shoulder turns 90° so the arm points up.
  shoulderT->setLocalEulerAngles({-90, 0, 0});
  Mesh raised;
  skin->bakeMesh(raised);
  // Turning by -90° about x carries +z to +y, so the reach of 1.15 moves to y, and on z only the
  // hand's radius of 0.15 is left.
  EXPECT_NEAR(raised.bounds().max().y, 1.15f, 1e-4);
  EXPECT_NEAR(raised.bounds().max().z, 0.15f, 1e-4);
  // The first bake keeps its shape.
  EXPECT_NEAR(baked.bounds().max().z, 1.15f, 1e-4);
  // World bounds follow too (the body stands at y = 1).
  EXPECT_NEAR(skin->bounds().max().y, 2.15f, 1e-4);
}

// The box of every part worked out the long way, from each bone's own chain of parents.
Bounds expectedBounds(const SkinnedMeshRenderer& skin) {
  bool any = false;
  // When no part counts, the result is a box of zero size at the renderer's own position.
  Bounds b{skin.transform().position(), Vector3(0)};
  for (const SkinnedPart& p : skin.parts) {
    // A negative bone index hangs the part on the renderer's own transform, so the list of bones
    // must not be read with it.
    const Transform* carrier = p.bone < 0 ? &skin.transform() : skin.bones[size_t(p.bone)].get();
    auto m = p.resolvedMesh();
    if (!carrier || !m) continue;
    Bounds pb = m->bounds().transformed(carrier->localToWorldMatrix() * trs(p.position, euler(p.rotation), p.scale));
    // The part's placement on its bone is applied first and the bone's world matrix after it; the
    // other order would turn and scale about the wrong point.
    if (any) {
      b.encapsulate(pb);
    } else {
      // The first part replaces the starting box. Growing the starting box instead would always
      // draw in the renderer's position, even with all parts far from it.
      b = pb;
      any = true;
    }
  }
  return b;
}

// The renderer keeps each bone's placement and each part's mesh and placement
// between frames: every kind of change must still show at once.
TEST_F(SkinnedTest, ThePoseFollowsEveryChangeOfBonesAndParts) {
  GameObject& wrist = rw.w->createObject("Wrist", elbowT);
  wrist.transform().setLocalPosition({3, 0, 4});  // far out, so that its part makes the box
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"as made", [] {}},
      {"the shoulder turns", [this] { shoulderT->setLocalEulerAngles({-90, 0, 0}); }},
      {"the elbow stretches", [this] { elbowT->setLocalScale({1, 2, 3}); }},
      {"a part moves on its bone", [this] { skin->parts[1].position = {0, 1, 0}; }},
      {"a part turns on its bone", [this] { skin->parts[0].rotation = {0, 45, 0}; }},
      {"a part grows", [this] { skin->parts[1].scale = {2, 2, 2}; }},
      {"a part changes its mesh", [this] { skin->parts[1].primitive = "capsule"; }},
      {"a part on a bone whose parent comes later in the list",
       [this, &wrist] {
         // The wrist goes in at index 0, ahead of the elbow it hangs from, which moves to 2. All
         // old indices shift by one, so every part's bone is raised with them. Placements worked
         // out in list order, trusting that parents come first, would go wrong here.
         skin->bones.insert(skin->bones.begin(), &wrist.transform());
         for (SkinnedPart& p : skin->parts) ++p.bone;
         SkinnedPart tip;
         tip.bone = 0;
         tip.primitive = "box";
         tip.scale = {0.1f, 0.1f, 0.1f};
         skin->parts.push_back(tip);
       }},
      {"the wrist moves to the shoulder", [this, &wrist] { wrist.transform().setParent(shoulderT, false); }},
      {"the wrist leaves the arm", [this, &wrist] { wrist.transform().setParent(&skin->transform(), false); }},
      {"the body moves", [this] { skin->transform().setPosition({4, 0, -2}); }},
      {"a part on the body itself", [this] { skin->parts[0].bone = -1; }},
  };
  // The steps build on one another, so their order matters. No frame runs in between: bounds() has
  // to notice each change by itself, and a step that fails may make the later ones fail too.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    Bounds want = expectedBounds(*skin), got = skin->bounds();
    EXPECT_TRUE(approx(got.center, want.center)) << "centre off by " << glm::length(got.center - want.center);
    EXPECT_TRUE(approx(got.extents, want.extents)) << "extents off by " << glm::length(got.extents - want.extents);
  }
}

TEST_F(SkinnedTest, PartsOfDestroyedBonesAreDropped) {
  rw.w->destroy(elbowT->gameObject());
  // A frame runs between the destruction and the bake. The list of bones still has its entry for
  // the elbow, but the hand that hung on it is left out, so the vertices of the box alone remain.
  rw.frame();
  Mesh baked;
  skin->bakeMesh(baked);
  EXPECT_EQ(baked.vertexCount(), primitiveMesh(PrimitiveType::box)->vertexCount());
}

}  // namespace
}  // namespace engine
