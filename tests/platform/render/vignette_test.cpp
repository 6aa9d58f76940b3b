#include <gtest/gtest.h>

#include "platform/render/vignette.h"
#include "platform/render/render_fixture.h"

namespace engine {
namespace {

TEST(ComfortVignette, DarknessAcrossTheView) {
  struct Case {
    const char* name;
    float coverage, feather, strength;
    float r;
    float alpha;
  } cases[] = {
      {"no strength leaves the view clear", 1, 0, 0, 1, 0},
      {"closed (loading): centre dark", 1, 0, 1, 0, 1},
      {"closed (loading): corner dark", 1, 0, 1, 1, 1},
      {"walking: centre clear", 0.8f, 0.1f, 0.2f, 0, 0},
      {"walking: at the opening", 0.8f, 0.1f, 0.2f, 0.84f, 0},
      {"walking: halfway through the edge", 0.8f, 0.1f, 0.2f, 0.89f, 0.5f},
      {"walking: past the edge", 0.8f, 0.1f, 0.2f, 0.95f, 1},
      {"hard edge: just inside", 0.5f, 0, 1, 0.49f, 0},
      {"hard edge: just outside", 0.5f, 0, 1, 0.51f, 1},
      {"negative feather is a hard edge", 0.5f, -0.3f, 1, 0.51f, 1},
      {"strength above 1 counts as 1", 0.5f, 0, 3, 0.49f, 0},
      {"negative strength is clear", 1, 0, -0.5f, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ComfortVignette::alphaAt(c.coverage, c.feather, c.strength, c.r), c.alpha, 1e-4) << c.name;
  }
  EXPECT_FLOAT_EQ(ComfortVignette::openingRadius(0.8f, 0.2f), 0.84f);
}

class VignetteTest : public ::testing::Test {
 protected:
  VignetteTest() {
    Camera& cam = rw.camera();
    v = &cam.gameObject().addComponent<ComfortVignette>();
    head = &rw.w->createObject("Player").transform();
    v->watched = head;
  }
  // Turns the watched object by `degrees` each frame for `frames` frames.
  void turn(float degrees, int frames) {
    for (int i = 0; i < frames; ++i) {
      head->rotate({0, degrees, 0});
      rw.frame();
    }
  }
  testing::RenderWorld rw;
  ComfortVignette* v = nullptr;
  Transform* head = nullptr;
};

TEST_F(VignetteTest, ForcedModeUsesTheForcedStrength) {
  v->forced = true;
  v->forcedStrength = 0.2f;
  turn(10, 5);
  EXPECT_FLOAT_EQ(v->strength(), 0.2f);
  // What the loading gate writes, and what walking writes back.
  v->coverage = 1;
  v->feather = 0;
  v->forcedStrength = 1;
  EXPECT_FLOAT_EQ(v->alphaAt(0), 1);
  v->coverage = 0.8f;
  v->feather = 0.1f;
  v->forcedStrength = 0.2f;
  EXPECT_FLOAT_EQ(v->alphaAt(0), 0);
  // Head turn values are stored unclamped and clamped when drawn.
  v->forcedStrength = 150.f / 90.f;
  v->feather = 1 - 150.f / 90.f;
  EXPECT_FLOAT_EQ(v->forcedStrength, 150.f / 90.f);
  EXPECT_FLOAT_EQ(v->strength(), 1);
}

TEST_F(VignetteTest, TurningTheWatchedObjectRaisesTheStrength) {
  rw.frame();
  EXPECT_FLOAT_EQ(v->strength(), 0);
  // 2.5° per 0.02 s frame is 125°/s, past full strength; it rises at 4 per second.
  turn(2.5f, 5);
  EXPECT_NEAR(v->strength(), 0.4f, 1e-3);
  turn(2.5f, 20);
  EXPECT_FLOAT_EQ(v->strength(), 1);
  // Holding still lets it fade again.
  turn(0, 10);
  EXPECT_NEAR(v->strength(), 0.2f, 1e-3);
  turn(0, 10);
  EXPECT_FLOAT_EQ(v->strength(), 0);
  // Half speed settles at half strength.
  turn(1.2f, 30);
  EXPECT_NEAR(v->strength(), 0.5f, 1e-3);
}

TEST_F(VignetteTest, WithoutAWatchedObjectItWatchesItsCamera) {
  v->watched = nullptr;
  Transform& camT = v->transform();
  for (int i = 0; i < 25; ++i) {
    camT.rotate({0, 5, 0});
    rw.frame();
  }
  EXPECT_FLOAT_EQ(v->strength(), 1);
  // A destroyed watched object falls back the same way.
  v->watched = head;
  rw.w->destroy(head->gameObject());
  rw.frame();
  EXPECT_FALSE(v->watched.alive());
  // Switching between objects is no turn: the camera holds still, so it fades.
  for (int i = 0; i < 5; ++i) rw.frame();
  EXPECT_LT(v->strength(), 1);
}

}  // namespace
}  // namespace engine
