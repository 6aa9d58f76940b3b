/*
 * Runs the start menu and shows interstitial adverts. The menu hides its reward and coin objects
 * at the start, then matches its viewer objects to the XR state on every update. Starting the game
 * requests an advert through ads::S, raises the loading gate and saves, and only then asks for the
 * world scene. The advert request starts a routine that polls the service, so the menu does not
 * wait for it.
 */
#include "frame/start_menu.h"

#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/scene/scene_manager.h"
#include "platform/services/advertising.h"
#include "platform/services/application.h"
#include "platform/ui/graphic.h"
#include "platform/viewer/xr_settings.h"
#include "world/time_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

void StartMenu::start() {
  if (engine::Text* t = coins.get()) t->gameObject().setActive(false);
  if (engine::GameObject* o = rewardbutton.get()) o->setActive(false);
  if (engine::GameObject* o = rewardloading.get()) o->setActive(false);
  Managers* registry = Managers::instance.get();
  if (TimeManager* clock = registry ? registry->TimeManager.get() : nullptr) clock->SetLight();
}

void StartMenu::update() {
  const engine::XRSettings* xr = world().module<engine::XRSettings>();
  // A world without an XR module counts as flat play.
  const bool viewer = xr && xr->enabled();
  auto show = [](engine::GameObject* o, bool on) {
    // Sets the state only when it differs, so unchanged objects are left alone on each update.
    if (o && o->activeSelf() != on) o->setActive(on);
  };
  show(viewerButton.get(), !viewer);
  show(flatButton.get(), viewer);
  show(viewerPointer.get(), viewer);
}

void StartMenu::StartGame() {
  // Returns without waiting for the advert, which may not be ready yet.
  if (ads* a = ads::S.get()) a->showintersistialad();
  Managers* registry = Managers::instance.get();
  if (registry) {
    if (GameSettingsManager* settings = registry->GameSettingsManager.get()) settings->tLoading(kStartLoadingSeconds);
    // The save precedes the scene request, while the registry found above is at hand.
    registry->SaveLoadManager.SaveCharacter();
  }
  if (auto* scenes = world().module<engine::SceneManager>()) {
    scenes->loadScene(kWorldBuildIndex);
  } else {
    engine::log("StartGame: the world has no scene manager to load the world scene");
  }
}

void StartMenu::ExitGame() { engine::Application::quit(); }

void StartMenu::velmoraUrl() {
  // openURL checks the address and logs a refusal itself.
  (void)engine::Application::openURL(supporterPage);
}

void StartMenu::describe(engine::Describe<StartMenu>& d) {
  d.field("rewardbutton", &StartMenu::rewardbutton)
      .field("rewardloading", &StartMenu::rewardloading)
      .field("coins", &StartMenu::coins)
      .field("supporterPage", &StartMenu::supporterPage)
      .field("viewerButton", &StartMenu::viewerButton)
      .field("flatButton", &StartMenu::flatButton)
      .field("viewerPointer", &StartMenu::viewerPointer)
      .op("StartGame", &StartMenu::StartGame)
      .op("ExitGame", &StartMenu::ExitGame)
      .op("velmoraUrl", &StartMenu::velmoraUrl);
}

engine::Handle<ads> ads::S;

engine::AdvertisingService* ads::service() const { return engine::advertisingService(world()); }

void ads::awake() {
  // The first component to wake takes S; another one that wakes while it lives destroys its own
  // game object.
  if (!S) S = this;
  if (S.get() != this) world().destroy(gameObject());
  engine::AdvertisingService* service = this->service();
  // The check keeps a service that is already running from being initialized again when another
  // component wakes.
  if (service && !service->isInitialized()) {
    service->initialize();
    service->initializeNetworkClient();
  }
}

bool ads::intersitialads() const {
  engine::AdvertisingService* s = service();
  return s && s->isInterstitialReady();
}

void ads::showintersistialad() { startRoutine(showintersit()); }

// Looks before it waits, so a ready advert shows without the half-second delay. Each call of
// showintersistialad() starts its own routine, which ends after one advert.
engine::Routine ads::showintersit() {
  for (;;) {
    if (intersitialads()) {
      // service() is not null here: intersitialads() has just checked it, and the routine has not
      // paused since.
      service()->showInterstitial();
      co_await engine::waitNextFrame();
      co_return;
    }
    co_await engine::waitSeconds(kPollSeconds);
  }
}

void ads::describe(engine::Describe<ads>& d) {
  d.op("showintersistialad", &ads::showintersistialad);
}

}  // namespace amble
