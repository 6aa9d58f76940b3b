// Ray and line casts: reach, layers and masks, triggers, what takes part.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

using Casts = PhysicsFixture;

// A quad across the +z ray at depth z, its front towards the origin.
std::shared_ptr<const TriangleMesh> quadFacingOrigin(float z, bool flipped = false) {
  // Built afresh on each call, so a test may copy or alter the result without touching another
  // test's quad.
  auto m = std::make_shared<TriangleMesh>();
  m->vertices = {{-1, -1, z}, {-1, 1, z}, {1, 1, z}, {1, -1, z}};
  // The winding picks the front. Corners 0, 1, 2 run (-1,-1), (-1,1), (1,1), whose right-hand
  // normal is -z, back towards the origin for a positive z; the flipped list swaps two corners of
  // both triangles and so turns the front to +z.
  m->indices = flipped ? std::vector<uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
  return m;
}

// One row of the shape table. The maker takes the scene as an argument so that a test can build
// the same shape in a new world per case, and returns the collider so that the hit can be compared
// with it.
struct ShapeKind {
  std::string name;
  // Builds a collider whose nearest surface lies `front` metres along +z.
  std::function<Collider&(PhysicsScene&, float front)> make;
};

// Builds the table on the first call and keeps it. The makers place the object's centre behind
// `front` by the shape's half depth along z: a box 0.5 deep with its front at 1.9 is centred at
// 2.15.
const std::vector<ShapeKind>& shapeKinds() {
  static const std::vector<ShapeKind> kinds = {
      {"box", [](PhysicsScene& t, float f) -> Collider& { return t.box("Target", {0, 0, f + 0.25f}, Vector3(0.5f)); }},
      {"sphere", [](PhysicsScene& t, float f) -> Collider& { return t.sphere("Target", {0, 0, f + 0.25f}, 0.25f); }},
      {"upright capsule",
       [](PhysicsScene& t, float f) -> Collider& {
         // The ray meets the side of the capsule, so the offset is the radius. Height counts the
         // round ends: 1 in all leaves 0.5 of straight part, and the ray at y = 0 crosses its
         // middle.
         return t.add<CapsuleCollider>(t.object("Target", {0, 0, f + 0.25f}), [](CapsuleCollider& c) {
           c.radius = 0.25f;
           c.height = 1;
         });
       }},
      {"capsule along z",
       [](PhysicsScene& t, float f) -> Collider& {
         // Lying along the ray, the capsule shows its round end first, so the offset is half the
         // height, 0.5, and not the radius.
         return t.add<CapsuleCollider>(t.object("Target", {0, 0, f + 0.5f}), [](CapsuleCollider& c) {
           c.radius = 0.25f;
           c.height = 1;
           c.direction = 2;
         });
       }},
      {"mesh",
       [](PhysicsScene& t, float f) -> Collider& {
         // The object stays at the origin because the depth is already in the vertices; moving it
         // as well would count `front` twice. A failed ASSERT here leaves the setup lambda, not
         // the test.
         return t.add<MeshCollider>(t.object("Target", {0, 0, 0}),
                                    [&](MeshCollider& m) { ASSERT_TRUE(m.setMesh(quadFacingOrigin(f)).ok()); });
       }},
      {"character controller",
       [](PhysicsScene& t, float f) -> Collider& {
         return t.add<CharacterController>(t.object("Target", {0, 0, f + 0.25f}), [](CharacterController& c) {
           c.radius = 0.25f;
           c.height = 1;
         });
       }},
  };
  return kinds;
}

