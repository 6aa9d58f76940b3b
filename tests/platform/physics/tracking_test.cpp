// Colliders follow their transforms however those change (a parent, a
// re-parenting, a teleport, an animation), from the very next cast, and
// scenery made in one go joins Bullet together before the next cast or step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "physics_fixture.h"

namespace engine::testing {
namespace {

// Poses a transform in the animation phase, as the animation system poses bones.
struct Poser final : WorldModule {
  Transform* bone = nullptr;
  Quaternion pose{1, 0, 0, 0};
  void animate(World&, float) override {
    if (bone) bone->setLocalRotation(pose);
  }
};

// Town > Cart > Crate, a 1 m box 10 m ahead of the cart; an empty Shed 20 m to the right.
struct Yard : PhysicsScene {
  Yard() : poser(tw->addModule<Poser>()) {
    town = &tw->createObject("Town").transform();
    cart = &tw->createObject("Cart", town).transform();
    GameObject& c = tw->createObject("Crate", cart);
    c.transform().setLocalPosition({0, 0, 10});
    crate = &add<BoxCollider>(c, [](BoxCollider&) {});
    shed = &object("Shed", {20, 0, 0}).transform();
  }
  // What a ray straight down onto (x, z) hits.
  std::string hitAt(float x, float z) {
    RaycastHit h = physics.raycast({x, 5, z}, {0, -1, 0}, 10);
    return h ? h.gameObject()->name : "nothing";
  }
  Poser& poser;
  Transform* town = nullptr;
  Transform* cart = nullptr;
  Transform* shed = nullptr;
  BoxCollider* crate = nullptr;
};

struct MoveCase {
  const char* name;
  std::function<void(Yard&)> move;
  float x, z;  // where the crate is afterwards
};

const MoveCase kMoves[] = {
    {"its parent moves", [](Yard& y) { y.cart->setLocalPosition({5, 0, 0}); }, 5, 10},
    {"its parent turns", [](Yard& y) { y.cart->setLocalEulerAngles({0, 90, 0}); }, 10, 0},
    {"its grandparent moves", [](Yard& y) { y.town->setPosition({0, 0, -4}); }, 0, 6},
    {"its parent grows", [](Yard& y) { y.cart->setLocalScale({2, 2, 2}); }, 0, 20},
    {"re-parented, keeping its local placement", [](Yard& y) { y.crate->transform().setParent(y.shed, false); }, 20,
     10},
    {"re-parented, then its new parent moves",
     [](Yard& y) {
       y.crate->transform().setParent(y.shed);
       y.shed->translate({0, 0, 5});
     },
     0, 15},
    {"teleported", [](Yard& y) { y.crate->transform().setPosition({-7, 0, 3}); }, -7, 3},
    {"posed by an animation",
     [](Yard& y) {
       y.poser.bone = y.cart;
       y.poser.pose = euler({0, -90, 0});
       y.tw.frames(1);
     },
     -10, 0},
};

TEST(ColliderTracking, TheNextCastFindsAColliderWhereverItWasMoved) {
  for (const MoveCase& c : kMoves) {
    Yard y;
    y.tw.frames(1);
    // The frame's first cast: whatever a cast syncs once per frame is spent here.
    ASSERT_EQ(y.hitAt(0, 10), "Crate") << c.name;
    c.move(y);
    EXPECT_EQ(y.hitAt(c.x, c.z), "Crate") << c.name << ": at its new place";
    EXPECT_EQ(y.hitAt(0, 10), "nothing") << c.name << ": not at its old one";
  }
}

TEST(ColliderTracking, APhysicsStepMeetsAColliderWhereverItWasMoved) {
  for (const MoveCase& c : kMoves) {
    Yard y;
    y.tw.frames(1);
    c.move(y);
    // A ball dropped onto the new place lands on the crate (there is no floor).
    GameObject& ball = y.object("Ball", {c.x, 2.5f, c.z});
    y.add<SphereCollider>(ball, [](SphereCollider& s) { s.radius = 0.25f; });
    y.add<Rigidbody>(ball, [](Rigidbody&) {});
    y.tw.seconds(1);
    float top = c.name == std::string("its parent grows") ? 1.0f : 0.5f;
    EXPECT_NEAR(ball.transform().position().y, top + 0.25f, 0.05f) << c.name;
  }
}

// Physics looks only at moved transforms that hold a collider or body of its
// own: what it counts must follow colliders coming and going.
TEST(ColliderTracking, AColliderFollowsItsTransformHoweverItCameAndWhatElseWent) {
  struct Case {
    const char* name;
    // Leaves a box collider on the returned object, which is then moved to (8, 0, 0).
    std::function<GameObject&(Yard&)> setUp;
  } cases[] = {
      {"added to an object that moved this frame",
       [](Yard& y) -> GameObject& {
         y.shed->setPosition({0, 0, -6});
         y.add<BoxCollider>(y.shed->gameObject(), [](BoxCollider&) {});
         return y.shed->gameObject();
       }},
      {"its object's other collider removed",
       [](Yard& y) -> GameObject& {
         GameObject& o = y.crate->gameObject();
         y.add<SphereCollider>(o, [](SphereCollider& s) { s.radius = 0.1f; });
         y.tw.frames(1);
         y.tw->destroy(*o.getComponent<SphereCollider>());
         return o;
       }},
      {"disabled and enabled again",
       [](Yard& y) -> GameObject& {
         y.crate->setEnabled(false);
         y.tw.frames(1);
         y.crate->setEnabled(true);
         return y.crate->gameObject();
       }},
      {"on a new object made after another with a collider was destroyed",
       [](Yard& y) -> GameObject& {
         y.tw->destroyImmediate(y.crate->gameObject());
         y.tw.frames(1);
         GameObject& o = y.object("Crate", {0, 0, 10});
         y.add<BoxCollider>(o, [](BoxCollider&) {});
         return o;
       }},
      {"its body removed",
       [](Yard& y) -> GameObject& {
         GameObject& o = y.crate->gameObject();
         y.add<Rigidbody>(o, [](Rigidbody& r) { r.isKinematic = true; });
         y.tw.frames(1);
         y.tw->destroy(*o.getComponent<Rigidbody>());
         return o;
       }},
  };
  for (const auto& c : cases) {
    Yard y;
    y.tw.frames(1);
    GameObject& o = c.setUp(y);
    y.tw.frames(1);
    o.transform().setPosition({8, 0, 0});
    EXPECT_EQ(y.hitAt(8, 0), o.name) << c.name;
    o.transform().setPosition({-8, 0, 0});
    y.tw.frames(1);
    EXPECT_EQ(y.hitAt(-8, 0), o.name) << c.name << ": after a step";
    EXPECT_EQ(y.hitAt(8, 0), "nothing") << c.name;
  }
}

TEST(ColliderTracking, FieldChangesTakeEffectAtTheNextStep) {
  Yard y;
  y.tw.frames(1);
  y.crate->size = {1, 1, 9};  // now reaches from z = 5.5 to 14.5
  y.crate->gameObject().layer = 4;
  y.tw.frames(1);
  EXPECT_EQ(y.hitAt(0, 6), "Crate");
  EXPECT_FALSE(y.physics.raycast({0, 5, 10}, {0, -1, 0}, 10, ~layerBit(4))) << "on its new layer";
  y.crate->isTrigger = true;
  y.physics.syncTransforms();
  EXPECT_FALSE(y.physics.raycast({0, 5, 10}, {0, -1, 0}, 10, kDefaultRaycastLayers, QueryTriggers::ignore))
      << "syncTransforms takes field changes at once";
}

TEST(SceneryInBulk, ABatchOfCollidersIsHitByTheFirstCast) {
  PhysicsScene s;
  {
    World::ActivationBatch batch(*s.tw);
    for (int i = 0; i < 200; ++i) {
      GameObject& o = s.tw->createObject("Post " + std::to_string(i));
      o.transform().setPosition({float(i) * 3, 0, 0});
      o.addComponent<BoxCollider>();
    }
  }
  EXPECT_EQ(s.physics.colliderCount(), 200u);
  EXPECT_EQ(s.physics.waitingColliderCount(), 200u) << "they wait to go in together";
  s.physics.addWaitingColliders();
  EXPECT_EQ(s.physics.waitingColliderCount(), 0u);
  for (int i : {0, 77, 199}) {
    RaycastHit h = s.physics.raycast({float(i) * 3, 5, 0}, {0, -1, 0}, 10);
    ASSERT_TRUE(h) << i;
    EXPECT_EQ(h.gameObject()->name, "Post " + std::to_string(i));
    EXPECT_NEAR(h.distance, 4.5f, 1e-3f);
  }
}

TEST(SceneryInBulk, WhatChangesBeforeItJoinsIsTakenAsItIsThen) {
  struct Case {
    const char* name;
    std::function<void(PhysicsScene&, BoxCollider&)> change;
    bool hit;
    bool body;
  } cases[] = {
      {"destroyed", [](PhysicsScene& s, BoxCollider& b) { s.tw->destroyImmediate(b.gameObject()); }, false, false},
      {"disabled", [](PhysicsScene&, BoxCollider& b) { b.setEnabled(false); }, false, false},
      {"disabled and enabled again",
       [](PhysicsScene&, BoxCollider& b) {
         b.setEnabled(false);
         b.setEnabled(true);
       },
       true, false},
      {"moved", [](PhysicsScene&, BoxCollider& b) { b.transform().setPosition({0, 0, 0}); }, true, false},
      {"grown", [](PhysicsScene&, BoxCollider& b) { b.size = {1, 1, 1}; }, true, false},
      {"given a body",
       [](PhysicsScene& s, BoxCollider& b) { s.add<Rigidbody>(b.gameObject(), [](Rigidbody& r) { r.isKinematic = true; }); },
       true, true},
  };
  for (const auto& c : cases) {
    PhysicsScene s;
    BoxCollider* box = nullptr;
    {
      World::ActivationBatch batch(*s.tw);
      GameObject& o = s.tw->createObject("Box");
      o.transform().setPosition({0, 0, 0});
      box = &o.addComponent<BoxCollider>();
      box->size = {0.2f, 0.2f, 0.2f};
    }
    c.change(s, *box);
    RaycastHit h = s.physics.raycast({0, 5, 0}, {0, -1, 0}, 10);
    EXPECT_EQ(bool(h), c.hit) << c.name;
    if (h) {
      EXPECT_EQ(h.collider->attachedRigidbody() != nullptr, c.body) << c.name;
    }
    s.tw.frames(2);  // and the steps after it are fine
  }
}

TEST(SceneryInBulk, TriggersMadeInABatchReportWhatIsInsideThem) {
  PhysicsScene s;
  GameObject& walker = s.object("Walker", {0, 0, 0});
  s.add<SphereCollider>(walker, [](SphereCollider& c) { c.radius = 0.3f; });
  s.add<Rigidbody>(walker, [](Rigidbody& r) { r.isKinematic = true; });
  s.tw.frames(1);
  {
    World::ActivationBatch batch(*s.tw);
    for (int i = 0; i < 3; ++i) {
      GameObject& zone = s.tw->createObject("Zone " + std::to_string(i));
      zone.transform().setPosition({float(i) * 10, 0, 0});  // only Zone 0 holds the walker
      auto& b = zone.addComponent<BoxCollider>();
      b.size = {4, 4, 4};
      b.isTrigger = true;
      s.logOn(zone);
    }
  }
  EXPECT_EQ(s.physics.waitingColliderCount(), 3u);
  s.tw.frames(1);
  EXPECT_EQ(s.physics.waitingColliderCount(), 0u) << "the step put them in";
  EXPECT_EQ(s.takeLog(), std::vector<std::string>{"Zone 0 enter Walker"});
  walker.transform().setPosition({10, 0, 0});
  s.tw.frames(1);
  EXPECT_EQ(s.takeLog(), (std::vector<std::string>{"Zone 0 exit Walker", "Zone 1 enter Walker"}));
}

// A crowd moved in one frame (enough to be placed in a parallel pass), some
// rescaled or with their fields changed too: the next cast finds each where it
// went and nothing where they stood; new fields count from the next step.
TEST(ColliderTracking, ACrowdMovedInOneFrameIsFoundWhereEachWentAsItIsNow) {
  PhysicsScene s;
  constexpr int kSide = 60;  // 3,600 controllers 1 m apart
  std::vector<CharacterController*> crowd;
  {
    World::ActivationBatch batch(*s.tw);
    for (int i = 0; i < kSide * kSide; ++i) {
      GameObject& o = s.tw->createObject("P" + std::to_string(i));
      o.transform().setPosition({float(i % kSide), 1, float(i / kSide)});
      auto& c = o.addComponent<CharacterController>();
      c.radius = 0.2f;
      crowd.push_back(&c);
    }
  }
  s.tw.frames(2);
  auto hitAt = [&](float x, float z) {
    RaycastHit h = s.physics.raycast({x, 5, z}, {0, -1, 0}, 10);
    return h ? h.gameObject()->name : std::string("nothing");
  };
  ASSERT_EQ(hitAt(7, 3), "P187");
  for (CharacterController* c : crowd) c->transform().setPosition(c->transform().position() + Vector3{0.5f, 0, 0});
  crowd[100]->radius = 0.45f;                      // grown as it moved
  crowd[200]->transform().setLocalScale(Vector3(2));  // and scaled
  crowd[300]->isTrigger = true;                    // a controller is never a trigger
  struct Case {
    const char* name;
    float x, z;
    std::string hit;
    bool afterStep = false;  // a field change
  };
  const Case cases[] = {
      {"where one went", 7.5f, 3, "P187"},
      {"where it stood", 7, 3, "nothing"},
      {"the last one, where it went", kSide - 0.5f, kSide - 1, "P" + std::to_string(kSide * kSide - 1)},
      {"the scaled one's new edge", 20.5f + 0.35f, 3, "P200"},
      {"the grown one's new edge", 40.5f + 0.4f, 1, "P100", true},
      {"the one told to be a trigger", 0.5f, 5, "P300", true},
  };
  for (const Case& c : cases) {
    if (!c.afterStep) {
      EXPECT_EQ(hitAt(c.x, c.z), c.hit) << c.name;
    }
  }
  s.tw.frames(1);
  for (const Case& c : cases) EXPECT_EQ(hitAt(c.x, c.z), c.hit) << c.name << ", after the step";
}

// A zone put in with a scene's worth of scenery (enough to go in as one
// block) sees what already stands or rests inside it.
TEST(SceneryInBulk, ZonesPutInByTheBlockSeeWhatAlreadyRestsInsideThem) {
  PhysicsScene s;
  s.floor();
  GameObject& standing = s.object("Standing", {0, 1, 0});
  s.add<CharacterController>(standing, [](CharacterController& c) { c.radius = 0.3f; });
  GameObject& parked = s.object("Parked", {10, 1, 0});
  s.add<Rigidbody>(parked, [](Rigidbody& r) { r.isKinematic = true; });
  s.add<BoxCollider>(parked, [](BoxCollider&) {});
  s.tw.frames(10);  // both long at rest
  {
    World::ActivationBatch batch(*s.tw);
    for (int i = 0; i < 40; ++i) {
      GameObject& o = s.tw->createObject("Zone " + std::to_string(i));
      o.transform().setPosition({float(i) * 5, 1, 0});  // Zone 0 holds Standing, Zone 2 Parked
      auto& b = o.addComponent<BoxCollider>();
      b.size = {2, 2, 2};
      b.isTrigger = true;
      if (i < 3) s.logOn(o);
    }
  }
  s.tw.frames(1);
  std::vector<std::string> log = s.takeLog();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"Zone 0 enter Standing", "Zone 2 enter Parked"}));
  s.tw.frames(5);
  EXPECT_EQ(s.takeLog(), std::vector<std::string>{}) << "and nothing more while they stay";
}

}  // namespace
}  // namespace engine::testing
