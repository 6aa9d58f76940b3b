// Reflected values from JSON: any document either reads into a record holding
// every kind of value or names the field it cannot read; a value that was read
// writes back to a form that reads again and writes the same form.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_target.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/resources/json_file.h"
#include "platform/resources/value_json.h"

namespace {

using namespace amble::fuzz;
using engine::Asset;
using engine::GameObject;
using engine::Handle;

// Fixture::asset compares the requested kind with this string, so a sound reference resolves only
// when both its path and its kind match.
struct ValueFuzzSound final : Asset {
  static constexpr std::string_view kAssetKind = "valuefuzzsound";
  std::string_view kind() const override { return kAssetKind; }
};

// Has names registered below, unlike ValueFuzzUnnamed, so the two enums take the reader through
// both ways of spelling a value.
enum class ValueFuzzMood { calm, busy, asleep };
enum class ValueFuzzUnnamed { zero, one };  // no registered names: read by number only

// The component that the record's part reference points at; Fixture puts two of them on object
// "a".
struct ValueFuzzPart : engine::Component {
  int hits = 0;
  static void describe(engine::Describe<ValueFuzzPart>& d) { d.field("hits", &ValueFuzzPart::hits); }
};

// Used both alone and in a list by the record, so its object reference is read at two depths.
struct ValueFuzzInner {
  int hits = 0;
  std::string label;
  Handle<GameObject> who;
  static void describe(engine::Describe<ValueFuzzInner>& d) {
    d.field("hits", &ValueFuzzInner::hits).field("label", &ValueFuzzInner::label).field("who", &ValueFuzzInner::who);
  }
};

// The value under test. Two of these are filled per accepted input, one from the document and one
// from what the first wrote.
struct ValueFuzzRecord {
  bool flag = false;
  int count = 0;
  // Holds 0 to 255, so a number such as 256 fits count but not this field.
  uint8_t small = 0;
  // With wide, covers the 64-bit range, where a double is exact only up to 2 to the power of 53;
  // passing such numbers through a double could change them.
  uint64_t big = 0;
  int64_t wide = 0;
  float speed = 0;
  double precise = 0;
  std::string text;
  ValueFuzzMood mood = ValueFuzzMood::calm;
  ValueFuzzUnnamed unnamed = ValueFuzzUnnamed::zero;
  engine::Vector2 v2{0};
  engine::Vector3 v3{0};
  engine::Vector4 v4{0};
  engine::Color tint;
  engine::Quaternion turn = engine::identityRotation();
  std::vector<int> ints;
  // Lists inside a list, whose rows may differ in length.
  std::vector<std::vector<float>> grid;
  // Always three elements, unlike ints, so the length of the JSON array matters here.
  std::array<float, 3> triple{};
  ValueFuzzInner inner;
  std::vector<ValueFuzzInner> inners;
  Handle<GameObject> target;
  Handle<ValueFuzzPart> part;
  Handle<engine::Transform> place;
  engine::AssetRef<ValueFuzzSound> sound;

  // A field left out here is neither read nor written, so the round trip would say nothing about
  // it.
  static void describe(engine::Describe<ValueFuzzRecord>& d) {
    d.field("flag", &ValueFuzzRecord::flag)
        .field("count", &ValueFuzzRecord::count)
        .field("small", &ValueFuzzRecord::small)
        .field("big", &ValueFuzzRecord::big)
        .field("wide", &ValueFuzzRecord::wide)
        .field("speed", &ValueFuzzRecord::speed)
        .field("precise", &ValueFuzzRecord::precise)
        .field("text", &ValueFuzzRecord::text)
        .field("mood", &ValueFuzzRecord::mood)
        .field("unnamed", &ValueFuzzRecord::unnamed)
        .field("v2", &ValueFuzzRecord::v2)
        .field("v3", &ValueFuzzRecord::v3)
        .field("v4", &ValueFuzzRecord::v4)
        .field("tint", &ValueFuzzRecord::tint)
        .field("turn", &ValueFuzzRecord::turn)
        .field("ints", &ValueFuzzRecord::ints)
        .field("grid", &ValueFuzzRecord::grid)
        .field("triple", &ValueFuzzRecord::triple)
        .field("inner", &ValueFuzzRecord::inner)
        .field("inners", &ValueFuzzRecord::inners)
        .field("target", &ValueFuzzRecord::target)
        .field("part", &ValueFuzzRecord::part)
        .field("place", &ValueFuzzRecord::place)
        .field("sound", &ValueFuzzRecord::sound);
  }
};

// Fixture::checkComponent looks this name up and dereferences the result, so both spellings must
// stay the same.
const engine::Register<ValueFuzzPart> registerPart("ValueFuzzPart");
// The numbers must follow the order of the enum's values: calm 0, busy 1, asleep 2.
const bool registerMood =
    (engine::registerEnum<ValueFuzzMood>("ValueFuzzMood", {{"calm", 0}, {"busy", 1}, {"asleep", 2}}), true);

// Two objects to refer to ("a" with two parts, "b" with none) and one asset.
class Fixture final : public engine::ValueResolver {
 public:
  // The namer is the reverse of object(): it turns a_ into "a" and b_ into "b". The ids are not
  // the object names "A" and "B", and both directions must agree or a written reference would not
  // read back.
  Fixture() {
    a_ = &world_.createObject("A");
    b_ = &world_.createObject("B");
    a_->addComponent<ValueFuzzPart>();
    a_->addComponent<ValueFuzzPart>();
    namer = [this](const GameObject& o) -> std::string { return &o == a_ ? "a" : &o == b_ ? "b" : ""; };
  }

