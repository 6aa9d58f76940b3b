/*
 * Free functions and a small highlight list from which a walking, gazing player is put together.
 * Apart from the list they keep no state: each looks up the physics, input, display or event
 * module it needs at the call, and does nothing or returns false when that module is absent, so a
 * controller can run in a world that lacks some of them. The interface raycast instead falls back
 * to a search of the world.
 */
#include "player/controllers/gaze.h"

#include <algorithm>

#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/resources/layer_names.h"
#include "platform/viewer/xr_settings.h"
#include "world/audio_events_manager.h"

namespace amble::VR {

void Highlight::add(engine::GameObject& object, const engine::Shader& shader) {
  for (const Lit& l : lit_) {
    // A gaze resting on one object adds it every frame. A second swap would record the highlight
    // shader as the previous one, and restoreAll could then not bring the first back.
    if (l.object.get() == &object) return;
  }
  engine::Renderer* renderer = object.getComponent<engine::Renderer>();
  // An object without a renderer is listed too, with no shader to restore, so it still counts in
  // empty() and size(). The old shader is held by a bare pointer and must outlive the entry.
  lit_.push_back({&object, renderer, renderer ? &renderer->swapShader(shader) : nullptr});
}

void Highlight::restoreAll() {
  for (Lit& l : lit_) {
    // An object may have lost its renderer since it was lit; such an entry is skipped and dropped
    // with the rest.
    if (engine::Renderer* r = l.renderer.get(); r && l.previous) r->swapShader(*l.previous);
  }
  lit_.clear();
}

bool probeGround(engine::Transform& player, float startHeight, float length, uint32_t layers) {
  engine::PhysicsWorld* physics = player.world().module<engine::PhysicsWorld>();
  if (!physics) return false;
  const engine::Vector3 start = player.position() + engine::Vector3(0, startHeight, 0);
  engine::RaycastHit hit = physics->raycast(start, {0, -1, 0}, length, layers);
  if (!hit) return false;
  // The probe also moves the player. A hit above the feet lifts it on to a step, and one just
  // below sets it down.
  player.setPosition(hit.point);
  return true;
}

engine::Vector3 crosshairPoint(const engine::Camera& camera, int size) {
  const int w = camera.pixelWidth(), h = camera.pixelHeight();
  // The divisions are whole-number ones. An image of 1920 by 1080 with size 40 gives (960 − 10, 20
  // + 540), that is (950, 560).
  return {float(w / 2 - size / 4), float(size / 2 + h / 2), 0};
}

void turnBodyAndHead(engine::Transform& body, engine::Transform& head, float dt, float headOffset) {
  const float t = dt * kTurnRate;
  const float bodyYaw = engine::lerpAngle(body.eulerAngles().y, head.eulerAngles().y + headOffset, t);
  body.setEulerAngles({0, bodyYaw, 0});
  // The head is read after the body has turned, because a child head is carried along by that
  // turn. With a share of 0.4 and a gap of 50 degrees, the body turns by 20 and takes the head
  // with it, and this step brings the head back by 20. The body catches up while the view stays
  // put.
  const engine::Vector3 h = head.eulerAngles();
  head.setEulerAngles({h.x, engine::lerpAngle(h.y, body.eulerAngles().y + headOffset, t), h.z});
}

void keepUpright(engine::Rigidbody& body, float mass) {
  body.mass = mass;
  body.angularDrag = 999;
  body.drag = 5;
  body.constraints = engine::kFreezeRotationX | engine::kFreezeRotationZ;
}

bool buttonHeld(const engine::World& world) {
  const engine::Input* input = world.module<engine::Input>();
  return input && input->anyKey();
}

bool buttonDown(const engine::World& world) {
  const engine::Input* input = world.module<engine::Input>();
  return input && input->anyKeyDown();
}

void lockCursor(engine::World& world) {
  if (engine::Input* input = world.module<engine::Input>()) {
    input->setCursorLockMode(engine::CursorLockMode::locked);
    input->setCursorVisible(false);
  }
}

bool holdFlatHeadTracking(engine::World& world) {
  engine::XRSettings* xr = world.module<engine::XRSettings>();
  if (!xr || xr->flatHeadTracking()) return false;
  xr->setFlatHeadTracking(true);
  return true;
}

void releaseFlatHeadTracking(engine::World& world, bool held) {
  if (engine::XRSettings* xr = world.module<engine::XRSettings>(); xr && held) xr->setFlatHeadTracking(false);
}

void playInteract() {
  Managers* registry = Managers::instance.get();
  if (AudioEventsManager* sound = registry ? registry->AudioEventManager.get() : nullptr) sound->interact();
}

void raycastInterface(engine::World& world, const engine::PointerEventData& pointer,
                      std::vector<engine::RaycastResult>& results) {
  if (engine::EventSystem* events = engine::EventSystem::current()) {
    events->raycastAll(pointer, results);
  } else {
    engine::raycastAll(world, pointer.position, results);
  }
}

bool nearWorldUi(const engine::GameObject& object, engine::Vector3 from) {
  const int worldUi = engine::nameToLayer("WorldUI");
  // A negative index means there is no such layer, and then nothing matches. The reach itself is
  // excluded: an element at exactly 2.5 m is not near.
  return worldUi >= 0 && object.layer == worldUi &&
         engine::distance(from, object.transform().position()) < kInterfaceReach;
}

void select(engine::GameObject* object) {
  if (engine::EventSystem* events = engine::EventSystem::current()) events->setSelectedGameObject(object);
}

}  // namespace amble::VR
