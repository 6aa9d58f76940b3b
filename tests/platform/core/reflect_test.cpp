// Reflection: every kind of field read and written through its description,
// copies made field by field, inherited descriptions and named operations.
#include "platform/core/reflect_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "support/test_world.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;

// The values leave gaps on purpose of the tests: sleepy is third in order but has value 9, so a
// lookup by position instead of by value would show up, and 3 lies in range yet has no name.
enum class Mood { calm = 0, angry = 5, sleepy = 9 };

// Used as a single field, as a list element and in the copy test. The defaults are not zero, so an
// element that was properly constructed can be told from one that is merely zeroed memory.
struct Stats {
  int hp = 10;
  float speed = 1.5f;
  std::string title = "none";
  static void describe(Describe<Stats>& d) {
    d.field("hp", &Stats::hp).field("speed", &Stats::speed).field("title", &Stats::title);
  }
  // Lets the tests compare whole records, and vectors of them, with EXPECT_EQ. Floats are compared
  // exactly here.
  friend bool operator==(const Stats&, const Stats&) = default;
};

// Two asset types that differ only in their kind string. A field for Picture has to refuse a Tune,
// and the string also shows up in the field's type name, "coretest-picture reference".
struct Picture : Asset {
  static constexpr std::string_view kAssetKind = "coretest-picture";
  std::string_view kind() const override { return kAssetKind; }
};
struct Tune : Asset {
  static constexpr std::string_view kAssetKind = "coretest-tune";
  std::string_view kind() const override { return kAssetKind; }
};

// Two unrelated component types, so that a handle to the first can be offered a component that
// exists and is alive but has the wrong type.
class Target : public Component {};
class NotATarget : public Component {};

// Supplies one field and two operations to inherit. Gadget declares its own Reset but no Hello,
// which covers both a hidden and an inherited operation.
class GadgetBase : public Component {
 public:
  int baseCount = 1;
  // Null until Fixture::make() points it at the fixture's list, and the operations dereference it
  // unchecked, so invoke them only on gadgets from make(). It is left out of describe(), which
  // keeps it out of field by field copies.
  Lines* calls = nullptr;
  void Reset() { calls->push_back("base Reset"); }
  void Hello() { calls->push_back("base Hello"); }
  static void describe(Describe<GadgetBase>& d) {
    d.field("baseCount", &GadgetBase::baseCount).op("Reset", &GadgetBase::Reset).op("Hello", &GadgetBase::Hello);
  }
};

// Carries a field for each value kind the tests look at, and operations that write their name and
// argument to `calls`, so a test can see which one ran and what reached it.
class Gadget : public GadgetBase {
 public:
  bool on = false;
  int count = 0;
  int8_t small = 0;
  uint16_t unsignedSmall = 0;
  int64_t big = 0;
  float ratio = 0;
  double precise = 0;
  std::string label;
  Mood mood = Mood::calm;
  Vector2 v2{0};
  Vector3 v3{0};
  Vector4 v4{0};
  Color color;
  Quaternion rot{1, 0, 0, 0};
  std::vector<int> numbers;
  std::vector<Stats> records;
  std::vector<Mood> moods;
  std::array<float, 3> weights{};
  Handle<GameObject> target;
  Handle<Target> targetComponent;
  AssetRef<Picture> picture;
  Stats stats;
  std::vector<Handle<GameObject>> targets;

  void Toggle() { calls->push_back("Toggle"); }
  void SetOn(bool v) { calls->push_back(std::string("SetOn ") + (v ? "true" : "false")); }
  void Add(int n) { calls->push_back("Add " + std::to_string(n)); }
  void SetMood(Mood m) { calls->push_back("SetMood " + std::to_string(int(m))); }
  // std::to_string prints a float with six decimals, so 0.5 is written as "Scale 0.500000".
  void Scale(float f) { calls->push_back("Scale " + std::to_string(f)); }
  void Rename(std::string s) { calls->push_back("Rename " + s); }
  void Retitle(const std::string& s) { calls->push_back("Retitle " + s); }
  // A null object is a legal argument and is written down as "null".
  void Pick(GameObject* o) { calls->push_back("Pick " + (o ? o->name : std::string("null"))); }
  // Hides the base's Reset without overriding it, as neither is virtual. Which body runs therefore
  // depends on the description the operation was looked up in, not on the object.
  void Reset() { calls->push_back("Gadget Reset"); }
  int Compute() {
    calls->push_back("Compute");
    return 42;
  }
  // The wait splits the body in two: "Run begins" is written when the routine starts, "Run ends"
  // only after it resumes in a later frame. Between the two it counts as active.
  Routine Run() {
    calls->push_back("Run begins");
    co_await waitNextFrame();
    calls->push_back("Run ends");
  }

