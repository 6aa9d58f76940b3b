#include "player/rig/smart_camera.h"

#include <cstdio>
#include <string>

#include "agents/agent_component.h"
#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/culling.h"
#include "platform/render/vignette.h"
#include "platform/ui/graphic.h"
#include "platform/viewer/xr_settings.h"
#include "world/audio_events_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<SmartCameraComponent> SmartCameraComponent::S;

namespace {

// The countdown as the HUD shows it: 5 reads "5", 2.5 reads "2.5".
std::string countText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

HumanoidCharacter* playerBody() {
  AIComponent* player = AIComponent::playerCharacter.get();
  return player ? player->humanBody.get() : nullptr;
}

// The HUD sits above the rig; it hands its alert to the loading gate, where both see it.
engine::Text* alertText() { return GameSettingsManager::gateViews.hudAlertText.get(); }

void showAlert(bool on) {
  if (engine::Text* alert = alertText()) alert->gameObject().setActive(on);
}

void setAlert(const std::string& text) {
  if (engine::Text* alert = alertText()) alert->text = text;
}

bool anyButtonHeld(engine::World& world) {
  const engine::Input* input = world.module<engine::Input>();
  return input && input->anyKey();
}

}  // namespace

void SmartCameraComponent::awake() {
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
  mCam = engine::Camera::findMain(world());

  vignette = mCam ? mCam->gameObject().getComponent<engine::ComfortVignette>() : nullptr;
  if (vignette) {
    vignette->forced = true;
    vignette->feather = 0.1f;
    vignette->forcedStrength = 0.2f;
  }

  if (S.get() == this) {
    // The loading gate closes this vignette; footsteps play only near this camera.
    GameSettingsManager::gateViews.cameraVignette = vignette;
    OnAnMove::headCamera = mCam ? &mCam->transform() : nullptr;
    // In flat play the head pose (the gyroscope or its mouse stand-in) turns
    // the head camera as the viewer would.
    if (auto* xr = world().module<engine::XRSettings>()) xr->setFlatHeadTracking(true);
  }
}

// Listening starts with the first enable; a rig enabled again listens again.
void SmartCameraComponent::onEnable() { addListeners(); }

void SmartCameraComponent::start() {
  if (S.get() != this) return;  // a duplicate on its way out takes nothing on
  watchPlayer();
  Managers* registry = Managers::instance.get();
  engine::CullingService* culling = registry ? registry->dynamicCulling.get() : nullptr;
  if (culling && mCam) {
    culling->addCamera(*mCam);
    culling->setEnabled(true);
    culledCamera_ = mCam;
    engine::log("Camera Added");
  }
}

// Another body can take the player over (a conversation's ReplaceBody): the
// vignette follows whoever is the player now, before it reads the turn.
void SmartCameraComponent::update() { watchPlayer(); }

void SmartCameraComponent::watchPlayer() {
  if (!vignette) return;
  AIComponent* player = AIComponent::playerCharacter.get();
  engine::Transform* target = player ? &player->transform() : &transform();
  if (vignette->watched.get() != target) vignette->watched = target;
}

void SmartCameraComponent::onDisable() {
  removeListeners();
  // Switching the rig off stops its routines mid-way: do not leave the player
  // held for a recentring that will never end, nor its alert up.
  if (guiding_ > 0) {
    guiding_ = 0;
    if (HumanoidCharacter* body = playerBody()) body->isRecentering = false;
    showAlert(false);
  }
}

void SmartCameraComponent::onDestroy() {
  removeListeners();
  if (S.get() == this) {
    if (auto* xr = world().module<engine::XRSettings>()) xr->setFlatHeadTracking(false);
  }
  // Only the camera this rig added: a duplicate rig shares the head camera and
  // must not take it from the culling service on its way out.
  Managers* registry = Managers::instance.get();
  engine::CullingService* culling = registry ? registry->dynamicCulling.get() : nullptr;
  if (culling && culledCamera_) culling->removeCamera(*culledCamera_);
}

void SmartCameraComponent::addListeners() {
  if (listeners_[0]) return;
  engine::Handle<SmartCameraComponent> self(this);
  engine::MessageBus& bus = world().messages();
  listeners_[0] = bus.subscribe("CAMERARECENTER", [self] { if (self) self->Recenter(); }, objectId());
  listeners_[1] = bus.subscribe("CAMERARESTRICTEDON", [self] { if (self) self->Restrict(); }, objectId());
  listeners_[2] = bus.subscribe("CAMERARESTRICTEDOFF", [self] { if (self) self->Unrestrict(); }, objectId());
}

