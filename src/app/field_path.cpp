/*
 * Finds a reflected value in a running world from a text path, then prints it or overwrites it.
 * readPath and writePath both start with splitPath, which yields an object and either a component
 * or a pseudo-component. Pseudo-components are served by direct code and a table of transform
 * accessors, while a component's field path goes to resolveField, which walks it part by part and
 * replaces one ValueView with the next. A view's keep pointer is set when the value lies in a
 * temporary copy: it holds that copy alive and also marks the value as not writable. stateText and
 * stateDigest skip paths and run the same formatter over the whole world.
 */
#include "app/field_path.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/resources/value_json.h"
#include "platform/core/reflect_registry.h"

namespace amble {
namespace {

using engine::fail;
using engine::ValueKind;

// The parts are views into `s`, so the text behind it must outlive them. Empty parts are kept.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // With <= the end position still yields a part: "a.b" gives "a" and "b", "a." gives "a" and "",
  // and an empty text gives one empty part, which then fails as an unknown field.
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

// %g drops trailing zeros and turns to an exponent for very large or small numbers: 0.1f prints as
// 0.1 with 6 digits but as 0.100000001 with 9.
std::string num(double d, int digits = 6) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, d);
  return buf;
}

// Reads `n` floats that lie one after another from `f`; callers pass the address of a vector's
// first member.
std::string vec(const float* f, int n, int digits = 6) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? ", " : "") + num(f[i], digits);
  return s + "]";
}

// The transform's own values by name; the rotations read and write as Euler angles.
struct TransformValue {
  const char* name;
  // A second accepted name, or null; transformField tests for null before comparing.
  const char* alias;
  engine::Vector3 (*get)(const engine::Transform&);
  void (*set)(engine::Transform&, engine::Vector3);
};
// The lambdas capture nothing, so they convert to plain function pointers and the table can be a
// compile-time constant.
constexpr TransformValue kTransformValues[] = {
    {"position", nullptr, [](const engine::Transform& t) { return t.position(); },
     [](engine::Transform& t, engine::Vector3 v) { t.setPosition(v); }},
    {"localPosition", nullptr, [](const engine::Transform& t) { return t.localPosition(); },
     [](engine::Transform& t, engine::Vector3 v) { t.setLocalPosition(v); }},
    {"eulerAngles", "rotation", [](const engine::Transform& t) { return t.eulerAngles(); },
     [](engine::Transform& t, engine::Vector3 v) { t.setEulerAngles(v); }},
    {"localEulerAngles", "localRotation", [](const engine::Transform& t) { return t.localEulerAngles(); },
     [](engine::Transform& t, engine::Vector3 v) { t.setLocalEulerAngles(v); }},
    {"localScale", nullptr, [](const engine::Transform& t) { return t.localScale(); },
     [](engine::Transform& t, engine::Vector3 v) { t.setLocalScale(v); }},
};

struct TransformField {
  // Points into kTransformValues, which lives as long as the program, so the result can be passed
  // around freely.
  const TransformValue* value = nullptr;
  int axis = -1;  // -1: the whole vector
};

// "position", or one axis of it: "position.z".
engine::Result<TransformField> transformField(std::string_view f) {
  TransformField out;
  if (size_t dot = f.find('.'); dot != std::string_view::npos) {
    std::string_view which = f.substr(dot + 1);
    // An unknown part gets -2 because -1 already means the whole vector. Everything after the
    // first dot is compared, so "position.x.y" fails here too.
    out.axis = which == "x" ? 0 : which == "y" ? 1 : which == "z" ? 2 : -2;
    if (out.axis == -2) return fail("Transform values have no part \"" + std::string(which) + "\"");
    f = f.substr(0, dot);
  }
  for (const auto& v : kTransformValues) {
    if (f == v.name || (v.alias && f == v.alias)) out.value = &v;
  }
  if (!out.value) return fail("Transform has no value \"" + std::string(f) + "\"");
  return out;
}

// Text for a reference: an object gives its path, a component its object's path plus its type
// name, such as "World/Player/AIComponent".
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
  // The part of the path before the first marked segment needs no counting and is looked up in one
  // call. For "World/Crowd/Man#2/Head", `at` becomes World/Crowd and the loop walks "Man#2" and
  // then "Head".
  size_t cut = path.rfind('/', hash);
  engine::GameObject* at = cut == std::string_view::npos ? nullptr : world.find(path.substr(0, cut), true);
  std::string_view rest = cut == std::string_view::npos ? path : path.substr(cut + 1);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    size_t mark = segment.find('#');
    std::string_view name = segment.substr(0, mark);
    // A segment without a mark takes the first child of that name, the same as "#0".
    size_t wanted = 0;
    if (mark != std::string_view::npos) {
      std::string_view digits = segment.substr(mark + 1);
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wanted);
      // The number must fill the rest of the segment: "Man#" and "Man#2x" find nothing rather than
      // some other copy.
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
      // The name is tested first, so the countdown runs for same-named children alone. With
      // "Man#2" the first two matches lower `wanted` from 2 to 0 and the third is taken.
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