  // The order here is part of what is tested. base<GadgetBase>() comes first, so baseCount is
  // field 0 and `on` is field 1; a field added or moved here needs the same change in the table of
  // the first test.
  static void describe(Describe<Gadget>& d) {
    d.base<GadgetBase>()
        .field("on", &Gadget::on)
        .field("count", &Gadget::count)
        .field("small", &Gadget::small)
        .field("unsignedSmall", &Gadget::unsignedSmall)
        .field("big", &Gadget::big)
        .field("ratio", &Gadget::ratio)
        .field("precise", &Gadget::precise)
        .field("label", &Gadget::label)
        .field("mood", &Gadget::mood)
        .field("v2", &Gadget::v2)
        .field("v3", &Gadget::v3)
        .field("v4", &Gadget::v4)
        .field("color", &Gadget::color)
        .field("rot", &Gadget::rot)
        .field("numbers", &Gadget::numbers)
        .field("records", &Gadget::records)
        .field("moods", &Gadget::moods)
        .field("weights", &Gadget::weights)
        .field("target", &Gadget::target)
        .field("targetComponent", &Gadget::targetComponent)
        .field("picture", &Gadget::picture)
        .field("stats", &Gadget::stats)
        .field("targets", &Gadget::targets);
    // "Reset" repeats a name that base<GadgetBase>() already brought in; a lookup on Gadget is
    // expected to find this later one.
    d.op("Toggle", &Gadget::Toggle)
        .op("SetOn", &Gadget::SetOn)
        .op("Add", &Gadget::Add)
        .op("SetMood", &Gadget::SetMood)
        .op("Scale", &Gadget::Scale)
        .op("Rename", &Gadget::Rename)
        .op("Retitle", &Gadget::Retitle)
        .op("Pick", &Gadget::Pick)
        .op("Reset", &Gadget::Reset)
        .op("Compute", &Gadget::Compute)
        .op("Run", &Gadget::Run);
  }
};

// The component is registered before its enum has names: registrations in
// different files run in no fixed order, so the field must see names given later.
const Register<GadgetBase> registerGadgetBase("CoreTestGadgetBase");
const Register<Gadget> registerGadget("CoreTestGadget");
// The comma expression calls registerEnum for its effect and yields true, which makes the call run
// during static initialization. Within one file such constants are initialized from top to bottom,
// so standing below registerGadget is what produces the late names case; moving it up would lose
// that coverage.
const bool moodNames = (registerEnum<Mood>("Mood", {{"calm", 0}, {"angry", 5}, {"sleepy", 9}}), true);

// Has no Register object, so its type() is expected to be null.
class Unlisted : public Component {};

// Members are initialized in the order written: make() needs both `object` and `calls`, and `type`
// needs `g`, so keep that order. In destruction `calls` goes before the world, so a gadget must
// not write to it from a teardown callback.
struct Fixture {
  TestWorld tw;
  Lines calls;
  GameObject& object = tw->createObject("Gadgets");
  Gadget& g = make();
  const ComponentType& type = *g.type();

