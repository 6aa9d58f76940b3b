/*
 * Turns WAV files, or samples already in the mixer's format, into clips. Loading checks the file's
 * size, reads it into memory, walks its chunks, lets SDL decode it, and pushes the result through
 * an SDL audio stream to get 44100 Hz float samples in one or two channels. The result is cut to
 * its computed length and handed to fromSamples, which silence also uses. Failures come back as
 * errors that start with the file's path, after the SDL buffer or stream held at that point is
 * freed.
 */
#include "platform/audio/audio_clip.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/core/asset_loader.h"

namespace engine {
namespace {

// 64 MiB is 67108864 bytes, which fits the int that SDL_RWFromConstMem takes for a size.
constexpr std::uintmax_t kMaxWavBytes = 64u << 20;  // the game's longest clips are seconds long

// "Audio/click" gives "click"; a path without a slash comes back whole.
std::string lastPart(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::fromSamples(std::string name, std::vector<float> samples, int channels) {
  assert((channels == 1 || channels == 2) && "clips have one or two channels");
  assert(samples.size() % size_t(channels) == 0 && "interleaved samples come in whole frames");
  auto clip = std::shared_ptr<AudioClip>(new AudioClip());
  // The name must be taken before the next line moves the string away.
  clip->name = lastPart(name);
  clip->path = std::move(name);
  clip->channels_ = channels;
  clip->samples_ = std::move(samples);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::silence(std::string name, double seconds) {
  // A negative length counts as zero. Half a second gives 22050 frames, and with one channel that
  // is also the sample count.
  auto frames = size_t(std::llround(std::max(0.0, seconds) * kMixRate));
  return fromSamples(std::move(name), std::vector<float>(frames, 0.f), 1);
}

Result<std::shared_ptr<AudioClip>> loadAudioClip(const std::filesystem::path& file, std::string_view resourcePath) {
  const std::string where = file.string() + ": ";
  std::error_code ec;
  auto bytes = std::filesystem::file_size(file, ec);
  if (ec) return fail(where + "cannot read sound: " + ec.message());
  if (bytes > kMaxWavBytes) return fail(where + "sound file is larger than 64 MiB");

  // Read the file ourselves and check its chunk sizes against it: SDL would
  // allocate whatever a data chunk claims, 4 GiB included.
  std::vector<Uint8> bytesRead;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(where + "cannot read sound");
    bytesRead.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytesRead.size() < 12 || std::memcmp(bytesRead.data(), "RIFF", 4) != 0 || std::memcmp(bytesRead.data() + 8, "WAVE", 4) != 0) {
    return fail(where + "not a readable WAV file: no RIFF/WAVE header");
  }
  // A chunk is a 4-byte id, a 4-byte little-endian size and the data. The loop condition leaves
  // room for the 8 header bytes, so the subtraction in the size check cannot wrap below zero.
  for (size_t at = 12; at + 8 <= bytesRead.size();) {
    uint32_t size = uint32_t(bytesRead[at + 4]) | uint32_t(bytesRead[at + 5]) << 8 | uint32_t(bytesRead[at + 6]) << 16 |
                    uint32_t(bytesRead[at + 7]) << 24;
    if (size > bytesRead.size() - at - 8) {
      if (std::memcmp(bytesRead.data() + at, "data", 4) == 0) return fail(where + "not a readable WAV file: its data chunk runs past the end");
      break;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 moves on by 8
    // + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  SDL_RWops* rw = SDL_RWFromConstMem(bytesRead.data(), int(bytesRead.size()));
  if (!rw) return fail(where + "cannot read sound: " + SDL_GetError());
  SDL_AudioSpec wavFormat{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  // The 1 makes SDL close rw itself, on failure too. rw reads straight from bytesRead, which has
  // to stay alive until this call returns.
  if (!SDL_LoadWAV_RW(rw, 1, &wavFormat, &buffer, &length)) return fail(where + "not a readable WAV file: " + SDL_GetError());
  if (wavFormat.freq < 8000 || wavFormat.freq > 192000) {
    SDL_FreeWAV(buffer);
    return fail(where + "sample rate " + std::to_string(wavFormat.freq) + " Hz is outside 8000-192000 Hz");
  }

  const int channels = wavFormat.channels >= 2 ? 2 : 1;
  SDL_AudioStream* stream = SDL_NewAudioStream(wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS, Uint8(channels),
                                               AudioClip::kMixRate);
  if (!stream) {
    SDL_FreeWAV(buffer);
    return fail(where + "cannot convert sound: " + SDL_GetError());
  }
  const Uint32 frameBytes = Uint32(SDL_AUDIO_BITSIZE(wavFormat.format) / 8) * wavFormat.channels;
  const uint64_t inFrames = frameBytes ? length / frameBytes : 0;
  // Length after resampling, rounded to the nearest frame: 1000 frames at 48000 Hz give (44100000
  // + 24000) / 48000 = 919. The product needs 64 bits, as it passes 32 bits beyond 97391 frames.
  const auto outFrames = size_t((inFrames * uint64_t(AudioClip::kMixRate) + uint64_t(wavFormat.freq) / 2) / uint64_t(wavFormat.freq));
  // The stream keeps its own copy of the input, so the WAV buffer can go right after this call,
  // whether it succeeded or not.
  int put = SDL_AudioStreamPut(stream, buffer, int(length));
  SDL_FreeWAV(buffer);
  if (put == 0 && wavFormat.freq != AudioClip::kMixRate) {
    // The resampler holds the last few hundred frames back even when flushed:
    // push silence after the sound and cut the result to its true length.
    std::vector<Uint8> pad(size_t(4096) * frameBytes, wavFormat.silence);
    put = SDL_AudioStreamPut(stream, pad.data(), int(pad.size()));
  }
  if (put != 0 || SDL_AudioStreamFlush(stream) != 0) {
    SDL_FreeAudioStream(stream);
    return fail(where + "cannot convert sound: " + SDL_GetError());
  }
  std::vector<float> samples(size_t(SDL_AudioStreamAvailable(stream)) / sizeof(float));
  int got = SDL_AudioStreamGet(stream, samples.data(), int(samples.size() * sizeof(float)));
  SDL_FreeAudioStream(stream);
  if (got < 0) return fail(where + "cannot convert sound: " + SDL_GetError());
  // Bytes to floats to frames, capped at the true length, then back to samples. Cutting by whole
  // frames keeps the left and right samples paired, as fromSamples asserts.
  samples.resize(std::min(size_t(got) / sizeof(float) / size_t(channels), outFrames) * size_t(channels));
  // Float files may carry NaN or infinity: silence them before they reach the mixer.
  for (float& x : samples) {
    if (!std::isfinite(x)) x = 0;
  }
  return AudioClip::fromSamples(std::string(resourcePath), std::move(samples), channels);
}

}  // namespace engine
