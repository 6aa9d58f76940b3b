// The game's own content loads and plays with the engine facilities.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/core/reflect_registry.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"
#include "platform/scene/instantiate.h"
#include "platform/scene/template.h"
#include "support/test_world.h"

namespace amble {
namespace {

// Receives the walk's footfalls. The events reach it by the operation name "step", so without the
// describe entry the count would stay at 0 even while the animation walks.
struct StepCounter : engine::Component {
  int steps = 0;
  void step() { ++steps; }
  static void describe(engine::Describe<StepCounter>& d) { d.op("step", &StepCounter::step); }
};
const engine::Register<StepCounter> registerStepCounter("ContentStepCounter");

class ContentTest : public ::testing::Test {
 protected:
  ContentTest() {
    const char* root = std::getenv("AMBLE_CONTENT");
    engine::Resources::setRoot(root ? root : "content");
    // The animation module is added before any body is made, since the tests below need animators
    // that advance with the world's frames.
    world->addModule<engine::AnimationSystem>();
  }
  engine::testing::TestWorld world;
};

TEST_F(ContentTest, HumanoidTemplateHasEveryBoneAndWalksWithFootfalls) {
  auto humanoid = engine::Resources::load<engine::Template>("templates/Humanoid");
  ASSERT_TRUE(humanoid);
  auto made = engine::instantiate(*humanoid);
  ASSERT_TRUE(made.ok()) << made.error();
  // The first star unwraps the result and the second the pointer inside it, so this line must stay
  // after the check that the result is ok.
  engine::GameObject& body = **made;
  auto* animator = body.getComponent<engine::Animator>();
  ASSERT_NE(animator, nullptr);
  for (auto bone : {engine::HumanBodyBones::Head, engine::HumanBodyBones::Neck, engine::HumanBodyBones::LeftEye,
                    engine::HumanBodyBones::RightEye, engine::HumanBodyBones::Chest, engine::HumanBodyBones::RightHand,
                    engine::HumanBodyBones::LeftHand}) {
    EXPECT_NE(animator->getBoneTransform(bone), nullptr) << engine::humanBoneName(bone);
  }
  // Added to the same object as the Animator, which is where the footfall events arrive.
  auto& counter = body.addComponent<StepCounter>();
  world.frames(10);
  // The idle count is taken first, so the footfalls counted later can only come from walking.
  EXPECT_EQ(counter.steps, 0) << "idle has no footfalls";
  animator->setBool("isWalking", true);
  world.seconds(2.05);
  EXPECT_TRUE(animator->isInState("Walk"));
  // At two footfalls a second, 2.05 seconds hold about four. The range of 3 to 5 leaves room for
  // one lost in the cross-fade or one falling at the very edge.
  EXPECT_GE(counter.steps, 3);  // two footfalls a second, after the cross-fade
  EXPECT_LE(counter.steps, 5);
}

TEST_F(ContentTest, HumanoidPoseBakesIntoOneStandingMesh) {
  auto humanoid = engine::Resources::load<engine::Template>("templates/Humanoid");
  ASSERT_TRUE(humanoid);
  auto made = engine::instantiate(*humanoid);
  ASSERT_TRUE(made.ok()) << made.error();
  auto* skin = (*made)->getComponent<engine::SkinnedMeshRenderer>();
  ASSERT_NE(skin, nullptr);
  // The skeleton needs frames to take its animated pose before the mesh is baked from it.
  world.frames(2);
  engine::Mesh baked;
  skin->bakeMesh(baked);
  ASSERT_FALSE(baked.vertices().empty());
  // Both start beyond any real vertex, so the first one replaces them. The check for an empty mesh
  // above keeps these start values from reaching the comparisons.
  float lowest = 1e9f, highest = -1e9f;
  for (const auto& v : baked.vertices()) {
    lowest = std::min(lowest, v.y);
    highest = std::max(highest, v.y);
  }
  EXPECT_NEAR(lowest, 0.0f, 0.08f) << "feet on the ground";
  // Accepts heights from 1.58 to 1.82.
  EXPECT_NEAR(highest, 1.7f, 0.12f) << "a grown-up's height";
}

// The baker of the world scene wears the baker townsperson's look: the same
// parts and materials on a skeleton of the same bones, idling on the humanoid's
// animations, under the baker object that keeps his collider and dialogue.
TEST_F(ContentTest, TheWorldsBakerWearsTheBakerTownspersonsLook) {
  const std::string root = std::getenv("AMBLE_CONTENT") ? std::getenv("AMBLE_CONTENT") : "content";
  auto look = engine::readJsonFile(root + "/templates/TownspersonBaker.json", "templates/TownspersonBaker.json");
  // This local is the parsed scene file and hides the fixture's world of the same name. The test
  // compares the two files as data and runs no frame.
  auto world = engine::readJsonFile(root + "/scenes/World.json", "scenes/World.json");
  ASSERT_TRUE(look.ok()) << look.error();
  ASSERT_TRUE(world.ok()) << world.error();
  ASSERT_TRUE(look->value.contains("objects") && world->value.contains("objects"));
  using nlohmann::json;
  // Returns a pointer into the parsed file, valid for as long as that file's result lives, or null
  // when no object has the id.
  auto byId = [](const json& file, const std::string& id) -> const json* {
    for (const json& o : file["objects"]) {
      if (o.value("id", "") == id) return &o;
    }
    return nullptr;
  };
  // A component's fields (an empty object when it sets none); null when the object has no such component.
  static const json noFields = json::object();
  auto component = [](const json& object, const std::string& type) -> const json* {
    if (!object.contains("components")) return nullptr;
    for (const json& c : object["components"]) {
      // The empty object is static, so its address can be returned and outlives the call. Callers
      // can then tell a component that sets nothing from one that is not there.
      if (c.value("type", "") == type) return c.contains("fields") ? &c["fields"] : &noFields;
    }
    return nullptr;
  };
  const json* humanoid = byId(look->value, "humanoid");
  const json* body = byId(world->value, "bakerBody");
  ASSERT_NE(humanoid, nullptr);
  ASSERT_NE(body, nullptr);
  // The body hangs under the baker object, while the components checked next must be on the baker
  // itself.
  EXPECT_EQ(body->value("parent", ""), "baker");
  const json* baker = byId(world->value, "baker");
  ASSERT_NE(baker, nullptr);
  for (const char* kept : {"CapsuleCollider", "ActivatableComponent", "DialogueComponent", "Character"}) {
    EXPECT_NE(component(*baker, kept), nullptr) << kept;
  }
  const json* skin = component(*body, "SkinnedMeshRenderer");
  const json* lookSkin = component(*humanoid, "SkinnedMeshRenderer");
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(lookSkin, nullptr);
  // Both sides must have the field before it is read below, because [] on a const json object has
  // no defined result for a missing key.
  for (const char* field : {"parts", "materials", "bones"}) {
    ASSERT_TRUE(skin->contains(field) && lookSkin->contains(field)) << field;
  }
  EXPECT_EQ((*skin)["parts"], (*lookSkin)["parts"]);
  EXPECT_EQ((*skin)["materials"], (*lookSkin)["materials"]);
  ASSERT_NE(component(*body, "Animator"), nullptr);
  // The fields are compared as a whole, so a setting added to one Animator and not the other fails
  // here.
  EXPECT_EQ(*component(*body, "Animator"), *component(*humanoid, "Animator"));
  // Bone by bone: the same name and placement, under the same parent.
  const json& bones = (*skin)["bones"];
  const json& lookBones = (*lookSkin)["bones"];
  // The lists are walked by one shared index, so their sizes must match first. Equal sizes also
  // rule out extra bones at the end.
  ASSERT_EQ(bones.size(), lookBones.size());
  // Ids may differ between the two files, so parents are looked up by id in their own file and
  // compared by name. An object whose parent is not found gives "(none)".
  auto parentName = [&](const json& file, const json& o) {
    const json* p = byId(file, o.value("parent", ""));
    return p ? p->value("name", "") : std::string("(none)");
  };
  for (size_t i = 0; i < bones.size(); ++i) {
    // A bone entry holds only a reference, whose id has to be looked up in the file it came from.
    const json* bone = byId(world->value, bones[i].value("ref", ""));
    const json* lookBone = byId(look->value, lookBones[i].value("ref", ""));
    ASSERT_NE(bone, nullptr) << bones[i];
    ASSERT_NE(lookBone, nullptr) << lookBones[i];
    const std::string name = bone->value("name", "");
    EXPECT_EQ(name, lookBone->value("name", ""));
    EXPECT_EQ(bone->value("transform", json()), lookBone->value("transform", json())) << name;
    const std::string up = parentName(world->value, *bone), lookUp = parentName(look->value, *lookBone);
    // One difference is allowed: what sits directly under the template's root, "Townsperson
    // Baker", sits under "Body" in the scene.
    EXPECT_TRUE(up == lookUp || (up == "Body" && lookUp == "Townsperson Baker")) << name << " under " << up;
  }
}

}  // namespace
}  // namespace amble