  // May be called again for a second gadget. It lands on the same object and writes to the same
  // list, as the copy test does to get its destination.
  Gadget& make() {
    Gadget& n = object.addComponent<Gadget>();
    n.calls = &calls;
    return n;
  }
  const FieldDesc& field(const std::string& name) {
    const FieldDesc* f = type.field(name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
  }
  // One FieldDesc serves all instances of the type: fieldsOf gives the start of the described part
  // of this gadget, and access turns that into the address of the member.
  void* at(Gadget& which, const std::string& name) { return field(name).access(type.fieldsOf(which)); }
};

TEST(Reflection, FieldsInDescribedOrderWithTheirKinds) {
  Fixture f;
  ASSERT_TRUE(moodNames);
  ASSERT_EQ(f.type.name, "CoreTestGadget");
  // typeName gives the family, not the exact C++ type: int8_t and int64_t both read "int", and
  // double reads "float". The width shows in minInt and maxInt, which the read and write test
  // checks.
  struct Case {
    std::string field;
    ValueKind kind;
    std::string typeName;
  } cases[] = {
      {"baseCount", ValueKind::integer, "int"},
      {"on", ValueKind::boolean, "bool"},
      {"count", ValueKind::integer, "int"},
      {"small", ValueKind::integer, "int"},
      {"unsignedSmall", ValueKind::integer, "unsigned int"},
      {"big", ValueKind::integer, "int"},
      {"ratio", ValueKind::floating, "float"},
      {"precise", ValueKind::floating, "float"},
      {"label", ValueKind::string, "string"},
      {"mood", ValueKind::enumeration, "Mood"},
      {"v2", ValueKind::vector2, "Vector2"},
      {"v3", ValueKind::vector3, "Vector3"},
      {"v4", ValueKind::vector4, "Vector4"},
      {"color", ValueKind::color, "Color"},
      {"rot", ValueKind::quaternion, "Quaternion"},
      {"numbers", ValueKind::list, "list<int>"},
      {"records", ValueKind::list, "list<Stats>"},
      {"moods", ValueKind::list, "list<Mood>"},
      {"weights", ValueKind::array, "array<float, 3>"},
      {"target", ValueKind::objectRef, "object reference"},
      {"targetComponent", ValueKind::componentRef, "component reference"},
      {"picture", ValueKind::assetRef, "coretest-picture reference"},
      {"stats", ValueKind::record, "Stats"},
      {"targets", ValueKind::list, "list<object reference>"},
  };
  // Must be fatal, since the loop below indexes both sequences with the same i. Both hold 24
  // entries: baseCount from the base and 23 of Gadget's own.
  ASSERT_EQ(f.type.fields.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const FieldDesc& fd = f.type.fields[i];
    EXPECT_EQ(fd.name, c.field) << "field " << i;
    ASSERT_NE(fd.type, nullptr) << c.field;
    EXPECT_EQ(fd.type->kind, c.kind) << c.field;
    EXPECT_EQ(fd.type->name, c.typeName) << c.field;
    EXPECT_NE(fd.type->assign, nullptr) << c.field;
  }
}

TEST(Reflection, EnumNamesRegisteredAfterTheComponentAreSeenByItsFields) {
  Fixture f;
  // The enum is reached both directly and as the element type of a list, and both paths must see
  // the late names. Lookup is by value, so 9 gives "sleepy" and 3 gives null; names are case
  // sensitive.
  for (const TypeDesc* t : {f.field("mood").type, f.field("moods").type->element}) {
    ASSERT_EQ(t->enumValues.size(), 3u);
    EXPECT_STREQ(t->enumName(9), "sleepy");
    EXPECT_EQ(t->enumName(3), nullptr);
    ASSERT_NE(t->enumValue("angry"), nullptr);
    EXPECT_EQ(*t->enumValue("angry"), 5);
    EXPECT_EQ(t->enumValue("Angry"), nullptr);
  }
}

// Writes through the description, then reads the member directly (and back).
TEST(Reflection, ReadAndWriteEveryKindOfField) {
  Fixture f;
  GameObject& other = f.tw->createObject("Other");
  Target& targetComp = other.addComponent<Target>();
  NotATarget& wrongComp = other.addComponent<NotATarget>();
  auto picture = std::make_shared<Picture>();
  auto tune = std::make_shared<Tune>();

  // `write` sees only the description and a raw address, while `check` also gets the gadget, so
  // the result is confirmed on the real member and not just through the code that wrote it.
  struct Case {
    std::string field;
    std::function<void(const TypeDesc&, void*)> write;
    std::function<void(Gadget&, const TypeDesc&, void*)> check;
  };
  const std::vector<Case> cases = {
      {"on", [](const TypeDesc& t, void* p) { t.setInt(p, 1); },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_TRUE(g.on);
         EXPECT_EQ(t.getInt(p), 1);
       }},
      {"count", [](const TypeDesc& t, void* p) { t.setInt(p, -42); },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.count, -42);
         EXPECT_EQ(t.getInt(p), -42);
         EXPECT_EQ(t.minInt, std::numeric_limits<int>::min());
         EXPECT_EQ(t.maxInt, std::numeric_limits<int>::max());
       }},
      {"small", [](const TypeDesc& t, void* p) { t.setInt(p, -100); },
       [](Gadget& g, const TypeDesc& t, void*) {
         EXPECT_EQ(g.small, -100);
         EXPECT_EQ(t.minInt, -128);
         EXPECT_EQ(t.maxInt, 127);
       }},
      {"unsignedSmall", [](const TypeDesc& t, void* p) { t.setInt(p, 65535); },
       [](Gadget& g, const TypeDesc& t, void*) {
         EXPECT_EQ(g.unsignedSmall, 65535);
         EXPECT_EQ(t.minInt, 0);
         EXPECT_EQ(t.maxInt, 65535);
       }},
      {"big", [](const TypeDesc& t, void* p) { t.setInt(p, std::numeric_limits<int64_t>::min()); },
       [](Gadget& g, const TypeDesc& t, void*) {
         EXPECT_EQ(g.big, std::numeric_limits<int64_t>::min());
         EXPECT_EQ(t.maxInt, std::numeric_limits<int64_t>::max());
       }},
      {"ratio", [](const TypeDesc& t, void* p) { t.setFloat(p, 0.25); },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_FLOAT_EQ(g.ratio, 0.25f);
         EXPECT_DOUBLE_EQ(t.getFloat(p), 0.25);
       }},
      {"precise", [](const TypeDesc& t, void* p) { t.setFloat(p, 1.000000001); },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_DOUBLE_EQ(g.precise, 1.000000001); }},
      {"label", [](const TypeDesc& t, void* p) {
         // assign takes untyped pointers, so the source must be an object of exactly the field's
         // type: a std::string here, not a character pointer.
         std::string v = "Front door";
         t.assign(p, &v);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.label, "Front door"); }},
      {"mood", [](const TypeDesc& t, void* p) { t.setInt(p, *t.enumValue("sleepy")); },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.mood, Mood::sleepy);
         EXPECT_STREQ(t.enumName(t.getInt(p)), "sleepy");
       }},
      {"v2", [](const TypeDesc& t, void* p) {
         Vector2 v{1, 2};
         t.assign(p, &v);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.v2, Vector2(1, 2)); }},
      {"v3", [](const TypeDesc& t, void* p) {
         Vector3 v{1, 2, 3};
         t.assign(p, &v);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.v3, Vector3(1, 2, 3)); }},
      {"v4", [](const TypeDesc& t, void* p) {
         Vector4 v{1, 2, 3, 4};
         t.assign(p, &v);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.v4, Vector4(1, 2, 3, 4)); }},
      {"color", [](const TypeDesc& t, void* p) {
         Color c{0.1f, 0.2f, 0.3f, 0.4f};
         t.assign(p, &c);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.color, (Color{0.1f, 0.2f, 0.3f, 0.4f})); }},
      {"rot", [](const TypeDesc& t, void* p) {
         Quaternion q = euler(0, 90, 0);
         t.assign(p, &q);
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_TRUE(approx(g.rot, euler(0, 90, 0))); }},
      {"numbers", [](const TypeDesc& t, void* p) {
         // The list has to be resized before its elements can be addressed. The loop then stores
         // 0, 10 and 20 through the element's own description.
         t.resize(p, 3);
         for (size_t i = 0; i < 3; ++i) t.element->setInt(t.at(p, i), int64_t(i * 10));
       },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.numbers, (std::vector<int>{0, 10, 20}));
         EXPECT_EQ(t.size(p), 3u);
         // Zero marks a list of free length; the array below reports 3 instead.
         EXPECT_EQ(t.fixedSize, 0u);
       }},
      {"records", [](const TypeDesc& t, void* p) {
         // Walks from the list to its element type, then to the record's fields. Only hp and title
         // of the second element are written, so the first must equal Stats{} and the second must
         // keep the default speed of 1.5.
         t.resize(p, 2);
         const TypeDesc& r = *t.element;
         void* second = t.at(p, 1);
         r.field("hp")->type->setInt(r.field("hp")->access(second), 99);
         std::string title = "Captain";
         r.field("title")->type->assign(r.field("title")->access(second), &title);
       },
       [](Gadget& g, const TypeDesc&, void*) {
         ASSERT_EQ(g.records.size(), 2u);
         EXPECT_EQ(g.records[0], Stats{});
         EXPECT_EQ(g.records[1].hp, 99);
         EXPECT_EQ(g.records[1].title, "Captain");
         EXPECT_FLOAT_EQ(g.records[1].speed, 1.5f);
       }},
      {"moods", [](const TypeDesc& t, void* p) {
         t.resize(p, 1);
         t.element->setInt(t.at(p, 0), *t.element->enumValue("angry"));
       },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.moods, std::vector<Mood>{Mood::angry}); }},
      {"weights", [](const TypeDesc& t, void* p) { t.element->setFloat(t.at(p, 2), 7.5); },
       [](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.weights, (std::array<float, 3>{0, 0, 7.5f}));
         EXPECT_EQ(t.fixedSize, 3u);
         EXPECT_EQ(t.size(p), 3u);
         // Code that handles lists and arrays alike has to test resize for null before calling it.
         EXPECT_EQ(t.resize, nullptr) << "arrays keep their size";
       }},
      {"target", [&](const TypeDesc& t, void* p) {
         // The refused value comes first, so what `check` finds afterwards is the accepted one.
         EXPECT_FALSE(t.setRef(p, &targetComp)) << "a component is not an object";
         EXPECT_TRUE(t.setRef(p, &other));
       },
       [&](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.target.get(), &other);
         EXPECT_EQ(t.getRef(p), &other);
       }},
      {"targetComponent", [&](const TypeDesc& t, void* p) {
         EXPECT_FALSE(t.setRef(p, &wrongComp)) << "another component type";
         EXPECT_FALSE(t.setRef(p, &other)) << "an object";
         EXPECT_TRUE(t.setRef(p, &targetComp));
       },
       [&](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.targetComponent.get(), &targetComp);
         EXPECT_EQ(t.getRef(p), &targetComp);
         EXPECT_EQ(t.refType, std::type_index(typeid(Target)));
       }},
      {"picture", [&](const TypeDesc& t, void* p) {
         EXPECT_FALSE(t.setAsset(p, "Audio/song", tune)) << "another asset kind";
         EXPECT_TRUE(t.setAsset(p, "Textures/door", picture));
       },
       [&](Gadget& g, const TypeDesc& t, void* p) {
         EXPECT_EQ(g.picture.path, "Textures/door");
         EXPECT_EQ(g.picture.get(), picture.get());
         EXPECT_EQ(t.getAssetPath(p), "Textures/door");
         EXPECT_EQ(t.getAsset(p).get(), picture.get());
         EXPECT_EQ(t.assetKind, "coretest-picture");
       }},
      {"stats", [](const TypeDesc& t, void* p) { t.field("speed")->type->setFloat(t.field("speed")->access(p), 3); },
       [](Gadget& g, const TypeDesc& t, void*) {
         EXPECT_FLOAT_EQ(g.stats.speed, 3);
         EXPECT_EQ(t.fields.size(), 3u);
         EXPECT_EQ(t.field("missing"), nullptr);
       }},
      {"targets", [&](const TypeDesc& t, void* p) {
         t.resize(p, 2);
         // Only index 1 is set, which leaves index 0 to show that a handle added by resize starts
         // empty.
         EXPECT_TRUE(t.element->setRef(t.at(p, 1), &f.object));
       },
       [&](Gadget& g, const TypeDesc&, void*) {
         ASSERT_EQ(g.targets.size(), 2u);
         EXPECT_FALSE(g.targets[0]);
         EXPECT_EQ(g.targets[1].get(), &f.object);
       }},
      {"baseCount", [](const TypeDesc& t, void* p) { t.setInt(p, 5); },
       [](Gadget& g, const TypeDesc&, void*) { EXPECT_EQ(g.baseCount, 5) << "a base class field through base<B>()"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const FieldDesc& fd = f.field(c.field);
    // This is the address of the member itself, for a list the vector object and not its elements,
    // so it stays valid for `check` even after `write` has resized the list.
    void* p = fd.access(f.type.fieldsOf(f.g));
    c.write(*fd.type, p);
    c.check(f.g, *fd.type, p);
  }

  // References read empty once their target is destroyed; clearing is allowed.
  f.tw->destroy(other);
  // A frame is run before the handles are read. One refers to the object and the other to a
  // component on it, so destroying the object has to empty both.
  f.tw.frames(1);
  EXPECT_EQ(f.field("target").type->getRef(f.at(f.g, "target")), nullptr);
  EXPECT_EQ(f.field("targetComponent").type->getRef(f.at(f.g, "targetComponent")), nullptr);
  EXPECT_TRUE(f.field("target").type->setRef(f.at(f.g, "target"), nullptr));
  EXPECT_TRUE(f.field("picture").type->setAsset(f.at(f.g, "picture"), "Textures/missing", nullptr))
      << "a missing asset keeps its path";
  EXPECT_EQ(f.g.picture.path, "Textures/missing");
  EXPECT_FALSE(f.g.picture);
}

