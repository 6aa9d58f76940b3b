// Scenery of a scene still joining the world goes into physics through the
// integration work a slice at a time, never before a cast; what moves goes in
// at once.
#include <functional>

#include "platform/physics/physics_fixture.h"

namespace engine::testing {
namespace {

struct JoiningWorld : PhysicsScene {
  Scene& joining = [this]() -> Scene& {
    Scene& s = tw->createScene("Joining");
    s.isLoaded = false;
    tw->setActiveScene(s);  // the fixture's objects go into it
    return s;
  }();

  RaycastHit alongZ() { return physics.raycast({0, 0, 0}, {0, 0, 1}, 100); }
  size_t slice(size_t items) { return physics.integrate(*tw, {nullptr, 0, items}); }
};

struct JoiningScenery : ::testing::Test, JoiningWorld {};

TEST_F(JoiningScenery, WaitsForItsSliceThenIsHit) {
  for (int i = 1; i <= 3; ++i) box("Wall " + std::to_string(i), {0, 0, 5.0f * float(i)}, {1, 1, 1});
  EXPECT_EQ(physics.pendingIntegration(), 3u);
  EXPECT_EQ(physics.colliderCount(), 0u);
  EXPECT_FALSE(alongZ());
  tw.frames(3);  // neither steps nor casts take it in
  physics.syncTransforms();
  EXPECT_FALSE(alongZ());
  EXPECT_EQ(physics.pendingIntegration(), 3u);

  EXPECT_EQ(slice(2), 2u);
  EXPECT_EQ(physics.colliderCount(), 2u);
  EXPECT_EQ(physics.pendingIntegration(), 1u);
  EXPECT_EQ(slice(5), 1u);
  EXPECT_EQ(physics.pendingIntegration(), 0u);
  RaycastHit hit = alongZ();
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.gameObject()->name, "Wall 1");
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
}

TEST_F(JoiningScenery, WhatMovesGoesInAtOnce) {
  struct Case {
    const char* what;
    std::function<void(JoiningWorld&)> make;
  } cases[] = {
      {"a collider on a rigid body",
       [](JoiningWorld& s) {
         GameObject& o = s.object("Crate", {0, 0, 5});
         s.add<Rigidbody>(o, [](Rigidbody& r) { r.isKinematic = true; });
         s.add<BoxCollider>(o, [](BoxCollider&) {});
       }},
      {"a character controller", [](JoiningWorld& s) { s.add<CharacterController>(s.object("Walker", {0, 0, 5}), [](auto&) {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JoiningWorld s;
    c.make(s);
    EXPECT_EQ(s.physics.pendingIntegration(), 0u);
    EXPECT_EQ(s.physics.colliderCount(), 1u);
    EXPECT_TRUE(s.alongZ());
  }
}

TEST_F(JoiningScenery, ScenerySetAsideWhileItWaitsIsLeftOut) {
  BoxCollider& disabled = box("Disabled", {0, 0, 5}, {1, 1, 1});
  BoxCollider& destroyed = box("Destroyed", {0, 0, 6}, {1, 1, 1});
  BoxCollider& hidden = box("Hidden", {0, 0, 7}, {1, 1, 1});
  BoxCollider& twice = box("Twice", {0, 0, 8}, {1, 1, 1});
  disabled.setEnabled(false);
  tw->destroyImmediate(destroyed.gameObject());
  hidden.gameObject().setActive(false);
  twice.setEnabled(false);
  twice.setEnabled(true);  // queued a second time
  EXPECT_EQ(physics.pendingIntegration(), 5u);
  EXPECT_EQ(slice(0), 5u);
  EXPECT_EQ(physics.colliderCount(), 1u);
  EXPECT_EQ(physics.pendingIntegration(), 0u);
  RaycastHit hit = alongZ();
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.gameObject()->name, "Twice");
}

TEST_F(JoiningScenery, ATriggerReportsWhatStandsInItOnlyOnceItIsIn) {
  BoxCollider& zone = box("Zone", {0, 0, 0}, {4, 4, 4}, true);
  logOn(zone.gameObject());
  tw->setActiveScene(tw->persistentScene());
  GameObject& mover = object("Mover", {0, 0, 0});
  add<Rigidbody>(mover, [](Rigidbody& r) { r.isKinematic = true; });
  add<SphereCollider>(mover, [](SphereCollider& s) { s.radius = 0.5f; });
  tw.frames(3);
  EXPECT_TRUE(takeLog().empty());
  slice(0);
  tw.frames(1);
  EXPECT_EQ(takeLog(), std::vector<std::string>{"Zone enter Mover"});
}

// Many new leaves make Bullet's trees worth tidying: that is one more item
// of work, done once the queue is through, and casts still find everything.
TEST_F(JoiningScenery, TheTreeRebuildIsTheLastItem) {
  for (int i = 0; i < 200; ++i) box("Post", {float(i % 20) * 2, 0, 5.0f + float(i / 20) * 2}, {1, 1, 1});
  EXPECT_EQ(physics.pendingIntegration(), 200u);
  EXPECT_EQ(slice(200), 200u);
  EXPECT_EQ(physics.pendingIntegration(), 1u);
  EXPECT_EQ(slice(200), 1u);
  EXPECT_EQ(physics.pendingIntegration(), 0u);
  EXPECT_EQ(physics.colliderCount(), 200u);
  EXPECT_EQ(physics.raycastAll({0, 0, 0}, {0, 0, 1}, 100).size(), 10u);
}

// A district's scenery goes into Bullet in blocks; afterwards each collider
// leaves, moves and comes back as one put in on its own would, and what
// moves meets it.
TEST_F(JoiningScenery, SceneryPutInByTheBlockLeavesMovesAndComesBack) {
  std::vector<BoxCollider*> posts;
  for (int i = 0; i < 400; ++i) {
    posts.push_back(&box("Post " + std::to_string(i), {float(i % 20) * 2, 0, 5.0f + float(i / 20) * 2}, {1, 1, 1}));
  }
  while (physics.pendingIntegration() > 0) slice(50);
  ASSERT_EQ(physics.colliderCount(), 400u);
  auto hitsAlong = [&](float x) { return physics.raycastAll({x, 0, 0}, {0, 0, 1}, 100).size(); };
  EXPECT_EQ(hitsAlong(0), 20u);
  EXPECT_EQ(hitsAlong(38), 20u);

  posts[0]->setEnabled(false);                     // the nearest on x = 0
  tw->destroyImmediate(posts[20]->gameObject());   // the next one
  posts[40]->transform().setPosition({100, 0, 9});  // the one after, moved away
  EXPECT_EQ(hitsAlong(0), 17u);
  RaycastHit first = alongZ();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.gameObject()->name, "Post 60");
  tw->markLoaded(joining);
  posts[0]->setEnabled(true);  // back in, as scenery of a loaded scene goes in
  EXPECT_EQ(hitsAlong(0), 18u);
  EXPECT_TRUE(physics.raycast({100, 0, 0}, {0, 0, 1}, 100));

  // A walker is stopped by a post, as by any wall.
  tw->setActiveScene(tw->persistentScene());
  GameObject& walker = object("Walker", {2, -1, 3});
  CharacterController& cc = add<CharacterController>(walker, [](CharacterController& c) { c.center = {0, 1, 0}; });
  EXPECT_EQ(cc.move({0, 0, 4}), CollisionFlags::sides);
  EXPECT_NEAR(walker.transform().position().z, 4.0f, 0.1f);  // the post's face at 4.5, less the walker's radius and skin

  // A falling crate lands on a post.
  GameObject& crate = object("Crate", {38, 3, 43});
  add<Rigidbody>(crate, [](Rigidbody&) {});
  add<BoxCollider>(crate, [](BoxCollider& b) { b.size = {0.5f, 0.5f, 0.5f}; });
  tw.frames(120);
  EXPECT_NEAR(crate.transform().position().y, 0.75f, 0.05f);
}

// A district's scenery is taken in a run at a time, each run one block of
// the static tree: each collider ends up as it would have gone in on its own
// in a loaded scene, whatever its kind, parent scale, turn, trigger flag or
// layer, and what gained a body or was set aside while it waited goes its
// own way.
struct District {
  static constexpr int kSide = 18;  // objects on a grid, a metre and a half apart
  static Vector3 spot(int i) { return {float(i % kSide) * 1.5f, 0, float(i / kSide) * 1.5f}; }

  // Makes the district in `s`; the names of what hits a ray down on each spot, and how far.
  static void make(JoiningWorld& s) {
    GameObject& block = s.object("Block", {0, 0, 0});
    block.transform().setLocalScale({1, 2, 1});  // its children's boxes stand twice as tall
    for (int i = 0; i < kSide * kSide; ++i) {
      const std::string name = "Piece " + std::to_string(i);
      switch (i % 6) {
        case 0: {
          GameObject& o = s.object(name, spot(i), i % 4);
          o.transform().setParent(&block.transform(), true);
          o.transform().setLocalRotation(Quaternion(glm::radians(Vector3(0, float(i * 7 % 90), 0))));
          s.add<BoxCollider>(o, [](BoxCollider& b) {
            b.size = {1, 0.5f, 1};
            b.center = {0, 0.25f, 0};
          });
          break;
        }
        case 1: s.sphere(name, spot(i), 0.3f + float(i % 5) * 0.05f); break;
        case 2: s.add<CapsuleCollider>(s.object(name, spot(i)), [](CapsuleCollider& c) { c.radius = 0.4f; c.height = 2; }); break;
        case 3: s.box(name, spot(i), {1, 0.25f * float(1 + i % 3), 1}, /*trigger=*/i % 2 == 1, /*layer=*/5); break;
        case 4: {
          BoxCollider& b = s.box(name, spot(i), {1, 1, 1});
          if (i % 4 == 0) s.add<Rigidbody>(b.gameObject(), [](Rigidbody& r) { r.isKinematic = true; });  // a body after all
          if (i % 5 == 0) b.setEnabled(false);
          if (i % 7 == 0) {
            b.setEnabled(false);
            b.setEnabled(true);  // queued twice
          }
          break;
        }
        default: s.sphere(name, spot(i) + Vector3(0, -0.2f, 0), 0.45f, /*trigger=*/true); break;
      }
    }
  }
  static std::vector<std::string> hitsDown(JoiningWorld& s) {
    std::vector<std::string> out;
    for (int i = 0; i < kSide * kSide; ++i) {
      for (QueryTriggers t : {QueryTriggers::ignore, QueryTriggers::collide}) {
        RaycastHit hit = s.physics.raycast(spot(i) + Vector3(0, 10, 0), {0, -1, 0}, 20, kDefaultRaycastLayers, t);
        out.push_back(hit ? hit.gameObject()->name + " at " + std::to_string(hit.distance) : "nothing");
      }
    }
    return out;
  }
};

TEST_F(JoiningScenery, SceneryTakenInByTheRunIsAsEachOnItsOwn) {
  JoiningWorld loaded;
  loaded.tw->markLoaded(loaded.joining);
  District::make(loaded);
  EXPECT_EQ(loaded.physics.pendingIntegration(), 0u);

  District::make(*this);
  EXPECT_GT(physics.pendingIntegration(), 200u);
  const size_t bodies = physics.colliderCount();  // those on bodies went in at once
  while (physics.pendingIntegration() > 0) slice(0);
  EXPECT_GT(physics.colliderCount(), bodies + 200);
  EXPECT_EQ(physics.colliderCount(), loaded.physics.colliderCount());
  EXPECT_EQ(District::hitsDown(*this), District::hitsDown(loaded));

  // Afterwards each leaves and comes back as any other collider does.
  GameObject* sphere = tw->find("Piece 1");
  ASSERT_TRUE(sphere);
  const std::string onSphere = physics.raycast(District::spot(1) + Vector3(0, 10, 0), {0, -1, 0}, 20).gameObject()->name;
  EXPECT_EQ(onSphere, "Piece 1");
  sphere->getComponent<SphereCollider>()->setEnabled(false);
  EXPECT_FALSE(physics.raycast(District::spot(1) + Vector3(0, 10, 0), {0, -1, 0}, 20));
  tw->markLoaded(joining);
  sphere->getComponent<SphereCollider>()->setEnabled(true);
  EXPECT_EQ(District::hitsDown(*this), District::hitsDown(loaded));
}

}  // namespace
}  // namespace engine::testing