// Runs every shape through the same reaches, so that no kind of collider measures its front
// differently from the others.
TEST(CastReach, HitsWithinTheLengthAndMissesBeyondIt) {
  struct Case {
    float front, length;
    bool hit;
  };
  // The lengths fall 0.1 m to either side of the surface, far more than the 2 mm allowed below.
  // The row at 0.3 keeps the origin outside the shapes, since a ray starting inside a convex one
  // would pass it by.
  const Case cases[] = {
      {1.9f, 2, true}, {2.1f, 2, false}, {0.3f, 2, true}, {50, kInfiniteDistance, true}, {50, 49.9f, false},
  };
  for (const ShapeKind& kind : shapeKinds()) {
    for (const Case& c : cases) {
      // A new world per case: targets left over from earlier cases would stand on the same ray.
      PhysicsScene t;
      Collider& target = kind.make(t, c.front);
      RaycastHit hit = t.physics.raycast({0, 0, 0}, {0, 0, 1}, c.length);
      std::string where = kind.name + " at " + std::to_string(c.front) + " m, ray " + std::to_string(c.length) + " m";
      EXPECT_EQ(bool(hit), c.hit) << where;
      // A wrong answer has been reported by now; going on with an empty hit would read a collider
      // that is not there.
      if (!hit || !c.hit) continue;
      EXPECT_EQ(hit.collider.get(), &target) << where;
      EXPECT_NEAR(hit.distance, c.front, 2e-3f) << where;
      EXPECT_NEAR(hit.point.z, c.front, 2e-3f) << where;
      // The surface looks back along the ray. For the quad this rests on its winding towards the
      // origin.
      EXPECT_NEAR(hit.normal.z, -1, 1e-2f) << where;
      EXPECT_EQ(hit.gameObject(), &target.gameObject()) << where;
    }
  }
}

TEST_F(Casts, LayerMasksAndTheIgnoreRaycastLayer) {
  struct Case {
    std::string name;
    int layer;
    uint32_t mask;
    bool hit;
  };
  // The default mask takes in layers 0 and 31 but leaves out the ignore-raycast layer, which is
  // still found when a mask names it.
  const Case cases[] = {
      {"default layer, default mask", 0, kDefaultRaycastLayers, true},
      {"ignore-raycast layer, default mask", kIgnoreRaycastLayer, kDefaultRaycastLayers, false},
      {"ignore-raycast layer, asked for", kIgnoreRaycastLayer, layerBit(kIgnoreRaycastLayer), true},
      {"ignore-raycast layer, all layers", kIgnoreRaycastLayer, kAllLayers, true},
      {"layer 9, mask of 9", 9, layerBit(9), true},
      {"layer 9, mask of 10", 9, layerBit(10), false},
      {"layer 31, default mask", 31, kDefaultRaycastLayers, true},
      {"layer 0, empty mask", 0, 0, false},
      {"layer 0, all but 0", 0, kAllLayers & ~layerBit(0), false},
  };
  BoxCollider& target = box("Target", {0, 0, 1}, Vector3(0.5f));
  for (const Case& c : cases) {
    target.gameObject().layer = c.layer;
    // The layer changes between casts with no frame run in between, so physics is told explicitly
    // before the next cast.
    physics.syncTransforms();
    EXPECT_EQ(bool(physics.raycast({0, 0, 0}, {0, 0, 1}, 2, c.mask)), c.hit) << c.name;
  }
}

// The mask has to be applied while the nearest hit is sought. Filtering the nearest afterwards
// would find Near at 0.75, drop it and report nothing, although Far stands at 2.75.
TEST_F(Casts, AMaskedOutColliderDoesNotHideTheOneBehindIt) {
  box("Near", {0, 0, 1}, Vector3(0.5f), false, kIgnoreRaycastLayer);
  BoxCollider& far = box("Far", {0, 0, 3}, Vector3(0.5f));
  RaycastHit hit = physics.raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), &far);
  // With all layers asked for, Near is hit, which proves that it does stand in the way.
  EXPECT_EQ(physics.raycast({0, 0, 0}, {0, 0, 1}, 10, kAllLayers).gameObject()->name, "Near");
}

// The trigger stands in front of the wall, so the name of the first hit tells whether triggers
// were counted: Zone if they were, Wall if not.
TEST_F(Casts, TriggersFollowTheGlobalSettingUnlessTheCallSays) {
  struct Case {
    std::string name;
    bool global;
    QueryTriggers call;
    std::string expected;  // the object hit first
  };
  const Case cases[] = {
      {"global on", true, QueryTriggers::useGlobal, "Zone"},
      {"global off", false, QueryTriggers::useGlobal, "Wall"},
      {"global off, call collides", false, QueryTriggers::collide, "Zone"},
      {"global on, call ignores", true, QueryTriggers::ignore, "Wall"},
  };
  box("Zone", {0, 0, 1}, Vector3(0.5f), true);
  box("Wall", {0, 0, 3}, Vector3(0.5f));
  for (const Case& c : cases) {
    // The setting outlasts a case, so every case writes it, even where the call overrides it.
    physics.settings().queriesHitTriggers = c.global;
    RaycastHit hit = physics.raycast({0, 0, 0}, {0, 0, 1}, 10, kDefaultRaycastLayers, c.call);
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit.gameObject()->name, c.expected) << c.name;
  }
  // Asked of a new settings object, because the loop has changed the world's own.
  EXPECT_TRUE(PhysicsSettings{}.queriesHitTriggers) << "on by default";
}

