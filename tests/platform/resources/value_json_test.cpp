/*
 * Checks the conversion between JSON and described C++ values in both directions, using one record
 * whose fields range from plain scalars to lists, nested records, object references and assets.
 * The fixture builds a world of two objects and a resolver that turns the ids and paths found in
 * the JSON into pointers, so a read goes from the JSON through readValue and the resolver into the
 * fields. Tables of cases cover other accepted spellings and refused values; refused ones are read
 * twice, the second time with a null output that only checks. The probe types and enum names are
 * registered during static initialisation, since lookups by name depend on them. Float formatting
 * and the rules for which component types fit a reference are tested last, without the fixture.
 */
#include "platform/resources/value_json.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "platform/core/reflect_registry.h"
#include "support/test_world.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Object B carries two of these, so a reference needs an index to reach the second one.
struct ValueProbe : Component {
  int n = 0;
  static void describe(Describe<ValueProbe>& d) { d.field("n", &ValueProbe::n); }
};
const Register<ValueProbe> registerValueProbe("ValueProbe");
// Registered but unrelated to ValueProbe: a valid target for a reference to any component and a
// misfit for one that wants a ValueProbe.
struct OtherProbe : Component {};
const Register<OtherProbe> registerOtherProbe("OtherProbe");

struct Clip : Asset {
  static constexpr std::string_view kAssetKind = "valueclip";
  std::string_view kind() const override { return kAssetKind; }
};
// Has the same kind string as Clip but is a different class, so comparing kinds cannot tell them
// apart. Only a check of the C++ class can refuse it for an AssetRef<Clip>.
struct OtherClip : Asset {
  static constexpr std::string_view kAssetKind = "valueclip";
  std::string_view kind() const override { return kAssetKind; }
};

enum class Phase { day, morningevening, duskdawn, night };
// The comma expression runs the registration for its side effect and yields true. The enum is
// registered as Daytime, not Phase, and that is the name the error messages carry.
const bool phaseNames =
    (registerEnum<Phase>("Daytime", {{"day", 0}, {"morningevening", 1}, {"duskdawn", 2}, {"night", 3}}), true);

// Used both as a direct field and as a list element, so a problem inside it is reported with a
// path such as inners[1].who.
struct Inner {
  int hits = 0;
  std::string label;
  Handle<GameObject> who;
  static void describe(Describe<Inner>& d) { d.field("hits", &Inner::hits).field("label", &Inner::label).field("who", &Inner::who); }
};

// The strings passed to describe are the JSON keys, and a key that is not among them is refused as
// an unknown field. A key may be left out: the case tables below give only a few at a time.
struct AllKinds {
  bool flag = false;
  int count = 0;
  // Eight bits wide, so 0 to 255 is accepted and 256 is refused instead of wrapping round to 0.
  uint8_t small = 0;
  int64_t big = 0;
  float speed = 0;
  double precise = 0;
  std::string text;
  Phase phase = Phase::day;
  Vector2 v2{0};
  Vector3 v3{0};
  Vector4 v4{0};
  Color tint;
  Quaternion turn = identityRotation();
  std::vector<int> ints;
  // The length is part of the type, so a JSON list of two is refused, while ints takes its length
  // from the JSON.
  std::array<float, 3> weights{};
  Inner inner;
  std::vector<Inner> inners;
  Handle<GameObject> target;
  Handle<ValueProbe> probe;
  Handle<Transform> place;
  Handle<Component> anyComponent;
  AssetRef<Clip> clip;
  static void describe(Describe<AllKinds>& d) {
    d.field("flag", &AllKinds::flag)
        .field("count", &AllKinds::count)
        .field("small", &AllKinds::small)
        .field("big", &AllKinds::big)
        .field("speed", &AllKinds::speed)
        .field("precise", &AllKinds::precise)
        .field("text", &AllKinds::text)
        .field("phase", &AllKinds::phase)
        .field("v2", &AllKinds::v2)
        .field("v3", &AllKinds::v3)
        .field("v4", &AllKinds::v4)
        .field("tint", &AllKinds::tint)
        .field("turn", &AllKinds::turn)
        .field("ints", &AllKinds::ints)
        .field("weights", &AllKinds::weights)
        .field("inner", &AllKinds::inner)
        .field("inners", &AllKinds::inners)
        .field("target", &AllKinds::target)
        .field("probe", &AllKinds::probe)
        .field("place", &AllKinds::place)
        .field("anyComponent", &AllKinds::anyComponent)
        .field("clip", &AllKinds::clip);
  }
};

