/*
 * Keeps the list of sounding voices and tells the device what to play, how loud and when to stop.
 * A source's play call makes a voice through start; from then on render recomputes its mix from
 * the source's current fields once per frame, syncs the device and drops the voices that have
 * ended. Sources keep the id of their main voice, while one-shots are known to the module alone.
 * Master volume and focus go to the device at once, but pausing travels with the mixes at the next
 * render.
 */
#include "platform/audio/audio_module.h"

#include <algorithm>

#include "platform/audio/headless_audio_device.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {
double now(const Component& c) { return c.world().time().time; }
}  // namespace

AudioModule::AudioModule(std::unique_ptr<AudioDevice> device, AudioSettings settings)
    : device_(device ? std::move(device) : std::make_unique<HeadlessAudioDevice>()), settings_(settings) {
  applyMasterGain();
}

AudioModule::~AudioModule() = default;

HeadlessAudioDevice* AudioModule::headless() { return dynamic_cast<HeadlessAudioDevice*>(device_.get()); }

void AudioModule::setMasterVolume(float volume) {
  settings_.masterVolume = std::clamp(volume, 0.f, 1.f);
  applyMasterGain();
}

void AudioModule::setMuteOnFocusLoss(bool mute) {
  settings_.muteOnFocusLoss = mute;
  applyMasterGain();
}

void AudioModule::setApplicationFocus(bool focused) {
  focused_ = focused;
  applyMasterGain();
}

// Sets a flag that mixFor reads, so voices already playing hold from the next render on.
void AudioModule::setPaused(bool paused) { paused_ = paused; }

// Muting sends a gain of 0 but leaves masterVolume as it was, so the old loudness returns with the
// focus.
void AudioModule::applyMasterGain() {
  bool silent = settings_.muteOnFocusLoss && !focused_;
  device_->setMasterGain(silent ? 0.f : settings_.masterVolume);
}

// The earliest added listener whose handle still resolves is the one heard; later ones stand by in
// order.
AudioListener* AudioModule::listener() const {
  for (const auto& h : listeners_) {
    if (AudioListener* l = h.get()) return l;
  }
  return nullptr;
}

void AudioModule::addListener(AudioListener& l) {
  // Adding a listener twice keeps its first place in the order.
  if (std::find(listeners_.begin(), listeners_.end(), Handle<AudioListener>(&l)) == listeners_.end())
    listeners_.emplace_back(&l);
}

void AudioModule::removeListener(AudioListener& l) {
  std::erase(listeners_, Handle<AudioListener>(&l));
}

// Volume, mute and scale give one gain, which distance and direction then split over the two
// sides. Without a listener a positional source sounds flat, at full gain on both sides.
VoiceMix AudioModule::mixFor(const AudioSource& s, float volumeScale) const {
  VoiceMix m;
  m.pitch = std::clamp(s.pitch, 0.01f, 3.f);
  m.paused = paused_ || s.paused_;
  float gain = s.mute ? 0.f : std::clamp(s.volume, 0.f, 1.f) * std::clamp(volumeScale, 0.f, 1.f);
  float left = 1, right = 1;
  float blend = clamp01(s.spatialBlend);
  if (blend > 0) {
    if (AudioListener* l = listener()) {
      Vector3 offset = s.transform().position() - l->transform().position();
      float d = length(offset);
      float att = distanceGain(d, s.minDistance, s.maxDistance, s.rolloffMode);
      float pan = 0;  // -1 all left, +1 all right
      // Direction to the source in the listener's own frame, where x points right. At almost no
      // distance there is no direction to divide out, so the sound stays centred.
      if (d > 1e-4f) pan = std::clamp(l->transform().inverseTransformDirection(offset / d).x, -1.f, 1.f);
      // Panning turns down the far side and leaves the near one alone. With att 0.5, pan 1 and
      // blend 1, left is 0 and right is 0.5; with blend 0.5 they move halfway back to 1, giving
      // 0.5 and 0.75.
      left = lerp(1, att * (1 - std::max(pan, 0.f)), blend);
      right = lerp(1, att * (1 + std::min(pan, 0.f)), blend);
    }
  }
  m.gainLeft = gain * left;
  m.gainRight = gain * right;
  return m;
}

