#pragma once
// Sums the playing voices into interleaved stereo. The SDL device runs mix() on
// its audio thread under the device lock; everything else is called with the
// lock held too (or, in tests, from one thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio/audio_clip.h"

namespace engine {

using VoiceId = uint64_t;

// How one voice is heard right now.
struct VoiceMix {
  float gainLeft = 1;   // [0, ...): volume × attenuation × pan, per ear
  float gainRight = 1;
  float pitch = 1;      // playback speed, > 0
  bool paused = false;
};

class Mixer {
 public:
  void start(VoiceId id, std::shared_ptr<const AudioClip> clip, bool loop, const VoiceMix& mix);
  void set(VoiceId id, const VoiceMix& mix);
  void seek(VoiceId id, double seconds);
  // The voice fades out over the next mix() call (no click) and is gone at once for position().
  void stop(VoiceId id);
  void setMasterGain(float gain) { master_ = gain; }

  // Overwrites `stereo` (left, right, left, ...) with the sum of all voices,
  // clamped to [-1, 1]. Gain changes ramp across the buffer.
  void mix(std::span<float> stereo);

  // Seconds into the clip, or empty once the voice has ended or was stopped.
  std::optional<double> position(VoiceId id) const;
  size_t voiceCount() const;

  // Voices that ended keep their clip until this is called, so that clips are
  // never freed on the audio thread. Returns them for the caller to drop.
  std::vector<std::shared_ptr<const AudioClip>> takeRetired();

 private:
  struct Voice {
    VoiceId id = 0;
    std::shared_ptr<const AudioClip> clip;
    bool loop = false;
    double frame = 0;  // fractional read position
    VoiceMix target;
    float gainLeft = 0, gainRight = 0;  // as last heard
    bool stopping = false;
    bool ended = false;
  };
  Voice* find(VoiceId id);
  const Voice* find(VoiceId id) const;
  void mixVoice(Voice& v, std::span<float> stereo);

  std::vector<Voice> voices_;
  std::vector<std::shared_ptr<const AudioClip>> retired_;
  float master_ = 1;
};

}  // namespace engine
