#pragma once
// The start menu's button handlers and the interstitial adverts.
#include <string>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"

namespace engine {
class AdvertisingService;
class Text;
}  // namespace engine

namespace amble {

class StartMenu final : public engine::Component {
 public:
  engine::Handle<engine::GameObject> rewardbutton;   // hidden when the menu starts
  engine::Handle<engine::GameObject> rewardloading;  // hidden when the menu starts
  engine::Handle<engine::Text> coins;                // hidden when the menu starts
  std::string supporterPage;  // the makers' supporter web page, set in the scene
  // The way into the viewer, shown in flat play, and the way back to the flat
  // screen, shown in the viewer.
  engine::Handle<engine::GameObject> viewerButton;
  engine::Handle<engine::GameObject> flatButton;
  engine::Handle<engine::GameObject> viewerPointer;  // the view pointer's mark, shown in the viewer

  // Asks for an advert, raises the loading gate for 3 seconds, saves, and
  // replaces the menu by the world scene (build index 1) at the frame's end.
  void StartGame();
  void ExitGame();
  // Opens the supporter page in the browser.
  void velmoraUrl();

  static constexpr int kWorldBuildIndex = 1;
  static constexpr int kStartLoadingSeconds = 3;

  static void describe(engine::Describe<StartMenu>& d);

 protected:
  void start() override;
  void update() override;
};

class ads final : public engine::Component {
 public:
  static engine::Handle<ads> S;

  // Whether the advertising service has an interstitial ready to show.
  bool intersitialads() const;
  // Shows an interstitial as soon as one is ready (polling every half second
  // for as long as this component lives).
  void showintersistialad();
  engine::Routine showintersit();

  static constexpr double kPollSeconds = 0.5;

  static void describe(engine::Describe<ads>& d);

 protected:
  void awake() override;

 private:
  engine::AdvertisingService* service() const;
};

}  // namespace amble