VoiceId AudioModule::start(AudioSource& source, const std::shared_ptr<AudioClip>& clip, bool oneShot, float volumeScale) {
  // 0 means no voice. Real ids count up from 1, so a source can store the result either way.
  if (shutDown_ || !clip) return 0;
  Voice v;
  v.id = nextVoice_++;
  v.source = Handle<AudioSource>(&source);
  v.clip = clip;
  v.oneShot = oneShot;
  v.volumeScale = volumeScale;

  VoiceInfo info;
  info.source = source.objectId();
  info.sourcePath = source.gameObject().path();
  info.clip = clip->path.empty() ? clip->name : clip->path;
  info.clipLength = clip->length();
  info.oneShot = oneShot;
  // A one-shot ignores the source's loop flag, so it ends by itself.
  info.loop = !oneShot && source.loop;
  info.volume = std::clamp(source.volume, 0.f, 1.f) * std::clamp(volumeScale, 0.f, 1.f);
  info.spatialBlend = clamp01(source.spatialBlend);
  info.minDistance = source.minDistance;
  info.maxDistance = source.maxDistance;
  info.position = source.transform().position();
  info.startTime = now(source);
  // The first mix goes along with the start, so the voice is placed and scaled before the next
  // render.
  device_->start(v.id, clip, info, mixFor(source, volumeScale));
  voices_.push_back(std::move(v));
  return voices_.back().id;
}

void AudioModule::stopVoice(VoiceId id) {
  auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == id; });
  // An id whose voice has already ended is no error, which lets play pass on an old main_
  // unchecked.
  if (it == voices_.end()) return;
  AudioSource* s = it->source.get();
  device_->stop(id, s ? now(*s) : 0.0);
  voices_.erase(it);
}

void AudioModule::stopAll(const AudioSource& source) {
  const ObjectId id = source.objectId();
  for (auto it = voices_.begin(); it != voices_.end();) {
    // Compares ids without resolving the handle, and takes the source's one-shots along with its
    // main voice.
    if (it->source.id() == id) {
      device_->stop(it->id, now(source));
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
}

bool AudioModule::alive(VoiceId id) const {
  return id && std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == id; });
}

bool AudioModule::isPlaying(const AudioSource& source) const {
  // A paused source counts as not playing, although its voices stay in the list and go on from
  // where they were once it is unpaused.
  if (source.paused_) return false;
  const ObjectId id = source.objectId();
  return std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.source.id() == id; });
}

std::vector<std::string> AudioModule::clipsPlaying(const AudioSource& source) const {
  std::vector<std::string> out;
  if (source.paused_) return out;
  for (const Voice& v : voices_) {
    if (v.source.id() == source.objectId() && v.clip) out.push_back(v.clip->path);
  }
  return out;
}

double AudioModule::position(VoiceId id) const {
  if (!alive(id)) return 0;
  return device_->position(id).value_or(0);
}

void AudioModule::seek(VoiceId id, double seconds) {
  if (alive(id)) device_->seek(id, seconds);
}

// The order matters: sync hands over the mixes set just before it and advances the voices, and
// after that an empty position tells which ones have ended. Erasing those lets go of their clips.
void AudioModule::render(World& world) {
  for (auto it = voices_.begin(); it != voices_.end();) {
    AudioSource* s = it->source.get();
    if (!s) {  // cannot happen through the component's own callbacks; kept safe regardless
      device_->stop(it->id, world.time().time);
      it = voices_.erase(it);
      continue;
    }
    device_->set(it->id, mixFor(*s, it->volumeScale));
    ++it;
  }
  device_->sync(world.time().time);
  std::erase_if(voices_, [&](const Voice& v) { return !device_->position(v.id); });
}

void AudioModule::shutdown(World& world) {
  for (const auto& v : voices_) device_->stop(v.id, world.time().time);
  voices_.clear();
  listeners_.clear();
  // A last sync passes the stops on to the device. With shutDown_ set, start makes no more voices,
  // so sources that still call play get 0.
  device_->sync(world.time().time);
  shutDown_ = true;
}

// ---- AudioSource ----