// Which float of a vector or colour a path part names ("z", "a"); -1 for none.
int componentIndex(const engine::TypeDesc& type, std::string_view part) {
  std::string_view names;
  switch (type.kind) {
    case ValueKind::vector2: names = "xy"; break;
    case ValueKind::vector3: names = "xyz"; break;
    case ValueKind::vector4: names = "xyzw"; break;
    case ValueKind::color: names = "rgba"; break;
    default: return -1;
  }
  // Without the length check "xy" would pass as "x", since one letter is looked up.
  if (part.size() != 1) return -1;
  size_t at = names.find(part[0]);
  return at == std::string_view::npos ? -1 : int(at);
}

}  // namespace

// The last slash ends the object's path and the first dot after it ends the component's name, so
// object names may contain dots. The pointers in the result are borrowed from the world and hold
// while the object and its component exist.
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
  // Tested before the registry, so these two names reach the pseudo-components whatever types are
  // registered.
  if (compName == "GameObject" || compName == "Transform") {
    t.pseudo = std::string(compName);
    return t;
  }
  const engine::ComponentType* type = engine::TypeRegistry::instance().find(compName);
  if (!type) return fail("unknown component type \"" + std::string(compName) + "\"");
  // The first matching component is taken; a second one of the same type on the object cannot be
  // reached by this path.
  for (const auto& c : t.object->components()) {
    if (type->isInstance(c.get())) {
      t.component = c.get();
      break;
    }
  }
  if (!t.component) return fail("object \"" + std::string(objectPath) + "\" has no " + std::string(compName));
  return t;
}

namespace {

// A field or a read-only value of an owner; a value read keeps its copy alive in the view.
engine::Result<ValueView> member(void* owner, const std::vector<engine::FieldDesc>& fields,
                                 const std::vector<engine::ReadingDesc>& readings, std::string_view part,
                                 const std::string& ownerName, std::shared_ptr<const void> keep) {
  // Fields come before readings, so a field hides a reading of the same name. The view points into
  // the owner itself and carries on the owner's `keep`, because the owner may be part of a
  // temporary copy.
  for (const auto& f : fields) {
    if (f.name == part) return ValueView{f.access(owner), f.type, std::move(keep)};
  }
  for (const auto& r : readings) {
    if (r.name == part) {
      auto copy = r.read(owner);
      // Braces evaluate from left to right, so the pointer is taken before `copy` is moved into
      // the view. The const_cast is there because a view holds a plain pointer; writePath refuses
      // views that have `keep`.
      return ValueView{const_cast<void*>(copy.get()), r.type, std::move(copy)};
    }
  }
  return fail(ownerName + "no field \"" + std::string(part) + "\"");
}

// The element of a list: by its index, or by name where the elements are records with a "name".
engine::Result<ValueView> element(const ValueView& v, std::string_view part) {
  size_t index = 0;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
  // A part counts as an index when all of it is digits; "3a" is looked up as a name. An index past
  // the end fails without trying names.
  if (ec == std::errc() && p == part.data() + part.size()) {
    if (index >= v.type->size(v.ptr)) return fail("index " + std::string(part) + " is past the end");
    return ValueView{v.type->at(v.ptr, index), v.type->element, v.keep};
  }
  const engine::TypeDesc* e = v.type->element;
  const engine::FieldDesc* name = e->kind == ValueKind::record ? e->field("name") : nullptr;
  // The cast to std::string in the loop below relies on this check of the field's kind.
  if (!name || name->type->kind != ValueKind::string) return fail("\"" + std::string(part) + "\" is not a list index");
  for (size_t i = 0, n = v.type->size(v.ptr); i < n; ++i) {
    void* at = v.type->at(v.ptr, i);
    // Where several elements share a name, the first is found. `keep` is passed on so that an
    // element of a copied list stays alive and read-only.
    if (*static_cast<const std::string*>(name->access(at)) == part) return ValueView{at, e, v.keep};
  }
  return fail("no element named \"" + std::string(part) + "\"");
}

}  // namespace

