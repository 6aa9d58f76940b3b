/*
 * Checks how a mirror camera joins and leaves the culling service that the registry holds. The
 * tests build the world through the fixture, add the mirror object and run a frame so that its
 * start or removal takes effect, then read the service's camera count and enabled flag. culling()
 * goes through the registry, so makeRegistry() has to come first.
 */
#include "appearance/cloth.h"
#include "appearance/mirror.h"
#include "appearance_fixture.h"
#include "platform/render/camera.h"

namespace amble::testing {
namespace {

class MirrorCameraTest : public AppearanceFixture {
 protected:
  engine::GameObject& makeMirrorCamera() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("MirrorCamera");
    go.addComponent<engine::Camera>();
    go.addComponent<mirrorscript>();
    return go;
  }
  engine::CullingService& culling() { return *registry().dynamicCulling; }
};

TEST_F(MirrorCameraTest, RegistersItsCameraAndSwitchesTheServiceOn) {
  makeRegistry();
  w.frames(1);
  // Switched off beforehand, so the enabled() check at the end can succeed only if adding the
  // mirror turned it on.
  culling().setEnabled(false);
  engine::GameObject& mirror = makeMirrorCamera();
  w.frames(1);
  EXPECT_TRUE(culling().hasCamera(*mirror.getComponent<engine::Camera>()));
  EXPECT_EQ(culling().cameraCount(), 1u);
  EXPECT_TRUE(culling().enabled());
}

TEST_F(MirrorCameraTest, ADestroyedMirrorCameraLeavesTheService) {
  makeRegistry();
  engine::Camera& player = w->createObject("HeadCamera").addComponent<engine::Camera>();
  w.frames(1);
  culling().addCamera(player);
  engine::GameObject& mirror = makeMirrorCamera();
  w.frames(1);
  ASSERT_EQ(culling().cameraCount(), 2u);
  culling().setEnabled(false);
  w->destroy(mirror);
  w.frames(1);
  EXPECT_EQ(culling().cameraCount(), 1u);
  EXPECT_TRUE(culling().hasCamera(player)) << "only the mirror's own camera goes";
  EXPECT_TRUE(culling().enabled());
}

TEST_F(MirrorCameraTest, OnlyTheRegistrysServiceIsUsed) {
  auto& stray = w->createObject("Stray culling").addComponent<engine::CullingService>();
  // No registry exists in this test, so the mirror has to start and be destroyed without one, and
  // must not fall back on the stray service.
  engine::GameObject& mirror = makeMirrorCamera();
  w.frames(1);
  EXPECT_EQ(stray.cameraCount(), 0u);
  w->destroy(mirror);
  w.frames(1);
  EXPECT_EQ(stray.cameraCount(), 0u);
}

TEST_F(MirrorCameraTest, ButtonsWithoutAnOutfitDoNothing) {
  makeRegistry();
  auto& buttons = w->createObject("Mirror").addComponent<MirrorTurningClothComponent>();
  w.frames(1);
  buttons.ChooseHair(1);
  buttons.ChooseShoes(-1);
  EXPECT_FALSE(store->hasKey("Hair"));
}

}  // namespace
}  // namespace amble::testing
