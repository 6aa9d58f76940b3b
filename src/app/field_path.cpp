#include "app/field_path.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace amble {
namespace {

using engine::fail;
using engine::ValueKind;

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

std::string num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}

std::string vec(const float* f, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? ", " : "") + num(f[i]);
  return s + "]";
}

std::string objectName(engine::Object* o) {
  if (!o) return "null";
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) return go->path();
  if (auto* c = dynamic_cast<engine::Component*>(o)) {
    const auto* t = c->type();
    return c->gameObject().path() + "/" + (t ? t->name : std::string("Component"));
  }
  return "object";
}

// The object at `path`; a segment "Name#k" is the k-th (from 0) of the
// same-named children, for copies that share their template's name.
engine::GameObject* findObject(engine::World& world, std::string_view path) {
  size_t hash = path.find('#');
  if (hash == std::string_view::npos) return world.find(path, true);
  size_t cut = path.rfind('/', hash);
  engine::GameObject* at = cut == std::string_view::npos ? nullptr : world.find(path.substr(0, cut), true);
  std::string_view rest = cut == std::string_view::npos ? path : path.substr(cut + 1);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    size_t mark = segment.find('#');
    std::string_view name = segment.substr(0, mark);
    size_t wanted = 0;
    if (mark != std::string_view::npos) {
      std::string_view digits = segment.substr(mark + 1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wanted);
      if (ec != std::errc() || p != digits.data() + digits.size()) return nullptr;
    }
    if (!at) {
      if (wanted != 0) return nullptr;  // roots are found by name alone
      at = world.find(name, true);
      if (!at) return nullptr;
      continue;
    }
    engine::GameObject* next = nullptr;
    for (engine::Transform* child : at->transform().children()) {
      if (child->gameObject().name == name && wanted-- == 0) {
        next = &child->gameObject();
        break;
      }
    }
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

}  // namespace

engine::Result<PathTarget> splitPath(engine::World& world, std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return fail("path \"" + std::string(path) + "\" has no object part: use Object/Component.field");
  std::string_view objectPath = path.substr(0, slash);
  std::string_view rest = path.substr(slash + 1);
  PathTarget t;
  t.object = findObject(world, objectPath);
  if (!t.object) return fail("no object \"" + std::string(objectPath) + "\"");
  size_t dot = rest.find('.');
  std::string_view compName = rest.substr(0, dot);
  t.fieldPath = dot == std::string_view::npos ? "" : std::string(rest.substr(dot + 1));
  if (compName == "GameObject" || compName == "Transform") {
    t.pseudo = std::string(compName);
    return t;
  }
  const engine::ComponentType* type = engine::TypeRegistry::instance().find(compName);
  if (!type) return fail("unknown component type \"" + std::string(compName) + "\"");
  for (const auto& c : t.object->components()) {
    if (type->isInstance(c.get())) {
      t.component = c.get();
      break;
    }
  }
  if (!t.component) return fail("object \"" + std::string(objectPath) + "\" has no " + std::string(compName));
  return t;
}

engine::Result<ValueView> resolveField(engine::Component& component, std::string_view fieldPath) {
  auto parts = splitDots(fieldPath);
  const engine::ComponentType* ctype = component.type();
  if (!ctype) return fail("component has no registered type");
  void* owner = ctype->fieldsOf(component);
  const std::vector<engine::FieldDesc>* fields = &ctype->fields;
  ValueView v;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (v.type && (v.type->kind == ValueKind::list || v.type->kind == ValueKind::array)) {
      size_t index = 0;
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
      if (ec != std::errc() || p != part.data() + part.size()) return fail("\"" + std::string(part) + "\" is not a list index");
      if (index >= v.type->size(v.ptr)) return fail("index " + std::string(part) + " is past the end");
      v = {v.type->at(v.ptr, index), v.type->element};
    } else if (v.type && (v.type->kind == ValueKind::componentRef || v.type->kind == ValueKind::objectRef)) {
      engine::Object* target = v.type->getRef(v.ptr);
      if (!target) return fail("reference before \"" + std::string(part) + "\" is empty");
      auto* comp = dynamic_cast<engine::Component*>(target);
      if (!comp) {
        // An object reference: the next part names a component on it.
        auto* go = static_cast<engine::GameObject*>(target);
        const auto* t = engine::TypeRegistry::instance().find(part);
        if (!t) return fail("unknown component type \"" + std::string(part) + "\"");
        comp = nullptr;
        for (const auto& c : go->components()) {
          if (t->isInstance(c.get())) comp = c.get();
        }
        if (!comp) return fail("referenced object has no " + std::string(part));
        if (i + 1 == parts.size()) return fail("path ends at a component");
        ++i;
        part = parts[i];
      }
      const auto* t = comp->type();
      if (!t) return fail("referenced component has no registered type");
      const auto* f = t->field(part);
      if (!f) return fail(t->name + " has no field \"" + std::string(part) + "\"");
      v = {f->access(t->fieldsOf(*comp)), f->type};
    } else {
      if (v.type) {
        if (v.type->kind != ValueKind::record) return fail("\"" + std::string(part) + "\" follows a value that has no fields");
        owner = v.ptr;
        fields = &v.type->fields;
      }
      const engine::FieldDesc* f = nullptr;
      for (const auto& fd : *fields) {
        if (fd.name == part) f = &fd;
      }
      if (!f) return fail("no field \"" + std::string(part) + "\"");
      v = {f->access(owner), f->type};
    }
  }
  if (!v.type) return fail("empty field path");
  return v;
}