// Template copies go field by field through `assign`: values, lists and records are deep.
TEST(Reflection, AssignCopiesEveryFieldDeeply) {
  Fixture f;
  Gadget& from = f.g;
  from.baseCount = 3;
  from.on = true;
  from.count = 4;
  from.label = "copy me";
  from.mood = Mood::angry;
  from.v3 = {1, 2, 3};
  from.numbers = {1, 2};
  from.records = {Stats{1, 2, "a"}};
  from.weights = {1, 2, 3};
  from.target = f.object;
  from.stats.title = "chief";
  Gadget& to = f.make();
  // type.fields also holds the inherited fields, so baseCount is copied by the same loop. Each
  // description is applied to two gadgets, with the destination first, as in an assignment.
  for (const FieldDesc& fd : f.type.fields) fd.type->assign(fd.access(f.type.fieldsOf(to)), fd.access(f.type.fieldsOf(from)));
  // Changing the source after the copy exposes shared storage: `to` would then show a third
  // number, an hp of 100 or the title "changed".
  from.numbers.push_back(3);
  from.records[0].hp = 100;
  from.stats.title = "changed";
  EXPECT_EQ(to.baseCount, 3);
  EXPECT_TRUE(to.on);
  EXPECT_EQ(to.count, 4);
  EXPECT_EQ(to.label, "copy me");
  EXPECT_EQ(to.mood, Mood::angry);
  EXPECT_EQ(to.v3, Vector3(1, 2, 3));
  EXPECT_EQ(to.numbers, (std::vector<int>{1, 2}));
  EXPECT_EQ(to.records, (std::vector<Stats>{Stats{1, 2, "a"}}));
  EXPECT_EQ(to.weights, (std::array<float, 3>{1, 2, 3}));
  // Deep copying stops at references: the copy points to the same object, not to a duplicate of
  // it.
  EXPECT_EQ(to.target.get(), &f.object);
  EXPECT_EQ(to.stats.title, "chief");
}

