/*
 * Keeps the table that maps live Objects to a slot index and generation. acquireSlot fills a slot,
 * resolveSlot reads it back while the generation still matches, and releaseSlot empties it and
 * chains it for reuse. They share one static table without locking, so calls must not overlap
 * across threads.
 */
#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/core/object.h"

namespace engine::detail {
namespace {

struct Slot {
  Object* target = nullptr;
  uint32_t generation = 1;
  uint32_t nextFree = 0;
};

struct Slots {
  std::vector<Slot> slots = std::vector<Slot>(1);  // slot 0 is null
  uint32_t freeHead = 0;
  size_t live = 0;
};

Slots& table() {
  static Slots s;
  return s;
}

}  // namespace

ObjectId acquireSlot(Object* target) {
  Slots& t = table();
  uint32_t index;
  if (t.freeHead) {
    // The most recently freed slot is reused first; 0 ends the chain, since slot 0 is never handed
    // out.
    index = t.freeHead;
    t.freeHead = t.slots[index].nextFree;
  } else {
    index = uint32_t(t.slots.size());
    t.slots.emplace_back();
  }
  t.slots[index].target = target;
  ++t.live;
  return {index, t.slots[index].generation};
}

void releaseSlot(ObjectId id) {
  Slots& t = table();
  assert(id.index < t.slots.size() && t.slots[id.index].generation == id.generation &&
         "releasing a slot twice: an Object was destroyed twice");
  Slot& s = t.slots[id.index];
  // Slot 3 at generation 1 moves on to 2 below, so an old id {3, 1} stays null even once slot 3 is
  // reused.
  s.target = nullptr;
  // Skip generation 0 on wrap so a stale zeroed id never matches.
  if (++s.generation == 0) s.generation = 1;
  s.nextFree = t.freeHead;
  t.freeHead = id.index;
  --t.live;
}

Object* resolveSlot(ObjectId id) {
  const Slots& t = table();
  if (id.index == 0 || id.index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[id.index];
  return s.generation == id.generation ? s.target : nullptr;
}

size_t liveSlotCount() { return table().live; }

void reserveSlots(size_t more) {
  std::vector<Slot>& slots = table().slots;
  // Freed slots are taken first, so this may reserve more than is needed.
  if (slots.capacity() < slots.size() + more) slots.reserve(std::max(slots.size() + more, 2 * slots.capacity()));
}

}  // namespace engine::detail
