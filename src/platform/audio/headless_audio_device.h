#pragma once
// A device that mixes nothing and keeps the books instead: what played, from
// which source, when it started, how long it lasts, where and how loud. Time is
// game time, so tests that step frames see sounds start and end deterministically.
#include <deque>
#include <optional>
#include <vector>

#include "platform/audio/audio_device.h"

namespace engine {

struct PlayedSound {
  VoiceId id = 0;
  VoiceInfo info;                 // clip, source, positional flag, distances, start time
  double duration = 0;            // seconds of game time one pass takes: clip length / pitch at the start
  double position = 0;            // seconds into the clip
  VoiceMix mix;                   // as last set
  std::optional<double> endedAt;  // game time it ran out or was stopped
  bool stopped = false;           // ended by a stop (its source stopped, disabled or destroyed)

  bool playing() const { return !endedAt; }
};

class HeadlessAudioDevice final : public AudioDevice {
 public:
  void start(VoiceId id, std::shared_ptr<const AudioClip> clip, const VoiceInfo& info, const VoiceMix& mix) override;
  void set(VoiceId id, const VoiceMix& mix) override;
  void seek(VoiceId id, double seconds) override;
  void stop(VoiceId id, double gameTime) override;
  void setMasterGain(float gain) override { masterGain_ = gain; }
  void sync(double gameTime) override;
  std::optional<double> position(VoiceId id) const override;

  std::vector<PlayedSound> playing() const;  // in start order
  // Every sound so far in start order; the oldest ended ones are forgotten past kHistoryLimit.
  std::vector<PlayedSound> history() const;
  std::optional<PlayedSound> find(VoiceId id) const;
  void clearHistory();  // forgets ended sounds
  float masterGain() const { return masterGain_; }

  static constexpr size_t kHistoryLimit = 4096;

 private:
  struct Live {
    PlayedSound sound;
    double length = 0;    // seconds of clip
    double lastTime = 0;  // game time `position` was brought up to
  };
  Live* live(VoiceId id);
  void retire(size_t index);
  std::vector<Live> live_;
  std::deque<PlayedSound> ended_;
  float masterGain_ = 1;
};

}  // namespace engine
