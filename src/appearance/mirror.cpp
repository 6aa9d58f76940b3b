/*
 * Steps the shared outfit from the mirror's buttons and enrols the mirror's camera with the
 * culling service that the registry publishes. The button handlers differ only in the getter and
 * setter they pass to one helper, which stores the new choice and then dresses the outfit. The
 * camera part shares no state with the outfit: it remembers the camera it added, so that the same
 * one is taken out at the end.
 */
#include "appearance/mirror.h"

#include "appearance/cloth.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"

namespace amble {
namespace {

// Member-function pointers let one body serve all the categories. The sum goes to the setter
// without a range check here: from 4 a chose of -1 passes 3, from 0 it passes -1. Without an
// outfit the press does nothing.
void step(int32_t (Cloth::*current)() const, void (Cloth::*set)(int32_t), int chose) {
  Cloth* outfit = Cloth::S.get();
  if (!outfit) return;
  (outfit->*set)((outfit->*current)() + chose);
  // Comes after the setter, so that the outfit is dressed with the new choice and not the previous
  // one.
  outfit->Customize();
}

// Null both when there is no registry and when its culling slot is empty, so callers need a single
// check.
engine::CullingService* registryCulling() {
  Managers* registry = Managers::instance.get();
  return registry ? registry->dynamicCulling.get() : nullptr;
}

}  // namespace

void MirrorTurningClothComponent::ChooseHairColor(int chose) { step(&Cloth::currHairColor, &Cloth::setCurrHairColor, chose); }
void MirrorTurningClothComponent::ChooseEyesColor(int chose) { step(&Cloth::currEyes, &Cloth::setCurrEyes, chose); }
void MirrorTurningClothComponent::ChooseHair(int chose) { step(&Cloth::currHair, &Cloth::setCurrHair, chose); }
void MirrorTurningClothComponent::ChooseUpBody(int chose) { step(&Cloth::currUpBody, &Cloth::setCurrUpBody, chose); }
void MirrorTurningClothComponent::ChooseAccessory(int chose) {
  step(&Cloth::currAccessory, &Cloth::setCurrAccessory, chose);
}
void MirrorTurningClothComponent::ChooseBottomBody(int chose) { step(&Cloth::currBBody, &Cloth::setCurrBBody, chose); }
void MirrorTurningClothComponent::ChooseSkirt(int chose) { step(&Cloth::currSkirt, &Cloth::setCurrSkirt, chose); }
void MirrorTurningClothComponent::ChooseSocks(int chose) { step(&Cloth::currSocks, &Cloth::setCurrSocks, chose); }
void MirrorTurningClothComponent::ChooseShoes(int chose) { step(&Cloth::currShoes, &Cloth::setCurrShoes, chose); }

void MirrorTurningClothComponent::describe(engine::Describe<MirrorTurningClothComponent>& d) {
  using M = MirrorTurningClothComponent;
  d.op("ChooseHairColor", &M::ChooseHairColor)
      .op("ChooseEyesColor", &M::ChooseEyesColor)
      .op("ChooseHair", &M::ChooseHair)
      .op("ChooseUpBody", &M::ChooseUpBody)
      .op("ChooseAccessory", &M::ChooseAccessory)
      .op("ChooseBottomBody", &M::ChooseBottomBody)
      .op("ChooseSkirt", &M::ChooseSkirt)
      .op("ChooseSocks", &M::ChooseSocks)
      .op("ChooseShoes", &M::ChooseShoes);
}

void mirrorscript::start() {
  engine::CullingService* culling = registryCulling();
  engine::Camera* camera = getComponent<engine::Camera>();
  if (!culling || !camera) return;
  culling->addCamera(*camera);
  culling->setEnabled(true);
  // Set only once the camera has been added; after an early return the handle stays empty and
  // onDestroy has no camera to remove.
  added_ = camera;
}

void mirrorscript::onDestroy() {
  engine::CullingService* culling = registryCulling();
  if (!culling) return;
  if (engine::Camera* camera = added_.get()) culling->removeCamera(*camera);
  culling->setEnabled(true);
}

}  // namespace amble
