// Polymorphic plain records: a scene chooses the class of a shared_ptr field by
// name and sets that class's fields; a copy holds its own instance of the same
// class; writing gives back what reads to the same value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/reflect_registry.h"
#include "platform/resources/value_json.h"
#include "platform/scene/instantiate.h"
#include "platform/scene/scene_fixture.h"

namespace engine::scenetest {
namespace {

// The virtual functions make the class polymorphic, so the real class behind a shared_ptr<Mind>
// can be found at run time, and say() lets a test see which one was made.
struct Mind {
  bool awake = false;
  virtual ~Mind() = default;
  virtual std::string say() const { return "..."; }
  static void describe(Describe<Mind>& d) { d.field("awake", &Mind::awake); }
};
struct Baker : Mind {
  // The default that stays when a file gives the class name without this field.
  int loaves = 3;
  std::string say() const override { return "bread"; }
  // base<Mind>() brings in the fields of the base, so a file can set awake on a Baker too.
  static void describe(Describe<Baker>& d) { d.base<Mind>().field("loaves", &Baker::loaves); }
};
// Carries an object reference, which has to be redirected when the object holding the record is
// copied.
struct Guard : Mind {
  Handle<GameObject> post;
  std::string say() const override { return "halt"; }
  static void describe(Describe<Guard>& d) { d.base<Mind>().field("post", &Guard::post); }
};
// Held by no name: a file cannot choose it.
struct Stranger : Mind {};

// The second template argument is the class the field holds, so these three names are what a
// shared_ptr<Mind> accepts. Mind is registered under itself, which lets a file choose the plain
// base. The order here is also the order in which the message for an unknown class lists them.
const bool mindClasses = (registerRecordClass<Mind, Mind>("Mind"), registerRecordClass<Baker, Mind>("Baker"),
                          registerRecordClass<Guard, Mind>("Guard"), true);

struct Errand {
  std::shared_ptr<Mind> mind;
  static void describe(Describe<Errand>& d) { d.field("mind", &Errand::mind); }
};

// Holds the record directly, in a list and inside another record, since a copy must make new
// instances in all three places.
struct Thinker : Component {
  std::shared_ptr<Mind> mind;
  std::vector<std::shared_ptr<Mind>> crowd;
  Errand errand;
  static void describe(Describe<Thinker>& d) {
    d.field("mind", &Thinker::mind).field("crowd", &Thinker::crowd).field("errand", &Thinker::errand);
  }
};
const Register<Thinker> registerThinker("Thinker");

using json = nlohmann::json;

class RecordClassTest : public SceneFixture {
 protected:
  // The argument is the JSON object for the Thinker's fields, pasted into a scene that also has a
  // Gate for them to refer to. The checks are EXPECTs because gtest allows ASSERT only in
  // functions that return void.
  GameObject& load(const std::string& fields) {
    write("scenes/Minds.json", R"({"objects": [
      {"id": "gate", "name": "Gate"},
      {"id": "t", "name": "Thinker", "components": [{"type": "Thinker", "fields": )" + fields + R"(}]}]})");
    auto scene = scenes->loadSceneNow("Minds");
    EXPECT_TRUE(scene.ok()) << scene.error();
    GameObject* o = w->find("Thinker");
    EXPECT_NE(o, nullptr);
    return *o;
  }
  // Describes the pointer, not the Mind behind it, so the tests hand readValue and writeValue the
  // address of a shared_ptr.
  const TypeDesc& mindType() const { return typeDescOf<std::shared_ptr<Mind>>(); }
};

// Uses each form a record can take: an object with a class and fields, a bare class name, and
// null. The null keeps its place as an empty pointer, so crowd has four entries.
TEST_F(RecordClassTest, ASceneChoosesEachClassByNameAndSetsItsFields) {
  GameObject& o = load(R"({"mind": {"class": "Guard", "awake": true, "post": {"ref": "gate"}},
                           "crowd": ["Baker", {"class": "Baker", "loaves": 7}, null, {"class": "Mind"}],
                           "errand": {"mind": {"class": "Baker", "awake": true}}})");
  const Thinker& t = *o.getComponent<Thinker>();
  ASSERT_TRUE(t.mind);
  EXPECT_EQ(t.mind->say(), "halt");
  EXPECT_TRUE(t.mind->awake) << "a base class's field is set through the subclass";
  EXPECT_EQ(static_cast<const Guard&>(*t.mind).post.get(), w->find("Gate"));
  ASSERT_EQ(t.crowd.size(), 4u);
  EXPECT_EQ(t.crowd[0]->say(), "bread");
  EXPECT_EQ(static_cast<const Baker&>(*t.crowd[0]).loaves, 3) << "a bare name keeps the class's defaults";
  EXPECT_EQ(static_cast<const Baker&>(*t.crowd[1]).loaves, 7);
  EXPECT_FALSE(t.crowd[2]);
  EXPECT_EQ(t.crowd[3]->say(), "...");
  ASSERT_TRUE(t.errand.mind);
  EXPECT_EQ(t.errand.mind->say(), "bread");
}