TEST_F(Casts, OnlyEnabledCollidersOnActiveObjectsTakePart) {
  BoxCollider& target = box("Target", {0, 0, 1}, Vector3(0.5f));
  // Casts anew at each call, with neither a sync nor a frame in between: switching a collider or
  // its object on or off must show in the very next cast.
  auto hits = [&] { return bool(physics.raycast({0, 0, 0}, {0, 0, 1}, 2)); };
  ASSERT_TRUE(hits());
  target.setEnabled(false);
  EXPECT_FALSE(hits()) << "disabled collider";
  target.setEnabled(true);
  EXPECT_TRUE(hits()) << "enabled again";
  target.gameObject().setActive(false);
  EXPECT_FALSE(hits()) << "inactive object";
  target.gameObject().setActive(true);
  EXPECT_TRUE(hits()) << "active again";

  // Taken while the target still exists and held over its destruction, to show that a hit does not
  // keep a dangling pointer to its collider.
  RaycastHit kept = physics.raycast({0, 0, 0}, {0, 0, 1}, 2);
  tw->destroy(target.gameObject());
  // The frame lets the destroy() above be carried out before the checks.
  tw.frames(1);
  EXPECT_FALSE(hits()) << "destroyed";
  EXPECT_FALSE(kept) << "a hit kept across frames reads empty once its collider is gone";
  EXPECT_EQ(kept.gameObject(), nullptr);
}

TEST_F(Casts, ARayStartingInsideAConvexColliderSeesOnlyWhatIsBeyond) {
  box("Around", {0, 0, 0}, Vector3(1));
  // The object stands at y = -1 and its centre is 1 higher, so the controller surrounds the origin
  // just as the box does, and the ray starts inside both.
  add<CharacterController>(object("Player", {0, -1, 0}), [](CharacterController& c) { c.center = {0, 1, 0}; });
  BoxCollider& wall = box("Wall", {0, 0, 1.5f}, Vector3(0.5f));
  RaycastHit hit = physics.raycast({0, 0, 0}, {0, 0, 1}, 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider.get(), &wall);
  // The wall is centred at 1.5 and is 0.5 deep, so its near face is at 1.25.
  EXPECT_NEAR(hit.distance, 1.25f, 2e-3f);
}

TEST_F(Casts, RaycastAllReportsEachColliderOnceNearestFirst) {
  // Made out of order, so that the order of the results can come only from the distances. Aside is
  // 3 m off the ray and must not appear.
  box("Third", {0, 0, 5}, Vector3(0.5f));
  box("First", {0, 0, 1}, Vector3(0.5f));
  box("Aside", {3, 0, 2}, Vector3(0.5f));
  box("Second", {0, 0, 3}, Vector3(0.5f), true);
  // A closed mesh box the ray passes right through: front and back faces.
  auto cube = std::make_shared<TriangleMesh>();
  auto& v = cube->vertices;
  v = {{-1, -1, 7}, {-1, 1, 7}, {1, 1, 7}, {1, -1, 7}, {-1, -1, 8}, {-1, 1, 8}, {1, 1, 8}, {1, -1, 8}};
  // Two quads wound outwards: the one at z = 7 looks towards the origin, the one at z = 8 away
  // from it. The ray crosses both, yet the collider may be listed just once.
  cube->indices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
  add<MeshCollider>(object("Fourth", {0, 0, 0}), [&](MeshCollider& m) { ASSERT_TRUE(m.setMesh(cube).ok()); });

  std::vector<RaycastHit> hits = physics.raycastAll({0, 0, 0}, {0, 0, 1}, 20);
  std::vector<std::string> names;
  for (auto& h : hits) names.push_back(h.gameObject()->name);
  EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Third", "Fourth"}));
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_NEAR(hits[3].distance, 7, 2e-3f) << "the mesh's near face";
  // Second is the trigger; without it three of the four remain.
  EXPECT_TRUE(physics.raycastAll({0, 0, 0}, {0, 0, 1}, 20, kDefaultRaycastLayers, QueryTriggers::ignore).size() == 3);
  EXPECT_TRUE(physics.raycastAll({0, 0, 0}, {0, 0, -1}, 20).empty());
}

