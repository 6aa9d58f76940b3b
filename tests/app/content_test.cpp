// The game's own content loads and plays with the engine facilities.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/anim/animation_system.h"
#include "platform/anim/animator.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/core/reflect_registry.h"
#include "platform/resources/resources.h"
#include "platform/scene/instantiate.h"
#include "platform/scene/template.h"
#include "support/test_world.h"

namespace amble {
namespace {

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
    world->addModule<engine::AnimationSystem>();
  }
  engine::testing::TestWorld world;
};

TEST_F(ContentTest, HumanoidTemplateHasEveryBoneAndWalksWithFootfalls) {
  auto humanoid = engine::Resources::load<engine::Template>("templates/Humanoid");
  ASSERT_TRUE(humanoid);
  auto made = engine::instantiate(*humanoid);
  ASSERT_TRUE(made.ok()) << made.error();
  engine::GameObject& body = **made;
  auto* animator = body.getComponent<engine::Animator>();
  ASSERT_NE(animator, nullptr);
  for (auto bone : {engine::HumanBodyBones::Head, engine::HumanBodyBones::Neck, engine::HumanBodyBones::LeftEye,
                    engine::HumanBodyBones::RightEye, engine::HumanBodyBones::Chest, engine::HumanBodyBones::RightHand,
                    engine::HumanBodyBones::LeftHand}) {
    EXPECT_NE(animator->getBoneTransform(bone), nullptr) << engine::humanBoneName(bone);
  }
  auto& counter = body.addComponent<StepCounter>();
  world.frames(10);
  EXPECT_EQ(counter.steps, 0) << "idle has no footfalls";
  animator->setBool("isWalking", true);
  world.seconds(2.05);
  EXPECT_TRUE(animator->isInState("Walk"));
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
  world.frames(2);
  engine::Mesh baked;
  skin->bakeMesh(baked);
  ASSERT_FALSE(baked.vertices().empty());
  float lowest = 1e9f, highest = -1e9f;
  for (const auto& v : baked.vertices()) {
    lowest = std::min(lowest, v.y);
    highest = std::max(highest, v.y);
  }
  EXPECT_NEAR(lowest, 0.0f, 0.08f) << "feet on the ground";
  EXPECT_NEAR(highest, 1.7f, 0.12f) << "a grown-up's height";
}

}  // namespace
}  // namespace amble
