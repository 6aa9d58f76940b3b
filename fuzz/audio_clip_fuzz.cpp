// Sound clips: any bytes in a .wav file give a clip in the mixer's format (one
// or two channels, whole frames, finite samples) or an error naming the file.
#include <cmath>
#include <string>

#include "fuzz_target.h"
#include "platform/audio/audio_clip.h"

namespace {

using namespace amble::fuzz;

void fuzzOne(Bytes bytes) {
  QuietLog quiet;
  const std::filesystem::path file = writeScratchFile("audio/fuzz.wav", bytes);
  auto r = engine::loadAudioClip(file, "Audio/fuzz");
  if (!r.ok()) {
    expect(startsWith(r.error(), file.string()), "a refusal names the file: " + r.error());
    return;
  }
  const engine::AudioClip& clip = *r.value();
  expect(clip.channels() == 1 || clip.channels() == 2, "a clip has one or two channels");
  expect(clip.samples().size() % size_t(clip.channels()) == 0, "a clip holds whole frames");
  expect(clip.name == "fuzz" && clip.path == "Audio/fuzz", "a clip is named by its resource path");
  bool finite = true;
  for (float s : clip.samples()) finite = finite && std::isfinite(s);
  expect(finite, "every sample is a number");
}

}  // namespace

AMBLE_FUZZ_TARGET("audio_clip", fuzzOne)
