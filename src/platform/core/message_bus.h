#pragma once
// String-keyed publish/subscribe without payload. A broadcast reaches the
// listeners registered when it starts; listeners removed during it (or whose
// owner was destroyed) are skipped, listeners added during it wait for the next.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/handle.h"

namespace engine {

using ListenerId = uint64_t;

class MessageBus {
 public:
  // `owner` (optional) ties the listener to an object: once it is destroyed the
  // listener is dropped, so a forgotten unsubscribe can never call into freed memory.
  ListenerId subscribe(std::string_view message, std::function<void()> listener, ObjectId owner = {});
  void unsubscribe(ListenerId id);
  void unsubscribeAll(ObjectId owner);
  void broadcast(std::string_view message);
  size_t listenerCount(std::string_view message) const;

 private:
  struct Listener {
    ListenerId id;
    ObjectId owner;
    std::function<void()> call;
  };
  bool ownerGone(const Listener& l) const;
  std::unordered_map<std::string, std::vector<Listener>> listeners_;
  std::unordered_map<ListenerId, std::string> messageOf_;
  ListenerId next_ = 1;
};

}  // namespace engine
