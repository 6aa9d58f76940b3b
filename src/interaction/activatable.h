#pragma once
// Activatable objects and their context entries. An ActivatableComponent names
// an object for the HUD and gathers the behaviours (EventComponent) of the
// objects it lists; activating it asks each behaviour for its entries and
// opens the context menu on them. Choosing an entry plays the click, runs the
// action with the requester and closes every menu through the message bus.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/message_bus.h"
#include "platform/core/reflect.h"
#include "platform/core/routine.h"
#include "platform/math/math.h"

namespace engine {
class Character;
class GameObject;
}  // namespace engine

namespace amble {

// An event with one object argument (the requester); callbacks run in the
// order they were added.
class MyActivatableEvent {
 public:
  using Listener = std::function<void(engine::GameObject*)>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void Invoke(engine::GameObject* argument) const;
  size_t listenerCount() const { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
};

// One menu entry.
struct ContextEvent {
  engine::Handle<engine::GameObject> request;  // who activated the object; the action's argument
  std::string ActionName;                      // the entry's button label
  MyActivatableEvent Event;                    // the action

  // The entry's button handler: click sound, the action, then "CLEARCONTEXT"
  // and "BODYRESTRICTEDOFF".
  void InvokeEvent();

  // The action's listeners are code and are not stored.
  static void describe(engine::Describe<ContextEvent>& d);
};

// What a townsperson's use of a behaviour reaches of the agents, which sit
// above this library; their owner installs it. Without it (or when agentOn
// gives null) a townsperson's use does nothing.
struct AgentUseLinks {
  // The AIComponent on an object, when it is enabled; null otherwise.
  std::function<engine::Component*(engine::GameObject&)> agentOn;
  // Sends the agent to a position and rotation (Euler degrees) at a speed.
  std::function<void(engine::Component& agent, engine::Vector3 position, engine::Vector3 euler, float speed)> goTo;
  // The agent's humanBody.isMoving.
  std::function<bool(engine::Component& agent)> isMoving;
};

// Base of every interactive behaviour.
class EventComponent : public engine::Component {
 public:
  // Appends an entry labelled EventName whose action is `listener`.
  static void CreateEvent(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request,
                          std::string EventName, std::function<void(engine::GameObject*)> listener);

  // Adds this behaviour's entries for the moment of activation; the base offers nothing.
  virtual void FunctionToUse(std::vector<ContextEvent>& ActivatableEvents, engine::GameObject* request);
  // Lets a townsperson (the character's object must carry an enabled agent) walk to this object.
  virtual void FunctionToAIUse(engine::Character* AIrequst, float speed);
  // Walks the agent here, then follows it every half second until it stops.
  virtual engine::Routine FunctionCourutine(engine::Component* ac, engine::Character* request, float speed);

  static AgentUseLinks& agentLinks();

  static void describe(engine::Describe<EventComponent>&) {}
};

class ActivatableComponent;

// What opening the menu reaches of the context menu (ContextMenuUI and
// ClampContextUI on the HUD's context box), installed by the menu's owner.
struct ContextMenuLinks {
  // Points the menu at hitPosition, hands it owner.ContextEvents (the same
  // list) and builds its buttons.
  std::function<void(engine::GameObject& contextBox, engine::Vector3 hitPosition, ActivatableComponent& owner)> open;
};

class ActivatableComponent final : public engine::Component {
 public:
  std::string ObjectName;  // shown on the HUD while pointed at
  std::vector<engine::Handle<engine::GameObject>> FunctionGameobjects;  // whose behaviours offer actions here
  std::vector<engine::Handle<EventComponent>> FunctionalComponents;     // gathered when it starts
  std::vector<ContextEvent> ContextEvents;  // the last activation's entries; the open menu shares this list

  // The caller has broadcast "CLEARCONTEXT" first, so the list starts empty.
  void Activate(engine::Vector3 hitPosition, engine::GameObject* request);

  static ContextMenuLinks& contextMenuLinks();

  static void describe(engine::Describe<ActivatableComponent>& d);

 protected:
  void start() override;
  void onEnable() override;
  void onDisable() override;

 private:
  void CreateUI(engine::Vector3 hitPosition);
  void ClearContext() { ContextEvents.clear(); }
  engine::ListenerId clearListener_ = 0;
};

}  // namespace amble
