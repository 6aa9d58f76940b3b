/*
 * Finds what the player looks at and turns a held button into a click or an activation. The
 * physics and graphic raycasters store their findings in the shared RaycastComponent;
 * ObjectActivateSystem reads both, sets the HUD's label and pointer state and activates the
 * object, and PointerSystem draws that state. An interface element within reach takes precedence
 * over the world behind it. `ActivatingTimer` is the lock common to interface clicks and object
 * activations, so one press cannot trigger both.
 */
#include "interaction/pointer_systems.h"

#include "agents/agent_component.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "interaction/activatable.h"
#include "interaction/player_hud.h"
#include "interaction/raycast.h"
#include "platform/core/game_object.h"
#include "platform/core/reflect_registry.h"
#include "platform/core/world.h"
#include "platform/physics/colliders.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/widgets.h"
#include "platform/viewer/xr_settings.h"
#include "player/rig/smart_camera.h"
#include "world/audio_events_manager.h"

namespace amble {

namespace {

using PointerState = PlayerHUDComponent::ePointerState;

void playClick() {
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  if (AudioEventsManager* sound = registry->AudioEventManager.get()) {
    sound->interact();  // the click, flat, at the registry's object
  }
}

bool buttonHeld() {
  Managers* registry = Managers::instance.get();
  GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr;
  return settings && settings->isButtonPushing;
}

void showText(engine::Text* text, bool on) {
  if (text) text->gameObject().setActive(on);
}

}  // namespace

// Adds 1 to the lock, which ObjectActivateSystem runs down by deltaTime, so a button kept held
// clicks about once a second. The lock is raised before the handlers run, so it already stands
// while they work. Returns true only when the click was made.
bool clickUnderLock(engine::Button& button, bool held, float& lock, const char* context) {
  if (!held || lock > 0) return false;
  lock += 1;
  playClick();
  button.onClick.invoke(context);
  return true;
}

void PhysicsRaycasterSystem::update() {
  RaycastComponent* pointer = RaycastComponent::S.get();
  SmartCameraComponent* rig = SmartCameraComponent::S.get();
  engine::Camera* head = rig ? rig->mCam.get() : nullptr;
  engine::PhysicsWorld* physics = world().module<engine::PhysicsWorld>();
  if (!pointer || !head || !physics) return;
  const engine::Transform& eye = head->transform();
  // A miss is stored too: its empty collider is how ObjectActivateSystem knows that the ray
  // reached nothing.
  pointer->hit = physics->raycast(eye.position(), eye.forward(), kReach);
}

void GraphicRaycasterSystem::update() {
  RaycastComponent* pointer = RaycastComponent::S.get();
  if (!pointer) return;
  // Cleared before the early returns below, so a panel seen last frame cannot go on blocking world
  // objects.
  pointer->GraphicObjectInteracting = false;
  pointer->onclick = nullptr;
  engine::EventSystem* events = engine::EventSystem::current();
  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  SmartCameraComponent* rig = SmartCameraComponent::S.get();
  if (!events || !xr || !rig) {
    pointer->results.clear();
    return;
  }

  // The cursor stays at the middle of the eye image, so the player aims by turning the head. The
  // halves are whole pixels: a width of 1441 gives 720.
  pointer->cursor.position = {float(xr->eyeTextureWidth() / 2), float(xr->eyeTextureHeight() / 2)};
  events->raycastAll(pointer->cursor, pointer->results);
  if (pointer->results.empty()) {
    events->setSelectedGameObject(nullptr);
    return;
  }

  engine::GameObject* front = pointer->results.front().gameObject;
  // Measured from the rig to the element's own origin, not to the point the ray struck, so a wide
  // panel may count as nearer or farther than the spot looked at.
  const float d = engine::distance(front->transform().position(), rig->transform().position());
  if (d >= kReach) {
    events->setSelectedGameObject(nullptr);
    pointer->results.clear();
    return;
  }
  // Set for a plain label as well, so a label in front also shields the objects behind it from
  // activation.
  pointer->GraphicObjectInteracting = true;
  engine::Button* button = front->getComponent<engine::Button>();
  pointer->onclick = button;
  // A label or panel that takes part in raycasts blocks the pointer but is no button.
  events->setSelectedGameObject(button ? front : nullptr);
  if (button) clickUnderLock(*button, buttonHeld(), pointer->ActivatingTimer, "GraphicRaycasterSystem");
  pointer->results.clear();
}

void ObjectActivateSystem::update() {
  RaycastComponent* pointer = RaycastComponent::S.get();
  if (!pointer) return;
  // Runs before the HUD is looked up, so the lock expires even without one. It may end slightly
  // below zero, which counts as free.
  if (pointer->ActivatingTimer > 0) pointer->ActivatingTimer -= world().time().deltaTime;
  PlayerHUDComponent* hud = PlayerHUDComponent::S.get();
  if (!hud) return;
  // With an interface element in front the physics hit is ignored and the label is left as it was.
  if (pointer->GraphicObjectInteracting) {
    hud->pointerState = PointerState::nonactiveCircle;
    return;
  }

  engine::Collider* collider = pointer->hit.collider.get();
  ActivatableComponent* target = collider ? collider->gameObject().getComponent<ActivatableComponent>() : nullptr;
  if (target) {
    hud->pointerState = PointerState::activeCircle;
    pointer->PhysicObjetsInteracting = true;
    if (engine::Text* label = hud->contextText.get()) {
      label->text = target->ObjectName;
      showText(label, true);
    }
  } else {
    hud->pointerState = PointerState::nonactiveCircle;
    // A wall right after an object keeps its name up (and the player standing)
    // until the ray reaches nothing at all.
    if (!collider) {
      pointer->PhysicObjetsInteracting = false;
      showText(hud->contextText.get(), false);
    }
  }

  AIComponent* player = AIComponent::playerCharacter.get();
  const HumanoidCharacter* body = player ? player->humanBody.get() : nullptr;
  // Recentering, a conversation or a restricted body stops the activation only; the label and
  // pointer above have already been updated.
  if (!body || body->isRecentering) return;
  if (pointer->Talking()) return;
  if (body->isResticted || !target || !buttonHeld() || pointer->ActivatingTimer > 0) return;

  playClick();
  // Listeners to the broadcast may destroy the target, so it is held by a handle and tested again
  // before Activate.
  engine::Handle<ActivatableComponent> activated(target);
  world().messages().broadcast("CLEARCONTEXT");
  // The lock was at or below zero to get here, so this holds off the next click or activation for
  // about a second.
  pointer->ActivatingTimer += 1;
  if (activated) activated->Activate(pointer->hit.point, &pointer->gameObject());
}

// Turns the pointer state into a sprite and colour. Both circle states share one sprite and differ
// in colour alone. ObjectActivateSystem sets the state, so calling Step after its update shows the
// current frame's target. Without a HUD or pointer image it does nothing.
void PointerSystem::Step() {
  PlayerHUDComponent* hud = PlayerHUDComponent::S.get();
  engine::UiImage* image = hud ? hud->pointer.get() : nullptr;
  if (!image) return;
  switch (hud->pointerState) {
    case PointerState::lArrow:
      image->sprite = hud->lArrowSprite;
      image->color = kIdle;
      break;
    case PointerState::rArrow:
      image->sprite = hud->rArrowSprite;
      image->color = kIdle;
      break;
    case PointerState::activeCircle:
      image->sprite = hud->circleSprite;
      image->color = kActive;
      break;
    case PointerState::nonactiveCircle:
      image->sprite = hud->circleSprite;
      image->color = kIdle;
      break;
  }
}

}  // namespace amble
