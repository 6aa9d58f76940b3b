/*
 * Turns bindings stored as names into calls when an event fires. For each binding, invoke resolves
 * the target, component and operation, picks the argument of the operation's kind and makes the
 * call; listeners added from code run after all bindings. Nothing resolved is kept between
 * invokes, so each one sees the target as it is then.
 */
#include "platform/ui/ui_event.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"

namespace engine {

Result<EventBinding::Resolved> EventBinding::resolve() const {
  GameObject* go = target.get();
  if (!go) return fail("its target object is missing");
  const ComponentType* type = TypeRegistry::instance().find(component);
  if (!type) return fail("no component type \"" + component + "\"");
  for (const auto& c : go->components()) {
    if (!type->isInstance(c.get())) continue;
    // The component's own type first, so that a subclass's operation wins.
    const ComponentType* own = c->type();
    const OperationDesc* op = own ? own->operation(operation) : nullptr;
    if (!op) op = type->operation(operation);
    // The first component of the type decides: if it lacks the operation, later ones of that type
    // are not tried.
    if (!op) return fail("\"" + component + "\" has no operation \"" + operation + "\"");
    return Resolved{c.get(), op};
  }
  return fail(go->path() + " has no \"" + component + "\"");
}

// Fills just the field that matches kind; the others keep their defaults.
OpArg EventBinding::argument(ArgKind kind) const {
  OpArg a;
  a.kind = kind;
  switch (kind) {
    case ArgKind::boolean: a.b = boolArgument; break;
    case ArgKind::integer: a.i = intArgument; break;
    case ArgKind::floating: a.f = floatArgument; break;
    case ArgKind::string: a.s = stringArgument; break;
    case ArgKind::object: a.object = objectArgument.get(); break;
    case ArgKind::none: break;
  }
  return a;
}

void EventBinding::describe(Describe<EventBinding>& d) {
  d.field("target", &EventBinding::target)
      .field("component", &EventBinding::component)
      .field("operation", &EventBinding::operation)
      .field("intArgument", &EventBinding::intArgument)
      .field("floatArgument", &EventBinding::floatArgument)
      .field("stringArgument", &EventBinding::stringArgument)
      .field("boolArgument", &EventBinding::boolArgument)
      .field("objectArgument", &EventBinding::objectArgument);
}

UiListenerId UiEvent::addListener(std::function<void()> listener) {
  // Ids count up from 1 and are not reused, so a stale id cannot remove a newer listener.
  UiListenerId id = next_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

// An unknown id removes nothing, and the remaining listeners keep their order.
void UiEvent::removeListener(UiListenerId id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; }),
                   listeners_.end());
}

void UiEvent::invoke(std::string_view context) {
  // Copies: a call may destroy or change the event's owner.
  std::vector<EventBinding> bindings = calls;
  std::vector<Listener> listeners = listeners_;
  for (const EventBinding& b : bindings) {
    // Resolved one by one inside the loop, because an earlier call may have destroyed or changed a
    // later binding's target.
    auto r = b.resolve();
    if (!r) {
      std::string where = context.empty() ? std::string("a click") : std::string(context);
      // Reads like "a click: cannot call Door.Open: its target object is missing".
      log(where + ": cannot call " + b.component + "." + b.operation + ": " + r.error());
      continue;
    }
    r->operation->invoke(*r->component, b.argument(r->operation->arg));
  }
  for (const Listener& l : listeners) l.fn();
}

void UiEvent::describe(Describe<UiEvent>& d) { d.field("calls", &UiEvent::calls); }

}  // namespace engine