float distanceGain(float distance, float minDistance, float maxDistance, AudioRolloff rolloff) {
  minDistance = std::max(minDistance, 0.f);
  if (distance <= minDistance) return 1;
  if (distance >= maxDistance) return 0;
  // Falls from 1 at minDistance to 0 at maxDistance. The returns above ensure that maxDistance is
  // the larger, so the divisor is positive. With a range of 1 to 11 and a distance of 6, linear
  // gives 0.5 and the other rolloff 1 / 6 * 0.5, about 0.083.
  float toEdge = (maxDistance - distance) / (maxDistance - minDistance);
  if (rolloff == AudioRolloff::linear) return toEdge;
  if (minDistance <= 0) return 0;  // a point source heard nowhere but at its centre
  return minDistance / distance * toEdge;
}

AudioModule* AudioSource::module() const { return world().module<AudioModule>(); }

void AudioSource::play() {
  AudioModule* m = module();
  if (!m || !clip) return;
  if (!isActiveAndEnabled()) {
    log("Cannot play a disabled audio source: " + gameObject().path());
    return;
  }
  // Playing again restarts the main voice instead of layering a second one; one-shots sound on.
  if (main_) m->stopVoice(main_);
  paused_ = false;
  main_ = m->start(*this, clip.asset, false, 1);
}

void AudioSource::playOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  AudioModule* m = module();
  if (!m || !oneShot) return;
  if (!isActiveAndEnabled()) {
    log("Cannot play a disabled audio source: " + gameObject().path());
    return;
  }
  // The id is not kept, so time and setTime do not reach a one-shot; stop still does, through the
  // source's id.
  m->start(*this, oneShot, true, volumeScale);
}

void AudioSource::stop() {
  if (AudioModule* m = module()) m->stopAll(*this);
  main_ = 0;
  paused_ = false;
}

// isPlaying turns false at once, while the device learns of the pause from the mix of the next
// render.
void AudioSource::pause() { paused_ = true; }
void AudioSource::unPause() { paused_ = false; }

bool AudioSource::isPlaying() const {
  AudioModule* m = module();
  return m && m->isPlaying(*this);
}

std::vector<std::string> AudioSource::clipsPlaying() const {
  AudioModule* m = module();
  return m ? m->clipsPlaying(*this) : std::vector<std::string>{};
}

double AudioSource::time() const {
  AudioModule* m = module();
  // main_ is 0 before the first play and after stop, and position answers 0 for that as for a
  // voice that has ended.
  return m ? m->position(main_) : 0.0;
}

void AudioSource::setTime(double seconds) {
  if (AudioModule* m = module()) m->seek(main_, seconds);
}

void AudioSource::onEnable() {
  // Runs on enabling, so a source switched off and on again starts its clip from the beginning.
  if (playOnAwake && clip) play();
}

// Disabling ends the voices for good instead of holding them; enabling does not resume them.
void AudioSource::onDisable() { stop(); }
void AudioSource::onDestroy() { stop(); }

void AudioSource::describe(Describe<AudioSource>& d) {
  d.field("clip", &AudioSource::clip)
      .field("volume", &AudioSource::volume)
      .field("pitch", &AudioSource::pitch)
      .field("loop", &AudioSource::loop)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .field("spatialBlend", &AudioSource::spatialBlend)
      .field("minDistance", &AudioSource::minDistance)
      .field("maxDistance", &AudioSource::maxDistance)
      .field("rolloffMode", &AudioSource::rolloffMode)
      .field("mute", &AudioSource::mute)
      .reading("isPlaying", &AudioSource::isPlaying)
      .reading("clipsPlaying", &AudioSource::clipsPlaying)
      .op("Play", &AudioSource::play)
      .op("Stop", &AudioSource::stop)
      .op("Pause", &AudioSource::pause)
      .op("UnPause", &AudioSource::unPause);
}

void AudioListener::onEnable() {
  if (AudioModule* m = world().module<AudioModule>()) m->addListener(*this);
}

void AudioListener::onDisable() {
  // If this was the listener being heard, the next one in the list takes over at the next mix.
  if (AudioModule* m = world().module<AudioModule>()) m->removeListener(*this);
}

}  // namespace engine
