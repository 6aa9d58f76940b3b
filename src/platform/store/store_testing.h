#pragma once
// Seams for the store's own tests: stop the writer at a chosen point inside a
// transaction, act when the store starts closing, and make lock waits short.
#include "platform/store/key_value_store.h"

#include <functional>

namespace engine {

struct StoreTestHooks {
  // Writer thread, after each write statement inside a transaction; the count
  // starts at 1 in every transaction.
  std::function<void(int statementsInTransaction)> afterStatement;
  // Closing thread, first thing in the destructor (before it waits).
  std::function<void()> onClose;
  // How long a write waits for a lock held by another connection.
  int busyTimeoutMs = 2000;
};

struct KeyValueStoreTesting {
  static Result<std::unique_ptr<KeyValueStore>> open(std::filesystem::path file, const StoreTestHooks& hooks);
  static Result<std::unique_ptr<KeyValueStore>> openTemporary(const StoreTestHooks& hooks);
};

}  // namespace engine
