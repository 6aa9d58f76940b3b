#pragma once
// Audio players and the listener. A source plays its clip (one voice, restarted
// by play) and any number of overlapping one-shots; the world's AudioModule
// mixes them as heard from the AudioListener (the game puts it on the main
// camera). A source that is disabled, deactivated or destroyed falls silent.
//
// Positional sound (spatialBlend 1) is attenuated by the distance d from the
// listener and panned by the side it comes from:
//   logarithmic  1 up to minDistance, then (minDistance / d) tapered linearly
//                to 0 at maxDistance: the inverse-distance law, silent at the edge
//   linear       1 up to minDistance, falling in a straight line to 0 at maxDistance
// Beyond maxDistance nothing is heard. spatialBlend between 0 and 1 mixes the
// flat and the positional gain. Without a listener every sound is heard flat.
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/mixer.h"
#include "platform/core/component.h"
#include "platform/core/reflect.h"

namespace engine {

class AudioModule;

enum class AudioRolloff { logarithmic, linear };

// Gain [0, 1] at `distance` metres from the listener.
float distanceGain(float distance, float minDistance, float maxDistance, AudioRolloff rolloff);

class AudioSource : public Component {
 public:
  AssetRef<AudioClip> clip;
  float volume = 1;          // [0, 1]
  float pitch = 1;           // playback speed, (0, 3]; 2 plays an octave up in half the time
  bool loop = false;         // the clip of play() starts over when it ends
  bool playOnAwake = true;   // play() each time the source is enabled
  float spatialBlend = 0;    // [0, 1]: 0 flat, 1 positional
  float minDistance = 1;     // metres: full volume up to here
  float maxDistance = 500;   // metres: silent from here
  AudioRolloff rolloffMode = AudioRolloff::logarithmic;
  bool mute = false;

  // Starts `clip` from the beginning (stopping its previous play). An empty clip plays nothing.
  void play();
  // Plays `oneShot` once, alongside anything already playing; volumeScale [0, 1].
  void playOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1);
  void stop();  // everything, one-shots included
  void pause();
  void unPause();
  // The clip of play() or a one-shot is sounding (and not paused).
  bool isPlaying() const;
  // The clips sounding on this source (play()'s and one-shots), by asset path.
  std::vector<std::string> clipsPlaying() const;
  // Seconds into the clip of play(); 0 when it is not playing.
  double time() const;
  void setTime(double seconds);

  static void describe(Describe<AudioSource>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend class AudioModule;
  AudioModule* module() const;
  VoiceId main_ = 0;
  bool paused_ = false;
};

// Where the world is heard from: its position and facing. One at a time; with
// several enabled the first enabled one counts.
class AudioListener : public Component {
 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace engine
