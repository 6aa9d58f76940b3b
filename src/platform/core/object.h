/*
 * Ties an object's lifetime to its slot and defines the Handle members that need Object complete.
 * Construction takes a slot and destruction frees it, which empties the handles to it.
 */
#pragma once
// Base of everything a handle can point at: scene objects and components.
#include <string>

#include "platform/core/handle.h"

namespace engine {

class Object {
 public:
  Object() : id_(detail::acquireSlot(this)) {}
  virtual ~Object() { detail::releaseSlot(id_); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId objectId() const { return id_; }

 private:
  ObjectId id_;
};

template <class T>
Handle<T>::Handle(T* target) : id_(target ? static_cast<const Object*>(target)->objectId() : ObjectId{}) {}

template <class T>
Handle<T> Handle<T>::fromId(ObjectId id) {
  Handle h;
  // The cast gives null for a stale id and for a target of another type; either way h stays empty.
  if (dynamic_cast<T*>(detail::resolveSlot(id))) h.id_ = id;
  return h;
}

template <class T>
T* Handle<T>::get() const {
  if (!id_) return nullptr;
  return static_cast<T*>(detail::resolveSlot(id_));
}

}  // namespace engine