// Objects by id from a small world, assets from a map.
class MapResolver : public ValueResolver {
 public:
  std::map<std::string, GameObject*> objects;
  std::map<std::string, std::shared_ptr<Asset>> assets;
  // When true, a known id resolves successfully to a null pointer, which imitates a check made
  // without live objects. Unknown ids fail in either mode.
  bool checking = false;

  Result<GameObject*> object(std::string_view id) override {
    auto it = objects.find(std::string(id));
    if (it == objects.end()) return fail("no object has the id \"" + std::string(id) + "\"");
    return checking ? nullptr : it->second;
  }
  // Decides from types alone whether an object has the component a reference asks for. Without a
  // type name the first component that fits is enough; with one, index counts only components of
  // that type. For "b", ValueProbe and index 1, the first ValueProbe is passed over with seen at 0
  // and the second is tested with seen at 1. The id must be a known one, because objects.at throws
  // otherwise.
  Status checkComponent(std::string_view id, std::string_view type, size_t index, const TypeDesc& ref) override {
    size_t seen = 0;
    for (const auto& c : objects.at(std::string(id))->components()) {
      // The type can be null, and both tests below dereference it.
      if (!c->type()) continue;
      if (type.empty() && referenceFits(ref, *c->type())) return {};
      // The order of the conditions matters: seen goes up only after the name has matched, so
      // components of other types do not shift the index.
      if (!type.empty() && c->type()->name == type && seen++ == index) {
        if (referenceFits(ref, *c->type())) return {};
        return fail("component " + std::string(type) + " of \"" + std::string(id) + "\" does not fit");
      }
    }
    return fail("\"" + std::string(id) + "\" has no component " + std::string(type));
  }
  // The second argument is ignored and the path alone picks the asset. An OtherClip can therefore
  // come back for a Clip field, which leaves the class check to the reader.
  Result<std::shared_ptr<Asset>> asset(std::string_view path, std::string_view) override {
    auto it = assets.find(std::string(path));
    if (it == assets.end()) return fail("Resource \"" + std::string(path) + "\" not found");
    return it->second;
  }
};

class ValueJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = &w->createObject("A");
    b = &w->createObject("B");
    aOther = &a->addComponent<OtherProbe>();
    b->addComponent<ValueProbe>();
    // Only the second ValueProbe is kept, as the one that "index": 1 has to find; the first is
    // reached through getComponent.
    bSecond = &b->addComponent<ValueProbe>();
    resolver.objects = {{"a", a}, {"b", b}};
    clip = std::make_shared<Clip>();
    resolver.assets = {{"Audio/click", clip}, {"Audio/other", std::make_shared<OtherClip>()}};
    // The reverse of resolver.objects, used for writing. An object other than A and B gets an
    // empty id.
    ids = [this](const GameObject& o) -> std::string {
      if (&o == a) return "a";
      if (&o == b) return "b";
      return {};
    };
  }

  // An empty result means success. Otherwise the issue carries the field path, the JSON pointer
  // and the text of the problem.
  std::optional<ValueIssue> read(const json& j, AllKinds& out) { return readValue(typeDescOf<AllKinds>(), j, &out, resolver); }

  // Declared first and so destroyed last, after the members below that point into it.
  testing::TestWorld w;
  GameObject* a = nullptr;
  GameObject* b = nullptr;
  OtherProbe* aOther = nullptr;
  ValueProbe* bSecond = nullptr;
  std::shared_ptr<Clip> clip;
  MapResolver resolver;
  ObjectNamer ids;
};

