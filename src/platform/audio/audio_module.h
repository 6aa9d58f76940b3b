#pragma once
// The world's audio: every voice of every AudioSource, mixed as heard from the
// AudioListener and handed to a device once per frame (in the render phase,
// after everything has moved). Add it before the objects: listeners and
// playOnAwake sources find it when they are enabled.
//
//   auto& audio = world.addModule<AudioModule>(std::make_unique<HeadlessAudioDevice>());
//   source.play();  ...  audio.headless()->playing();
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_source.h"
#include "platform/core/world.h"

namespace engine {

class HeadlessAudioDevice;

struct AudioSettings {
  bool muteOnFocusLoss = true;  // silent while the window does not have the focus
  float masterVolume = 1;       // [0, 1]
};

class AudioModule final : public WorldModule {
 public:
  // No device: a HeadlessAudioDevice.
  explicit AudioModule(std::unique_ptr<AudioDevice> device = nullptr, AudioSettings settings = {});
  ~AudioModule() override;

  AudioDevice& device() { return *device_; }
  HeadlessAudioDevice* headless();  // null for a real device

  const AudioSettings& settings() const { return settings_; }
  void setMasterVolume(float volume);
  void setMuteOnFocusLoss(bool mute);
  // The app reports window focus here (Input's focus events).
  void setApplicationFocus(bool focused);
  // Everything holds where it is, as when the game is paused.
  void setPaused(bool paused);
  bool paused() const { return paused_; }

  AudioListener* listener() const;
  size_t voiceCount() const { return voices_.size(); }

  void render(World& world) override;
  void shutdown(World& world) override;

 private:
  friend class AudioSource;
  friend class AudioListener;
  struct Voice {
    VoiceId id = 0;
    Handle<AudioSource> source;
    std::shared_ptr<const AudioClip> clip;  // kept until the voice is gone
    bool oneShot = false;
    float volumeScale = 1;
  };

  VoiceId start(AudioSource& source, const std::shared_ptr<AudioClip>& clip, bool oneShot, float volumeScale);
  void stopVoice(VoiceId id);
  void stopAll(const AudioSource& source);
  void pauseAll(const AudioSource& source, bool paused);
  bool isPlaying(const AudioSource& source) const;
  std::vector<std::string> clipsPlaying(const AudioSource& source) const;
  bool alive(VoiceId id) const;
  double position(VoiceId id) const;
  void seek(VoiceId id, double seconds);
  VoiceMix mixFor(const AudioSource& source, float volumeScale) const;
  void addListener(AudioListener& l);
  void removeListener(AudioListener& l);
  void applyMasterGain();

  std::unique_ptr<AudioDevice> device_;
  AudioSettings settings_;
  std::vector<Voice> voices_;
  std::vector<Handle<AudioListener>> listeners_;
  VoiceId nextVoice_ = 1;
  bool focused_ = true;
  bool paused_ = false;
  bool shutDown_ = false;
  World* world_ = nullptr;  // the world stepping this module, for game time
};

}  // namespace engine
