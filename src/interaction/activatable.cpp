#include "interaction/activatable.h"

#include "agents/agent_component.h"
#include "frame/managers.h"
#include "interaction/context_menu.h"
#include "interaction/player_hud.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/flowchart/dialog.h"
#include "world/audio_events_manager.h"
#include "platform/core/reflect_registry.h"

namespace amble {

void MyActivatableEvent::Invoke(engine::GameObject* argument) const {
  // A listener may offer new entries or clear lists; iterate over a copy.
  const std::vector<Listener> calls = listeners_;
  for (const Listener& l : calls) l(argument);
}

void ContextEvent::describe(engine::Describe<ContextEvent>& d) {
  d.field("request", &ContextEvent::request).field("ActionName", &ContextEvent::ActionName);
}

void ContextEvent::InvokeEvent() {
  Managers* registry = Managers::instance.get();
  if (registry) {
    if (AudioEventsManager* sound = registry->AudioEventManager.get()) {
      sound->interact();  // the click, flat, at the registry's object
    }
  }
  // The action may clear the list this entry lives in: keep what is needed.
  engine::GameObject* requester = request.get();
  engine::World* world = requester ? &requester->world() : registry ? &registry->world() : nullptr;
  const MyActivatableEvent action = Event;
  action.Invoke(requester);
  if (!world) return;
  world->messages().broadcast("CLEARCONTEXT");
  world->messages().broadcast("BODYRESTRICTEDOFF");
}

void EventComponent::CreateEvent(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request,
                                 std::string EventName, std::function<void(engine::GameObject*)> listener) {
  ContextEvent entry;
  entry.request = request;
  entry.ActionName = std::move(EventName);
  entry.Event.AddListener(std::move(listener));
  ActivatableEvents.push_back(std::move(entry));
}

void EventComponent::FunctionToUse(std::vector<ContextEvent>&, engine::GameObject*) {}

void EventComponent::FunctionToAIUse(engine::Character* AIrequst, float speed) {
  if (!AIrequst) return;
  AIComponent* ac = AIrequst->gameObject().getComponent<AIComponent>();
  if (!ac || !ac->enabled()) return;
  startRoutine(FunctionCourutine(ac, AIrequst, speed));
}

engine::Routine EventComponent::FunctionCourutine(AIComponent* ac, engine::Character*, float speed) {
  engine::Handle<AIComponent> agent(ac);
  // The walk holds the body; whether the walk ends or is stopped, the hold
  // goes with it (nothing else would lift it: a held player cannot choose the
  // menu entry that sends "BODYRESTRICTEDOFF").
  struct ReleaseHold {
    engine::Handle<AIComponent> agent;
    ~ReleaseHold() {
      if (AIComponent* a = agent.get(); a && a->humanBody) a->humanBody->isResticted = false;
    }
  } hold{agent};
  if (agent) agent->GoTo(transform().position(), transform().rotation(), speed);
  engine::log("movement started");
  co_await engine::waitSeconds(0.5);
  while (agent && agent->humanBody && agent->humanBody->isMoving) co_await engine::waitSeconds(0.5);
}

void ActivatableComponent::start() {
  FunctionalComponents.clear();
  for (const auto& target : FunctionGameobjects) {
    if (!target) continue;
    for (EventComponent* behaviour : target->getComponents<EventComponent>()) FunctionalComponents.emplace_back(behaviour);
  }
}

void ActivatableComponent::onEnable() {
  engine::Handle<ActivatableComponent> self(this);
  clearListener_ = world().messages().subscribe(
      "CLEARCONTEXT", [self] { if (self) self->ClearContext(); }, objectId());
}

void ActivatableComponent::onDisable() {
  if (clearListener_) world().messages().unsubscribe(clearListener_);
  clearListener_ = 0;
}

void ActivatableComponent::Activate(engine::Vector3 hitPosition, engine::GameObject* request) {
  // A behaviour may go away while another one runs: handles read as absent.
  const std::vector<engine::Handle<EventComponent>> behaviours = FunctionalComponents;
  for (const auto& behaviour : behaviours) {
    if (behaviour) behaviour->FunctionToUse(ContextEvents, request);
  }
  CreateUI(hitPosition);
}

void ActivatableComponent::CreateUI(engine::Vector3 hitPosition) {
  PlayerHUDComponent* hud = PlayerHUDComponent::S.get();
  if (!hud || !hud->contextBox) return;  // no HUD this frame: nothing to show the menu in
  engine::GameObject& box = *hud->contextBox;
  box.setActive(true);
  if (ClampContextUI* clamp = box.getComponent<ClampContextUI>()) clamp->MenuPoint = hitPosition;
  ContextMenuUI* menu = box.getComponent<ContextMenuUI>();
  if (!menu) return;
  menu->ContextEventsOwner = this;  // the menu works on this very list
  menu->CreateButtonList();
  menu->contextPos = hitPosition;
}

void ActivatableComponent::describe(engine::Describe<ActivatableComponent>& d) {
  d.field("ObjectName", &ActivatableComponent::ObjectName)
      .field("FunctionGameobjects", &ActivatableComponent::FunctionGameobjects)
      .field("FunctionalComponents", &ActivatableComponent::FunctionalComponents)
      .field("ContextEvents", &ActivatableComponent::ContextEvents);
}

}  // namespace amble