std::string formatValue(const ValueView& v) {
  const engine::TypeDesc& t = *v.type;
  switch (t.kind) {
    case ValueKind::boolean: return t.getInt(v.ptr) ? "true" : "false";
    case ValueKind::integer: return std::to_string(t.getInt(v.ptr));
    case ValueKind::floating: return num(t.getFloat(v.ptr));
    case ValueKind::string: return "\"" + *static_cast<const std::string*>(v.ptr) + "\"";
    case ValueKind::enumeration: {
      const char* n = t.enumName(t.getInt(v.ptr));
      return n ? n : std::to_string(t.getInt(v.ptr));
    }
    case ValueKind::vector2: return vec(&static_cast<const engine::Vector2*>(v.ptr)->x, 2);
    case ValueKind::vector3: return vec(&static_cast<const engine::Vector3*>(v.ptr)->x, 3);
    case ValueKind::vector4: return vec(&static_cast<const engine::Vector4*>(v.ptr)->x, 4);
    case ValueKind::color: return vec(&static_cast<const engine::Color*>(v.ptr)->r, 4);
    case ValueKind::quaternion: {
      engine::Vector3 e = engine::eulerAngles(*static_cast<const engine::Quaternion*>(v.ptr));
      return vec(&e.x, 3);
    }
    case ValueKind::list:
    case ValueKind::array: {
      std::string s = "[";
      size_t n = t.size(v.ptr);
      for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + formatValue({t.at(v.ptr, i), t.element});
      return s + "]";
    }
    case ValueKind::objectRef:
    case ValueKind::componentRef: return objectName(t.getRef(v.ptr));
    case ValueKind::assetRef: {
      auto a = t.getAsset(v.ptr);
      return a ? "\"" + a->path + "\"" : "null";
    }
    case ValueKind::record: {
      std::string s = "{";
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const auto& f = t.fields[i];
        s += (i ? ", " : "") + f.name + ": " + formatValue({f.access(v.ptr), f.type});
      }
      return s + "}";
    }
  }
  return "?";
}

engine::Result<std::string> readPath(engine::World& world, std::string_view path) {
  auto target = splitPath(world, path);
  if (!target) return fail(target.error());
  engine::GameObject& go = *target->object;
  if (target->pseudo == "GameObject") {
    const std::string& f = target->fieldPath;
    if (f == "name") return "\"" + go.name + "\"";
    if (f == "tag") return "\"" + go.tag + "\"";
    if (f == "layer") return std::to_string(go.layer);
    if (f == "activeSelf") return std::string(go.activeSelf() ? "true" : "false");
    if (f == "activeInHierarchy") return std::string(go.activeInHierarchy() ? "true" : "false");
    if (f == "childCount") return std::to_string(go.transform().childCount());
    return fail("GameObject has no value \"" + f + "\"");
  }
  if (target->pseudo == "Transform") {
    // "position", or one axis of it: "position.z".
    std::string f = target->fieldPath;
    int axis = -1;
    if (size_t dot = f.find('.'); dot != std::string::npos) {
      const std::string which = f.substr(dot + 1);
      axis = which == "x" ? 0 : which == "y" ? 1 : which == "z" ? 2 : -2;
      if (axis == -2) return fail("Transform values have no part \"" + which + "\"");
      f.resize(dot);
    }
    engine::Transform& tr = go.transform();
    engine::Vector3 v;
    if (f == "position") v = tr.position();
    else if (f == "localPosition") v = tr.localPosition();
    else if (f == "eulerAngles") v = tr.eulerAngles();
    else if (f == "localEulerAngles") v = tr.localEulerAngles();
    else if (f == "localScale") v = tr.localScale();
    else return fail("Transform has no value \"" + f + "\"");
    return axis >= 0 ? num(v[axis]) : vec(&v.x, 3);
  }
  auto value = resolveField(*target->component, target->fieldPath);
  if (!value) return fail(std::string(path) + ": " + value.error());
  return formatValue(*value);
}

}  // namespace amble