engine::Result<ValueView> resolveField(engine::Component& component, std::string_view fieldPath) {
  auto parts = splitDots(fieldPath);
  const engine::ComponentType* ctype = component.type();
  if (!ctype) return fail("component has no registered type");
  ValueView v;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    // A placeholder, since a Result must hold something; each branch below assigns it or returns.
    engine::Result<ValueView> next = fail("");
    // No type yet means the first part, which is looked up on the component itself.
    if (!v.type) {
      next = member(ctype->fieldsOf(component), ctype->fields, ctype->readings, part, "", nullptr);
    } else if (v.type->kind == ValueKind::list || v.type->kind == ValueKind::array) {
      next = element(v, part);
    } else if (v.type->kind == ValueKind::componentRef || v.type->kind == ValueKind::objectRef) {
      // Following a reference leaves the value for a live object, so the member call below passes
      // no `keep`: fields of the target can be written even when the reference came from a
      // read-only value.
      engine::Object* target = v.type->getRef(v.ptr);
      if (!target) return fail("reference before \"" + std::string(part) + "\" is empty");
      auto* comp = dynamic_cast<engine::Component*>(target);
      if (!comp) {
        // An object reference: the next part names a component on it.
        auto* go = static_cast<engine::GameObject*>(target);
        const auto* t = engine::TypeRegistry::instance().find(part);
        if (!t) return fail("unknown component type \"" + std::string(part) + "\"");
        for (const auto& c : go->components()) {
          if (t->isInstance(c.get())) comp = c.get();
        }
        if (!comp) return fail("referenced object has no " + std::string(part));
        // An object reference uses up two parts in one step, the component and its field. This
        // check keeps the ++i below inside the list: "ref.AIComponent" ends here,
        // "ref.AIComponent.x" goes on with "x".
        if (i + 1 == parts.size()) return fail("path ends at a component");
        part = parts[++i];
      }
      const auto* t = comp->type();
      if (!t) return fail("referenced component has no registered type");
      next = member(t->fieldsOf(*comp), t->fields, t->readings, part, t->name + " has ", nullptr);
    } else if (int c = componentIndex(*v.type, part); c >= 0) {
      // The members are taken as consecutive floats: "offset.y" has index 1 and points one float
      // past the start.
      next = ValueView{static_cast<float*>(v.ptr) + c, &engine::typeDescOf<float>(), v.keep};
    } else if (v.type->kind == ValueKind::record) {
      next = member(v.ptr, v.type->fields, v.type->readings, part, "", v.keep);
    } else if (v.type->kind == ValueKind::polymorphic) {
      // The fields depend on the class held at this moment, so they come from that class and not
      // from the declared type.
      const engine::RecordClass* held = v.type->heldClass(v.ptr);
      if (!held) return fail("\"" + std::string(part) + "\" follows an empty or unnamed record");
      next = member(held->object(v.ptr), held->desc->fields, held->desc->readings, part, "", v.keep);
    } else {
      return fail("\"" + std::string(part) + "\" follows a value that has no fields");
    }
    if (!next) return fail(next.error());
    // Until this assignment `v` still holds the previous view, so a copy that the step read from
    // stays alive while it runs.
    v = std::move(next).value();
  }
  if (!v.type) return fail("empty field path");
  return v;
}

// Lists and records are printed by calling this again for their parts. References print as a path
// and are not followed, so objects that refer to each other cannot make it loop.
std::string formatValue(const ValueView& v, int digits) {
  const engine::TypeDesc& t = *v.type;
  switch (t.kind) {
    case ValueKind::boolean: return t.getInt(v.ptr) ? "true" : "false";
    case ValueKind::integer: return std::to_string(t.getInt(v.ptr));
    case ValueKind::floating: return num(t.getFloat(v.ptr), digits);
    case ValueKind::string: return "\"" + *static_cast<const std::string*>(v.ptr) + "\"";
    case ValueKind::enumeration: {
      const char* n = t.enumName(t.getInt(v.ptr));
      // A number that matches no enumerator is printed as it is.
      return n ? n : std::to_string(t.getInt(v.ptr));
    }
    case ValueKind::vector2: return vec(&static_cast<const engine::Vector2*>(v.ptr)->x, 2, digits);
    case ValueKind::vector3: return vec(&static_cast<const engine::Vector3*>(v.ptr)->x, 3, digits);
    case ValueKind::vector4: return vec(&static_cast<const engine::Vector4*>(v.ptr)->x, 4, digits);
    case ValueKind::color: return vec(&static_cast<const engine::Color*>(v.ptr)->r, 4, digits);
    case ValueKind::quaternion: {
      // Printed as three Euler angles, as the transform's rotations are, and not as four raw
      // components.
      engine::Vector3 e = engine::eulerAngles(*static_cast<const engine::Quaternion*>(v.ptr));
      return vec(&e.x, 3, digits);
    }
    case ValueKind::list:
    case ValueKind::array: {
      std::string s = "[";
      size_t n = t.size(v.ptr);
      // Inner views are made without `keep`; the caller's view holds the copy for the length of
      // the call.
      for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + formatValue({t.at(v.ptr, i), t.element}, digits);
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
      // Fields alone are printed; a record's readings have to be asked for by their own path.
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const auto& f = t.fields[i];
        s += (i ? ", " : "") + f.name + ": " + formatValue({f.access(v.ptr), f.type}, digits);
      }
      return s + "}";
    }
    case ValueKind::polymorphic: {
      const engine::RecordClass* held = t.heldClass(v.ptr);
      if (!held) return "null";
      // The held class's name comes first, so that two classes with equal fields still print
      // differently.
      return held->name + " " + formatValue({held->object(v.ptr), held->desc}, digits);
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
    auto f = transformField(target->fieldPath);
    if (!f) return fail(f.error());
    engine::Vector3 v = f->value->get(go.transform());
    return f->axis >= 0 ? num(v[f->axis]) : vec(&v.x, 3);
  }
  auto value = resolveField(*target->component, target->fieldPath);
  // resolveField's messages do not say where the path began, so the full path is put in front.
  if (!value) return fail(std::string(path) + ": " + value.error());
  return formatValue(*value);
}

