#pragma once
// Every short sound of the game (clicks, footsteps, countdown, success,
// failure) plays through a growing pool of reusable sources, each following an
// object while its sound lasts; the town's day or night ambience plays on the
// registry's own audio player.
#include <memory>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/asset.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/reflect.h"
#include "platform/core/transform.h"

namespace amble {

class TimeManager;

// One pooled source: plays a sound at the object it follows, then switches its
// own object off and waits to be chosen again.
class PoolAudioSource final : public engine::Component {
 public:
  engine::Handle<engine::AudioSource> aSource;  // its own audio player, set in the template
  int is3d = 0;                                 // 0 flat, 1 positional: the player's spatial blend
  float radius = 10;                            // metres: the player's maximum distance
  bool isWorking = false;                       // from being given a sound until released
  float timeToDisable = 0;                      // seconds of the current sound still to play
  engine::Handle<engine::Transform> targetTransform;  // what the sound follows

  // Spatial blend and maximum distance of the audio player from is3d and radius.
  void apply();
  // Free again: not working, object inactive.
  void release();

  static void describe(engine::Describe<PoolAudioSource>& d);

 protected:
  void onEnable() override;
  void update() override;
};

class AudioEventsManager final : public engine::Component {
 public:
  // Set in the scene: an (inactive) object carrying a PoolAudioSource and its
  // audio player, copied for each new pooled source. The game's own objects
  // keep it private; it is a field so that the scene can set it.
  engine::Handle<engine::GameObject> audioSourceTemplate;
  std::vector<engine::Handle<PoolAudioSource>> audioPool;  // in order of creation

  // Loaded from "Audio/..." when created; a missing clip leaves its field empty.
  engine::AssetRef<engine::AudioClip> stepSound;     // "Audio/onestep"
  engine::AssetRef<engine::AudioClip> click;         // "Audio/click"
  engine::AssetRef<engine::AudioClip> pickUpSound;   // "Audio/pickup"
  engine::AssetRef<engine::AudioClip> sucessSound;   // "Audio/succcess"
  engine::AssetRef<engine::AudioClip> countSound;    // "Audio/count"
  engine::AssetRef<engine::AudioClip> loseSound;     // "Audio/lose"
  engine::AssetRef<engine::AudioClip> dayAmbient;    // "Audio/cityday"
  engine::AssetRef<engine::AudioClip> nightAmbient;  // "Audio/citynight"

  // Handed down by the registry when it finds its managers: its ambience
  // player and its clock, whose phase picks the ambience.
  engine::Handle<engine::AudioSource> ambientPlayer;
  engine::Handle<TimeManager> clock;

  // Plays `sound` once at `target` and follows it; is3d 0 flat or 1 positional,
  // radius the hearing distance in metres. An empty clip plays nothing and
  // takes no source. Returns the source used, or null.
  PoolAudioSource* PlaySound(const std::shared_ptr<engine::AudioClip>& sound, engine::Transform* target, int is3d,
                             float radius);
  PoolAudioSource* PlaySound(const engine::AssetRef<engine::AudioClip>& sound, engine::Transform* target, int is3d,
                             float radius) {
    return PlaySound(sound.asset, target, is3d, radius);
  }

  // click, pickUpSound, sucessSound and loseSound: flat, radius 10, at this object.
  void interact();
  void pickup();
  void success();
  void lose();

  // Starts the registry's audio player from the beginning with the night
  // ambience when the clock's phase is dusk/dawn or night, else the day one.
  void SetAmbientMusic();

  static void describe(engine::Describe<AudioEventsManager>& d);

 protected:
  void awake() override;

 private:
  PoolAudioSource* newSource();
};

}  // namespace amble
