#pragma once
// The advertising service: a local provider of interstitial adverts, with no
// network. After initialize() an advert becomes ready once the fill delay has
// passed; showing it puts up a full-screen advert card (drawn by the UI) for
// showSeconds or until close(); then the next advert fills after the delay.
//
//   uninitialized --initialize--> filling --fill delay--> ready
//        ready --showInterstitial--> showing --showSeconds or close()--> filling
//
// Time comes in through update(now), so tests drive it exactly; in the game
// the AdvertisingModule feeds it the world's real time every frame.
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/world.h"

namespace engine {

// From content/Settings/Ads.json:
//   { "accountId": "...", "interstitialId": "...", "fillDelaySeconds": 2, "showSeconds": 3 }
struct AdSettings {
  std::string accountId;          // the advertising account
  std::string interstitialId;     // the interstitial placement shown
  double fillDelaySeconds = 2;    // seconds from a request to a ready advert, >= 0
  double showSeconds = 3;         // seconds an advert stays up unless closed, > 0
};

Result<AdSettings> parseAdSettings(std::string text, std::string file);
// A settings file by resource path without extension ("Settings/Ads").
Result<AdSettings> loadAdSettings(std::string_view resourcePath = "Settings/Ads");
// The settings file, or the defaults without one; a file that is there but
// wrong is logged (naming it) and gives the defaults too.
AdSettings loadAdSettingsOrDefaults(std::string_view resourcePath = "Settings/Ads");

class AdvertisingService {
 public:
  enum class State { uninitialized, filling, ready, showing };

  explicit AdvertisingService(AdSettings settings = {});

  const AdSettings& settings() const { return settings_; }
  bool isInitialized() const { return state_ != State::uninitialized; }
  // Starts filling the first advert, from the last update's time. A second call does nothing.
  void initialize();
  // The ad-network client: the local provider has nothing to connect, so this only records it.
  void initializeNetworkClient() { networkClient_ = true; }
  bool isNetworkClientInitialized() const { return networkClient_; }

  bool isInterstitialReady() const { return state_ == State::ready; }
  // Shows the ready advert; false (nothing shown) when none is ready.
  bool showInterstitial();
  bool isShowing() const { return state_ == State::showing; }
  // Seconds the shown advert has left; 0 when none is shown.
  double showRemaining() const;
  // Closes the shown advert early (the card's close button).
  void close();
  int shownCount() const { return shown_; }
  State state() const { return state_; }

  // Seconds of a clock that only goes forward.
  void update(double now);
  double now() const { return now_; }

 private:
  AdSettings settings_;
  State state_ = State::uninitialized;
  bool networkClient_ = false;
  double now_ = 0;
  double since_ = 0;  // when filling or showing began
  int shown_ = 0;
};

// The world's advertising service, fed with real time at the start of each frame.
class AdvertisingModule final : public WorldModule {
 public:
  explicit AdvertisingModule(AdSettings settings = {}) : service_(std::move(settings)) {}
  AdvertisingService& service() { return service_; }
  void input(World& world) override { service_.update(world.time().realtimeSinceStartup); }

 private:
  AdvertisingService service_;
};

// The world's service, or null when the world has no AdvertisingModule.
AdvertisingService* advertisingService(World& world);

}  // namespace engine
