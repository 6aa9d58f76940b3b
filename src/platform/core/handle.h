#pragma once
// Weak handles: every reference between objects and components is a small value
// (slot index + generation). A handle reads as empty once its target has been
// destroyed, so "absent once destroyed" holds everywhere without extra code.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <type_traits>

namespace engine {

class Object;

struct ObjectId {
  uint32_t index = 0;  // 0 is null
  uint32_t generation = 0;
  explicit operator bool() const { return index != 0; }
  friend bool operator==(ObjectId, ObjectId) = default;
};

namespace detail {
// Slots are process-wide and main-thread only, so handles resolve without a world.
ObjectId acquireSlot(Object* target);
void releaseSlot(ObjectId id);
Object* resolveSlot(ObjectId id);
size_t liveSlotCount();
// Makes room for `more` objects at once, so that a large load grows the table
// where its budget sees it rather than in the middle of a step.
void reserveSlots(size_t more);
}  // namespace detail

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(T* target);  // defined in object.h, where Object is complete
  Handle(T& target) : Handle(&target) {}
  template <class U>
    requires std::is_base_of_v<T, U>
  Handle(const Handle<U>& other) : id_(other.id()) {}

  // A typed handle from a plain id: empty unless the target is a T.
  static Handle fromId(ObjectId id);

  T* get() const;
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  ObjectId id() const { return id_; }
  void reset() { id_ = {}; }

  friend bool operator==(const Handle& a, const Handle& b) { return a.id_ == b.id_; }
  friend bool operator==(const Handle& a, std::nullptr_t) { return !a.alive(); }

 private:
  ObjectId id_;
};

}  // namespace engine

template <class T>
struct std::hash<engine::Handle<T>> {
  size_t operator()(const engine::Handle<T>& h) const noexcept {
    // Through 64 bits, so that a 32-bit size_t (the browser build) still mixes in the generation.
    return std::hash<std::uint64_t>{}((std::uint64_t(h.id().generation) << 32) ^ h.id().index);
  }
};
