#pragma once
// The service registry: the one persistent object of the game carries the
// clock, the settings, the sound manager, an audio player for the ambience and
// the culling service; Managers on it makes itself the single instance,
// survives every scene load, publishes those components and owns the player
// record and its saver. Every other part reaches them through
// Managers::instance.
#include "frame/player_manager.h"
#include "platform/audio/audio_source.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/render/culling.h"

namespace engine {
class KeyValueStore;
}

namespace amble {

class TimeManager;
class GameSettingsManager;
class AudioEventsManager;

class Managers final : public engine::Component {
 public:
  // The single registry; empty until the first one is created.
  static engine::Handle<Managers> instance;

  amble::PlayerManager playerManager{this};
  amble::SaveLoadManager SaveLoadManager{*this};
  // Components of the registry's own object; a missing one leaves its slot empty.
  engine::Handle<engine::AudioSource> AudioSource;  // plays the ambience
  engine::Handle<amble::TimeManager> TimeManager;
  engine::Handle<amble::GameSettingsManager> GameSettingsManager;
  engine::Handle<amble::AudioEventsManager> AudioEventManager;
  engine::Handle<engine::CullingService> dynamicCulling;

  // Fills the five component slots from the registry's own object.
  void GetManagers();

  // The save store of the registry's world (see GameStore); null without one.
  engine::KeyValueStore* store() const;

  static void describe(engine::Describe<Managers>& d);

 protected:
  void awake() override;
  void start() override;
};

}  // namespace amble