TEST(Reflection, OperationsWithEachKindOfArgument) {
  Fixture f;
  GameObject& door = f.tw->createObject("Door");
  struct Case {
    std::string op;
    ArgKind kind;
    OpArg arg;
    std::string expected;
  };
  // Each argument fills just the slot its kind reads. `none` fills no slot, so it also serves as
  // the null object for the second Pick.
  OpArg none, yes, three, angry, half, text, picked;
  yes.b = true;
  three.i = 3;
  // Enum parameters travel as integers: 5 arrives as Mood::angry and is written as "SetMood 5".
  angry.i = 5;
  half.f = 0.5f;
  text.s = "Hall";
  picked.object = &door;
  const std::vector<Case> cases = {
      {"Toggle", ArgKind::none, none, "Toggle"},
      {"SetOn", ArgKind::boolean, yes, "SetOn true"},
      {"Add", ArgKind::integer, three, "Add 3"},
      {"SetMood", ArgKind::integer, angry, "SetMood 5"},
      {"Scale", ArgKind::floating, half, "Scale 0.500000"},
      {"Rename", ArgKind::string, text, "Rename Hall"},
      {"Retitle", ArgKind::string, text, "Retitle Hall"},
      {"Pick", ArgKind::object, picked, "Pick Door"},
      {"Pick", ArgKind::object, none, "Pick null"},
      {"Compute", ArgKind::none, none, "Compute"},
      {"Reset", ArgKind::none, none, "Gadget Reset"},  // the subclass's hides the base's
      {"Hello", ArgKind::none, none, "base Hello"},    // taken over from the base
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    const OperationDesc* op = f.type.operation(c.op);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->arg, c.kind);
    f.calls.clear();
    op->invoke(f.g, c.arg);
    EXPECT_EQ(f.calls, Lines{c.expected});
  }
  EXPECT_EQ(f.type.operation("Missing"), nullptr);
  // The base type keeps its own operation.
  const ComponentType* base = TypeRegistry::instance().find("CoreTestGadgetBase");
  ASSERT_NE(base, nullptr);
  f.calls.clear();
  // The object is still a Gadget, but the base description is bound to GadgetBase::Reset, so the
  // base body runs. Describing the subclass must not have added to the base, which still has its
  // single field.
  base->operation("Reset")->invoke(f.g, {});
  EXPECT_EQ(f.calls, Lines{"base Reset"});
  EXPECT_EQ(base->fields.size(), 1u);
}

