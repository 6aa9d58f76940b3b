#include "frame/flowchart_synchornizer.h"

#include "frame/game_settings.h"
#include "frame/managers.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/flowchart/flowchart.h"
#include "world/time_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

engine::Handle<FlowchartSynchornizer> FlowchartSynchornizer::S;

void FlowchartSynchornizer::awake() {
  if (!S) S = this;
  bool duplicate = S.get() != this;
  if (duplicate) world().destroy(gameObject());
  if (!duplicate) {
    // The clock sits below the bridge: it runs while the bridge lives, and
    // its lighting reaches the day and night objects through the bus.
    engine::Handle<FlowchartSynchornizer> self(this);
    world().messages().subscribe(
        TimeManager::kSetLightMessage, [self] { if (self) self->EventsSetup(); }, objectId());
  }
  Managers* registry = Managers::instance.get();
  if (!registry) return;
  if (TimeManager* clock = registry->TimeManager.get(); clock && !duplicate) clock->bridge = this;
  // Read before this flowchart is attached: the coins come from the flowchart
  // attached so far, if it still exists, else from the record.
  if (engine::Flowchart* f = flow.get()) f->setIntegerVariable("Coins", registry->playerManager.Coins());
  // A bridge on its way out must not take the coins with it.
  if (duplicate) return;
  if (GameSettingsManager* settings = registry->GameSettingsManager.get()) settings->sceneFlow = flow;
}

void FlowchartSynchornizer::start() { EventsSetup(); }

void FlowchartSynchornizer::EventsSetup() {
  FlowchartSynchornizer* bridge = S.get();
  Managers* registry = Managers::instance.get();
  TimeManager* clock = registry ? registry->TimeManager.get() : nullptr;
  if (!bridge || !clock) return;
  auto show = [](const std::vector<engine::Handle<engine::GameObject>>& objects, bool shown) {
    for (const auto& h : objects) {
      if (engine::GameObject* o = h.get()) o->setActive(shown);
    }
  };
  if (clock->night) {
    show(bridge->NightDisableObjects, false);
    show(bridge->NightEnableObjects, true);
  } else {
    show(bridge->NightDisableObjects, true);
    show(bridge->NightEnableObjects, false);
  }
}

void FlowchartSynchornizer::LoadLevel(int level) {
  travelLevel = level;
  world().messages().broadcast(kLoadLevelMessage);
}

void FlowchartSynchornizer::TurnLoading(int seconds) {
  Managers* registry = Managers::instance.get();
  if (GameSettingsManager* settings = registry ? registry->GameSettingsManager.get() : nullptr) {
    settings->tLoading(seconds);
  }
}

void FlowchartSynchornizer::describe(engine::Describe<FlowchartSynchornizer>& d) {
  d.field("flow", &FlowchartSynchornizer::flow)
      .field("NightDisableObjects", &FlowchartSynchornizer::NightDisableObjects)
      .field("NightEnableObjects", &FlowchartSynchornizer::NightEnableObjects)
      .op("EventsSetup", &FlowchartSynchornizer::EventsSetup)
      .op("LoadLevel", &FlowchartSynchornizer::LoadLevel)
      .op("TurnLoading", &FlowchartSynchornizer::TurnLoading);
}

}  // namespace amble