// The wall's near face is at 1.75, so an end at 1.7 falls short of it and one at 1.8 goes through.
TEST_F(Casts, LinecastsCoverTheSegmentOnly) {
  box("Wall", {0, 0, 2}, Vector3(0.5f));
  box("Hidden", {5, 0, 2}, Vector3(0.5f), false, kIgnoreRaycastLayer);
  EXPECT_FALSE(physics.linecast({0, 0, 0}, {0, 0, 1.7f})) << "stops short";
  RaycastHit hit = physics.linecast({0, 0, 0}, {0, 0, 1.8f});
  ASSERT_TRUE(hit) << "reaches the face";
  // The distance is in metres from the start, not a fraction of the segment, which would be about
  // 0.97 here.
  EXPECT_NEAR(hit.distance, 1.75f, 2e-3f);
  EXPECT_TRUE(physics.linecast({0, 0, 4}, {0, 0, 0})) << "from the far side";
  EXPECT_FALSE(physics.linecast({5, 0, 0}, {5, 0, 4})) << "ignore-raycast layer";
  EXPECT_TRUE(physics.linecast({5, 0, 0}, {5, 0, 4}, kAllLayers));
  EXPECT_FALSE(physics.linecast({0, 0, 0}, {0, 0, 0})) << "a point";
}

// The target is well within reach, so an empty result comes from the ray itself.
TEST_F(Casts, DegenerateRaysHitNothing) {
  box("Target", {0, 0, 1}, Vector3(0.5f));
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 0}));
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 1}, 0));
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 1}, -1));
  // NaN compares false with everything, so a check such as `length <= 0` alone would let it
  // through.
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 1}, std::nanf("")));
  EXPECT_TRUE(physics.raycast({0, 0, 0}, {0, 0, 7})) << "the direction need not be a unit vector";
}