  // While checking, a known id succeeds with a null pointer, so "the object exists" is told apart
  // from an error without handing out an object.
  engine::Result<GameObject*> object(std::string_view id) override {
    if (id == "a") return checking ? nullptr : a_;
    if (id == "b") return checking ? nullptr : b_;
    return engine::fail("no object has the id \"" + std::string(id) + "\"");
  }
  // As the scene loader checks: by type name and position, and whether that type fits the reference.
  engine::Status checkComponent(std::string_view id, std::string_view type, size_t index,
                                const engine::TypeDesc& ref) override {
    const engine::ComponentType& part = *engine::TypeRegistry::instance().find("ValueFuzzPart");
    // With no type named, any fitting component will do. A Transform reference is accepted
    // outright, while a part reference fits "a" but not "b", which has no parts.
    if (type.empty()) {
      if (engine::referenceTakesTransform(ref) || (id == "a" && engine::referenceFits(ref, part))) return {};
      return engine::fail("\"" + std::string(id) + "\" has no fitting component");
    }
    // An object has exactly one Transform, so only index 0 can name it.
    if (type == "Transform") {
      if (index > 0) return engine::fail("an object has one Transform");
      if (!engine::referenceTakesTransform(ref)) return engine::fail("the Transform does not fit");
      return {};
    }
    // Object "a" has two parts: index 0 and 1 are accepted if the type fits, and index 2 falls
    // through to the error at the end.
    if (id == "a" && type == "ValueFuzzPart" && index < 2) {
      if (engine::referenceFits(ref, part)) return {};
      return engine::fail("ValueFuzzPart does not fit");
    }
    return engine::fail("\"" + std::string(id) + "\" has no component " + std::string(type));
  }
  engine::Result<std::shared_ptr<Asset>> asset(std::string_view path, std::string_view kind) override {
    // The same shared sound is handed out each time, so both records of a round trip refer to one
    // asset.
    if (path == "Audio/click" && kind == ValueFuzzSound::kAssetKind) return std::shared_ptr<Asset>(sound_);
    return engine::fail("Resource \"" + std::string(path) + "\" not found");
  }

  // Set by fuzzOne around the check-only pass. It must be false again before a record is filled,
  // or its references would resolve to null.
  bool checking = false;
  // Captures this, so the fixture must stay at one address for as long as the namer is used.
  engine::ObjectNamer namer;

 private:
  engine::World world_;
  GameObject* a_ = nullptr;
  GameObject* b_ = nullptr;
  std::shared_ptr<ValueFuzzSound> sound_ = std::make_shared<ValueFuzzSound>();
};

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  // Made once and kept to the end: tearing a world down among static destructors helps nobody.
  static Fixture& fixture = *new Fixture;
  auto doc = engine::parseJsonText(text(bytes), "value.json");
  // Text that is not accepted as JSON holds no value to read, so there is nothing to check.
  if (!doc.ok()) return;
  const engine::TypeDesc& type = engine::typeDescOf<ValueFuzzRecord>();

  // Checking alone and reading into a record must agree.
  fixture.checking = true;
  // A null destination asks for the check alone, with nothing stored.
  std::optional<engine::ValueIssue> checked = engine::readValue(type, doc->value, nullptr, fixture);
  fixture.checking = false;
  ValueFuzzRecord first;
  std::optional<engine::ValueIssue> read = engine::readValue(type, doc->value, &first, fixture);
  // Only the presence of an issue is compared; the two passes may differ in its wording or
  // pointer.
  expect(checked.has_value() == read.has_value(), "checking and reading disagree on whether the value reads");
  if (read) {
    expect(!read->problem.empty(), "an issue says what is wrong");
    // An empty pointer stands for the whole document; a nested one looks like "/inners/0/label".
    expect(read->pointer.empty() || read->pointer.front() == '/', "an issue's pointer is a JSON pointer: " + read->pointer);
    return;
  }

  // The input is not compared with this form, since JSON can spell one value in several ways, such
  // as 1.0 and 1e0.
  nlohmann::json written = engine::writeValue(type, &first, fixture.namer);
  ValueFuzzRecord second;
  std::optional<engine::ValueIssue> again = engine::readValue(type, written, &second, fixture);
  expect(!again.has_value(), "what was written reads again: " + (again ? again->field + ": " + again->problem : ""));
  if (again) return;
  nlohmann::json rewritten = engine::writeValue(type, &second, fixture.namer);
  // Compares the two written forms instead of the records. A count of 3 is written as 3, read into
  // second and written as 3 again; a value lost or altered on the way would differ here.
  expect(rewritten == written, "reading what was written is exact: " + written.dump() + " then " + rewritten.dump());
}

}  // namespace

AMBLE_FUZZ_TARGET("value_json", fuzzOne)
