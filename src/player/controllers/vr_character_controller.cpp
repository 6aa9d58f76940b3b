/*
 * Runs the walker from lateUpdate, where everything depends on the head bone that start finds
 * through the animator: without that bone a frame ends at once. A frame goes head, walk, rig,
 * body. The camera's rotation reaches the head bone first because the body is then turned after
 * the head. The hold on flat head tracking taken in start is given back in onDestroy.
 */
#include "player/controllers/vr_character_controller.h"

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "player/controllers/gaze.h"

namespace amble {

void VR_character_controller::start() {
  if (engine::Camera* camera = engine::Camera::main()) MainCam = &camera->transform();
  animator = getComponent<engine::Animator>();
  if (engine::Animator* a = animator.get()) {
    characterController = getComponent<engine::CharacterController>();
    head = a->getBoneTransform(engine::HumanBodyBones::Head);
    // Reached only with an animator; otherwise tracking_ stays false, and onDestroy passes that
    // false on.
    tracking_ = VR::holdFlatHeadTracking(world());
  }
}

void VR_character_controller::onDestroy() {
  VR::releaseFlatHeadTracking(world(), tracking_);
  tracking_ = false;
}

void VR_character_controller::lateUpdate() {
  engine::Transform* h = head.get();
  if (!h) return;
  if (MainCam) h->setRotation(MainCam->rotation());
  Walk();
  // 0.5 is the cosine of 60 degrees, so a standing body follows only once the head looks further
  // aside than that.
  if (Camrig && eyes) Camrig->setPosition(eyes->position());
  // A walking frame has turned the body once already; this may turn it again.
  if (glm::dot(transform().forward(), h->forward()) < 0.5f) SyncronizeBody();
}

void VR_character_controller::Walk() {
  const bool held = VR::buttonHeld(world());
  if (held) {
    // The move uses the forward axis from before this frame's body turn, and MoveSpeed goes in as
    // a speed, not multiplied by deltaTime.
    if (engine::CharacterController* cc = characterController.get()) cc->simpleMove(transform().forward() * MoveSpeed);
    SyncronizeBody();
  }
  if (engine::Animator* a = animator.get()) a->setBool("walking", held);
}

void VR_character_controller::SyncronizeBody() {
  if (engine::Transform* h = head.get()) VR::turnBodyAndHead(transform(), *h, world().time().deltaTime, 0);
}

void VR_character_controller::describe(engine::Describe<VR_character_controller>& d) {
  d.field("animator", &VR_character_controller::animator)
      .field("characterController", &VR_character_controller::characterController)
      .field("MainCam", &VR_character_controller::MainCam)
      .field("Camrig", &VR_character_controller::Camrig)
      .field("head", &VR_character_controller::head)
      .field("eyes", &VR_character_controller::eyes)
      .field("MoveSpeed", &VR_character_controller::MoveSpeed);
}

}  // namespace amble