void SmartCameraComponent::removeListeners() {
  for (engine::ListenerId& id : listeners_) {
    if (id) world().messages().unsubscribe(id);
    id = 0;
  }
}

void SmartCameraComponent::Recenter() {
  engine::log("recenter start");
  rectime = 5;
  startRoutine(RecenterCor());
}

void SmartCameraComponent::DriftCalibarion() {
  engine::log("DriftCalibration");
  rectime = 30;
  startRoutine(DriftCalibarionCor());
}

void SmartCameraComponent::Restrict() {
  engine::XRSettings* xr = world().module<engine::XRSettings>();
  if (xr && mCam) xr->disableAutoCameraTracking(*mCam, false);
}

void SmartCameraComponent::Unrestrict() {
  engine::XRSettings* xr = world().module<engine::XRSettings>();
  if (xr && mCam) xr->disableAutoCameraTracking(*mCam, true);
}

namespace {

// Plays one of the sound manager's clips flat, from the rig.
void playSound(engine::Transform& rig, engine::AssetRef<engine::AudioClip> AudioEventsManager::*clip) {
  Managers* registry = Managers::instance.get();
  AudioEventsManager* sound = registry ? registry->AudioEventManager.get() : nullptr;
  if (sound) sound->PlaySound(sound->*clip, &rig, 0, 10);
}

}  // namespace

// Shows `prompt` until a key or button is found held, polling once a second,
// then clicks.
engine::Routine SmartCameraComponent::WaitForButton(std::string prompt) {
  for (;;) {
    showAlert(true);
    if (anyButtonHeld(world())) break;
    setAlert(prompt);
    co_await engine::waitSeconds(1);
  }
  playSound(transform(), &AudioEventsManager::click);
}

// Counts rectime down a second at a time, showing before + the count + after.
engine::Routine SmartCameraComponent::CountDown(std::string before, std::string after) {
  while (rectime > 0) {
    playSound(transform(), &AudioEventsManager::countSound);
    showAlert(true);
    setAlert(before + countText(rectime) + after);
    rectime -= 1;
    co_await engine::waitSeconds(1);
  }
  playSound(transform(), &AudioEventsManager::sucessSound);
}

engine::Routine SmartCameraComponent::RecenterCor() {
  ++guiding_;
  showAlert(true);
  if (HumanoidCharacter* body = playerBody()) body->isRecentering = true;
  co_await WaitForButton("Center Calibration.\n\n 1.Long press button. \n 2.LookForward.");
  co_await CountDown("Recenter in: ", "\n Please look forward.");

  if (cameraCalibrationRig && mCam) {
    cameraCalibrationRig->setLocalEulerAngles({0, -mCam->transform().localEulerAngles().y, 0});
  }
  showAlert(false);
  if (HumanoidCharacter* body = playerBody()) body->isRecentering = false;
  --guiding_;
  co_await engine::waitNextFrame();
}

engine::Routine SmartCameraComponent::DriftCalibarionCor() {
  ++guiding_;
  co_await engine::waitNextFrame();
  if (HumanoidCharacter* body = playerBody()) {
    body->isMoving = false;
    body->isRecentering = true;
  }
  showAlert(true);
  co_await WaitForButton(
      "Drift Calibration. \n\n 1.Push any button for 3 seconds. \n 2.Lay your device face down \n on flat "
      "surface. \n 3.Wait for 30second. \n 4: You'll hear sound when it's done");
  co_await CountDown("Calibration over in: ", "\n Please don't touch phone.");
  co_await WaitForButton("Center Calibration.\n\n 1. Put your phone in cardboard. \n 2.Long press button.");

  showAlert(false);
  if (HumanoidCharacter* body = playerBody()) body->isRecentering = false;
  --guiding_;
  Recenter();
}

void SmartCameraComponent::describe(engine::Describe<SmartCameraComponent>& d) {
  d.field("cameraYRig", &SmartCameraComponent::cameraYRig)
      .field("cameraCalibrationRig", &SmartCameraComponent::cameraCalibrationRig)
      .field("mCam", &SmartCameraComponent::mCam)
      .field("vignette", &SmartCameraComponent::vignette)
      .field("rectime", &SmartCameraComponent::rectime)
      .field("angleHead", &SmartCameraComponent::angleHead)
      .field("headState", &SmartCameraComponent::headState)
      .op("Recenter", &SmartCameraComponent::Recenter)
      .op("DriftCalibarion", &SmartCameraComponent::DriftCalibarion)
      .op("Restrict", &SmartCameraComponent::Restrict)
      .op("Unrestrict", &SmartCameraComponent::Unrestrict);
}

}  // namespace amble
