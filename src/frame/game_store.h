#pragma once
// The key-value store of the running game (the saved game and "LastSession"),
// handed to the world by whoever owns it: the executable opens the store in
// its data directory, tests a temporary one.
//
//   auto store = engine::KeyValueStore::openTemporary();
//   world.addModule<amble::GameStore>(**store);
//
// The store must outlive the world's last step.
#include "platform/core/world.h"
#include "platform/store/key_value_store.h"

namespace amble {

class GameStore final : public engine::WorldModule {
 public:
  explicit GameStore(engine::KeyValueStore& store) : store_(store) {}
  engine::KeyValueStore& store() { return store_; }

  // The store of `world`, or null when it has none.
  static engine::KeyValueStore* of(engine::World& world) {
    GameStore* m = world.module<GameStore>();
    return m ? &m->store() : nullptr;
  }

 private:
  engine::KeyValueStore& store_;
};

}  // namespace amble
