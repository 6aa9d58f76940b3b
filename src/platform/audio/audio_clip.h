#pragma once
// Sound clips: samples in the mixer's format (32-bit float at kMixRate Hz, one
// or two interleaved channels), read from .wav files as the "clip" asset kind.
// A clip never changes once made, so the audio thread may read it freely.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/asset.h"
#include "platform/core/result.h"

namespace engine {

class AudioClip final : public Asset {
 public:
  static constexpr std::string_view kAssetKind = "clip";
  static constexpr int kMixRate = 44100;  // frames per second of every clip and of the mixer

  std::string_view kind() const override { return kAssetKind; }

  // From samples already in the mixer's format; channels 1 or 2, interleaved.
  static std::shared_ptr<AudioClip> fromSamples(std::string name, std::vector<float> samples, int channels = 1);
  // Silence of the given length, for tests that only count time.
  static std::shared_ptr<AudioClip> silence(std::string name, double seconds);

  int channels() const { return channels_; }
  size_t frames() const { return samples_.size() / size_t(channels_); }
  double length() const { return double(frames()) / kMixRate; }  // seconds
  std::span<const float> samples() const { return samples_; }

 private:
  AudioClip() = default;
  int channels_ = 1;
  std::vector<float> samples_;
};

// Reads a WAV file (any PCM or float layout SDL reads) and converts it to the
// mixer's format; more than two channels are mixed down to stereo.
// `resourcePath` ("Audio/click") names the clip.
Result<std::shared_ptr<AudioClip>> loadAudioClip(const std::filesystem::path& file, std::string_view resourcePath);

}  // namespace engine
