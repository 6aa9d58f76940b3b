#pragma once
// The mirror: its buttons step the outfit's choices, and its camera is culled
// like the player's view.
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"

namespace engine {
class Camera;
}

namespace amble {

// The mirror buttons' handlers: each steps one choice of the outfit (Cloth::S)
// by `chose` (±1 in the scene), which keeps it in range, then dresses it.
class MirrorTurningClothComponent final : public engine::Component {
 public:
  void ChooseHairColor(int chose);
  void ChooseEyesColor(int chose);
  void ChooseHair(int chose);
  void ChooseUpBody(int chose);
  void ChooseAccessory(int chose);
  void ChooseBottomBody(int chose);
  void ChooseSkirt(int chose);
  void ChooseSocks(int chose);
  void ChooseShoes(int chose);

  static void describe(engine::Describe<MirrorTurningClothComponent>& d);
};

// On the mirror's camera: registers it with the registry's culling service at
// start and takes it out again when destroyed.
class mirrorscript final : public engine::Component {
 protected:
  void start() override;
  void onDestroy() override;

 private:
  engine::Handle<engine::Camera> added_;  // the camera this mirror added
};

}  // namespace amble