TEST_F(Casts, CollidersFollowScaleRotationAndParents) {
  struct Case {
    std::string name;
    std::function<void(PhysicsScene&)> build;
    float front;  // expected distance along +z
  };
  // The expected fronts, worked out: a unit box scaled by 3 reaches 1.5 m from its centre, 5 - 1.5
  // = 3.5. The scaled centre moves 1 * 2 to z = 7 and the half depth grows to 1, giving 6. A unit
  // box turned 45 degrees shows an edge, half its diagonal or 0.707 m before the centre. The child
  // stands at 4 + 2 * 1 = 6 with a radius of 0.5 * 2 = 1, giving 5.
  const Case cases[] = {
      {"scaled object",
       [](PhysicsScene& t) {
         t.box("T", {0, 0, 5}, Vector3(1)).transform().setLocalScale(Vector3(3));
       },
       3.5f},
      {"scaled centre",
       [](PhysicsScene& t) {
         auto& b = t.box("T", {0, 0, 5}, Vector3(1));
         b.center = {0, 0, 1};
         b.transform().setLocalScale({1, 1, 2});
       },
       6},
      {"turned 45 degrees about y",
       [](PhysicsScene& t) {
         t.box("T", {0, 0, 5}, Vector3(1)).transform().setEulerAngles({0, 45, 0});
       },
       5 - std::sqrt(0.5f)},
      {"child of a moved, scaled parent",
       [](PhysicsScene& t) {
         GameObject& parent = t.object("Parent", {0, 0, 4});
         parent.transform().setLocalScale(Vector3(2));
         GameObject& child = t.tw->createObject("T", &parent.transform());
         child.transform().setLocalPosition({0, 0, 1});
         t.add<SphereCollider>(child, [](SphereCollider& s) { s.radius = 0.5f; });
       },
       5},
  };
  for (const Case& c : cases) {
    PhysicsScene t;
    c.build(t);
    // Some cases change the transform or the centre after the collider has been added, so the
    // changes are handed to physics before the cast.
    t.physics.syncTransforms();
    RaycastHit hit = t.physics.raycast({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(hit) << c.name;
    EXPECT_NEAR(hit.distance, c.front, 2e-3f) << c.name;
  }
}

TEST_F(Casts, MovedObjectsAreFoundWhereTheyNowAre) {
  BoxCollider& target = box("Target", {0, 0, 1}, Vector3(0.5f));
  // A miss reads as -1, which no real distance can be; the last check below relies on it.
  auto front = [&] {
    RaycastHit h = physics.raycast({0, 0, 0}, {0, 0, 1}, 10);
    return h ? h.distance : -1.0f;
  };
  ASSERT_NEAR(front(), 0.75f, 2e-3f);
  target.transform().setPosition({0, 0, 3});
  tw.frames(1);
  EXPECT_NEAR(front(), 2.75f, 2e-3f) << "after a physics step";
  target.transform().setPosition({0, 0, 5});
  // No frame runs between this move and the cast before it, so the sync has to carry the new
  // position over. The size and layer changes below are treated the same way.
  physics.syncTransforms();
  EXPECT_NEAR(front(), 4.75f, 2e-3f) << "after syncTransforms";
  target.size = Vector3(2);
  physics.syncTransforms();
  // The box at z = 5 is now 2 deep, so its face comes forward from 4.75 to 4.
  EXPECT_NEAR(front(), 4, 2e-3f) << "a changed size";
  target.gameObject().layer = kIgnoreRaycastLayer;
  physics.syncTransforms();
  EXPECT_LT(front(), 0) << "a changed layer";
}

TEST_F(Casts, TheFirstCastOfAFrameSeesWhatMovedSinceThePhysicsStep) {
  // Game code moves a collider during the frame; a cast later in that frame finds it.
  struct Mover : Component {
    // The test fills in both pointers before the first frame, since update() uses them unchecked.
    // `seen` stays at -1 if update() does not run or its cast misses.
    Collider* target = nullptr;
    PhysicsWorld* physics = nullptr;
    float seen = -1;
    void update() override {
      target->transform().setPosition({0, 0, 2});
      RaycastHit h = physics->raycast({0, 0, 0}, {0, 0, 1});
      seen = h ? h.distance : -1;
    }
  };
  BoxCollider& target = box("Target", {0, 0, 6}, Vector3(0.5f));
  Mover& m = object("Mover", {}).addComponent<Mover>();
  m.target = &target;
  m.physics = &physics;
  tw.frames(1);
  // The new place gives 2 - 0.25 = 1.75; a cast against the old one would have read 5.75.
  EXPECT_NEAR(m.seen, 1.75f, 2e-3f);
}

TEST_F(Casts, MeshesAreHitFromTheFrontUnlessBackfacesAreAsked) {
  struct Case {
    std::string name;
    bool flipped, backfaces, hit;
  };
  const Case cases[] = {
      {"front face", false, false, true},
      {"back face", true, false, false},
      {"back face, backfaces on", true, true, true},
  };
  for (const Case& c : cases) {
    PhysicsScene t;
    t.add<MeshCollider>(t.object("Quad", {}),
                        [&](MeshCollider& m) { ASSERT_TRUE(m.setMesh(quadFacingOrigin(2, c.flipped)).ok()); });
    // Set after the mesh has gone in: the setting belongs to the query, not to how the collider
    // was built.
    t.physics.settings().queriesHitBackfaces = c.backfaces;
    RaycastHit hit = t.physics.raycast({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(bool(hit), c.hit) << c.name;
    if (hit) {
      // For the flipped quad the winding gives +z, so the reported normal has to be turned round
      // to meet the ray.
      EXPECT_NEAR(hit.normal.z, -1, 1e-3f) << c.name << ": the normal faces the ray";
    }
  }
}

TEST_F(Casts, BadMeshesAreRefusedAndTheOldMeshStays) {
  MeshCollider& mesh =
      add<MeshCollider>(object("Quad", {}), [](MeshCollider& m) { ASSERT_TRUE(m.setMesh(quadFacingOrigin(2)).ok()); });
  // The bad copies lie at z = 3 and the good quad at 2, so the distance measured below tells which
  // mesh is in use.
  auto brokenCount = std::make_shared<TriangleMesh>(*quadFacingOrigin(3));
  // Five indices no longer make whole triangles.
  brokenCount->indices.pop_back();
  auto outOfRange = std::make_shared<TriangleMesh>(*quadFacingOrigin(3));
  // The quad has vertices 0 to 3, so 4 is the first value out of range, and it sits at position 4
  // of the list.
  outOfRange->indices[4] = 4;

  Status count = mesh.setMesh(brokenCount);
  ASSERT_FALSE(count.ok());
  // The message must give the count and the object's name, so that a bad mesh can be traced to its
  // owner.
  EXPECT_NE(count.error().find("5 indices"), std::string::npos) << count.error();
  EXPECT_NE(count.error().find("Quad"), std::string::npos) << count.error();
  Status range = mesh.setMesh(outOfRange);
  ASSERT_FALSE(range.ok());
  EXPECT_NE(range.error().find("index 4 is 4"), std::string::npos) << range.error();
  physics.syncTransforms();
  RaycastHit hit = physics.raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit.distance, 2, 2e-3f);

  // Null is a valid argument, not an error: it takes the mesh away and leaves the collider with
  // nothing to hit.
  ASSERT_TRUE(mesh.setMesh(nullptr).ok());
  physics.syncTransforms();
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 1})) << "no mesh, nothing to hit";
}