// Spelled the way the writer spells it, so that whole documents can be compared after a round
// trip. That is why the index appears only where it is not 0, and why the transform reference
// gives no component.
const char* kCanonical = R"({
  "flag": true, "count": -42, "small": 200, "big": 9000000000, "speed": 0.1, "precise": 0.123456789012,
  "text": "hello \"quoted\"", "phase": "night",
  "v2": [1.5, -2.0], "v3": [1.0, 2.0, 3.0], "v4": [1.0, 2.0, 3.0, 4.0],
  "tint": [1.0, 0.5, 0.25, 0.75], "turn": [30.0, 45.0, 10.0],
  "ints": [1, 2, 3], "weights": [0.5, 0.25, 0.125],
  "inner": {"hits": 2, "label": "x", "who": {"ref": "b"}},
  "inners": [{"hits": 1, "label": "", "who": null}, {"hits": 3, "label": "y", "who": {"ref": "a"}}],
  "target": {"ref": "a"},
  "probe": {"ref": "b", "component": "ValueProbe", "index": 1},
  "place": {"ref": "a"},
  "anyComponent": {"ref": "a", "component": "OtherProbe"},
  "clip": {"asset": "Audio/click"}
})";

TEST_F(ValueJsonTest, EveryKindReadsAndWritesBackTheSameJson) {
  const json canonical = json::parse(kCanonical);
  AllKinds v;
  auto bad = read(canonical, v);
  ASSERT_FALSE(bad) << bad->field << ": " << bad->problem;
  EXPECT_TRUE(v.flag);
  EXPECT_EQ(v.count, -42);
  EXPECT_EQ(v.small, 200);
  EXPECT_EQ(v.big, 9000000000);
  EXPECT_FLOAT_EQ(v.speed, 0.1f);
  EXPECT_DOUBLE_EQ(v.precise, 0.123456789012);
  EXPECT_EQ(v.text, "hello \"quoted\"");
  EXPECT_EQ(v.phase, Phase::night);
  EXPECT_EQ(v.v3, Vector3(1, 2, 3));
  EXPECT_EQ(v.tint, (Color{1, 0.5f, 0.25f, 0.75f}));
  EXPECT_TRUE(approx(v.turn, euler(30, 45, 10)));
  EXPECT_EQ(v.ints, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(v.inner.who.get(), b);
  ASSERT_EQ(v.inners.size(), 2u);
  EXPECT_FALSE(v.inners[0].who);
  EXPECT_EQ(v.inners[1].who.get(), a);
  EXPECT_EQ(v.target.get(), a);
  EXPECT_EQ(v.probe.get(), bSecond);
  EXPECT_EQ(v.place.get(), &a->transform());
  EXPECT_EQ(v.anyComponent.get(), aOther);
  EXPECT_EQ(v.clip.get(), clip.get());
  EXPECT_EQ(v.clip.path, "Audio/click");

  // Covers the fields not checked one by one above, such as v2, v4 and weights. The writer has to
  // work out index 1 from the place of the probe among B's ValueProbes, and has to write the float
  // as 0.1, not as its widened double 0.10000000149, for the documents to match.
  EXPECT_EQ(writeValue(typeDescOf<AllKinds>(), &v, ids), canonical);
}

// Colours without alpha get alpha 1, and each pair of hex digits is divided by 255: 33 is 51, and
// 51 / 255 is 0.2. Angles are compared as rotations, so -90 and 450 match 270 and 90.
TEST_F(ValueJsonTest, OtherAcceptedFormsReadToTheSameValues) {
  struct Case {
    const char* name;
    const char* json;
    // A std::function because some checks capture the fixture, which a plain function pointer
    // could not do.
    std::function<void(const AllKinds&)> check;
  } cases[] = {
      {"colour as an object", R"({"tint": {"r": 1, "g": 0.5, "b": 0}})",
       [](const AllKinds& v) { EXPECT_EQ(v.tint, (Color{1, 0.5f, 0, 1})); }},
      {"colour as three numbers", R"({"tint": [0, 1, 0]})", [](const AllKinds& v) { EXPECT_EQ(v.tint, (Color{0, 1, 0, 1})); }},
      {"colour as #RRGGBB", R"({"tint": "#FF0033"})",
       [](const AllKinds& v) { EXPECT_EQ(v.tint, (Color{1, 0, 0.2f, 1})); }},
      {"colour as #RRGGBBAA", R"({"tint": "#00ff0080"})",
       [](const AllKinds& v) { EXPECT_EQ(v.tint, (Color{0, 1, 0, 128 / 255.0f})); }},
      {"rotation as a quaternion", R"({"turn": {"x": 0, "y": 0.7071068, "z": 0, "w": 0.7071068}})",
       [](const AllKinds& v) { EXPECT_TRUE(approx(v.turn, euler(0, 90, 0))); }},
      {"rotation outside [0, 360)", R"({"turn": [-90, 450, 0]})",
       [](const AllKinds& v) { EXPECT_TRUE(approx(v.turn, euler(270, 90, 0))); }},
      {"enum by number", R"({"phase": 2})", [](const AllKinds& v) { EXPECT_EQ(v.phase, Phase::duskdawn); }},
      {"float given as a whole number", R"({"speed": 3})", [](const AllKinds& v) { EXPECT_EQ(v.speed, 3.0f); }},
      {"component without a type: the first that fits", R"({"probe": {"ref": "b"}, "anyComponent": {"ref": "b"}})",
       [this](const AllKinds& v) {
         // The field held bSecond before the read, so getting the first probe shows that it was
         // looked up afresh.
         EXPECT_EQ(v.probe.get(), b->getComponent<ValueProbe>());
         // The transform fits a reference to any component and is found ahead of the probes.
         EXPECT_EQ(v.anyComponent.get(), &b->transform());
       }},
      {"a transform by its type name", R"({"place": {"ref": "b", "component": "Transform"}})",
       [this](const AllKinds& v) { EXPECT_EQ(v.place.get(), &b->transform()); }},
      {"null empties references", R"({"target": null, "probe": null, "clip": null})",
       [](const AllKinds& v) {
         EXPECT_FALSE(v.target);
         EXPECT_FALSE(v.probe);
         EXPECT_FALSE(v.clip);
         // The path must go along with the pointer, or the field would still name Audio/click.
         EXPECT_TRUE(v.clip.path.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllKinds v;
    // The references start out filled. With empty ones the null case would pass even if null were
    // ignored.
    v.target = a;
    v.probe = bSecond;
    v.clip = {"Audio/click", clip};
    auto bad = read(json::parse(c.json), v);
    ASSERT_FALSE(bad) << bad->field << ": " << bad->problem;
    c.check(v);
  }
}

TEST_F(ValueJsonTest, BadValuesNameTheFieldAndTheProblem) {
  struct Case {
    const char* name;
    const char* json;
    // The path as a person would write it, ending at the record that holds an unknown key: "inner"
    // for a stray key inside inner, and empty for one at the top.
    const char* field;
    // The same place as a JSON pointer, with list positions as plain steps (/inners/1/who). Unlike
    // the field path, it includes an unknown key, as in /inner/zzz.
    const char* pointer;
    // Matched as a part of the message, so a row may give only the telling words.
    const char* problem;
    // False where a component or an asset exists but does not fit the field; for those rows the
    // result of the checking read is not looked at.
    bool foundWhenOnlyChecking = true;
  } cases[] = {
      {"bool from a number", R"({"flag": 1})", "flag", "/flag", "expected true or false, got the number 1"},
      {"int from a fraction", R"({"count": 2.5})", "count", "/count", "expected a whole number, got the number 2.5"},
      {"int too big", R"({"count": 3000000000})", "count", "/count", "3000000000 is out of range for int (-2147483648 to 2147483647)"},
      {"small int too big", R"({"small": 256})", "small", "/small", "out of range for unsigned int (0 to 255)"},
      {"small int below zero", R"({"small": -1})", "small", "/small", "out of range for unsigned int (0 to 255)"},
      {"int64 beyond its range", R"({"big": 18446744073709551615})", "big", "/big", "out of range for int"},
      {"float from a string", R"({"speed": "fast"})", "speed", "/speed", "expected a number, got the string \"fast\""},
      {"float beyond a float", R"({"speed": 1e300})", "speed", "/speed", "out of range for a float"},
      {"string from a number", R"({"text": 3})", "text", "/text", "expected a string"},
      {"enum by an unknown name", R"({"phase": "noon"})", "phase", "/phase",
       "unknown value \"noon\" of Daytime (one of day, morningevening, duskdawn, night)"},
      {"enum by an unknown number", R"({"phase": 7})", "phase", "/phase", "7 is not a value of Daytime"},
      {"vector too short", R"({"v3": [1, 2]})", "v3", "/v3", "expected [x, y, z], got a list of 2"},
      {"vector of strings", R"({"v2": ["1", "2"]})", "v2", "/v2", "expected [x, y]"},
      {"colour with bad hex", R"({"tint": "#GG0000"})", "tint", "/tint", "expected a colour"},
      {"colour with an extra key", R"({"tint": {"r": 1, "g": 1, "b": 1, "q": 1}})", "tint", "/tint", "expected a colour"},
      {"rotation of two angles", R"({"turn": [1, 2]})", "turn", "/turn", "expected Euler angles [x, y, z] in degrees"},
      {"rotation of length zero", R"({"turn": {"x": 0, "y": 0, "z": 0, "w": 0}})", "turn", "/turn", "length 0"},
      {"bad list element", R"({"ints": [1, "x", 3]})", "ints[1]", "/ints/1", "expected a whole number"},
      {"array of the wrong size", R"({"weights": [1, 2]})", "weights", "/weights", "expected a list of 3, got a list of 2"},
      {"unknown field in a record", R"({"inner": {"zzz": 1}})", "inner", "/inner/zzz", "unknown field \"zzz\""},
      {"bad value deep in a list of records", R"({"inners": [{}, {"who": {"ref": "nobody"}}]})", "inners[1].who",
       "/inners/1/who", "no object has the id \"nobody\""},
      {"unknown field at the top", R"({"flgs": true})", "", "/flgs", "unknown field \"flgs\""},
      {"object reference as a plain id", R"({"target": "a"})", "target", "/target", "expected {\"ref\": \"id\"} or null"},
      {"unexpected key in a reference", R"({"target": {"ref": "a", "component": "X"}})", "target", "/target",
       "unexpected key \"component\" in a reference"},
      {"missing component", R"({"probe": {"ref": "a", "component": "ValueProbe"}})", "probe", "/probe",
       "\"a\" has no component ValueProbe"},
      {"index without component", R"({"probe": {"ref": "b", "index": 1}})", "probe", "/probe", "\"index\" needs \"component\""},
      {"a component that does not fit", R"({"probe": {"ref": "a", "component": "OtherProbe"}})", "probe", "/probe",
       "component OtherProbe of \"a\" does not fit a reference to ValueProbe", false},
      {"no component that fits", R"({"probe": {"ref": "a"}})", "probe", "/probe", "\"a\" has no ValueProbe component", false},
      {"asset as a plain path", R"({"clip": "Audio/click"})", "clip", "/clip", "expected {\"asset\": \"path\"} or null"},
      {"missing asset", R"({"clip": {"asset": "Audio/none"}})", "clip", "/clip", "Resource \"Audio/none\" not found"},
      {"asset of another class", R"({"clip": {"asset": "Audio/other"}})", "clip", "/clip", "of another type than this field holds", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllKinds v;
    // The previous round left this on, and the full read needs real object pointers.
    resolver.checking = false;
    auto bad = read(json::parse(c.json), v);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->field, c.field);
    EXPECT_EQ(bad->pointer, c.pointer);
    EXPECT_NE(bad->problem.find(c.problem), std::string::npos) << bad->problem;

    resolver.checking = true;
    // A null output asks for a check only, with nothing stored. The resolver now hands out null
    // objects too, so this pass must find the problem without them.
    auto checked = readValue(typeDescOf<AllKinds>(), json::parse(c.json), nullptr, resolver);
    if (c.foundWhenOnlyChecking) {
      ASSERT_TRUE(checked);
      // Both passes have to word the problem alike, so that an early check tells the user the same
      // as a real read.
      EXPECT_EQ(checked->problem, bad->problem);
    }
  }
}

// Widening 0.1f to a double and printing that would give a long tail of digits. Whole numbers keep
// their ".0", which marks them as floats in the JSON.
TEST(FloatToJson, WritesTheShortestFormThatReadsBack) {
  EXPECT_EQ(floatToJson(0.1f).dump(), "0.1");
  EXPECT_EQ(floatToJson(1.0f).dump(), "1.0");
  EXPECT_EQ(floatToJson(-2.5e-7f).dump(), "-2.5e-07");
  EXPECT_EQ(floatToJson(16777216.0f).dump(), "16777216.0");
  // Compared exactly, without a tolerance: values such as 1/3 and those with large exponents must
  // come back as the very same float.
  for (float f : {0.3f, 1.0f / 3.0f, 123.456f, 1e30f, 1e-30f}) EXPECT_EQ(floatToJson(f).get<float>(), f);
}

}  // namespace
// A base, a class derived from it and an unrelated one. Registering them lets the test fetch their
// types by name without making any object.
struct FitBase : Component {};
struct FitDerived : FitBase {};
struct FitOther : Component {};
const Register<FitBase> registerFitBase("FitBase");
const Register<FitDerived> registerFitDerived("FitDerived");
const Register<FitOther> registerFitOther("FitOther");

TEST(ReferenceFits, ClassesFitTheirOwnAndTheirBasesReferencesFromTheTypesAlone) {
  const ComponentType& base = *TypeRegistry::instance().find("FitBase");
  const ComponentType& derived = *TypeRegistry::instance().find("FitDerived");
  const ComponentType& other = *TypeRegistry::instance().find("FitOther");
  struct Case {
    const char* name;
    const TypeDesc& ref;
    // The expected answer for each candidate. Fitting goes one way: a FitDerived fits a reference
    // to FitBase, but a FitBase does not fit a reference to FitDerived.
    bool base, derived, other, transform;
  };
  const Case cases[] = {
      {"any component", typeDescOf<Handle<Component>>(), true, true, true, true},
      {"the base", typeDescOf<Handle<FitBase>>(), true, true, false, false},
      {"the derived class", typeDescOf<Handle<FitDerived>>(), false, true, false, false},
      {"a transform", typeDescOf<Handle<Transform>>(), false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(referenceFits(c.ref, base), c.base);
    EXPECT_EQ(referenceFits(c.ref, derived), c.derived);
    EXPECT_EQ(referenceFits(c.ref, other), c.other);
    // Transforms are asked about through a function of their own, which needs only the type of the
    // reference.
    EXPECT_EQ(referenceTakesTransform(c.ref), c.transform);
  }
  EXPECT_FALSE(referenceFits(typeDescOf<Handle<GameObject>>(), base)) << "object references hold no component";
  EXPECT_EQ(referenceTargetLabel(typeDescOf<Handle<FitBase>>()), "FitBase");
}

}  // namespace engine
