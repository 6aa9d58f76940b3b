/*
 * Renders voices by reading each clip at a fractional frame, interpolating between neighbouring
 * samples and adding the result to the buffer. set(), seek() and stop() change a voice's target,
 * read position or flags, and mix() then moves the heard gains to the target. A stopped voice gets
 * one last buffer to fade out; after that its clip waits in retired_ for takeRetired().
 */
#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

Mixer::Voice* Mixer::find(VoiceId id) {
  for (auto& v : voices_) {
    if (v.id == id && !v.ended) return &v;
  }
  return nullptr;
}

const Mixer::Voice* Mixer::find(VoiceId id) const { return const_cast<Mixer*>(this)->find(id); }

void Mixer::start(VoiceId id, std::shared_ptr<const AudioClip> clip, bool loop, const VoiceMix& mix) {
  if (!clip || clip->frames() == 0) return;
  Voice v;
  v.id = id;
  v.clip = std::move(clip);
  v.loop = loop;
  v.target = mix;
  v.gainLeft = mix.gainLeft;  // a new voice starts at its gain, it does not fade in
  v.gainRight = mix.gainRight;
  voices_.push_back(std::move(v));
}

void Mixer::set(VoiceId id, const VoiceMix& mix) {
  // A stopping voice ignores new mixes, or a late set() would undo its fade to zero.
  if (Voice* v = find(id); v && !v->stopping) v->target = mix;
}

void Mixer::seek(VoiceId id, double seconds) {
  if (Voice* v = find(id)) {
    double frames = double(v->clip->frames());
    v->frame = std::clamp(seconds * AudioClip::kMixRate, 0.0, std::max(0.0, frames - 1));
  }
}

void Mixer::stop(VoiceId id) {
  if (Voice* v = find(id)) {
    v->stopping = true;
    v->target.gainLeft = v->target.gainRight = 0;
  }
}

std::optional<double> Mixer::position(VoiceId id) const {
  const Voice* v = find(id);
  if (!v || v->stopping) return std::nullopt;
  return v->frame / AudioClip::kMixRate;
}

size_t Mixer::voiceCount() const {
  return size_t(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.ended && !v.stopping; }));
}

std::vector<std::shared_ptr<const AudioClip>> Mixer::takeRetired() {
  std::vector<std::shared_ptr<const AudioClip>> fresh;
  fresh.reserve(64);  // so that the audio thread seldom allocates
  return std::exchange(retired_, std::move(fresh));
}

void Mixer::mixVoice(Voice& v, std::span<float> stereo) {
  const size_t outFrames = stereo.size() / 2;
  const auto samples = v.clip->samples();
  const size_t frames = v.clip->frames();
  const bool isStereo = v.clip->channels() == 2;
  const float step = std::max(v.target.pitch, 0.01f);
  const float startL = v.gainLeft, startR = v.gainRight;
  const float endL = v.target.gainLeft, endR = v.target.gainRight;

  // Past the last frame a loop wraps to its start and a single play reads silence, so
  // interpolation can always ask for whole + 1.
  auto at = [&](size_t frame, int channel) {
    if (frame >= frames) {
      if (!v.loop) return 0.f;
      frame %= frames;
    }
    return samples[frame * (isStereo ? 2 : 1) + (isStereo ? size_t(channel) : 0)];
  };

  for (size_t i = 0; i < outFrames; ++i) {
    // Reaches 1 on the last frame, so the next buffer continues from the target gain: 4 frames
    // give 0.25, 0.5, 0.75, 1.
    float t = float(i + 1) / float(outFrames);
    float gl = startL + (endL - startL) * t;
    float gr = startR + (endR - startR) * t;
    auto whole = size_t(v.frame);
    float frac = float(v.frame - double(whole));
    float left = at(whole, 0) + (at(whole + 1, 0) - at(whole, 0)) * frac;
    float right = isStereo ? at(whole, 1) + (at(whole + 1, 1) - at(whole, 1)) * frac : left;
    stereo[2 * i] += left * gl;
    stereo[2 * i + 1] += right * gr;
    v.frame += step;
    if (v.frame >= double(frames)) {
      if (v.loop) {
        // One step can exceed a tiny clip, so a single subtraction would not do: with 2 frames,
        // 1.5 + 3 = 4.5 becomes 0.5.
        v.frame = std::fmod(v.frame, double(frames));
      } else {
        v.ended = true;
        break;
      }
    }
  }
  v.gainLeft = endL;
  v.gainRight = endR;
  if (v.stopping) v.ended = true;  // faded out over this buffer
}

void Mixer::mix(std::span<float> stereo) {
  std::fill(stereo.begin(), stereo.end(), 0.f);
  for (auto& v : voices_) {
    // A voice stopped while paused is still mixed, otherwise it would never end.
    if (v.ended || (v.target.paused && !v.stopping)) continue;
    mixVoice(v, stereo);
  }
  for (float& s : stereo) s = std::clamp(s * master_, -1.f, 1.f);
  for (auto& v : voices_) {
    // Moved out before the erase, so that removing the voice cannot free the clip here.
    if (v.ended) retired_.push_back(std::move(v.clip));
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.ended; }), voices_.end());
}

}  // namespace engine

