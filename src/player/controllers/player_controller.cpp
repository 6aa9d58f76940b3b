/*
 * A first-person walker steered by where the player looks, with any key or button as its one
 * control. Each update probes the ground, then casts the view ray for tagged objects, then tests
 * the interface under the crosshair, and from these decides between activating, clicking and
 * walking. The steps talk through the flags activating, Interacting and walking, so their order
 * matters. The head is turned afterwards, in lateUpdate, by a helper component that follows the
 * gyroscope or the mouse and that start must initialise first.
 */
#include "player/controllers/player_controller.h"

#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/ui/widgets.h"

namespace amble::VR {

void headniv::Init() {
  anim = gameObject().getComponentInParent<engine::Animator>();
  head = anim ? anim->getBoneTransform(engine::HumanBodyBones::Head) : nullptr;
  lockCursor(world());
  engine::Input* input = world().module<engine::Input>();
  // The choice between sensor and mouse is made once, here, and HeadRotation follows it from then
  // on.
  vr = input && input->hasGyroscope();
  if (vr) input->setGyroEnabled(true);
}

void headniv::HeadRotation() {
  if (vr) {
    ApplyGyroRotation();
  } else {
    ApplyHandRotation();
  }
}

void headniv::ApplyGyroRotation() {
  engine::Transform* bone = head.get();
  const engine::Input* input = world().module<engine::Input>();
  if (!bone || !input) return;
  // The sensor's frame, turned into the game's by the two rotations below.
  pc_mov = input->gyroSensorAttitude();
  bone->setRotation(pc_mov);
  transform().rotate({0, 0, 180}, engine::Space::self);
  transform().rotate({90, 180, 0}, engine::Space::world);
}

void headniv::ApplyHandRotation() {
  engine::Transform* bone = head.get();
  const engine::Input* input = world().module<engine::Input>();
  if (!bone || !input) return;
  // The angles are built up in pc_mov and not read back from the bone, so whatever else moved the
  // bone is overwritten and cannot add to the look. Moving the mouse up lowers the pitch angle.
  const engine::Vector3 e = engine::eulerAngles(pc_mov);
  const float mx = input->getAxis("Mouse X"), my = input->getAxis("Mouse Y");
  pc_mov = engine::euler(e.x - kMouseDegrees * my, e.y + kMouseDegrees * mx, e.z);
  bone->setRotation(pc_mov);
}

void headniv::describe(engine::Describe<headniv>& d) {
  d.field("pc_mov", &headniv::pc_mov)
      .field("vr", &headniv::vr)
      .field("head", &headniv::head)
      .field("anim", &headniv::anim)
      .op("Init", &headniv::Init)
      .op("HeadRotation", &headniv::HeadRotation);
}

void PlayerController::start() {
  lockCursor(world());
  gameObject().layer = kPlayerLayer;
  ignoreLayers = kGroundProbeLayers;
  rigid = getComponent<engine::Rigidbody>();
  Head = gameObject().getComponentInChildren<headniv>();
  if (Head) Head->Init();
  SetUpRigid();
  SetUpAnim();
  if (engine::Camera* camera = eventcamera.get()) crosshair = crosshairPoint(*camera, size);
}

void PlayerController::SetUpRigid() {
  rigid = getComponent<engine::Rigidbody>();
  if (engine::Rigidbody* body = rigid.get()) keepUpright(*body, 250);
}

void PlayerController::SetUpAnim() {
  // Walk moves the body by its velocity; root motion from the clip would move it as well.
  if (engine::Animator* a = anim.get()) a->applyRootMotion = false;
}

void PlayerController::SetAnim() {
  engine::Animator* a = anim.get();
  // The name is empty until something, such as the first Walk, has set it. As this runs first in
  // update, the animator gets the walking flag that the previous frame left.
  if (a && !anim_string.empty()) a->setBool(anim_string, walking);
}

bool PlayerController::OnGround() { return probeGround(transform(), toGround, toGround + kGroundAllowance, ignoreLayers); }

void PlayerController::update() {
  SetAnim();
  isGround = OnGround();
  engine::Rigidbody* body = rigid.get();
  // In the air the drag goes, so that the fall is not slowed, and neither gaze nor buttons are
  // looked at until the player lands.
  if (!isGround) {
    if (body) body->drag = 0;
    return;
  }
  if (body) body->drag = 5;
  // This goes before PushButton, which reads the activating flag it sets to decide whether the
  // player may walk.
  Activate();
  PushButton();
  // Clearing the flag does not stop the body. The drag of 5 set above brings it to rest.
  if (!buttonHeld(world()) || activating || Interacting) walking = false;
}

void PlayerController::Activate() {
  engine::Camera* camera = eventcamera.get();
  engine::PhysicsWorld* physics = world().module<engine::PhysicsWorld>();
  if (!camera || !physics) return;
  const engine::Transform& eye = camera->transform();
  // The ray takes in all layers and stops at the first thing it meets, so an untagged wall hides a
  // tagged object behind it.
  engine::RaycastHit hit = physics->raycast(eye.position(), eye.forward(), kViewRayReach, engine::kAllLayers);
  engine::GameObject* target = hit.gameObject();
  if (!target) {
    activeObj = nullptr;
    // Looking into open space frees the walk as an untagged surface does;
    // otherwise the player would stay rooted until meeting one within reach.
    activating = false;
    return;
  }
  if (!target->compareTag("ActiveObject")) {
    activeObj = nullptr;
    activating = false;
    return;
  }
  activeObj = target;
  // If the shader is not found the object still becomes active and can be activated; it is just
  // not lit.
  if (const engine::Shader* shader = engine::Shader::find(kHighlightShader)) highlight_.add(*target, *shader);
  activating = true;
  // This needs a press that begins in this frame, and walking still has its value from the frame
  // before. A button held to walk up to an object therefore does not set it off on arrival.
  if (!walking && buttonDown(world())) {
    target->sendMessage("Activate");
    playInteract();
  }
}

void PlayerController::PushButton() {
  pointerData.position = {crosshair.x, crosshair.y};
  raycastInterface(world(), pointerData, results);
  const bool held = buttonHeld(world());
  // Three cases follow. With nothing under the crosshair the selection is dropped and a held
  // button walks; an element within reach is selected and can be clicked; one out of reach is
  // ignored and a held button walks on.
  if (results.empty()) {
    if (!Interacting) {
      onclick = nullptr;
      select(nullptr);
      if (held && !activating) {
        SyncronizeBody();
        Walk();
      }
    }
  } else if (nearWorldUi(*results.front().gameObject, transform().position())) {
    // The front-most element decides the reach, but the button is sought on the last, the one
    // furthest back. With a label drawn over its button, the label comes first and the button
    // last.
    engine::GameObject* last = results.back().gameObject;
    onclick = last->getComponent<engine::Button>();
    if (onclick) select(last);
    activating = true;
    if (held && !Interacting && onclick && !walking) {
      // Interact takes its button from results, so its first part has to run before the list is
      // cleared at the end of this method.
      startRoutine(Interact());
    } else if (held) {
      if (engine::Animator* a = anim.get()) a->setBool("walking", false);
    }
  } else if (held) {
    SyncronizeBody();
    Walk();
  }
  results.clear();
}

engine::Routine PlayerController::Interact() {
  if (Interacting) co_return;
  // The flag stays up during the wait, so a held button clicks once per kClickSeconds and not
  // every frame. Walk refuses to move for as long.
  Interacting = true;
  walking = false;
  engine::Button* button = results.empty() ? nullptr : results.back().gameObject->getComponent<engine::Button>();
  playInteract();
  if (button) button->onClick.invoke("PlayerController");
  results.clear();
  co_await engine::waitSeconds(kClickSeconds);
  Interacting = false;
}

void PlayerController::Walk() {
  if (!isGround || Interacting || activating) return;
  walking = true;
  if (engine::Animator* a = anim.get()) a->setBool("running", false);
  anim_string = "walking";
  // The body's forward points away from where the player looks, so walking goes along its
  // opposite. The 180 degrees in SyncronizeBody come from the same convention.
  if (engine::Rigidbody* body = rigid.get()) body->setVelocity(-transform().forward() * WalkSpeed);
}

void PlayerController::SyncronizeBody() {
  if (headniv* h = Head.get()) turnBodyAndHead(transform(), h->transform(), world().time().deltaTime, 180);
}

void PlayerController::lateUpdate() {
  // The highlight's own step, after the frame's other work: lit objects keep
  // the player aiming, and once the ray has left tagged objects every one of
  // them gets its shader back in this same frame.
  if (!highlight_.empty()) {
    // activeObj is what Activate found in its latest run.
    if (activeObj) {
      activating = true;
    } else {
      highlight_.restoreAll();
    }
  }
  headniv* h = Head.get();
  if (!h) return;
  h->HeadRotation();
  // This is the cosine of the angle between the view and the walking direction, taken after the
  // head has turned. Below 0.5 the view is more than 60 degrees off, and the body is pulled round
  // even when standing: at 45 degrees the value is 0.71 and nothing happens, at 90 it is 0 and the
  // body turns.
  const float c = -glm::dot(transform().forward(), h->transform().forward());
  if (c < 0.5f) SyncronizeBody();
}

void PlayerController::describe(engine::Describe<PlayerController>& d) {
  d.field("activeObj", &PlayerController::activeObj)
      .field("eventcamera", &PlayerController::eventcamera)
      .field("onclick", &PlayerController::onclick)
      .field("toGround", &PlayerController::toGround)
      .field("WalkSpeed", &PlayerController::WalkSpeed)
      .field("isGround", &PlayerController::isGround)
      .field("walking", &PlayerController::walking)
      .field("anim_string", &PlayerController::anim_string)
      .field("Interacting", &PlayerController::Interacting)
      .field("activating", &PlayerController::activating)
      .field("crosshair", &PlayerController::crosshair)
      .field("ignoreLayers", &PlayerController::ignoreLayers)
      .field("Head", &PlayerController::Head)
      .field("anim", &PlayerController::anim)
      .field("rigid", &PlayerController::rigid)
      .reading("highlighted", &PlayerController::highlighted);
}

}  // namespace amble::VR
