// Gives the clock and the sound manager (which sit below the frame) what they
// reach of it: the dialogue bridge, the registry's components and the store.
#include "world/frame_links.h"

#include "frame/flowchart_synchornizer.h"
#include "frame/game_store.h"
#include "frame/managers.h"
#include "world/audio_events_manager.h"
#include "world/time_manager.h"

namespace amble {
namespace {

const bool linked = [] {
  FrameLinks& links = frameLinks();
  links.bridgePresent = [] { return bool(FlowchartSynchornizer::S); };
  links.bridgeEventsSetup = [] {
    if (FlowchartSynchornizer* bridge = FlowchartSynchornizer::S.get()) bridge->EventsSetup();
  };
  links.clock = []() -> TimeManager* {
    Managers* m = Managers::instance.get();
    return m ? m->TimeManager.get() : nullptr;
  };
  links.soundManager = []() -> AudioEventsManager* {
    Managers* m = Managers::instance.get();
    return m ? m->AudioEventManager.get() : nullptr;
  };
  links.ambientPlayer = []() -> engine::AudioSource* {
    Managers* m = Managers::instance.get();
    return m ? m->AudioSource.get() : nullptr;
  };
  links.store = [](engine::World& world) { return GameStore::of(world); };
  return true;
}();

}  // namespace
}  // namespace amble
