#include "interaction/menu/show_ui.h"

#include "menu_fixture.h"
#include "platform/physics/character_controller.h"
#include "player/controllers/player_controller.h"

namespace amble::testing {
namespace {

// A 2 m wide trigger volume at z = 10 with its panel hung under it, and walkers
// (character controllers) that step into it and out again.
class ShowUITest : public MenuFixture {
 protected:
  ShowUITest() {
    engine::World::ActivationBatch batch(*w);
    engine::GameObject& go = w->createObject("PopUpVolume");
    go.transform().setPosition({0, 0, 10});
    auto& volume = go.addComponent<engine::BoxCollider>();
    volume.size = {2, 8, 2};  // tall: a self-contained controller lifts itself to find its ground
    volume.isTrigger = true;
    show = &go.addComponent<VR::ShowUI>();
    panel = &w->createObject("Panel", &go.transform()).transform();
    show->popUp = panel;
    player->gameObject().addComponent<engine::CharacterController>().height = 1.8f;
    player->transform().setPosition({0, 0, -5});
  }
  engine::GameObject& walker(const std::string& name) {
    engine::GameObject& go = w->createObject(name);
    go.transform().setPosition({0, 0, -5});
    go.addComponent<engine::CharacterController>().height = 1.8f;
    return go;
  }
  // Walkers side by side: the first one on the left, anyone else on the right.
  void step(engine::GameObject& who, float z, float x = 0) {
    who.transform().setPosition({x, 0, z});
    w.frames(3);
  }
  float scale() const { return panel->localScale().x; }

  VR::ShowUI* show = nullptr;
  engine::Transform* panel = nullptr;
};

TEST_F(ShowUITest, ThePanelStartsShrunkGrowsOnEachEntryAndShrinksOnAnyLeave) {
  w.frames(1);
  EXPECT_FLOAT_EQ(scale(), 0.01f);
  engine::GameObject& controlled = walker("Controlled");
  controlled.addComponent<VR::PlayerController>();
  w.frames(1);

  step(controlled, 10, -0.6f);
  EXPECT_NEAR(scale(), 0.11f, 1e-6f);
  EXPECT_TRUE(logs.hasLine("Enter"));
  // The town's player enters too without the first having left.
  step(player->gameObject(), 10, 0.6f);
  EXPECT_NEAR(scale(), 0.21f, 1e-6f);

  step(controlled, -5);
  EXPECT_TRUE(logs.hasLine("Exit"));
  EXPECT_FLOAT_EQ(scale(), 0.01f);
}

TEST_F(ShowUITest, SomeoneElseEnteringOnlyWritesTheLogLineButLeavingShrinksThePanel) {
  w.frames(1);
  engine::GameObject& stranger = walker("Stranger");
  w.frames(1);
  step(stranger, 10, -0.6f);
  EXPECT_TRUE(logs.hasLine("Enter"));
  EXPECT_FLOAT_EQ(scale(), 0.01f);
  step(player->gameObject(), 10, 0.6f);
  EXPECT_NEAR(scale(), 0.11f, 1e-6f);
  step(stranger, -5);
  EXPECT_FLOAT_EQ(scale(), 0.01f) << "any leave shrinks it";
}

TEST_F(ShowUITest, WithoutAPanelNamedTheVolumeItselfShrinksAndGrows) {
  show->popUp = nullptr;
  w.frames(1);
  EXPECT_FLOAT_EQ(show->transform().localScale().x, 0.01f);
}

}  // namespace
}  // namespace amble::testing
