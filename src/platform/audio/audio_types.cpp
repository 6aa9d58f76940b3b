/*
 * Enters the rolloff enum, both audio components and the .wav clip loader in the engine's
 * registries.
 */
#include "platform/audio/audio_types.h"

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"

namespace engine {

void registerAudioTypes() {
  registerEnum<AudioRolloff>("AudioRolloff", {{"logarithmic", int64_t(AudioRolloff::logarithmic)},
                                              {"linear", int64_t(AudioRolloff::linear)}});
  registerComponent<AudioSource>("AudioSource");
  registerComponent<AudioListener>("AudioListener");
  // The kind comes from AudioClip::kAssetKind; on a repeated call the first loader stays.
  registerAssetLoader(typedAssetLoader<AudioClip>({".wav"}, &loadAudioClip));
}

}  // namespace engine
