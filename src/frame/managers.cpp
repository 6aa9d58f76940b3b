/*
 * Sets up the single registry and connects the components that sit on its object. On awake it
 * claims the shared handle if that is empty, asks to survive scene loads and fills its slots; the
 * saved character is loaded later, in start, when the slots are in place.
 */
#include "frame/managers.h"

#include "frame/flowchart_synchornizer.h"
#include "frame/game_settings.h"
#include "world/game_store.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "world/audio_events_manager.h"
#include "world/time_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<Managers> Managers::instance;

void Managers::awake() {
  if (!instance) instance = this;
  // A registry that finds another one registered leaves it alone and goes.
  if (instance.get() != this) world().destroy(gameObject());
  world().dontDestroyOnLoad(gameObject());
  GetManagers();
}

void Managers::start() { SaveLoadManager.LoadCharacter(); }

// Can be run again: each slot is overwritten with what the object carries now, and the links below
// are renewed from the slots, which is why the lookups come first.
void Managers::GetManagers() {
  engine::GameObject& self = gameObject();
  // The amble qualifier is needed because the member of the same name hides the type inside this
  // class.
  TimeManager = self.getComponent<amble::TimeManager>();
  GameSettingsManager = self.getComponent<amble::GameSettingsManager>();
  AudioEventManager = self.getComponent<amble::AudioEventsManager>();
  AudioSource = self.getComponent<engine::AudioSource>();
  dynamicCulling = self.getComponent<engine::CullingService>();
  // The clock and the sound manager sit below the registry: hand them what
  // they reach of it.
  if (amble::TimeManager* clock = TimeManager.get()) {
    clock->soundManager = AudioEventManager;
    // Takes whichever bridge is registered at this moment, possibly none; a bridge that awakes
    // later puts itself on the clock.
    clock->bridge = FlowchartSynchornizer::S;
  }
  if (AudioEventsManager* sound = AudioEventManager.get()) {
    sound->ambientPlayer = AudioSource;
    sound->clock = TimeManager;
  }
}

// Looked up on each call and not cached, so a store added to the world after awake is found as
// well.
engine::KeyValueStore* Managers::store() const { return GameStore::of(world()); }

void Managers::describe(engine::Describe<Managers>& d) {
  d.field("playerManager", &Managers::playerManager)
      .field("AudioSource", &Managers::AudioSource)
      .field("TimeManager", &Managers::TimeManager)
      .field("GameSettingsManager", &Managers::GameSettingsManager)
      .field("AudioEventManager", &Managers::AudioEventManager)
      .field("dynamicCulling", &Managers::dynamicCulling)
      .op("GetManagers", &Managers::GetManagers);
}

}  // namespace amble
