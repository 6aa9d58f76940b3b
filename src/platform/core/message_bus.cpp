/*
 * Stores listeners per message in subscription order, plus a reverse map from listener id to
 * message so that unsubscribe needs only the id. A removal has to update both maps. broadcast
 * works from ids, looks each listener up again before its call, and removes those whose owner is
 * gone as it meets them.
 */
#include "platform/core/message_bus.h"

#include <algorithm>
#include <memory>

#include "platform/core/object.h"

namespace engine {

ListenerId MessageBus::subscribe(std::string_view message, std::function<void()> listener, ObjectId owner) {
  ListenerId id = next_++;
  listeners_[std::string(message)].push_back({id, owner, std::move(listener)});
  messageOf_.emplace(id, message);
  return id;
}

// An id that was already removed, by hand or with its owner, is ignored.
void MessageBus::unsubscribe(ListenerId id) {
  auto m = messageOf_.find(id);
  if (m == messageOf_.end()) return;
  auto& list = listeners_[m->second];
  std::erase_if(list, [id](const Listener& l) { return l.id == id; });
  messageOf_.erase(m);
}

// An empty owner id matches the listeners subscribed without an owner.
void MessageBus::unsubscribeAll(ObjectId owner) {
  for (auto& [message, list] : listeners_) {
    std::erase_if(list, [&](const Listener& l) {
      if (l.owner != owner) return false;
      messageOf_.erase(l.id);
      return true;
    });
  }
}

bool MessageBus::ownerGone(const Listener& l) const { return l.owner && !detail::resolveSlot(l.owner); }

void MessageBus::broadcast(std::string_view message) {
  auto it = listeners_.find(std::string(message));
  if (it == listeners_.end()) return;
  // Snapshot the ids: listeners may subscribe or unsubscribe while we call them.
  std::vector<ListenerId> ids;
  ids.reserve(it->second.size());
  for (const auto& l : it->second) ids.push_back(l.id);
  for (ListenerId id : ids) {
    // Searched afresh each round, because an earlier call may have grown the vector or shifted its
    // elements.
    auto& list = listeners_[std::string(message)];
    auto l = std::find_if(list.begin(), list.end(), [id](const Listener& x) { return x.id == id; });
    if (l == list.end()) continue;
    if (ownerGone(*l)) {
      messageOf_.erase(id);
      list.erase(l);
      continue;
    }
    // Copy: the listener may unsubscribe itself while it runs.
    auto call = l->call;
    call();
  }
}

// Listeners of destroyed owners are not counted, but they stay stored until a broadcast or an
// unsubscribe removes them.
size_t MessageBus::listenerCount(std::string_view message) const {
  auto it = listeners_.find(std::string(message));
  if (it == listeners_.end()) return 0;
  return size_t(std::count_if(it->second.begin(), it->second.end(), [this](const Listener& l) { return !ownerGone(l); }));
}

}  // namespace engine
