/*
 * Splits each frame in two: update probes the ground, feeds the animator and runs the shared step
 * of aiming, clicking and walking, then lateUpdate settles the highlight and turns the head. The
 * shared step calls back into the variant through viewCamera, Walk and SyncronizeBody. Activate
 * and PushButton report through Interacting, which stops the walk, and share the Activating
 * countdown, so one press cannot trigger both. The variants differ in sign: one walks along its
 * negative forward axis and turns the body with a 180 degree offset, the other uses the forward
 * axis and 0.
 */
#include "player/controllers/vr_player_controller.h"

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/ui/widgets.h"
#include "player/controllers/player_controller.h"

namespace amble::VR {

// Each variant calls this from start once its camera is chosen. Without an animator the head stays
// null and the head code does nothing; without a camera the crosshair keeps its value.
void HeadMountedController::setUpCommon(engine::Camera* camera) {
  lockCursor(world());
  gameObject().layer = kPlayerLayer;
  ignoreLayers = kGroundProbeLayers;
  anim = gameObject().getComponentInChildren<engine::Animator>();
  head = anim ? anim->getBoneTransform(engine::HumanBodyBones::Head) : nullptr;
  // The walk moves the object itself, so the clips' root motion must not move it as well.
  if (engine::Animator* a = anim.get()) a->applyRootMotion = false;
  if (camera) crosshair = crosshairPoint(*camera, size);
}

// The probe starts a metre up and reaches just below the feet: a probe only
// toGround long from there would end half a metre above them and never find
// the ground the player stands on.
bool HeadMountedController::OnGround() {
  return probeGround(transform(), kProbeStart, kProbeStart + kGroundAllowance, ignoreLayers);
}

// Both variants call this before stepOnTheGround, so the walking flag shown is the one the
// previous frame ended with.
void HeadMountedController::SetAnim() {
  if (engine::Animator* a = anim.get()) {
    a->setBool("walking", walking);
    a->setBool("onground", isGround);
  }
}

void HeadMountedController::Activate() {
  engine::Camera* camera = viewCamera();
  engine::PhysicsWorld* physics = world().module<engine::PhysicsWorld>();
  if (!camera || !physics) return;
  const engine::Transform& eye = camera->transform();
  engine::GameObject* target =
      physics->raycast(eye.position(), eye.forward(), kViewRayReach, engine::kAllLayers).gameObject();
  if (!target || !target->compareTag("ActiveObject")) {
    activeObj = nullptr;
    return;
  }
  // Aiming alone is enough to stop the walk; no press is needed.
  Interacting = true;
  activeObj = target;
  if (const engine::Shader* shader = engine::Shader::find(kHighlightShader)) highlight_.add(*target, *shader);
  // walking still holds the previous frame's value here. A player who walks up to an object with
  // the button held is stopped by this frame's aim, and needs a fresh press to activate it.
  if (!walking && buttonDown(world()) && Activating <= 0) {
    // Closing the lock here also keeps PushButton, which runs next, from using the same press for
    // a click.
    Activating = kLockSeconds;
    target->sendMessage("Activate");
    playInteract();
  }
}

void HeadMountedController::PushButton() {
  pointerData.position = {crosshair.x, crosshair.y};
  raycastInterface(world(), pointerData, results);
  if (results.empty()) {
    onclick = nullptr;
    select(nullptr);
  } else if (nearWorldUi(*results.front().gameObject, transform().position())) {
    // The first hit decides whether the interface is near enough, while the button is looked up on
    // the last hit.
    Interacting = true;
    engine::GameObject* last = results.back().gameObject;
    onclick = last->getComponent<engine::Button>();
    if (engine::Button* button = onclick.get()) {
      select(last);
      if (buttonDown(world()) && Activating <= 0) {
        Activating = kLockSeconds;
        button->onClick.invoke("VRPlayerController");
        playInteract();
      }
    }
  }
  // Drops the hits but keeps the vector's capacity for the next frame.
  results.clear();
}

// Interacting is cleared first because Activate and PushButton only ever set it. The lock counts
// down before they run: at 0.02 seconds a frame, a lock of 1 lasts about 50 frames. It may end a
// little below zero, which is why they test for 0 or less.
void HeadMountedController::stepOnTheGround() {
  Interacting = false;
  if (Activating > 0) Activating -= world().time().deltaTime;
  Activate();
  PushButton();
  if (Interacting) {
    walking = false;
    // SetAnim has already run this frame, so the flag is written directly to stop the walking clip
    // now instead of one frame later.
    if (engine::Animator* a = anim.get()) a->setBool("walking", false);
  }
  if (buttonHeld(world()) && !Interacting && canmove) {
    // The body turns first, so the step goes along its new axis.
    SyncronizeBody();
    Walk();
  } else {
    walking = false;
  }
}

// Activate only adds to the highlight; restoring happens here, once the view ray has left
// activeObj null. Both variants call it at the start of lateUpdate, after the frame's aiming is
// done.
void HeadMountedController::keepHighlight() {
  if (highlight_.empty()) return;
  if (activeObj) {
    Interacting = true;
  } else {
    highlight_.restoreAll();
  }
}

void HeadMountedController::describe(engine::Describe<HeadMountedController>& d) {
  d.field("activeObj", &HeadMountedController::activeObj)
      .field("onclick", &HeadMountedController::onclick)
      .field("toGround", &HeadMountedController::toGround)
      .field("WalkSpeed", &HeadMountedController::WalkSpeed)
      .field("Activating", &HeadMountedController::Activating)
      .field("canmove", &HeadMountedController::canmove)
      .field("walking", &HeadMountedController::walking)
      .field("Interacting", &HeadMountedController::Interacting)
      .field("isGround", &HeadMountedController::isGround)
      .field("crosshair", &HeadMountedController::crosshair)
      .field("ignoreLayers", &HeadMountedController::ignoreLayers)
      .field("anim", &HeadMountedController::anim)
      .field("head", &HeadMountedController::head)
      .reading("highlighted", &HeadMountedController::highlighted);
}

// setUpCommon has to come before the yaw is read, since it finds the head bone. The yaw is taken
// before headRotation first moves the bone, and CalibrateYAngle later returns to it.
void VRPlayerController::start() {
  if (!eventcamera) eventcamera = engine::Camera::main();
  setUpCommon(eventcamera.get());
  rigid = getComponent<engine::Rigidbody>();
  SetUpRigid();
  if (engine::Transform* h = head.get()) initialYAngle = h->eulerAngles().y;
  if (engine::Input* input = world().module<engine::Input>()) input->setGyroEnabled(true);
}

void VRPlayerController::SetUpRigid() {
  if (engine::Rigidbody* body = rigid.get()) keepUpright(*body, 66);
}

void VRPlayerController::update() {
  isGround = OnGround();
  SetAnim();
  engine::Rigidbody* body = rigid.get();
  if (!isGround) {
    // Without drag in the air nothing brakes the fall; on the ground, drag brings the body to rest
    // once Walk stops setting its velocity. An airborne frame also skips the shared step, so the
    // Activating lock does not count down.
    if (body) body->drag = 0;
    return;
  }
  if (body) body->drag = 5;
  stepOnTheGround();
}

// The speed is metres per second, so the walk is as fast at 30 frames per
// second as at 90.
void VRPlayerController::Walk() {
  if (!OnGround()) return;
  walking = true;
  // Replaces the whole velocity, so sideways drift and vertical speed do not carry over into the
  // walk.
  if (engine::Rigidbody* body = rigid.get()) body->setVelocity(-transform().forward() * WalkSpeed);
}

void VRPlayerController::SyncronizeBody() {
  // The 180 degrees express that this head looks along the body's negative forward axis.
  if (engine::Transform* h = head.get()) turnBodyAndHead(transform(), *h, world().time().deltaTime, 180);
}

void VRPlayerController::headRotation() {
  engine::Transform* h = head.get();
  const engine::Input* input = world().module<engine::Input>();
  if (!h || !input) return;
  if (vr) {
    // headangle keeps the raw attitude; the turns below, which bring the sensor's axes into the
    // world's, are made on the bone alone.
    headangle = input->gyroSensorAttitude();
    h->setRotation(headangle);
    h->rotate({0, 0, 180}, engine::Space::self);
    h->rotate({90, 180, 0}, engine::Space::world);
    // Read before the calibration is taken off. Otherwise a second CalibrateYAngle would measure a
    // yaw that is already corrected.
    appliedGyroYAngle = h->eulerAngles().y;
    h->rotate({0, -calibrationYAngle, 0}, engine::Space::world);
  } else {
    // Here headangle is the running sum of the mouse movement: 0.2 on "Mouse X" adds 15 * 0.2 = 3
    // degrees of yaw.
    const engine::Vector3 e = engine::eulerAngles(headangle);
    const float mx = input->getAxis("Mouse X"), my = input->getAxis("Mouse Y");
    headangle = engine::euler(e.x - headniv::kMouseDegrees * my, e.y + headniv::kMouseDegrees * mx, e.z);
    h->setRotation(headangle);
  }
}

// With a set-up yaw of 30 and a gyroscope yaw of 100 the calibration becomes 70, and the next
// headRotation gives 100 - 70 = 30.
void VRPlayerController::CalibrateYAngle() { calibrationYAngle = appliedGyroYAngle - initialYAngle; }

void VRPlayerController::lateUpdate() {
  keepHighlight();
  if (canmove) headRotation();
  engine::Transform* h = head.get();
  // The minus sign measures against the negative forward axis; below 0.5 the head is more than 60
  // degrees away from it. This check runs even while canmove is false.
  if (h && -glm::dot(transform().forward(), h->forward()) < 0.5f) SyncronizeBody();
}

void VRPlayerController::describe(engine::Describe<VRPlayerController>& d) {
  d.base<HeadMountedController>()
      .field("eventcamera", &VRPlayerController::eventcamera)
      .field("rigid", &VRPlayerController::rigid)
      .field("vr", &VRPlayerController::vr)
      .field("headangle", &VRPlayerController::headangle)
      .field("initialYAngle", &VRPlayerController::initialYAngle)
      .field("appliedGyroYAngle", &VRPlayerController::appliedGyroYAngle)
      .field("calibrationYAngle", &VRPlayerController::calibrationYAngle)
      .op("CalibrateYAngle", &VRPlayerController::CalibrateYAngle);
}

void VRPlayerControllerNew::start() {
  if (!MainCam) MainCam = engine::Camera::main();
  setUpCommon(MainCam.get());
  characterController = getComponent<engine::CharacterController>();
  tracking_ = holdFlatHeadTracking(world());
}

void VRPlayerControllerNew::onDestroy() {
  releaseFlatHeadTracking(world(), tracking_);
  tracking_ = false;
}

void VRPlayerControllerNew::update() {
  isGround = OnGround();
  SetAnim();
  // Unlike the rigid-body walker, this one takes the step whether or not the probe found ground.
  stepOnTheGround();
}

void VRPlayerControllerNew::Walk() {
  walking = true;
  if (engine::CharacterController* cc = characterController.get()) cc->simpleMove(transform().forward() * MoveSpeed);
}

void VRPlayerControllerNew::SyncronizeBody() {
  if (engine::Transform* h = head.get()) turnBodyAndHead(transform(), *h, world().time().deltaTime, 0);
}

void VRPlayerControllerNew::headRotation() {
  engine::Transform* h = head.get();
  if (!h) return;
  if (engine::Camera* camera = MainCam.get()) h->setRotation(camera->transform().rotation());
  // The eyes are read after the head has turned, so the rig gets this frame's position if they
  // hang from the head bone.
  if (Camrig && eyes) Camrig->setPosition(eyes->position());
  if (glm::dot(transform().forward(), h->forward()) < 0.5f) SyncronizeBody();
}

void VRPlayerControllerNew::lateUpdate() {
  keepHighlight();
  if (canmove) headRotation();
}

void VRPlayerControllerNew::describe(engine::Describe<VRPlayerControllerNew>& d) {
  d.base<HeadMountedController>()
      .field("MainCam", &VRPlayerControllerNew::MainCam)
      .field("characterController", &VRPlayerControllerNew::characterController)
      .field("Camrig", &VRPlayerControllerNew::Camrig)
      .field("eyes", &VRPlayerControllerNew::eyes)
      .field("MoveSpeed", &VRPlayerControllerNew::MoveSpeed);
}

}  // namespace amble::VR
