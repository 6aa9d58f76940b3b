/*
 * Makes object trees in a World, from a Template's checked data or from a live GameObject. The
 * template overloads end in build, which drives a TreeBuilder and returns a failure as a Result
 * after rolling back. The live overloads end in copy, which first creates the objects and
 * components, noting each original and its copy in a CopyMap, and then assigns field values and
 * redirects references through remap. Both hold a World::ActivationBatch while they work, so
 * placement and fields are set before the batch closes.
 */
#include "platform/scene/instantiate.h"

#include <unordered_map>

#include "platform/core/log.h"
#include "platform/core/reflect_registry.h"
#include "platform/scene/tree_builder.h"

namespace engine {
namespace {

using CopyMap = std::unordered_map<const Object*, Object*>;

// Whether values of this type can hold a reference at all (so long lists of
// plain numbers are not walked).
bool mayHoldRefs(const TypeDesc& t) {
  switch (t.kind) {
    case ValueKind::objectRef:
    case ValueKind::componentRef:
    case ValueKind::polymorphic: return true;  // which class it holds is known only from the value
    case ValueKind::list:
    case ValueKind::array: return mayHoldRefs(*t.element);
    case ValueKind::record:
      for (const FieldDesc& f : t.fields) {
        if (mayHoldRefs(*f.type)) return true;
      }
      return false;
    default: return false;
  }
}

// Points references into the original tree at the matching part of the copy.
void remap(const TypeDesc& t, void* value, const CopyMap& map) {
  switch (t.kind) {
    case ValueKind::objectRef:
    case ValueKind::componentRef: {
      Object* target = t.getRef(value);
      if (!target) return;
      // A target missing from the map lies outside the copied tree, or is a component that was
      // left out, and the reference goes on pointing at it.
      if (auto it = map.find(target); it != map.end()) t.setRef(value, it->second);
      return;
    }
    case ValueKind::list:
    case ValueKind::array: {
      // Asked once for the whole list, so a list of a thousand floats costs one test instead of a
      // thousand calls.
      if (!mayHoldRefs(*t.element)) return;
      size_t n = t.size(value);
      for (size_t i = 0; i < n; ++i) remap(*t.element, t.at(value, i), map);
      return;
    }
    case ValueKind::record:
      for (const FieldDesc& f : t.fields) remap(*f.type, f.access(value), map);
      return;
    case ValueKind::polymorphic:
      // When no class is held there is nothing to walk, and the value stays as it was assigned.
      if (const RecordClass* c = t.heldClass(value)) remap(*c->desc, c->object(value), map);
      return;
    default: return;
  }
}

// A parent decides the world even when another one is current, so a child is made in the world its
// parent lives in.
World& worldFor(Transform* parent) {
  World* w = parent ? &parent->gameObject().world() : World::current();
  assert(w && "instantiate needs a world: create one first or pass a parent");
  return *w;
}

// `position` and `rotation` come as a pair: only `position` is tested, so `rotation` must be set
// whenever it is.
Result<GameObject*> build(const Template& original, Transform* parent, const Vector3* position,
                          const Quaternion* rotation) {
  World& world = worldFor(parent);
  World::ActivationBatch batch(world);
  TreeBuilder builder(world, original.data(), parent);
  Result<bool> done = builder.step(0);
  if (!done.ok()) {
    builder.rollback();
    log(done.error());
    return fail(done.error());
  }
  // Relies on a template having exactly one root, which orderTree enforces when the file is
  // checked.
  GameObject* root = builder.roots().front();
  if (position) root->transform().setPositionAndRotation(*position, *rotation);
  return root;
}

// Tells a field that was left empty (no path) from one whose path is set but whose asset is
// missing. A path "Props/crate" without an asset gives: No template to copy: "Props/crate" did not
// load.
Status checkRef(const AssetRef<Template>& ref) {
  if (ref) return {};
  std::string message = ref.path.empty() ? "No template to copy: the field is empty"
                                         : "No template to copy: \"" + ref.path + "\" did not load";
  log(message);
  return fail(message);
}

GameObject& copy(const GameObject& original, Transform* parent) {
  World& world = original.world();
  World::ActivationBatch batch(world);

  // Parents before children, so each copy has its parent when it is made.
  std::vector<const GameObject*> sources{&original};
  // The list grows while it is walked, hence the index: push_back would invalidate an iterator. A
  // root A with children B and C, and D under B, gives A, B, C, D.
  for (size_t i = 0; i < sources.size(); ++i) {
    for (Transform* child : sources[i]->transform().children()) sources.push_back(&child->gameObject());
  }
  CopyMap map;
  struct Pair {
    Component* from;
    Component* to;
    const ComponentType* type;
  };
  std::vector<Pair> pairs;
  GameObject* root = nullptr;
  for (const GameObject* src : sources) {
    // The original's own parent is not in the map, so the root takes `parent`. For the others
    // map.at finds the parent's copy, made earlier in this loop.
    Transform* p = src == &original ? parent : &static_cast<GameObject*>(map.at(src->parent()))->transform();
    GameObject& dst = world.createObject(src->name, p);
    if (!root) root = &dst;
    dst.tag = src->tag;
    dst.layer = src->layer;
    const Transform& st = src->transform();
    dst.transform().setLocalPosition(st.localPosition());
    dst.transform().setLocalRotation(st.localRotation());
    dst.transform().setLocalScale(st.localScale());
    // The object and its Transform are entered separately, since a reference may point at either.
    map[src] = &dst;
    map[&st] = &dst.transform();
    for (const auto& c : src->components()) {
      // The new object already has a Transform, filled in above; adding it here would make a
      // second one.
      if (c.get() == &st) continue;
      const ComponentType* type = c->type();
      if (!type || !type->create) {
        log("The copy of " + src->path() + " leaves out a component of a type that is not registered");
        continue;
      }
      Component& made = dst.addComponent(*type);
      made.setEnabled(c->enabled());
      map[c.get()] = &made;
      pairs.push_back({c.get(), &made, type});
    }
    // Copies the object's own flag, so an object that is inactive merely through its parent keeps
    // its own flag on.
    if (!src->activeSelf()) dst.setActive(false);
  }
  // A second pass, because a field of the root may refer to a grandchild: the map must hold the
  // whole tree before any reference is looked up.
  for (const Pair& p : pairs) {
    void* from = p.type->fieldsOf(*p.from);
    void* to = p.type->fieldsOf(*p.to);
    for (const FieldDesc& f : p.type->fields) {
      void* dst = f.access(to);
      // Assigned first and remapped after, on the copy's value, so that the original's references
      // are left alone.
      f.type->assign(dst, f.access(from));
      remap(*f.type, dst, map);
    }
  }
  return *root;
}

}  // namespace

Result<GameObject*> instantiate(const Template& original, Transform* parent) {
  return build(original, parent, nullptr, nullptr);
}

Result<GameObject*> instantiate(const Template& original, Transform* parent, Vector3 position, Quaternion rotation) {
  return build(original, parent, &position, &rotation);
}

Result<GameObject*> instantiate(const AssetRef<Template>& original, Transform* parent) {
  if (Status ok = checkRef(original); !ok) return fail(ok.error());
  return build(*original.asset, parent, nullptr, nullptr);
}

Result<GameObject*> instantiate(const AssetRef<Template>& original, Transform* parent, Vector3 position,
                                Quaternion rotation) {
  if (Status ok = checkRef(original); !ok) return fail(ok.error());
  return build(*original.asset, parent, &position, &rotation);
}

GameObject& instantiate(const GameObject& original, Transform* parent) { return copy(original, parent); }

GameObject& instantiate(const GameObject& original, Vector3 position, Quaternion rotation, Transform* parent) {
  World::ActivationBatch batch(original.world());  // placed before any callback of the copy runs
  GameObject& root = copy(original, parent);
  root.transform().setPositionAndRotation(position, rotation);
  return root;
}

}  // namespace engine
