/*
 * Computes from game time and pitch how far each voice would have got, without producing sound.
 * start() puts a voice in live_, sync() advances it, and running out or stop() moves it to ended_,
 * where find() and history() still see it. Time is applied only in sync(), so a mix changed by
 * set() counts for the whole step since the previous sync().
 */
#include "platform/audio/headless_audio_device.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
float speed(const VoiceMix& mix) { return std::max(mix.pitch, 0.01f); }
// Game time adds up float frame times; within half a sample of the end is the end.
constexpr double kEndTolerance = 0.5 / AudioClip::kMixRate;
}  // namespace

HeadlessAudioDevice::Live* HeadlessAudioDevice::live(VoiceId id) {
  for (auto& l : live_) {
    if (l.sound.id == id) return &l;
  }
  return nullptr;
}

// Erasing moves later voices down one index and invalidates pointers from live(), so callers must
// not use the entry afterwards.
void HeadlessAudioDevice::retire(size_t index) {
  ended_.push_back(std::move(live_[index].sound));
  live_.erase(live_.begin() + std::ptrdiff_t(index));
  while (ended_.size() > kHistoryLimit) ended_.pop_front();
}

std::optional<PlayedSound> HeadlessAudioDevice::find(VoiceId id) const {
  for (const auto& l : live_) {
    if (l.sound.id == id) return l.sound;
  }
  for (const auto& s : ended_) {
    if (s.id == id) return s;
  }
  return std::nullopt;
}

void HeadlessAudioDevice::start(VoiceId id, std::shared_ptr<const AudioClip> clip, const VoiceInfo& info,
                                const VoiceMix& mix) {
  Live l;
  l.sound.id = id;
  l.sound.info = info;
  l.sound.mix = mix;
  l.length = clip ? clip->length() : 0;
  l.lastTime = info.startTime;
  l.sound.duration = l.length / speed(mix);
  live_.push_back(std::move(l));
  // Ending an empty or missing clip here keeps length 0 out of sync(), where a loop's fmod would
  // give NaN.
  if (live_.back().length <= 0) {  // nothing to hear
    live_.back().sound.endedAt = info.startTime;
    retire(live_.size() - 1);
  }
}

void HeadlessAudioDevice::set(VoiceId id, const VoiceMix& mix) {
  if (Live* l = live(id)) l->sound.mix = mix;
}

void HeadlessAudioDevice::seek(VoiceId id, double seconds) {
  if (Live* l = live(id)) l->sound.position = std::clamp(seconds, 0.0, l->length);
}

void HeadlessAudioDevice::stop(VoiceId id, double gameTime) {
  for (size_t i = 0; i < live_.size(); ++i) {
    if (live_[i].sound.id != id) continue;
    live_[i].sound.endedAt = gameTime;
    live_[i].sound.stopped = true;
    retire(i);
    return;
  }
}

void HeadlessAudioDevice::sync(double gameTime) {
  for (size_t i = 0; i < live_.size();) {
    Live& l = live_[i];
    PlayedSound& s = l.sound;
    double elapsed = std::max(0.0, gameTime - l.lastTime);
    double from = l.lastTime;
    // Advances while paused too, so that the pause is not counted as playing time on resuming.
    l.lastTime = std::max(l.lastTime, gameTime);
    if (!s.mix.paused && elapsed > 0) {
      double rate = speed(s.mix);
      double reached = s.position + elapsed * rate;
      if (s.info.loop) {
        s.position = std::fmod(reached, l.length);
      } else if (reached >= l.length - kEndTolerance) {
        // With length 1, position 0.9, rate 2 and a step from 10 to 10.1, the end falls at 10 +
        // 0.1 / 2 = 10.05.
        s.endedAt = from + (l.length - s.position) / rate;  // the moment it ran out, between frames
        s.position = l.length;
        retire(i);
        continue;
      } else {
        s.position = reached;
      }
    }
    ++i;
  }
}

std::optional<double> HeadlessAudioDevice::position(VoiceId id) const {
  for (const auto& l : live_) {
    if (l.sound.id == id) return l.sound.position;
  }
  return std::nullopt;
}

std::vector<PlayedSound> HeadlessAudioDevice::playing() const {
  std::vector<PlayedSound> out;
  for (const auto& l : live_) out.push_back(l.sound);
  return out;
}

std::vector<PlayedSound> HeadlessAudioDevice::history() const {
  std::vector<PlayedSound> out(ended_.begin(), ended_.end());
  for (const auto& l : live_) out.push_back(l.sound);
  // This is start order as long as ids rise with each start.
  std::sort(out.begin(), out.end(), [](const PlayedSound& a, const PlayedSound& b) { return a.id < b.id; });
  return out;
}

void HeadlessAudioDevice::clearHistory() { ended_.clear(); }

}  // namespace engine