TEST(Reflection, AnOperationReturningARoutineIsStartedOnTheComponent) {
  Fixture f;
  LogCapture log;
  const OperationDesc* run = f.type.operation("Run");
  ASSERT_NE(run, nullptr);
  // No frame is needed for the first line: starting the routine runs it up to its first wait.
  run->invoke(f.g, {});
  EXPECT_EQ(f.calls, Lines{"Run begins"});
  EXPECT_EQ(f.tw->routines().activeCount(), 1u);
  f.tw.frames(1);
  EXPECT_EQ(f.calls, (Lines{"Run begins", "Run ends"}));
  EXPECT_EQ(f.tw->routines().activeCount(), 0u);

  f.calls.clear();
  // An operation that returns a routine is refused as a whole on a disabled component. Not even
  // "Run begins" is written, and the log names the object, "Gadgets".
  f.g.setEnabled(false);
  run->invoke(f.g, {});
  EXPECT_TRUE(f.calls.empty()) << "not started on a disabled component";
  EXPECT_TRUE(log.hasLine("Routine not started: Gadgets is inactive"));
}

TEST(Reflection, RegistryFindsCreatesAndIdentifiesTypes) {
  TestWorld tw;
  TypeRegistry& reg = TypeRegistry::instance();
  const ComponentType* gadget = reg.find("CoreTestGadget");
  const ComponentType* base = reg.find("CoreTestGadgetBase");
  ASSERT_NE(gadget, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reg.find("Nope"), nullptr);
  // Types are compared by address here: lookup by name, by C++ type and through a component must
  // all lead to the same description.
  EXPECT_EQ(reg.typeOf(std::type_index(typeid(Gadget))), gadget);

  GameObject& o = tw->createObject("O");
  // The type is known only at run time, so the result is a plain Component&, and the cast proves
  // that a real Gadget was built. Its `calls` is still null, so no operation is invoked on it.
  Component& made = o.addComponent(*gadget);
  ASSERT_NE(dynamic_cast<Gadget*>(&made), nullptr);
  EXPECT_EQ(made.type(), gadget);
  EXPECT_TRUE(made.isActiveAndEnabled());
  EXPECT_TRUE(gadget->isInstance(&made));
  EXPECT_TRUE(base->isInstance(&made)) << "a subclass is an instance of its base type";
  Component& unlisted = o.addComponent<Unlisted>();
  EXPECT_EQ(unlisted.type(), nullptr);
  EXPECT_FALSE(base->isInstance(&unlisted));

  auto all = reg.all();
  // Looks for membership rather than a count, because other files may register types in the same
  // registry.
  EXPECT_NE(std::find(all.begin(), all.end(), gadget), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), base), all.end());
}

}  // namespace
}  // namespace engine::testing
