#pragma once
// The sound card, through SDL. The mixer runs in SDL's audio callback; each
// frame's changes (new voices, gains, stops) are queued on the main thread and
// handed over in one go under SDL's device lock in sync(), which also reads
// back how far every voice got.
#include <memory>
#include <string>

#include "platform/audio/audio_device.h"
#include "platform/core/result.h"

namespace engine {

struct SdlAudioOptions {
  std::string deviceName;   // empty: the system's default output
  int bufferFrames = 1024;  // per callback; about 23 ms at 44.1 kHz
};

class SdlAudioDevice final : public AudioDevice {
 public:
  // Starts SDL's audio subsystem and opens a stereo float output at the mixer's rate
  // (SDL converts if the hardware wants something else).
  static Result<std::unique_ptr<SdlAudioDevice>> open(SdlAudioOptions options = {});
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  void start(VoiceId id, std::shared_ptr<const AudioClip> clip, const VoiceInfo& info, const VoiceMix& mix) override;
  void set(VoiceId id, const VoiceMix& mix) override;
  void seek(VoiceId id, double seconds) override;
  void stop(VoiceId id, double gameTime) override;
  void setMasterGain(float gain) override;
  void sync(double gameTime) override;
  std::optional<double> position(VoiceId id) const override;

  std::string driverName() const;

 private:
  struct Impl;
  explicit SdlAudioDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
