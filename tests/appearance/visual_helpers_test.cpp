/*
 * Tests the arithmetic that picks a tile from a sprite sheet, the sign component that applies it
 * to a material, and the component that gives a collider the shape of a posed skinned mesh. The
 * arithmetic is tried as a plain function; the components run in a small headless world where
 * frames advance time. The last test loads scene text and expects a bad tile count to be refused
 * there, before a component could run with it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appearance/visual_helpers.h"
#include "platform/core/game_object.h"
#include "platform/physics/colliders.h"
#include "platform/render/renderer.h"
#include "platform/scene/scene_file.h"
#include "support/test_world.h"

namespace amble::testing {
namespace {

TEST(SpriteFrame, FramesRunAlongRowsFromTheTopAndStartAgain) {
  struct Case {
    const char* name;
    double seconds;
    int tilesX, tilesY;
    float fps;
    int frame;
    float offsetX, offsetY;
  };
  // The expected frame is the whole part of seconds × fps, wrapped at tilesX × tilesY. Column is
  // frame % tilesX and row is frame / tilesX, counted from the top, while texture y grows upwards,
  // so offset y is 1 - (row + 1) / tilesY. Frame 9 on 8 x 8 is column 1, row 1: x = 1/8 = 0.125, y
  // = 1 - 2/8 = 0.75. The added 1e-6 keeps rounding from leaving a time just short of its frame.
  const Case cases[] = {
      {"frame 0 at the start", 0, 8, 8, 24, 0, 0, 0.875f},
      {"still frame 0 just before 1/24 s", 0.99 / 24, 8, 8, 24, 0, 0, 0.875f},
      {"frame 1 at 1/24 s", 1.0 / 24 + 1e-6, 8, 8, 24, 1, 0.125f, 0.875f},
      {"frame 9: second row, second column", 9.0 / 24 + 1e-6, 8, 8, 24, 9, 0.125f, 0.75f},
      {"frame 63: bottom right", 63.0 / 24 + 1e-6, 8, 8, 24, 63, 0.875f, 0},
      {"after 64 frames back to frame 0", 64.0 / 24 + 1e-6, 8, 8, 24, 0, 0, 0.875f},
      {"a 4 x 2 sheet, frame 5", 5.5, 4, 2, 1, 5, 0.25f, 0},
      {"one tile never moves", 100, 1, 1, 24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SpriteFrame f = spriteFrameAt(c.seconds, c.tilesX, c.tilesY, c.fps);
    EXPECT_EQ(f.frame, c.frame) << c.name;
    EXPECT_NEAR(f.offset.x, c.offsetX, 1e-6) << c.name;
    EXPECT_NEAR(f.offset.y, c.offsetY, 1e-6) << c.name;
    EXPECT_NEAR(f.scale.x, 1.f / float(c.tilesX), 1e-6) << c.name;
    EXPECT_NEAR(f.scale.y, 1.f / float(c.tilesY), 1e-6) << c.name;
  }
}

class AnimatedSignTest : public ::testing::Test {
 protected:
  AnimatedSignTest() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Sign");
    go.addComponent<engine::MeshFilter>().primitive = "plane";
    renderer = &go.addComponent<engine::MeshRenderer>();
    shared = std::make_shared<engine::Material>();
    renderer->setSharedMaterial(shared);
    // Added last, when the renderer already has its shared material; the batch stays open until
    // the constructor ends.
    sign = &go.addComponent<anm_tex_01>();
  }
  engine::testing::TestWorld w;
  engine::MeshRenderer* renderer = nullptr;
  anm_tex_01* sign = nullptr;
  std::shared_ptr<engine::Material> shared;
};

TEST_F(AnimatedSignTest, MovesTheWindowOfItsOwnMaterialByRealTime) {
  // 0.01 s × 24 is 0.24, so this is still frame 0. The 19 later frames bring the time to 0.01 + 19
  // × 0.02 = 0.39 s, and 0.39 × 24 = 9.36 gives frame 9.
  w.frames(1, 0.01f);
  ASSERT_TRUE(renderer->hasOwnMaterial());
  EXPECT_EQ(renderer->material().textureOffset("_MainTex"), (engine::Vector2{0, 0.875f}));
  EXPECT_EQ(renderer->material().textureScale("_MainTex"), (engine::Vector2{0.125f, 0.125f}));
  w.frames(19, 0.02f);  // 0.39 s: frame 9
  EXPECT_NEAR(renderer->material().textureOffset("_MainTex").x, 0.125f, 1e-6);
  EXPECT_NEAR(renderer->material().textureOffset("_MainTex").y, 0.75f, 1e-6);
  EXPECT_EQ(shared->textureOffset("_MainTex"), (engine::Vector2{0, 0})) << "the shared material stays as it was";
}

TEST_F(AnimatedSignTest, ATileCountBelowOneFromCodeShowsNothing) {
  // Set directly on the component, past the check made when a scene loads, so the component itself
  // has to cope with zero tiles.
  sign->uvAnimationTileX = 0;
  w.frames(3);
  EXPECT_FALSE(renderer->hasOwnMaterial());
}

TEST(PosedCollider, TakesTheShapeOfTheFirstPoseAndKeepsIt) {
  engine::testing::TestWorld w;
  engine::MeshCollider* collider = nullptr;
  engine::Transform* bone = nullptr;
  engine::SkinnedMeshRenderer* skinned = nullptr;
  {
    // The inner scope closes the batch before the first frame, once bones, parts and collider are
    // all in place.
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("Statue");
    engine::GameObject& arm = w->createObject("Arm", &go.transform());
    arm.transform().setLocalPosition({0, 1, 0});
    bone = &arm.transform();
    skinned = &go.addComponent<engine::SkinnedMeshRenderer>();
    skinned->setSharedMaterial(std::make_shared<engine::Material>());
    skinned->bones.push_back(bone);
    engine::SkinnedPart part;
    part.bone = 0;
    part.primitive = "box";
    skinned->parts.push_back(part);
    collider = &go.addComponent<engine::MeshCollider>();
    go.addComponent<skinnedmeshcollider>();
  }
  w.frames(1);
  ASSERT_TRUE(collider->mesh());
  const auto first = collider->mesh();
  EXPECT_EQ(first->indices.size(), 36u);  // the box's twelve triangles
  // Starts above the whole box. The bone is at y = 1 and the box reaches 0.5 below it, hence 0.5.
  float lowest = 10;
  for (const engine::Vector3& v : first->vertices) lowest = std::min(lowest, v.y);
  EXPECT_NEAR(lowest, 0.5f, 1e-5) << "the box sits on the bone, 1 m up";

  bone->setLocalPosition({0, 3, 0});
  w.frames(5);
  EXPECT_EQ(collider->mesh(), first) << "the collider is not updated after start";
}

TEST(AnimatedSignData, ATileCountBelowOneIsRefusedWhenTheSceneLoads) {
  for (const char* field : {"uvAnimationTileX", "uvAnimationTileY"}) {
    // One field is set to 0 and the other left out, so both limits are tested separately.
    const std::string text = std::string(R"({"objects": [{"id": "sign", "components": [{"type": "anm_tex_01", "fields": {")") +
                             field + R"(": 0}}]}]})";
    auto read = engine::parseSceneText(text, "scenes/Signs.json");
    ASSERT_FALSE(read.ok()) << field;
    EXPECT_NE(read.error().find("scenes/Signs.json"), std::string::npos) << read.error();
    EXPECT_NE(read.error().find(field), std::string::npos) << read.error();
  }
  auto fine = engine::parseSceneText(
      R"({"objects": [{"id": "sign", "components": [{"type": "anm_tex_01", "fields": {"uvAnimationTileX": 1, "uvAnimationTileY": 4}}]}]})",
      "scenes/Signs.json");
  EXPECT_TRUE(fine.ok()) << fine.error();
}

}  // namespace
}  // namespace amble::testing
