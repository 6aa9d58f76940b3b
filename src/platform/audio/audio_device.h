#pragma once
// The seam between the audio module and the outside world. The module tells
// the device what plays and how loud; the device says how far each voice got.
// SdlAudioDevice makes it heard; HeadlessAudioDevice only keeps the books.
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/mixer.h"
#include "platform/core/handle.h"
#include "platform/math/math.h"

namespace engine {

// What a voice is, for the books: the headless device records it; a real device ignores it.
struct VoiceInfo {
  ObjectId source;          // the AudioSource component
  std::string sourcePath;   // its object's path, "Managers/AudioPool"
  std::string clip;         // the clip's resource path ("Audio/click") or name
  double clipLength = 0;    // seconds
  bool oneShot = false;
  bool loop = false;
  float volume = 1;         // source volume × one-shot scale, [0, 1]
  float spatialBlend = 0;   // 0 flat, 1 positional
  float minDistance = 1;    // metres
  float maxDistance = 500;  // metres
  Vector3 position{0};      // world position of the source when it started
  double startTime = 0;     // seconds of game time

  bool positional() const { return spatialBlend > 0; }
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void start(VoiceId id, std::shared_ptr<const AudioClip> clip, const VoiceInfo& info, const VoiceMix& mix) = 0;
  virtual void set(VoiceId id, const VoiceMix& mix) = 0;
  virtual void seek(VoiceId id, double seconds) = 0;
  virtual void stop(VoiceId id, double gameTime) = 0;
  virtual void setMasterGain(float gain) = 0;
  // Once per frame, after the voices' mixes were set: hands the frame's changes
  // over and catches up with what has played until `gameTime`.
  virtual void sync(double gameTime) = 0;
  // Seconds into the clip; empty once the voice has ended or was stopped.
  virtual std::optional<double> position(VoiceId id) const = 0;
};

}  // namespace engine
