/*
 * Feeds a Mixer that runs in SDL's audio callback from calls made on the main thread. start(),
 * set(), seek() and stop() append to pending, and nothing reaches the mixer until sync() replays
 * the queue in call order under the device lock. position() never takes that lock: it reads the
 * positions map, which the calls update at once and sync() corrects from the mixer. A device that
 * is not synced each frame therefore neither starts nor stops sounds.
 */
#include "platform/audio/sdl_audio_device.h"

#include <SDL.h>

#include <span>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"

namespace engine {

struct SdlAudioDevice::Impl {
  struct Command {
    enum Kind { start, set, seek, stop } kind = start;
    VoiceId id = 0;
    std::shared_ptr<const AudioClip> clip;
    bool loop = false;
    VoiceMix mix;
    double seconds = 0;
  };

  SDL_AudioDeviceID device = 0;
  Mixer mixer;                          // audio thread; touched elsewhere only under the device lock
  std::vector<Command> pending;         // main thread
  float masterGain = 1;                 // main thread, handed over in sync()
  std::unordered_map<VoiceId, double> positions;  // main thread: voices believed alive

  ~Impl() {
    // Must come first: the mixer is destroyed after this body, and the callback must not be
    // running in it by then.
    if (device) SDL_CloseAudioDevice(device);  // joins the audio thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static void callback(void* self, Uint8* stream, int bytes) {
    auto* impl = static_cast<Impl*>(self);
    impl->mixer.mix(std::span<float>(reinterpret_cast<float*>(stream), size_t(bytes) / sizeof(float)));
  }
};

SdlAudioDevice::SdlAudioDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlAudioDevice::~SdlAudioDevice() = default;

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::open(SdlAudioOptions options) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(std::string("cannot start SDL audio: ") + SDL_GetError());
  // From here on an early return destroys Impl, whose destructor balances the SDL_InitSubSystem
  // above.
  auto impl = std::make_unique<Impl>();
  SDL_AudioSpec want{};
  want.freq = AudioClip::kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = Uint16(options.bufferFrames);
  want.callback = &Impl::callback;
  // SDL keeps this raw address; it stays valid because later only the unique_ptr moves, not the
  // Impl it owns.
  want.userdata = impl.get();
  SDL_AudioSpec have{};
  const char* name = options.deviceName.empty() ? nullptr : options.deviceName.c_str();
  // The last 0 allows no deviation from `want`, so the callback can rely on receiving stereo
  // floats.
  impl->device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  if (!impl->device) return fail(std::string("cannot open the audio device: ") + SDL_GetError());
  // SDL opens devices paused; this starts the callbacks.
  SDL_PauseAudioDevice(impl->device, 0);
  log(std::string("Audio: ") + (name ? name : "default device") + " through " + SDL_GetCurrentAudioDriver());
  return std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice(std::move(impl)));
}

std::string SdlAudioDevice::driverName() const {
  const char* d = SDL_GetCurrentAudioDriver();
  return d ? d : "";
}

void SdlAudioDevice::start(VoiceId id, std::shared_ptr<const AudioClip> clip, const VoiceInfo& info,
                           const VoiceMix& mix) {
  if (!clip || clip->frames() == 0) return;
  Impl::Command c;
  c.kind = Impl::Command::start;
  c.id = id;
  c.clip = std::move(clip);
  c.loop = info.loop;
  c.mix = mix;
  impl_->pending.push_back(std::move(c));
  // Lets position() answer before the first sync().
  impl_->positions[id] = 0;
}

void SdlAudioDevice::set(VoiceId id, const VoiceMix& mix) {
  Impl::Command c;
  c.kind = Impl::Command::set;
  c.id = id;
  c.mix = mix;
  impl_->pending.push_back(std::move(c));
}

void SdlAudioDevice::seek(VoiceId id, double seconds) {
  Impl::Command c;
  c.kind = Impl::Command::seek;
  c.id = id;
  c.seconds = seconds;
  impl_->pending.push_back(std::move(c));
  // Reported as given until the next sync() replaces it with the mixer's clamped position. Looking
  // the id up first avoids adding an entry for a voice that has ended.
  if (auto it = impl_->positions.find(id); it != impl_->positions.end()) it->second = seconds;
}

void SdlAudioDevice::stop(VoiceId id, double) {
  Impl::Command c;
  c.kind = Impl::Command::stop;
  c.id = id;
  impl_->pending.push_back(std::move(c));
  impl_->positions.erase(id);
}

void SdlAudioDevice::setMasterGain(float gain) { impl_->masterGain = gain; }

void SdlAudioDevice::sync(double) {
  Impl& m = *impl_;
  std::vector<Impl::Command> commands = std::move(m.pending);
  // A moved-from vector has unspecified contents, so it is emptied explicitly before reuse.
  m.pending.clear();
  std::vector<std::shared_ptr<const AudioClip>> retired;
  SDL_LockAudioDevice(m.device);
  for (auto& c : commands) {
    switch (c.kind) {
      case Impl::Command::start: m.mixer.start(c.id, std::move(c.clip), c.loop, c.mix); break;
      case Impl::Command::set: m.mixer.set(c.id, c.mix); break;
      case Impl::Command::seek: m.mixer.seek(c.id, c.seconds); break;
      case Impl::Command::stop: m.mixer.stop(c.id); break;
    }
  }
  m.mixer.setMasterGain(m.masterGain);
  // Has to follow the commands: a voice started this frame would otherwise be missing from the
  // mixer and be dropped here as ended.
  for (auto it = m.positions.begin(); it != m.positions.end();) {
    if (auto p = m.mixer.position(it->first)) {
      it->second = *p;
      ++it;
    } else {
      it = m.positions.erase(it);
    }
  }
  retired = m.mixer.takeRetired();
  SDL_UnlockAudioDevice(m.device);
  // `retired` and `commands` drop their clips here, on the main thread.
}

std::optional<double> SdlAudioDevice::position(VoiceId id) const {
  auto it = impl_->positions.find(id);
  if (it == impl_->positions.end()) return std::nullopt;
  return it->second;
}

}  // namespace engine