// Here the gate is a child of the Thinker and is copied with it, so the Guard's post must move to
// the new gate.
TEST_F(RecordClassTest, ACopyHoldsItsOwnInstanceOfTheSameClassWithReferencesIntoTheCopy) {
  write("scenes/Post.json", R"({"objects": [
    {"id": "t", "name": "Thinker", "components": [{"type": "Thinker", "fields": {
       "mind": {"class": "Guard", "post": {"ref": "gate"}}, "crowd": [{"class": "Baker", "loaves": 5}],
       "errand": {"mind": "Baker"}}}]},
    {"id": "gate", "name": "Gate", "parent": "t"}]})");
  ASSERT_TRUE(scenes->loadSceneNow("Post").ok());
  GameObject& original = *w->find("Thinker");
  GameObject& copy = instantiate(original, nullptr);
  Thinker& a = *original.getComponent<Thinker>();
  Thinker& b = *copy.getComponent<Thinker>();
  ASSERT_TRUE(b.mind && b.crowd.size() == 1 && b.crowd[0]);
  EXPECT_NE(b.mind.get(), a.mind.get()) << "the copy must not share the original's instance";
  EXPECT_NE(b.crowd[0].get(), a.crowd[0].get()) << "nor inside a list";
  ASSERT_TRUE(b.errand.mind);
  EXPECT_NE(b.errand.mind.get(), a.errand.mind.get()) << "nor inside a record";
  EXPECT_EQ(b.mind->say(), "halt");
  Transform* copiedGate = copy.transform().find("Gate");
  ASSERT_NE(copiedGate, nullptr);
  EXPECT_EQ(static_cast<Guard&>(*b.mind).post.get(), &copiedGate->gameObject())
      << "a reference inside the record follows the copy";
  // Changing the original afterwards shows that nothing is shared: it now has 9, while the copy
  // keeps the 5 from the file.
  static_cast<Baker&>(*a.crowd[0]).loaves = 9;
  EXPECT_EQ(static_cast<Baker&>(*b.crowd[0]).loaves, 5);
}

TEST_F(RecordClassTest, WritingGivesTheClassNameAndFieldsThatReadBackToTheSameValue) {
  const TypeDesc& t = mindType();
  std::shared_ptr<Mind> baker = std::make_shared<Baker>();
  baker->awake = true;
  static_cast<Baker&>(*baker).loaves = 11;
  // An empty namer will do, because a Baker holds no object reference that would need an id.
  json written = writeValue(t, &baker, {});
  EXPECT_EQ(written, (json{{"class", "Baker"}, {"awake", true}, {"loaves", 11}}));
  std::shared_ptr<Mind> back;
  // The plain base resolver is enough, as these values contain no ids or asset paths.
  ValueResolver resolver;
  EXPECT_FALSE(readValue(t, written, &back, resolver));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->say(), "bread");
  EXPECT_EQ(static_cast<Baker&>(*back).loaves, 11);

  std::shared_ptr<Mind> none;
  EXPECT_TRUE(writeValue(t, &none, {}).is_null());
  // The class is taken from the instance, not from the type of the pointer; otherwise this would
  // be written as a Mind.
  std::shared_ptr<Mind> stranger = std::make_shared<Stranger>();
  EXPECT_TRUE(writeValue(t, &stranger, {}).is_null()) << "a class without a name cannot be written";
  // back still holds the Baker here, so null has to clear it, not just leave it be.
  EXPECT_FALSE(readValue(t, json(nullptr), &back, resolver));
  EXPECT_FALSE(back) << "null empties the field";
}

TEST_F(RecordClassTest, BadRecordsNameTheProblemAndLeaveTheFieldAlone) {
  struct Case {
    const char* name;
    const char* value;
    const char* problem;
    bool classRefused;  // refused before any instance is made (field errors are caught by the check pass)
  };
  const Case cases[] = {
      {"unknown class", R"({"class": "Pirate"})", "unknown class \"Pirate\" of Mind (one of Mind, Baker, Guard)", true},
      {"no class", R"({"awake": true})", "expected a class name of Mind", true},
      {"class not text", R"({"class": 3})", "expected a class name of Mind", true},
      {"number", "4", "expected a class name of Mind", true},
      {"field of another class", R"({"class": "Baker", "post": null})", "unknown field \"post\" of Baker", false},
      {"bad field value", R"({"class": "Baker", "loaves": "many"})", "expected a whole number", false},
  };
  const TypeDesc& t = mindType();
  ValueResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so that a refused read which emptied or replaced the field would show.
    std::shared_ptr<Mind> held = std::make_shared<Guard>();
    Mind* before = held.get();
    auto checked = readValue(t, json::parse(c.value), nullptr, resolver);
    ASSERT_TRUE(checked);
    EXPECT_NE(checked->problem.find(c.problem), std::string::npos) << checked->problem;
    // For errors in a field the test stops at the check pass and asks nothing about what a full
    // read would leave behind.
    if (!c.classRefused) continue;
    // True means that an issue came back, so the read was refused.
    EXPECT_TRUE(readValue(t, json::parse(c.value), &held, resolver));
    EXPECT_EQ(held.get(), before) << "a refused value is refused before the field changes";
  }
}

// The first entry of crowd is valid and the second is not, so the error names index 1. One bad
// entry fails the whole load, and no Thinker is left in the world.
TEST_F(RecordClassTest, ABadRecordInASceneFailsTheLoadNamingTheField) {
  testing::LogCapture logs;
  write("scenes/Bad.json", R"({"objects": [{"id": "t", "name": "Thinker", "components": [
    {"type": "Thinker", "fields": {"crowd": [{"class": "Baker"}, {"class": "Pirate"}]}}]}]})");
  auto scene = scenes->loadSceneNow("Bad");
  ASSERT_FALSE(scene.ok());
  EXPECT_NE(scene.error().find("crowd[1]"), std::string::npos) << scene.error();
  EXPECT_NE(scene.error().find("Pirate"), std::string::npos) << scene.error();
  EXPECT_EQ(w->find("Thinker"), nullptr);
}

}  // namespace
}  // namespace engine::scenetest