TEST_F(Casts, CollidersSharingAMeshAreHitEachInItsPlace) {
  // The quad lies at depth 0 in its own space, so the distances 2 and 5 can come only from the
  // objects' positions. Both colliders get the same pointer, and neither placement may leak into
  // the shared mesh.
  auto quad = quadFacingOrigin(0);
  for (float z : {2.0f, 5.0f}) {
    add<MeshCollider>(object("Quad" + std::to_string(int(z)), {0, 0, z}),
                      [&](MeshCollider& m) { ASSERT_TRUE(m.setMesh(quad).ok()); });
  }
  std::vector<RaycastHit> hits = physics.raycastAll({0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject()->name, "Quad2");
  EXPECT_NEAR(hits[1].distance, 5, 2e-3f);
}

// Several colliders move as one body, yet a hit must name the one that was struck. They are set
// apart in height, so that a ray at y = -1, 1 or 3 meets a single one and the ray at y = 0 passes
// between them.
TEST_F(Casts, ARigidBodyReportsTheColliderOfItsOwnThatWasHit) {
  GameObject& cart = object("Cart", {0, 0, 4});
  add<Rigidbody>(cart, [](Rigidbody& r) { r.useGravity = false; });
  BoxCollider& low = add<BoxCollider>(cart, [](BoxCollider& b) { b.center = {0, -1, 0}; });
  SphereCollider& high = add<SphereCollider>(cart, [](SphereCollider& s) { s.center = {0, 1, 0}; });
  EXPECT_EQ(low.attachedRigidbody(), cart.getComponent<Rigidbody>());
  EXPECT_EQ(physics.raycast({0, -1, 0}, {0, 0, 1}).collider.get(), &low);
  EXPECT_EQ(physics.raycast({0, 1, 0}, {0, 0, 1}).collider.get(), &high);
  EXPECT_FALSE(physics.raycast({0, 0, 0}, {0, 0, 1}, 10)) << "between the two";

  SphereCollider& zone = add<SphereCollider>(cart, [](SphereCollider& s) {
    s.center = {0, 3, 0};
    s.isTrigger = true;
  });
  EXPECT_EQ(zone.attachedRigidbody(), cart.getComponent<Rigidbody>()) << "a trigger moves with the body too";
  EXPECT_EQ(physics.raycast({0, 3, 0}, {0, 0, 1}).collider.get(), &zone);
  // Without its body the collider is no longer attached to anything, but it must stay in the world
  // and be found in the same place.
  cart.getComponent<Rigidbody>()->setEnabled(false);
  EXPECT_EQ(low.attachedRigidbody(), nullptr);
  EXPECT_EQ(physics.raycast({0, -1, 0}, {0, 0, 1}).collider.get(), &low) << "scenery now, still there";
}

// Colliders may exist before there is a physics module. Adding the module must take in those
// already enabled, at their present positions, without waiting for a frame.
TEST(CastsWithoutPhysics, CollidersAreInertAndJoinWhenPhysicsArrives) {
  TestWorld tw;
  GameObject& o = tw->createObject("Target");
  o.transform().setPosition({0, 0, 1});
  o.addComponent<BoxCollider>();
  tw.frames(3);  // nothing to register with, nothing breaks
  PhysicsWorld& physics = tw->addModule<PhysicsWorld>();
  EXPECT_EQ(physics.colliderCount(), 1u);
  EXPECT_TRUE(physics.raycast({0, 0, 0}, {0, 0, 1}, 2));
}

}  // namespace
}  // namespace engine::testing
