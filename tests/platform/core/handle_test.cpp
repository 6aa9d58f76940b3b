// Weak handles: absent once the target is destroyed, never a dangling pointer,
// never resurrected by a reused slot.
#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/core/world.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

class Thing : public Component {};
class Special : public Thing {};
class Other : public Component {};

// A static single instance, the way game singletons hold themselves.
class Manager : public Component {
 public:
  static Handle<Manager> S;

 protected:
  void awake() override { S = this; }
};
Handle<Manager> Manager::S;

TEST(Handles, EmptyAndTypedForms) {
  TestWorld tw;
  GameObject& o = tw->createObject("O");
  Special& sp = o.addComponent<Special>();

  Handle<Thing> none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none == nullptr);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(Handle<Thing>(nullptr).id(), ObjectId{});

  Handle<Special> h = sp;
  Handle<Thing> asBase = h;  // derived to base keeps the target
  Handle<Component> asComponent = h;
  EXPECT_EQ(asBase.get(), &sp);
  EXPECT_EQ(asComponent.get(), &sp);
  EXPECT_TRUE(asBase == Handle<Thing>(&sp));
  EXPECT_FALSE(h == nullptr);

  // From a plain id: only when the target is of the asked type.
  EXPECT_EQ(Handle<Thing>::fromId(sp.objectId()).get(), &sp);
  EXPECT_EQ(Handle<Other>::fromId(sp.objectId()).get(), nullptr);
  EXPECT_EQ(Handle<GameObject>::fromId(o.objectId()).get(), &o);
  EXPECT_EQ(Handle<GameObject>::fromId(ObjectId{}).get(), nullptr);
  EXPECT_EQ(Handle<GameObject>::fromId(ObjectId{0xFFFFFF, 1}).get(), nullptr);

  h.reset();
  EXPECT_FALSE(h);
}

TEST(Handles, ReadEmptyAfterTheEndOfFrameDestruction) {
  TestWorld tw;
  GameObject& p = tw->createObject("P");
  GameObject& c = tw->createObject("C", &p.transform());
  Handle<GameObject> parent = p, child = c;
  Handle<Thing> thing = c.addComponent<Thing>();
  Handle<Transform> childTransform = c.transform();
  tw->destroy(p);
  EXPECT_TRUE(parent) << "destruction waits for the end of the frame";
  EXPECT_TRUE(thing);
  tw.frames(1);
  EXPECT_FALSE(parent);
  EXPECT_FALSE(child);
  EXPECT_FALSE(thing);
  EXPECT_FALSE(childTransform);
  EXPECT_TRUE(thing == nullptr);
}

TEST(Handles, ComponentDestroyedAloneLeavesItsObject) {
  TestWorld tw;
  GameObject& o = tw->createObject("O");
  Handle<Thing> thing = o.addComponent<Thing>();
  Handle<Other> other = o.addComponent<Other>();
  tw->destroy(*thing);
  tw.frames(1);
  EXPECT_FALSE(thing);
  EXPECT_TRUE(other);
  EXPECT_EQ(o.getComponent<Thing>(), nullptr);
  EXPECT_EQ(o.components().size(), 2u);  // transform and Other
}

TEST(Handles, StaticSingleInstanceReadsEmptyOnceDestroyed) {
  {
    TestWorld tw;
    GameObject& o = tw->createObject("Manager");
    o.addComponent<Manager>();
    ASSERT_TRUE(Manager::S);
    EXPECT_EQ(&Manager::S->gameObject(), &o);
    tw->destroy(o);
    tw.frames(1);
    EXPECT_FALSE(Manager::S);
    EXPECT_TRUE(Manager::S == nullptr);

    // A second manager takes the place.
    tw->createObject("Manager2").addComponent<Manager>();
    ASSERT_TRUE(Manager::S);
    EXPECT_EQ(Manager::S->gameObject().name, "Manager2");
  }
  // The world went with its objects: the static reads empty, not freed memory.
  EXPECT_FALSE(Manager::S);
}

TEST(Handles, AReusedSlotDoesNotResurrectAnOldHandle) {
  TestWorld tw;
  GameObject& first = tw->createObject("First");
  Handle<GameObject> old = first;
  ObjectId oldId = first.objectId();
  tw->destroyImmediate(first);
  ASSERT_FALSE(old);
  // Make objects until one lands in the freed slot.
  GameObject* reuser = nullptr;
  for (int i = 0; i < 64 && !reuser; ++i) {
    GameObject& n = tw->createObject("New");
    if (n.objectId().index == oldId.index) reuser = &n;
  }
  ASSERT_NE(reuser, nullptr) << "freed slots are meant to be reused";
  EXPECT_NE(reuser->objectId().generation, oldId.generation);
  EXPECT_FALSE(old);
  EXPECT_EQ(Handle<GameObject>::fromId(oldId).get(), nullptr);
  EXPECT_FALSE(old == Handle<GameObject>(reuser));
}

TEST(Handles, HashAndEqualityFollowTheIdentity) {
  TestWorld tw;
  GameObject& a = tw->createObject("A");
  GameObject& b = tw->createObject("B");
  std::unordered_set<Handle<GameObject>> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.count(Handle<GameObject>(b)));
  EXPECT_FALSE(Handle<GameObject>(a) == Handle<GameObject>(b));
}

TEST(Handles, SlotsAreGivenBackWhenTheWorldGoes) {
  size_t before = detail::liveSlotCount();
  {
    TestWorld tw;
    for (int i = 0; i < 10; ++i) {
      GameObject& o = tw->createObject("O" + std::to_string(i));
      o.addComponent<Thing>();
      tw->createObject("Child", &o.transform()).addComponent<Other>();
    }
    tw->destroy(*tw->find("O3"));
    tw.frames(2);
    EXPECT_EQ(detail::liveSlotCount(), before + 9 * 6);  // two objects, two transforms, two components each
  }
  EXPECT_EQ(detail::liveSlotCount(), before);
}

}  // namespace
}  // namespace engine::testing
