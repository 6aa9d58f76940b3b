// Transforms: placement through parents, reparenting, lookup by path, sibling
// order and component lookup through the hierarchy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

::testing::AssertionResult near(Vector3 actual, Vector3 expected, float eps = 1e-4f) {
  if (approx(actual, expected, eps)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Yaw 90 turns forward (z) to right (x) and right to back: (x, y, z) -> (z, y, -x).
TEST(Transform, WorldPlacementThroughParents) {
  // The world position comes from scaling the local one, turning it, then adding the parent's
  // position. For "turned and scaled parent", (1, 0, 0) doubles to (2, 0, 0), the yaw makes it (0,
  // 0, -2), and adding (1, 2, 3) gives (1, 2, 1).
  struct Case {
    std::string name;
    Vector3 parentPosition, parentEuler, parentScale;
    Vector3 localPosition, localEuler;
    Vector3 position, forward;
  } cases[] = {
      {"no parent change", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}, {0, 0, 1}},
      {"translated parent", {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}, {2, 2, 3}, {0, 0, 1}},
      {"turned and scaled parent", {1, 2, 3}, {0, 90, 0}, {2, 2, 2}, {1, 0, 0}, {0, 0, 0}, {1, 2, 1}, {1, 0, 0}},
      {"child turned under a turned parent", {1, 2, 3}, {0, 90, 0}, {2, 2, 2}, {0, 0, 1}, {0, 90, 0}, {3, 2, 3}, {0, 0, -1}},
      {"uneven scale moves the position, not the rotation", {0, 0, 0}, {0, 0, 0}, {2, 1, 1}, {1, 1, 1}, {0, 90, 0},
       {2, 1, 1}, {1, 0, 0}},
      {"uneven scale before the parent's turn", {0, 0, 5}, {0, 90, 0}, {2, 1, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 3}, {1, 0, 0}},
      {"pitched parent", {0, 1, 0}, {90, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld tw;
    Transform& parent = tw->createObject("Parent").transform();
    parent.setLocalPosition(c.parentPosition);
    parent.setLocalEulerAngles(c.parentEuler);
    parent.setLocalScale(c.parentScale);
    Transform& child = tw->createObject("Child", &parent).transform();
    child.setLocalPosition(c.localPosition);
    child.setLocalEulerAngles(c.localEuler);
    EXPECT_TRUE(near(child.position(), c.position));
    EXPECT_TRUE(near(child.forward(), c.forward));
    EXPECT_TRUE(near(child.localPosition(), c.localPosition)) << "local values are kept as set";
    EXPECT_TRUE(near(child.transformPoint({0, 0, 0}), c.position));
    EXPECT_TRUE(near(child.inverseTransformPoint(child.transformPoint({0.5f, -2, 3})), {0.5f, -2, 3}));
    EXPECT_TRUE(near(parent.inverseTransformPoint(child.position()), c.localPosition));
    EXPECT_TRUE(near(child.transformDirection({0, 0, 1}), c.forward)) << "directions ignore scale";
    EXPECT_TRUE(near(child.inverseTransformDirection(c.forward), {0, 0, 1}));

    // Setting world values writes the local ones that give them back.
    child.setPosition({4, 5, 6});
    // Set after the position, which the next check shows to be unaffected: turning a transform in
    // place does not move it.
    child.setRotation(euler(0, 30, 0));
    EXPECT_TRUE(near(child.position(), {4, 5, 6}));
    EXPECT_TRUE(approx(child.rotation(), euler(0, 30, 0)));
    // Qualified to reach the free function that takes a matrix, apart from the Transform member of
    // the same name. The two matrices must map the local origin and the world position onto each
    // other.
    EXPECT_TRUE(near(engine::transformPoint(child.localToWorldMatrix(), {0, 0, 0}), {4, 5, 6}));
    EXPECT_TRUE(near(engine::transformPoint(child.worldToLocalMatrix(), {4, 5, 6}), {0, 0, 0}));
  }
}

TEST(Transform, ThreeLevelsCompose) {
  TestWorld tw;
  Transform& top = tw->createObject("Top").transform();
  top.setLocalPosition({0, 0, 10});
  top.setLocalEulerAngles({0, 90, 0});
  Transform& mid = tw->createObject("Mid", &top).transform();
  mid.setLocalPosition({0, 0, 1});
  mid.setLocalEulerAngles({0, -90, 0});
  Transform& leaf = tw->createObject("Leaf", &mid).transform();
  leaf.setLocalPosition({0, 0, 1});
  // Mid's offset (0, 0, 1) is yawed by Top to (1, 0, 0) and added to (0, 0, 10). Mid's -90 then
  // cancels Top's 90, so Leaf's offset stays along z and ends at (1, 0, 11).
  EXPECT_TRUE(near(mid.position(), {1, 0, 10}));
  EXPECT_TRUE(near(leaf.position(), {1, 0, 11}));
  EXPECT_TRUE(approx(leaf.rotation(), identityRotation()));
  EXPECT_TRUE(near(leaf.eulerAngles(), {0, 0, 0}));
  EXPECT_TRUE(near(mid.localEulerAngles(), {0, 270, 0})) << "Euler angles read back in [0, 360)";
  // Changed after world values below it were already read once, so any stored result has to be
  // renewed. Both offsets triple: Mid goes to (3, 0, 10), and Leaf lies 3 further along z.
  top.setLocalScale({3, 3, 3});
  EXPECT_TRUE(near(leaf.position(), {3, 0, 13}));
  EXPECT_TRUE(near(leaf.lossyScale(), {3, 3, 3}));
}

// With the world placement kept, the offset (4, 0, 0) is turned back by the parent's yaw to (0, 0,
// 4) and halved to (0, 0, 2), and the scale becomes 0.5. With local values kept, (5, 0, 0)
// doubles, turns to (0, 0, -10) and lands at (1, 0, -10).
TEST(Transform, SetParentKeepsWorldOrLocalPlacement) {
  struct Case {
    std::string name;
    bool worldPositionStays;
    Vector3 position, forward, localPosition, localScale;
  } cases[] = {
      {"world placement stays", true, {5, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0.5f, 0.5f, 0.5f}},
      {"local values stay", false, {1, 0, -10}, {1, 0, 0}, {5, 0, 0}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld tw;
    Transform& parent = tw->createObject("Parent").transform();
    parent.setLocalPosition({1, 0, 0});
    parent.setLocalEulerAngles({0, 90, 0});
    parent.setLocalScale({2, 2, 2});
    Transform& o = tw->createObject("O").transform();
    o.setLocalPosition({5, 0, 0});
    o.setParent(&parent, c.worldPositionStays);
    EXPECT_EQ(o.parent(), &parent);
    EXPECT_EQ(parent.childCount(), 1u);
    EXPECT_TRUE(near(o.position(), c.position));
    EXPECT_TRUE(near(o.forward(), c.forward));
    EXPECT_TRUE(near(o.localPosition(), c.localPosition));
    EXPECT_TRUE(near(o.localScale(), c.localScale));
    // And back to the root keeping the world placement.
    Vector3 before = o.position();
    // Leaving out the second argument keeps the world placement. Without a parent, local and world
    // values coincide, so the local position has to become the old world one.
    o.setParent(nullptr);
    EXPECT_EQ(o.parent(), nullptr);
    EXPECT_EQ(parent.childCount(), 0u);
    EXPECT_TRUE(near(o.position(), before));
    EXPECT_TRUE(near(o.localPosition(), before));
  }
}

// Self space moves along the pitched forward, to (0, -1, 0), and yaws about the transform's own up
// axis, which now points along z, so forward swings to x. In world space the yaw axis is the
// vertical that forward already lies on, so forward stays.
TEST(Transform, TranslateAndRotateInSelfOrWorldSpace) {
  struct Case {
    std::string name;
    Space space;
    Vector3 moved, forwardAfterYaw;
  } cases[] = {
      // Starting pitched 90 (looking down) and turned 90 to the right.
      {"self", Space::self, {0, -1, 0}, {1, 0, 0}},
      {"world", Space::world, {0, 0, 1}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld tw;
    Transform& scaled = tw->createObject("Scaled").transform();
    scaled.setLocalScale({4, 4, 4});  // moves are in world units whatever the scale
    Transform& t = tw->createObject("T", &scaled).transform();
    t.setLocalEulerAngles({90, 0, 0});
    t.translate({0, 0, 1}, c.space);
    EXPECT_TRUE(near(t.position(), c.moved));
    t.rotate({0, 90, 0}, c.space);
    EXPECT_TRUE(near(t.forward(), c.forwardAfterYaw));
  }
}

TEST(Transform, LookAtTurnsForwardToTheTarget) {
  TestWorld tw;
  Transform& parent = tw->createObject("P").transform();
  parent.setLocalEulerAngles({0, 45, 0});
  Transform& t = tw->createObject("T", &parent).transform();
  // The world position is set directly because the parent is turned; a local (1, 0, 1) would end
  // up elsewhere. The target then lies 10 away straight along x, a world yaw of 90, of which the
  // parent supplies 45 and the local rotation the rest.
  t.setPosition({1, 0, 1});
  t.lookAt({11, 0, 1});
  EXPECT_TRUE(near(t.forward(), {1, 0, 0}));
  EXPECT_TRUE(near(t.eulerAngles(), {0, 90, 0}));
  EXPECT_TRUE(near(t.localEulerAngles(), {0, 45, 0}));
  Quaternion before = t.rotation();
  t.lookAt(t.position());  // no direction: unchanged
  EXPECT_TRUE(approx(t.rotation(), before));
}

// Root holds A and D, and A holds B and C. Members are initialized in the order declared, so the
// world has to come first and each parent before its children; moving a line up could use a
// reference before it is bound.
struct Tree {
  TestWorld tw;
  GameObject& root = tw->createObject("Root");
  GameObject& a = tw->createObject("A", &root.transform());
  GameObject& b = tw->createObject("B", &a.transform());
  GameObject& c = tw->createObject("C", &a.transform());
  GameObject& d = tw->createObject("D", &root.transform());
};

TEST(Transform, FindByPath) {
  Tree t;
  t.c.setActive(false);
  GameObject& twin = t.tw->createObject("Root");  // a second root of the same name
  // Reachable only if the search goes on to the next root called "Root" after the first one turns
  // out to have no X.
  GameObject& x = t.tw->createObject("X", &twin.transform());
  struct Case {
    std::string path;
    bool includeInactive;
    GameObject* expected;
  } cases[] = {
      {"Root", false, &t.root},
      {"Root/A", false, &t.a},
      {"Root/A/B", false, &t.b},
      {"Root/A/C", false, nullptr},  // inactive
      {"Root/A/C", true, &t.c},
      {"Root/D", false, &t.d},
      {"Root/X", false, &x},  // found under the second root
      {"Root/A/Missing", false, nullptr},
      {"A", false, nullptr},  // not a root
      {"Nothing", false, nullptr},
      {"Root/", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.tw->find(c.path, c.includeInactive), c.expected) << c.path << (c.includeInactive ? " (inactive too)" : "");
  }
  // From a transform the path starts at its children and leaves out its own name, unlike the
  // world's find, which starts at a root.
  EXPECT_EQ(t.root.transform().find("A/B"), &t.b.transform());
  EXPECT_EQ(t.root.transform().find("D"), &t.d.transform());
  EXPECT_EQ(t.root.transform().find("B"), nullptr) << "find looks at direct children first";
  EXPECT_EQ(t.a.transform().find("C"), &t.c.transform()) << "transform lookup sees inactive children";
  EXPECT_EQ(t.b.path(), "Root/A/B");
  EXPECT_EQ(&t.b.transform().root(), &t.root.transform());
  EXPECT_TRUE(t.b.transform().isChildOf(t.root.transform()));
  EXPECT_FALSE(t.d.transform().isChildOf(t.a.transform()));
}

TEST(Transform, SiblingOrder) {
  Tree t;
  GameObject& e = t.tw->createObject("E", &t.a.transform());
  // Reads the children afresh on every call and joins their one-letter names, so "BCE" stands for
  // the order B, C, E.
  auto names = [&] {
    std::string s;
    for (Transform* c : t.a.transform().children()) s += c->gameObject().name;
    return s;
  };
  EXPECT_EQ(names(), "BCE");
  EXPECT_EQ(e.transform().siblingIndex(), 2u);
  e.transform().setSiblingIndex(0);
  EXPECT_EQ(names(), "EBC");
  // An index past the end is brought down to the last place, here 2 of three children.
  t.b.transform().setSiblingIndex(99);
  EXPECT_EQ(names(), "ECB");
  EXPECT_EQ(t.b.transform().siblingIndex(), 2u);
  EXPECT_EQ(&t.a.transform().child(1), &t.c.transform());
  // C leaves A and comes back. Its old place is not remembered: E and B close up, and C is added
  // behind them.
  t.c.transform().setParent(&t.d.transform());
  t.c.transform().setParent(&t.a.transform());
  EXPECT_EQ(names(), "EBC") << "a new child goes last";
}

// Empty classes that exist just for type lookup: Extra derives from Thing, so a search for Thing
// must also find an Extra, while one for Extra must pass over plain Things.
class Thing : public Component {};
class Extra : public Thing {};

TEST(Transform, ComponentLookupThroughTheHierarchy) {
  Tree t;
  Thing& onA = t.a.addComponent<Thing>();
  Thing& onB = t.b.addComponent<Thing>();
  Extra& onD = t.d.addComponent<Extra>();
  t.a.setActive(false);  // A and B are inactive in the hierarchy
  struct Case {
    std::string name;
    std::function<Thing*()> lookup;
    Thing* expected;
  };
  const std::vector<Case> cases = {
      {"in children, active only: skips the inactive branch", [&] { return t.root.getComponentInChildren<Thing>(); }, &onD},
      {"in children, inactive too: depth first in sibling order",
       [&] { return t.root.getComponentInChildren<Thing>(true); }, &onA},
      {"in children of an inactive object", [&] { return t.a.getComponentInChildren<Thing>(); }, nullptr},
      {"in parent, active only", [&] { return t.b.getComponentInParent<Thing>(); }, nullptr},
      {"in parent, inactive too: itself first", [&] { return t.b.getComponentInParent<Thing>(true); }, &onB},
      {"in parent: a subclass counts", [&] { return t.d.getComponentInParent<Thing>(); }, &onD},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(), c.expected) << c.name;
  // Root itself carries no Thing. With A inactive only D's Extra is left; with inactive ones
  // included the order is A, its child B, then D.
  EXPECT_EQ(t.root.getComponentsInChildren<Thing>(), (std::vector<Thing*>{&onD}));
  EXPECT_EQ(t.root.getComponentsInChildren<Thing>(true), (std::vector<Thing*>{&onA, &onB, &onD}));
  t.a.setActive(true);
  EXPECT_EQ(t.b.getComponentInParent<Thing>(), &onB);
  EXPECT_EQ(t.root.getComponentsInChildren<Thing>(), (std::vector<Thing*>{&onA, &onB, &onD}));
  EXPECT_EQ(t.tw->findObjectOfType<Extra>(), &onD);
  EXPECT_EQ(t.tw->findObjectsOfType<Thing>().size(), 3u);
  t.d.setActive(false);
  EXPECT_EQ(t.tw->findObjectOfType<Extra>(), nullptr);
  EXPECT_EQ(t.tw->findObjectOfType<Extra>(true), &onD);
}

TEST(Transform, TagsAndActiveFlags) {
  Tree t;
  t.b.tag = "Player";
  t.d.tag = "Player";
  EXPECT_TRUE(t.b.compareTag("Player"));
  EXPECT_EQ(t.tw->findWithTag("Player"), (std::vector<GameObject*>{&t.b, &t.d}));
  t.a.setActive(false);
  EXPECT_EQ(t.tw->findWithTag("Player"), (std::vector<GameObject*>{&t.d}));
  // activeSelf() is the object's own flag, which the parent's change leaves alone;
  // activeInHierarchy() also needs the ancestors to be active.
  EXPECT_TRUE(t.b.activeSelf());
  EXPECT_FALSE(t.b.activeInHierarchy());
  // An object created under an inactive parent starts inactive in the hierarchy.
  GameObject& late = t.tw->createObject("Late", &t.b.transform());
  EXPECT_TRUE(late.activeSelf());
  EXPECT_FALSE(late.activeInHierarchy());
  t.a.setActive(true);
  EXPECT_TRUE(late.activeInHierarchy());
}


// The change log: what a reader sees after each kind of change, over a small
// hierarchy Root > Arm > Hand beside a lone Other.
class TransformChangesTest : public ::testing::Test {
 public:
  TransformChangesTest()
      : root(tw->createObject("Root").transform()),
        arm(tw->createObject("Arm", &root).transform()),
        hand(tw->createObject("Hand", &arm).transform()),
        other(tw->createObject("Other").transform()),
        reader(tw->transformChanges()) {}

  // Names of what the reader takes, in log order; "lost" if it fell behind.
  std::vector<std::string> read() {
    std::vector<std::string> names;
    // read() returns false when entries were dropped before this reader took them; the extra
    // "lost" then makes a comparison with the expected names fail.
    if (!reader.read([&](Transform& t) { names.push_back(t.gameObject().name); })) names.push_back("lost");
    return names;
  }

  TestWorld tw;
  Transform& root;
  Transform& arm;
  Transform& hand;
  Transform& other;
  // Declared after the world, so it is destroyed first, while the log it reads from still exists.
  TransformChangeLog::Reader reader;
};

using Names = std::vector<std::string>;

TEST_F(TransformChangesTest, EachChangeLogsTheTransformAndEverythingBelowIt) {
  struct Case {
    const char* name;
    std::function<void(TransformChangesTest&)> change;
    Names expected;
  } cases[] = {
      {"local position of the arm", [](auto& f) { f.arm.setLocalPosition({1, 0, 0}); }, {"Arm", "Hand"}},
      {"local rotation of the root", [](auto& f) { f.root.setLocalEulerAngles({0, 30, 0}); }, {"Root", "Arm", "Hand"}},
      {"local scale of the hand", [](auto& f) { f.hand.setLocalScale({2, 2, 2}); }, {"Hand"}},
      {"world position of the arm (a teleport)", [](auto& f) { f.arm.setPosition({0, 5, 0}); }, {"Arm", "Hand"}},
      {"position and rotation at once", [](auto& f) { f.arm.setPositionAndRotation({1, 1, 1}, euler({0, 90, 0})); },
       {"Arm", "Hand"}},
      {"translate and rotate", [](auto& f) { f.root.translate({0, 0, 1}); f.root.rotate({0, 10, 0}); },
       {"Root", "Arm", "Hand"}},
      {"look at", [](auto& f) { f.other.lookAt({5, 0, 5}); }, {"Other"}},
      {"re-parenting keeping the world placement", [](auto& f) { f.arm.setParent(&f.other); }, {"Arm", "Hand"}},
      {"re-parenting keeping the local placement", [](auto& f) { f.hand.setParent(&f.other, false); }, {"Hand"}},
      {"detaching", [](auto& f) { f.hand.setParent(nullptr); }, {"Hand"}},
      {"a new object below the hand", [](auto& f) { f.tw->createObject("Finger", &f.hand); }, {"Finger"}},
      {"sibling order is no placement", [](auto& f) { f.tw->createObject("Leg", &f.root); f.read();
         f.arm.setSiblingIndex(1); }, {}},
      {"the same change twice is one entry", [](auto& f) { f.arm.setLocalPosition({1, 0, 0});
         f.arm.setLocalPosition({2, 0, 0}); f.hand.setLocalPosition({0, 1, 0}); }, {"Arm", "Hand"}},
      {"explicit change", [](auto& f) { f.hand.changed(); }, {"Hand"}},
      // Last: the fixture loses its hand.
      {"a destroyed transform is skipped", [](auto& f) { f.hand.setLocalPosition({0, 1, 0});
         f.other.setLocalPosition({0, 1, 0}); f.tw->destroyImmediate(f.hand.gameObject()); }, {"Other"}},
  };
  for (const auto& c : cases) {
    TransformChangesTest& f = *this;
    // The cases share one fixture, so this takes whatever building the hierarchy or putting it
    // back has left in the log.
    read();
    c.change(f);
    EXPECT_EQ(read(), c.expected) << c.name;
    EXPECT_EQ(read(), Names{}) << c.name << ": a second read takes nothing new";
    if (!hand.gameObject().world().find("Root/Arm/Hand")) break;
    // Put the hierarchy back.
    arm.setParent(&root, false);
    hand.setParent(&arm, false);
  }
}

TEST_F(TransformChangesTest, AChildMadeUnderAWaitingParentMovesWithIt) {
  root.setLocalPosition({1, 0, 0});  // Root, Arm and Hand wait
  // Made below Hand, which already has an entry waiting. The new transform needs an entry of its
  // own, and it comes after those of its ancestors.
  Transform& late = tw->createObject("Late", &hand).transform();
  EXPECT_EQ(read(), (Names{"Root", "Arm", "Hand", "Late"}));
  // Reading has cleared the waiting marks, Late's included, so one change at the top logs the
  // whole branch again.
  root.setLocalPosition({2, 0, 0});
  EXPECT_EQ(read(), (Names{"Root", "Arm", "Hand", "Late"})) << "everything below the root moved again";
  // A child re-parented under a waiting one waits too.
  root.setLocalPosition({3, 0, 0});
  other.setParent(&late);
  read();
  root.setLocalPosition({4, 0, 0});
  EXPECT_EQ(read(), (Names{"Root", "Arm", "Hand", "Late", "Other"}));
}

TEST_F(TransformChangesTest, ReadersSeeEveryChangeAtTheirOwnPace) {
  TransformChangeLog::Reader slow(tw->transformChanges());
  auto take = [](TransformChangeLog::Reader& r) {
    Names names;
    r.read([&](Transform& t) { names.push_back(t.gameObject().name); });
    return names;
  };
  hand.setLocalPosition({1, 0, 0});
  EXPECT_EQ(read(), Names{"Hand"});
  // Hand changes again after one reader took it: the other still sees it once.
  hand.setLocalPosition({2, 0, 0});
  other.setLocalPosition({2, 0, 0});
  EXPECT_EQ(take(slow), (Names{"Hand", "Other"}));
  EXPECT_EQ(read(), (Names{"Hand", "Other"}));
  // A change made while reading is read next time.
  hand.setLocalPosition({3, 0, 0});
  EXPECT_EQ(take(slow), Names{"Hand"});
  Names during;
  reader.read([&](Transform& t) {
    during.push_back(t.gameObject().name);
    // The change is made from within the callback. It is left for the next read and not added to
    // the pass under way, which could otherwise go on without end when callbacks keep making
    // changes.
    if (&t == &hand) other.setLocalPosition({4, 0, 0});
  });
  EXPECT_EQ(during, Names{"Hand"});
  EXPECT_EQ(read(), Names{"Other"});
  EXPECT_EQ(take(slow), Names{"Other"});
}

TEST_F(TransformChangesTest, AReaderThatFallsFarBehindIsToldToLookAtEverything) {
  TransformChangeLog::Reader idle(tw->transformChanges());
  // Two transforms take turns, and the busy reader's read after every pair lets both be logged
  // again. Without those reads, repeated changes would fold into the entries already waiting and
  // the log would hardly grow.
  Transform* ts[2] = {&hand, &other};
  // Eight more changes than the log can hold, so the oldest entries are given up, among them some
  // the idle reader has not taken.
  for (size_t i = 0; i < TransformChangeLog::kMaxEntries + 8; ++i) {
    ts[i & 1]->setLocalPosition({float(i), 0, 0});
    if (i % 2 == 1) read();  // the busy reader keeps up
  }
  EXPECT_LE(tw->transformChanges().size(), TransformChangeLog::kMaxEntries);
  // The callback is empty because only the false result matters here. The same call also brings
  // the reader up to date, which is why its next read succeeds.
  EXPECT_FALSE(idle.read([](Transform&) {})) << "the idle reader lost its part of the log";
  hand.setLocalPosition({0, 0, 0});
  Names after;
  EXPECT_TRUE(idle.read([&](Transform& t) { after.push_back(t.gameObject().name); }));
  EXPECT_EQ(after, Names{"Hand"}) << "and reads normally from then on";
}

TEST_F(TransformChangesTest, AReaderPassesOverTheTransformsItDoesNotWant) {
  // The filter gets a slot number, not the Transform, so the wanted slots are noted beforehand. An
  // entry it turns down is not kept for later: the reader's place moves on past it.
  const uint32_t armSlot = arm.objectId().index, otherSlot = other.objectId().index;
  auto wantedOnly = [&](Names& names) {
    return reader.readWanted([&](uint32_t slot) { return slot == armSlot || slot == otherSlot; },
                             [&](Transform& t) { names.push_back(t.gameObject().name); });
  };
  root.setLocalPosition({1, 0, 0});
  other.setLocalPosition({1, 0, 0});
  Names names;
  EXPECT_TRUE(wantedOnly(names));
  EXPECT_EQ(names, (Names{"Arm", "Other"}));
  EXPECT_EQ(read(), Names{}) << "what was passed over is read all the same";
  // A wanted transform destroyed after it changed is skipped.
  other.setLocalPosition({2, 0, 0});
  arm.setLocalPosition({2, 0, 0});
  // Both slots are still wanted when the read comes, but Other's entry no longer has a live
  // transform behind it, so the callback gets Arm alone.
  tw->destroyImmediate(other.gameObject());
  names.clear();
  EXPECT_TRUE(wantedOnly(names));
  EXPECT_EQ(names, Names{"Arm"});
}

// A reader that follows only what it watches, alone in its world, over
// Root > Arm > Hand > Finger beside Other, where Arm carries what the reader
// keeps (as a collider or renderer would).
class WatchingReader : public ::testing::Test {
 public:
  WatchingReader()
      : root(tw->createObject("Root").transform()),
        arm(tw->createObject("Arm", &root).transform()),
        hand(tw->createObject("Hand", &arm).transform()),
        finger(tw->createObject("Finger", &hand).transform()),
        other(tw->createObject("Other").transform()),
        watcher(tw->transformChanges(), TransformChangeLog::Follows::watched) {
    // Gives each test one watch on Arm to start from. It matters that no other reader exists in
    // this world: one that follows everything would have unwatched transforms logged as well.
    watcher.watch(arm);
  }
  Names take() {
    Names names;
    if (!watcher.read([&](Transform& t) { names.push_back(t.gameObject().name); })) names.push_back("lost");
    return names;
  }
  TestWorld tw;
  Transform& root;
  Transform& arm;
  Transform& hand;
  Transform& finger;
  Transform& other;
  TransformChangeLog::Reader watcher;
};

TEST_F(WatchingReader, SeesItsTransformsMovedEveryWayAndKnowsWhatElseChanged) {
  struct Case {
    const char* name;
    std::function<void(WatchingReader&)> change;
    Names expected;
    // Whether the finger's world placement was touched, through itself or a transform above it. It
    // is independent of `expected`: moving Hand yields no watched name but does carry the finger
    // along.
    bool fingerChanged;
  } cases[] = {
      {"moved itself", [](auto& f) { f.arm.setLocalPosition({1, 0, 0}); }, {"Arm"}, true},
      {"moved by its parent", [](auto& f) { f.root.setLocalEulerAngles({0, 30, 0}); }, {"Arm"}, true},
      {"teleported", [](auto& f) { f.arm.setPosition({0, 5, 0}); }, {"Arm"}, true},
      {"re-parented", [](auto& f) { f.arm.setParent(&f.other); }, {"Arm"}, true},
      {"moved by its new parent", [](auto& f) { f.arm.setParent(&f.other); f.take();
         f.other.setLocalPosition({0, 0, 2}); }, {"Arm"}, true},
      {"only the hand below it moved", [](auto& f) { f.hand.setLocalRotation(euler({10, 0, 0})); }, {}, true},
      {"the finger itself moved", [](auto& f) { f.finger.setLocalScale({2, 2, 2}); }, {}, true},
      {"something unrelated moved", [](auto& f) { f.other.setLocalPosition({3, 0, 0}); }, {}, false},
      {"its old parent moved after it left", [](auto& f) { f.arm.setParent(&f.other); f.take();
         f.root.setLocalPosition({0, 1, 0}); }, {}, false},
  };
  for (const auto& c : cases) {
    take();
    c.change(*this);
    EXPECT_EQ(take(), c.expected) << c.name;
    // Asked after the read, and still true where something moved: changedSince() answers for the
    // stretch that the last read closed. The second take() below closes an empty one, after which
    // it is false.
    EXPECT_EQ(watcher.changedSince(finger), c.fingerChanged) << c.name << ": the finger, watched by nobody";
    // With arm as the second argument, changes of Arm and its ancestors do not count, which leaves
    // the two cases that moved Hand or Finger. std::string is needed because == on two char
    // pointers would compare addresses.
    EXPECT_EQ(watcher.changedSince(finger, &arm), c.name == std::string("only the hand below it moved") ||
                                                       c.name == std::string("the finger itself moved"))
        << c.name << ": below the arm";
    EXPECT_EQ(take(), Names{}) << c.name << ": a second read takes nothing new";
    EXPECT_FALSE(watcher.changedSince(finger)) << c.name << ": nor is the finger new to it";
    arm.setParent(&root, false);
  }
}

TEST_F(WatchingReader, WatchingWhatChangedSinceTheLastReadMissesNoLaterChange) {
  take();
  other.setLocalPosition({1, 0, 0});  // marked, logged for nobody
  // Other was changed before anybody watched it, so it carries a mark without an entry. The next
  // change must not take that mark for an entry that already exists, or the reader would miss it.
  watcher.watch(other);
  other.setLocalPosition({2, 0, 0});  // already marked since the last read
  EXPECT_EQ(take(), Names{"Other"});
  watcher.unwatch(other);
  other.setLocalPosition({3, 0, 0});
  EXPECT_EQ(take(), Names{}) << "no longer watched";
  // Below a transform that moved: the finger was never marked itself.
  root.setLocalPosition({1, 0, 0});
  // Root is already marked when this watch begins, so its second move brings no new mark; the
  // finger still has to be reported with it, once.
  watcher.watch(finger);
  root.setLocalPosition({2, 0, 0});
  EXPECT_EQ(take(), (Names{"Arm", "Finger"}));
  root.setLocalPosition({3, 0, 0});
  EXPECT_EQ(take(), (Names{"Arm", "Finger"})) << "and from then on with the rest";
  watcher.unwatch(finger);
  // Watches are counted: Arm has one from the fixture, this makes two, and one unwatch leaves one.
  watcher.watch(arm);
  watcher.unwatch(arm);
  root.setLocalPosition({4, 0, 0});
  EXPECT_EQ(take(), Names{"Arm"}) << "watched twice, unwatched once: still watched";
}

TEST_F(WatchingReader, AWatchedChildReParentedInCarriesItsWatchToItsNewAncestors) {
  GameObject& lamp = tw->createObject("Lamp");
  watcher.watch(lamp.transform());
  // From here on Root, Arm, Hand and Finger have a watched transform below them that was not there
  // before, and a move of Root has to find the lamp through all of them.
  lamp.transform().setParent(&finger);
  take();
  root.setLocalPosition({0, 0, 1});
  EXPECT_EQ(take(), (Names{"Arm", "Lamp"}));
  lamp.transform().setParent(&other);
  take();
  other.setLocalPosition({0, 0, 1});
  EXPECT_EQ(take(), Names{"Lamp"}) << "moves with its new parent";
  root.setLocalPosition({0, 0, 2});
  EXPECT_EQ(take(), Names{"Arm"}) << "and no longer with the old one";
}

TEST(TransformChanges, WhileEveryReaderWatchesOnlyWatchedTransformsAreLogged) {
  TestWorld tw;
  Transform& body = tw->createObject("Body").transform();
  Transform* bone = &body;
  // bone moves down one level each turn and ends at Bone 4, the deepest, with the whole chain
  // between it and Body.
  for (int i = 0; i < 5; ++i) bone = &tw->createObject("Bone " + std::to_string(i), bone).transform();
  TransformChangeLog::Reader r(tw->transformChanges(), TransformChangeLog::Follows::watched);
  r.watch(body);
  body.setLocalPosition({1, 0, 0});
  bone->setLocalRotation(euler({0, 10, 0}));
  // Body's move is the single entry. The bone's is known by its mark alone, which is enough for
  // changedSince() below.
  EXPECT_EQ(tw->transformChanges().size(), 1u) << "the skeleton is marked, not logged";
  int seen = 0;
  ASSERT_TRUE(r.read([&](Transform&) { ++seen; }));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(r.changedSince(*bone));
}

TEST(TransformChanges, WithoutReadersNothingIsLogged) {
  TestWorld tw;
  Transform& t = tw->createObject("A").transform();
  t.setLocalPosition({1, 0, 0});
  EXPECT_EQ(tw->transformChanges().size(), 0u);
  {
    TransformChangeLog::Reader r(tw->transformChanges());
    t.setLocalPosition({2, 0, 0});
    EXPECT_EQ(tw->transformChanges().size(), 1u);
  }
  EXPECT_EQ(tw->transformChanges().size(), 0u) << "the last reader to go empties the log";
  // Starts at the log's present end: of the three changes to this transform it sees just the one
  // made after it was created.
  TransformChangeLog::Reader late(tw->transformChanges());
  t.setLocalPosition({3, 0, 0});
  int seen = 0;
  late.read([&](Transform&) { ++seen; });
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace engine::testing
