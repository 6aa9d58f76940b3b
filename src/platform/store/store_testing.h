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
  // Opening thread, each time a start-up step found the file busy and waits to try again.
  std::function<void()> whileBusy;
  // A full disk once the file has this many pages (0: never).
  int maxPages = 0;
};

struct KeyValueStoreTesting {
  static Result<std::unique_ptr<KeyValueStore>> open(std::filesystem::path file, const StoreTestHooks& hooks);
  static Result<std::unique_ptr<KeyValueStore>> openTemporary(const StoreTestHooks& hooks);
};

}  // namespace engine
