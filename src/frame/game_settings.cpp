/*
 * Keeps the loading gate, the per-frame input state and the switch between flat and head-mounted
 * play. The gate follows the sum of timed requests and pending scene loads; each change of the
 * timed count goes through one setter, which compares that sum with the current gate state and
 * raises or lowers only on a change. The per-frame system writes the count back unchanged, which
 * is how a new pending load reaches the gate. The viewer switch is a routine spread over several
 * frames.
 */
#include "frame/game_settings.h"

#include "frame/managers.h"
#include "frame/player_settings.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/flowchart/flowchart.h"
#include "platform/input/input.h"
#include "platform/render/vignette.h"
#include "platform/ui/graphic.h"
#include "platform/viewer/xr_settings.h"
#include "platform/core/reflect_registry.h"

namespace amble {
// Static, so the HUD and camera rig can hand in their pieces without having a manager at hand.
LoadingGateViews GameSettingsManager::gateViews;

namespace {

void setVignette(float coverage, float feather, float strength) {
  if (engine::ComfortVignette* v = GameSettingsManager::gateViews.cameraVignette.get()) {
    v->coverage = coverage;
    v->feather = feather;
    v->forcedStrength = strength;
  }
}

}  // namespace

void GameSettingsManager::awake() { engine::log("Game settings manager starting..."); }

void GameSettingsManager::setLoadingModules(int value) {
  _loadingModules = value;
  int total = _loadingModules + pendingSceneLoads;
  // Testing the current state as well makes this act on transitions only: going from 1 to 2
  // broadcasts nothing, and with one timed request ended but one scene load pending the total is 1
  // and the gate stays up.
  if (total >= 1 && !_isLoading) {
    raiseGate();
  } else if (total <= 0 && _isLoading) {
    lowerGate();
  }
}

void GameSettingsManager::raiseGate() {
  // Set before the broadcast, so a listener that reads the flag or sets the count again finds the
  // gate already up.
  _isLoading = true;
  world().messages().broadcast(kLoadingOnMessage);
  if (engine::Text* alert = gateViews.hudAlertText.get()) {
    alert->gameObject().setActive(true);
    alert->text = "Loading";
  }
  setVignette(kClosedCoverage, kClosedFeather, kClosedStrength);
}

void GameSettingsManager::lowerGate() {
  _isLoading = false;
  world().messages().broadcast(kLoadingOffMessage);
  // The alert goes with the gate whether or not a menu panel exists.
  if (engine::Text* alert = gateViews.hudAlertText.get()) alert->gameObject().setActive(false);
  setVignette(kWalkingCoverage, kWalkingFeather, kWalkingStrength);
}

void GameSettingsManager::tLoading(int time) {
  // Counted before the routine starts, so the gate is up at once. Requests overlap by counting:
  // two made together for 3 and 5 seconds give 2, then 1, then 0, and the gate falls after 5.
  setLoadingModules(loadingModules() + 1);
  startRoutine(TurnLoading(time));
}

engine::Routine GameSettingsManager::TurnLoading(int time) {
  co_await engine::waitSeconds(time);
  // Reads the count afresh after the wait, because other requests may have begun or ended
  // meanwhile.
  setLoadingModules(loadingModules() - 1);
}

void GameSettingsManager::VRon() {
  // The choice is kept with the player's settings, for the next start.
  if (PlayerSettings* kept = PlayerSettings::find(world())) kept->edit([](PlayerSettingsValues& v) { v.viewer = true; });
  startRoutine(SwitchToVR());
}

void GameSettingsManager::VRoff() {
  // Saved before the viewer layer is looked up, so the choice is kept even in a world without one.
  if (PlayerSettings* kept = PlayerSettings::find(world())) kept->edit([](PlayerSettingsValues& v) { v.viewer = false; });
  engine::XRSettings* xr = world().module<engine::XRSettings>();
  if (!xr) return;
  if (engine::Status s = xr->setEnabled(false); !s) engine::log(s.error());
}

engine::Routine GameSettingsManager::SwitchToVR() {
  // A failed step is logged and the sequence carries on with the next one.
  auto report = [](const engine::Status& s) {
    if (!s) engine::log(s.error());
  };
  co_await engine::waitNextFrame();
  engine::XRSettings* xr = world().module<engine::XRSettings>();
  if (!xr) {
    engine::log("VRon: the world has no head-mounted viewer layer");
    co_return;
  }
  report(xr->loadDeviceByName("cardboard"));
  // Loading the device and enabling it are kept in separate frames.
  co_await engine::waitNextFrame();
  report(xr->setEnabled(true));
  xr->setEyeTextureResolutionScale(0.5f);
  co_await engine::waitNextFrame();
  xr->setVSyncCount(0);
  xr->setTargetFrameRate(60);
  co_await engine::waitEndOfFrame();
  xr->setFieldOfViewZoom(1);
}

void GameSettingsManager::describe(engine::Describe<GameSettingsManager>& d) {
  d.field("isDebug", &GameSettingsManager::isDebug)
      .field("startRotationAngle", &GameSettingsManager::startRotationAngle)
      .field("headLook", &GameSettingsManager::headLook)
      .field("_loadingModules", &GameSettingsManager::_loadingModules)
      .field("_isLoading", &GameSettingsManager::_isLoading)
      .field("isButtonPushing", &GameSettingsManager::isButtonPushing)
      .field("sceneFlow", &GameSettingsManager::sceneFlow)
      .reading("pendingSceneLoads", &GameSettingsManager::pendingSceneLoads)
      .op("tLoading", &GameSettingsManager::tLoading)
      .op("VRon", &GameSettingsManager::VRon)
      .op("VRoff", &GameSettingsManager::VRoff);
}

void GameSettingsSystem::update() {
  Managers* registry = Managers::instance.get();
  GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr;
  if (!settings) return;
  engine::Input* input = world().module<engine::Input>();
  settings->isButtonPushing = input && input->anyKey();
  // Without an input module the axis counts as 0, so the head stops turning instead of keeping its
  // last value. An axis reading of 0.5 gives 5.
  settings->headLook.x = (input ? input->getAxis(engine::InputAxis::Horizontal) : 0.f) * 10;
  // Looks redundant but drives the gate: with a count of 0 and pendingSceneLoads just set to 1,
  // this call finds a total of 1 and raises it.
  settings->setLoadingModules(settings->loadingModules());
}

}  // namespace amble
