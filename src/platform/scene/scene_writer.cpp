/*
 * Turns live object trees into the JSON of a scene file. The free functions gather the roots and
 * hand them to a Writer made for that one call. It first flattens the trees into one list, then
 * settles an id for each listed object, and only then writes the objects. That order matters
 * because a field may refer to an object that comes later in the list. Values equal to the
 * defaults are left out.
 */
#include "platform/scene/scene_writer.h"
#include "platform/core/reflect_registry.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace engine {
namespace {

using json = nlohmann::json;

class Writer {
 public:
  explicit Writer(const ObjectNamer& idOf) : idOf_(idOf) {}

  json write(std::span<GameObject* const> roots) {
    std::vector<const GameObject*> order;
    // Depth first, siblings in order: the order of the file they were loaded from.
    for (GameObject* r : roots) {
      std::vector<const GameObject*> stack{r};
      while (!stack.empty()) {
        const GameObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        auto kids = o->transform().children();
        // Children go on the stack in reverse so that the first is popped first: for A with
        // children B and C, and D under B, the order is A, B, D, C.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->gameObject());
      }
    }
    // All ids from idOf_ are claimed before any is made up, so a made-up id cannot collide with
    // one given to a later object.
    for (const GameObject* o : order) {
      std::string id = idOf_ ? idOf_(*o) : std::string();
      if (!id.empty()) used_.insert(id);
      ids_[o] = id;
    }
    size_t next = 1;
    for (const GameObject* o : order) {
      if (!ids_[o].empty()) continue;
      std::string id;
      do {
        // If idOf_ names one object "object1" and leaves two unnamed, those become "object2" and
        // "object3".
        id = "object" + std::to_string(next++);
      } while (used_.count(id));
      used_.insert(id);
      ids_[o] = id;
    }
    json objects = json::array();
    for (const GameObject* o : order) objects.push_back(object(*o));
    return json{{"objects", std::move(objects)}};
  }

 private:
  std::string nameOf(const GameObject& o) const {
    // Objects outside the trees have no entry in ids_, so references to them fall back to idOf_;
    // an empty name means it has none.
    if (auto it = ids_.find(&o); it != ids_.end()) return it->second;
    return idOf_ ? idOf_(o) : std::string();
  }

  json object(const GameObject& o) {
    json j{{"id", ids_.at(&o)}, {"name", o.name}};
    if (o.tag != "Untagged") j["tag"] = o.tag;
    if (o.layer != 0) j["layer"] = o.layer;
    if (!o.activeSelf()) j["active"] = false;
    // A parent outside the written trees is left out, which makes this object a root in the file.
    if (const GameObject* p = o.parent(); p && ids_.count(p)) j["parent"] = ids_.at(p);
    const Transform& t = o.transform();
    json tj = json::object();
    Vector3 pos = t.localPosition(), scale = t.localScale();
    Quaternion rot = t.localRotation();
    if (pos != Vector3(0)) tj["position"] = writeValue(typeDescOf<Vector3>(), &pos, {});
    json r = writeValue(typeDescOf<Quaternion>(), &rot, {});
    // Compared in written form, so a rotation that writes as three zeros is left out.
    if (r != json::array({0.0, 0.0, 0.0})) tj["rotation"] = std::move(r);
    if (scale != Vector3(1)) tj["scale"] = writeValue(typeDescOf<Vector3>(), &scale, {});
    if (!tj.empty()) j["transform"] = std::move(tj);
    json components = json::array();
    ObjectNamer names = [this](const GameObject& g) { return nameOf(g); };
    for (const auto& c : o.components()) {
      if (c.get() == &t) continue;
      const ComponentType* type = c->type();
      if (!type) continue;  // cannot be named in a file
      json cj{{"type", type->name}};
      if (!c->enabled()) cj["enabled"] = false;
      Component* fresh = defaultOf(*type);
      json fields = json::object();
      for (const FieldDesc& f : type->fields) {
        json v = writeValue(*f.type, f.access(type->fieldsOf(*c)), names);
        // Both values are compared as JSON, with the same namer; without a fresh component to
        // compare with, every field is written.
        if (fresh && v == writeValue(*f.type, f.access(type->fieldsOf(*fresh)), names)) continue;
        fields[f.name] = std::move(v);
      }
      if (!fields.empty()) cj["fields"] = std::move(fields);
      components.push_back(std::move(cj));
    }
    if (!components.empty()) j["components"] = std::move(components);
    return j;
  }

  // A new, unattached component of the type: the values a file may leave out.
  Component* defaultOf(const ComponentType& type) {
    auto it = defaults_.find(&type);
    if (it == defaults_.end()) {
      // A type without a create function is stored as null, so it too is looked up just once.
      it = defaults_.emplace(&type, type.create ? type.create() : nullptr).first;
    }
    return it->second.get();
  }

  const ObjectNamer& idOf_;
  std::unordered_map<const GameObject*, std::string> ids_;
  std::unordered_set<std::string> used_;
  std::unordered_map<const ComponentType*, std::unique_ptr<Component>> defaults_;
};

}  // namespace

json writeSceneObjects(std::span<GameObject* const> roots, const ObjectNamer& idOf) {
  Writer w(idOf);
  return w.write(roots);
}

json writeScene(const World& world, const Scene& scene, const ObjectNamer& idOf) {
  std::vector<GameObject*> roots = world.rootsOf(scene);
  return writeSceneObjects(roots, idOf);
}

}  // namespace engine
