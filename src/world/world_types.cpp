/*
 * Makes the world's enum and components known to the engine's reflection by name, after the
 * platform's render, audio and scene types.
 */
#include "world/world_types.h"

#include "platform/audio/audio_types.h"
#include "platform/core/reflect_registry.h"
#include "platform/render/render_types.h"
#include "platform/scene/scene_types.h"
#include "world/audio_events_manager.h"
#include "world/lights.h"
#include "world/time_manager.h"

namespace amble {

void registerWorldTypes() {
  engine::registerRenderTypes();
  engine::registerAudioTypes();
  engine::registerSceneTypes();
  // These names and numbers are written out by hand, so a change to the Daytime enum has to be
  // repeated here.
  engine::registerEnum<Daytime>("Daytime", {{"day", 0}, {"morningevening", 1}, {"duskdawn", 2}, {"night", 3}});
  engine::registerComponent<TimeManager>("TimeManager");
  engine::registerComponent<PoolAudioSource>("PoolAudioSource");
  engine::registerComponent<AudioEventsManager>("AudioEventsManager");
  engine::registerComponent<LightManager>("LightManager");
  engine::registerComponent<lightSource>("lightSource");
  engine::registerComponent<LightManagerSystem>("LightManagerSystem");
  engine::registerComponent<LightSetup>("LightSetup");
}

}  // namespace amble
