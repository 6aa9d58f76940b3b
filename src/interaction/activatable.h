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

class AIComponent;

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
  virtual engine::Routine FunctionCourutine(AIComponent* ac, engine::Character* request, float speed);

  static void describe(engine::Describe<EventComponent>&) {}
};

class ActivatableComponent final : public engine::Component {
 public:
  std::string ObjectName;  // shown on the HUD while pointed at
  std::vector<engine::Handle<engine::GameObject>> FunctionGameobjects;  // whose behaviours offer actions here
  std::vector<engine::Handle<EventComponent>> FunctionalComponents;     // gathered when it starts
  std::vector<ContextEvent> ContextEvents;  // the last activation's entries; the open menu shares this list

  // The caller has broadcast "CLEARCONTEXT" first, so the list starts empty.
  void Activate(engine::Vector3 hitPosition, engine::GameObject* request);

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
