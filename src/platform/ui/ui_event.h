#pragma once
// Click events: bindings set in scene data, each a reflected operation of a
// component on a target object, plus listeners added from code.
//
//   "onClick": {"calls": [
//     {"target": "menu", "component": "PlayerUI", "operation": "SaveCharacter"},
//     {"target": "debug", "component": "DebugMenu", "operation": "LvlTeleport", "intArgument": 4}]}
//
// The argument used is the one of the operation's kind (intArgument for an int
// operation, and so on); operations without an argument ignore them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/core/reflect.h"
#include "platform/core/result.h"

namespace engine {

struct OperationDesc;

struct EventBinding {
  Handle<GameObject> target;
  std::string component;  // registered component type name, "Door"
  std::string operation;  // reflected operation name, "ToggleDoor"
  int intArgument = 0;
  float floatArgument = 0;
  std::string stringArgument;
  bool boolArgument = false;
  Handle<GameObject> objectArgument;

  // The component and operation the binding names, or what is missing.
  struct Resolved {
    Component* component = nullptr;
    const OperationDesc* operation = nullptr;
  };
  Result<Resolved> resolve() const;
  OpArg argument(ArgKind kind) const;

  static void describe(Describe<EventBinding>& d);
};

using UiListenerId = uint64_t;

class UiEvent {
 public:
  std::vector<EventBinding> calls;

  UiEvent() = default;
  // Copies (template copies) keep the bindings, not the listeners: listeners
  // belong to whoever added them to this very event.
  UiEvent(const UiEvent& other) : calls(other.calls) {}
  UiEvent& operator=(const UiEvent& other) {
    calls = other.calls;
    return *this;
  }

  UiListenerId addListener(std::function<void()> listener);
  void removeListener(UiListenerId id);
  // Removes the listeners added from code; the bindings stay.
  void removeAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

  // Bindings in order, then listeners in order. A binding that does not
  // resolve is logged (naming `context`) and skipped; the rest still run.
  // Listeners added or removed while it runs count from the next invoke.
  void invoke(std::string_view context = {});

  static void describe(Describe<UiEvent>& d);

 private:
  struct Listener {
    UiListenerId id;
    std::function<void()> fn;
  };
  std::vector<Listener> listeners_;
  UiListenerId next_ = 1;
};

}  // namespace engine
