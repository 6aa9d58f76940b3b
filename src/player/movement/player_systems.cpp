#include "player/movement/player_systems.h"

#include <cmath>

#include "agents/agent_component.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "frame/player_settings.h"
#include "interaction/raycast.h"
#include "platform/anim/animation_system.h"
#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/navigation.h"
#include "platform/physics/character_controller.h"
#include "platform/render/camera.h"
#include "platform/render/vignette.h"
#include "player/rig/smart_camera.h"
#include "platform/core/reflect_registry.h"

namespace amble {
namespace {

GameSettingsManager* gameSettings() {
  Managers* registry = Managers::instance.get();
  return registry ? registry->GameSettingsManager.get() : nullptr;
}

// The player character, when it has a body.
AIComponent* playerWithBody() {
  AIComponent* player = AIComponent::playerCharacter.get();
  return player && player->humanBody ? player : nullptr;
}

// A velocity move whose vertical part the controller drops for its own gravity.
void gravityStep(engine::CharacterController& controller, float dt) {
  controller.simpleMove({0, -PlayerMovementSystem::kGravityStep * dt, 0});
}

}  // namespace

void PlayerMovementSystem::update() {
  AIComponent* player = playerWithBody();
  if (!player) return;
  HumanoidCharacter& body = *player->humanBody;
  engine::CharacterController* controller = player->getComponent<engine::CharacterController>();
  body.isMoving = false;

  // The record follows the player even in frames in which it may not walk.
  Managers* registry = Managers::instance.get();
  if (registry) {
    registry->playerManager.playerPosition = player->transform().position();
    registry->playerManager.playerRotation = player->transform().eulerAngles();
  }
  // Townspeople near the player get full steering; far ones may rest their animations.
  if (auto* navigation = world().module<engine::NavigationWorld>()) navigation->setFocus(player->transform().position());
  if (auto* animation = world().module<engine::AnimationSystem>()) animation->setFocus(player->transform().position());
  // A fall below the world ends where the player last stood on the mesh.
  if (controller) fallRecovery_.update(player->transform(), *controller, world().module<engine::NavigationWorld>());

  GameSettingsManager* settings = gameSettings();
  RaycastComponent* pointer = RaycastComponent::S.get();
  if (!controller || !settings || !pointer) return;
  if (pointer->Talking() || body.isResticted || body.isRecentering || settings->_isLoading) return;

  const float dt = world().time().deltaTime;
  engine::NavMeshAgent* nav = player->navigation.agent.get();
  if (nav && settings->isButtonPushing && !pointer->GraphicObjectInteracting && !pointer->PhysicObjetsInteracting) {
    body.isMoving = true;
    controller->move(player->transform().forward() * nav->speed * dt);
    gravityStep(*controller, dt);
  }
  if (!controller->isGrounded() && player->enabled()) gravityStep(*controller, dt);
}

void LazyBodySynchroniaztionSystem::update() {
  AIComponent* player = playerWithBody();
  SmartCameraComponent* rig = SmartCameraComponent::S.get();
  if (!player || !rig || !rig->mCam) return;
  HumanoidCharacter& body = *player->humanBody;
  // A request made while recentring waits until it is over.
  if (body.isRecentering || !body.isBodySync) return;

  const float dt = world().time().deltaTime;
  float yaw = engine::lerpAngle(player->transform().eulerAngles().y, rig->mCam->transform().eulerAngles().y,
                                dt * body.syncingSpeed * 0.5f);
  player->transform().setEulerAngles({0, yaw, 0});
  body.isBodySync = false;
}

void LazyCameraHeadSystem::lateUpdate() {
  player = AIComponent::playerCharacter;
  cameraComponent = SmartCameraComponent::S;
  AIComponent* agent = playerWithBody();
  SmartCameraComponent* rig = cameraComponent.get();
  GameSettingsManager* settings = gameSettings();
  if (!agent || !rig || !rig->mCam || !settings) return;
  HumanoidCharacter& body = *agent->humanBody;
  engine::Transform& headCamera = rig->mCam->transform();

  // Head-look turns the calibration rig, per frame and not per second; its roll never survives.
  if (engine::Transform* calibration = rig->cameraCalibrationRig.get()) {
    engine::Vector3 e = calibration->eulerAngles();
    calibration->setEulerAngles({e.x, e.y + settings->headLook.x, 0});
  }

  // Positive: the head is turned to the left of the body.
  const float gap = engine::deltaAngle(headCamera.eulerAngles().y, agent->transform().eulerAngles().y);
  rig->angleHead = std::abs(gap);
  rig->headState = eHeadState::stay;

  // While the gate is up the vignette keeps the closed view it gave it.
  // The player's settings: the vignette's share of the turn (none when it is
  // off), and a view that does not bob with the walk.
  const PlayerSettings* choices = PlayerSettings::find(world());
  const float share = !choices ? 1.f : choices->values().vignette ? choices->values().vignetteStrength : 0.f;
  const bool steadyView = choices && choices->values().reducedMotion;
  if (engine::ComfortVignette* vignette = rig->vignette.get(); vignette && !settings->_isLoading) {
    vignette->forcedStrength = rig->angleHead / 90 * share;
    vignette->feather = 1 - rig->angleHead / 90;
  }

  // A request is only ever made here; the body system consumes it next frame.
  auto request = [&](float speed) {
    body.syncingSpeed = speed;
    body.isBodySync = true;
    rig->headState = gap > 0 ? eHeadState::turnL : eHeadState::turnR;
  };
  if (body.isMoving) {
    if (rig->angleHead > kWalkingFollowAngle) request(kWalkingSyncSpeed);
  } else if (!body.isRecentering && !body.isResticted && rig->angleHead > settings->startRotationAngle) {
    request(kStandingSyncSpeed);
  }

  if (engine::Transform* neck = body.neck.get()) neck->setRotation(headCamera.rotation());

  // The head is read after the neck turned: it hangs below it.
  if (engine::Transform* head = body.head.get()) {
    engine::Transform& rigPlace = rig->transform();
    engine::Vector3 eye = head->position();
    // Reduced motion: while walking the view keeps the head's standing height
    // above the feet instead of following the bob of the walk.
    const float feet = agent->transform().position().y;
    if (!body.isMoving) {
      standingHeight_ = eye.y - feet;
      haveStandingHeight_ = true;
    } else if (steadyView && haveStandingHeight_) {
      eye.y = feet + standingHeight_;
    }
    rigPlace.setPosition(eye);
    engine::Camera* main = engine::Camera::main();
    engine::Transform& axes = main ? main->transform() : headCamera;
    rigPlace.setPosition(rigPlace.position() + axes.right() * afterTranslate.x + axes.up() * afterTranslate.y +
                         axes.forward() * afterTranslate.z);
  }

  if (engine::Transform* yawRig = rig->cameraYRig.get()) yawRig->setEulerAngles({0, headCamera.eulerAngles().y, 0});
}

void LazyCameraHeadSystem::describe(engine::Describe<LazyCameraHeadSystem>& d) {
  d.field("cameraComponent", &LazyCameraHeadSystem::cameraComponent)
      .field("player", &LazyCameraHeadSystem::player)
      .field("afterTranslate", &LazyCameraHeadSystem::afterTranslate);
}

}  // namespace amble
