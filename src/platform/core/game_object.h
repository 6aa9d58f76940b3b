#pragma once
// Scene objects: a name, tag, layer and active flag, a transform and components.
// Objects are made and destroyed through the World, never with new/delete.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/transform.h"

namespace engine {

class Scene;

class GameObject final : public Object {
 public:
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;  // 0..31

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  Transform& transform() const { return *transform_; }
  GameObject* parent() const;
  World& world() const { return *world_; }
  Scene* scene() const;
  bool compareTag(std::string_view t) const { return tag == t; }

  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "addComponent needs a Component type");
    auto* c = new T(std::forward<Args>(args)...);
    attach(std::unique_ptr<Component>(c));
    return *c;
  }
  // Adds a component of a registered type by its type description.
  Component& addComponent(const ComponentType& type);
  Component& addComponent(std::unique_ptr<Component> component) { return attach(std::move(component)); }

  std::span<const std::unique_ptr<Component>> components() const { return components_; }
  // Room for this many components, the Transform included (a loader that
  // knows how many come saves the list growing one at a time).
  void reserveComponents(size_t count) { components_.reserve(count); }

  template <class T>
  T* getComponent() const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  // This object first, then its parents; inactive objects are skipped unless asked for.
  template <class T>
  T* getComponentInParent(bool includeInactive = false) const {
    for (const GameObject* o = this; o; o = o->parent()) {
      if (!includeInactive && !o->activeInHierarchy()) continue;
      if (T* t = o->getComponent<T>()) return t;
    }
    return nullptr;
  }
  // This object first, then its children depth first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = getComponent<T>()) return t;
    for (Transform* child : transform_->children()) {
      if (T* t = child->gameObject().template getComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    collectInChildren(out, includeInactive);
    return out;
  }

  // Calls the named operation on every component that has it, disabled ones
  // included; an operation taking an object argument is called with null, other
  // arguments make it no receiver. An object inactive in the hierarchy receives nothing.
  // Returns how many components received it.
  int sendMessage(std::string_view operation);

  // The path of names from the root, "World/Player/Head".
  std::string path() const;

 private:
  friend class World;
  friend class Transform;
  GameObject() = default;
  Component& attach(std::unique_ptr<Component> component);
  template <class T>
  void collectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    for (Transform* child : transform_->children()) child->gameObject().collectInChildren(out, includeInactive);
  }

  World* world_ = nullptr;
  Scene* scene_ = nullptr;  // for roots; children report their root's scene
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyRequested_ = false;
  bool dying_ = false;  // its destruction callbacks are running
  bool dontDestroyOnLoad_ = false;
};

template <class T>
T* Component::getComponent() const {
  return gameObject_->getComponent<T>();
}

}  // namespace engine