engine::Status writePath(engine::World& world, std::string_view path, const nlohmann::json& value,
                         engine::ValueResolver& resolver) {
  auto target = splitPath(world, path);
  if (!target) return fail(target.error());
  engine::GameObject& go = *target->object;
  if (target->pseudo == "GameObject") {
    if (target->fieldPath != "activeSelf") return fail("of GameObject only activeSelf can be set");
    if (!value.is_boolean()) return fail("activeSelf takes true or false");
    go.setActive(value.get<bool>());
    return {};
  }
  if (target->pseudo == "Transform") {
    auto f = transformField(target->fieldPath);
    if (!f) return fail(f.error());
    // The present value is read first so that writing one axis keeps the others: "position.y" set
    // to 5 turns [1, 2, 3] into [1, 5, 3]. `v` is a local copy, so a value that cannot be read
    // leaves the transform untouched.
    engine::Vector3 v = f->value->get(go.transform());
    auto issue = f->axis >= 0 ? engine::readValue(engine::typeDescOf<float>(), value, &v[f->axis], resolver)
                              : engine::readValue(engine::typeDescOf<engine::Vector3>(), value, &v, resolver);
    if (issue) return fail(std::string(path) + ": " + issue->problem);
    f->value->set(go.transform(), v);
    return {};
  }
  auto field = resolveField(*target->component, target->fieldPath);
  if (!field) return fail(std::string(path) + ": " + field.error());
  // With `keep` set the pointer leads into a temporary copy, and a write would vanish with it.
  if (field->keep) return fail(std::string(path) + " is read-only: the game alone sets it");
  // The value goes straight into the component's memory; no setter is called here. On failure
  // issue->field, when not empty, names the inner part at fault and is added to the path.
  if (auto issue = engine::readValue(*field->type, value, field->ptr, resolver)) {
    return fail(std::string(path) + (issue->field.empty() ? "" : "." + issue->field) + ": " + issue->problem);
  }
  return {};
}

// Compares the object's own name, not its path; each comparison adds 0 or 1.
size_t countNamed(const engine::World& world, std::string_view name) {
  size_t n = 0;
  for (const engine::GameObject* go : world.objects()) n += go->name == name;
  return n;
}

std::string stateText(engine::World& world) {
  constexpr int kExact = 9;  // enough digits to tell any two floats apart
  std::string s;
  // Objects are written in the world's own order, so the same objects in another order give
  // another text and another digest.
  for (engine::GameObject* go : world.objects()) {
    const engine::Transform& t = go->transform();
    engine::Vector3 p = t.localPosition(), e = t.localEulerAngles(), k = t.localScale();
    s += go->path() + (go->activeSelf() ? " on " : " off ") + vec(&p.x, 3, kExact) + vec(&e.x, 3, kExact) +
         vec(&k.x, 3, kExact) + "\n";
    for (const auto& c : go->components()) {
      const engine::ComponentType* type = c->type();
      // Without a registered type there are no field descriptions to print, so the component
      // leaves no trace in the text.
      if (!type) continue;
      s += "  " + type->name + (c->enabled() ? "\n" : " disabled\n");
      for (const auto& f : type->fields) {
        // References come out as paths and not as addresses, which would differ from run to run.
        // Readings are not part of the text.
        s += "    " + f.name + " = " + formatValue({f.access(type->fieldsOf(*c)), f.type}, kExact) + "\n";
      }
    }
  }
  return s;
}

uint64_t stateDigest(engine::World& world) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  // The byte is mixed in before the multiplication, which wraps modulo 2^64. Taking it as unsigned
  // char keeps bytes above 127 from being sign-extended, so the digest does not depend on whether
  // the platform's char is signed.
  for (unsigned char c : stateText(world)) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace amble
