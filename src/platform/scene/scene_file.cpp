#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/resources/layer_names.h"
#include "platform/resources/resources.h"
#include "platform/resources/value_json.h"
#include "platform/scene/scene_data.h"
#include "platform/core/reflect_registry.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Deeper trees than this are refused: the world walks hierarchies recursively.
constexpr int kMaxHierarchyDepth = 256;

const std::set<std::string_view> kObjectKeys = {"id", "name", "tag", "layer", "active", "parent", "transform", "components"};
const std::set<std::string_view> kTransformKeys = {"position", "rotation", "scale"};
const std::set<std::string_view> kComponentKeys = {"type", "enabled", "fields"};

// Whether a value of this type can be read whole off the main thread: its
// file form sets every part of it and names nothing that only exists later.
bool readAhead(const TypeDesc& t) {
  if (!t.make) return false;
  switch (t.kind) {
    case ValueKind::boolean:
    case ValueKind::integer:
    case ValueKind::floating:
    case ValueKind::string:
    case ValueKind::enumeration:
    case ValueKind::vector2:
    case ValueKind::vector3:
    case ValueKind::vector4:
    case ValueKind::color:
    case ValueKind::quaternion: return true;
    case ValueKind::list:
    case ValueKind::array: return readAhead(*t.element);
    default: return false;
  }
}

std::string objectLabel(const std::string& id, const std::string& name) {
  std::string s = "object \"" + id + "\"";
  if (!name.empty() && name != id) s += " (\"" + name + "\")";
  return s;
}

// Checks references against the file's own ids and collects the assets it names.
class CheckResolver final : public ValueResolver {
 public:
  explicit CheckResolver(SceneData& d) : d_(d) {}

  // The field being checked; its names and pointer are spelled out only for an
  // asset's first use (tens of thousands of fields are checked per scene).
  void at(size_t object, size_t component, const FieldDesc& field) {
    object_ = object;
    component_ = component;
    field_ = &field;
  }

  Result<GameObject*> object(std::string_view id) override {
    if (!d_.byId.contains(id)) return fail("no object has the id \"" + std::string(id) + "\"");
    return static_cast<GameObject*>(nullptr);
  }

  // As the objects will be made: the named component (or, unnamed, any of the
  // object's components or its Transform) must exist and fit the reference.
  Status checkComponent(std::string_view id, std::string_view type, size_t index, const TypeDesc& ref) override {
    const std::string target = "\"" + std::string(id) + "\"";
    auto at = d_.byId.find(id);
    if (at == d_.byId.end()) return fail("no object has the id " + target);
    const SceneObjectData& o = d_.objects[at->second];
    if (type.empty()) {
      if (referenceTakesTransform(ref)) return {};
      for (const SceneComponentData& c : o.components) {
        if (referenceFits(ref, *c.type)) return {};
      }
      return fail(target + " has no " + referenceTargetLabel(ref) + " component");
    }
    if (type == "Transform") {
      if (index > 0) return fail("an object has one Transform");
      if (!referenceTakesTransform(ref)) {
        return fail("the Transform of " + target + " does not fit a reference to " + referenceTargetLabel(ref));
      }
      return {};
    }
    const ComponentType* named = TypeRegistry::instance().find(type);
    if (!named) return fail("unknown component type \"" + std::string(type) + "\"");
    size_t count = size_t(std::count_if(o.components.begin(), o.components.end(),
                                        [&](const SceneComponentData& c) { return c.type->name == type; }));
    if (count <= index) {
      return fail(target + " has no component " + std::string(type) + (index ? " number " + std::to_string(index) : ""));
    }
    if (!referenceFits(ref, *named)) {
      return fail("component " + std::string(type) + " of " + target + " does not fit a reference to " +
                  referenceTargetLabel(ref));
    }
    return {};
  }

  Result<std::shared_ptr<Asset>> asset(std::string_view path, std::string_view kind) override {
    if (Status ok = checkResourcePath(path); !ok) {
      return fail("asset path \"" + std::string(path) + "\" is not allowed: " + ok.error());
    }
    std::string key = std::string(kind) + "\n" + std::string(path);
    if (seen_.insert(key).second) {
      d_.assetUses.push_back({std::string(path), std::string(kind), object_,
                              d_.objects[object_].components[component_].type->name, field_->name,
                              d_.fieldPointer(object_, component_, field_->name)});
    }
    return std::shared_ptr<Asset>();
  }

 private:
  SceneData& d_;
  std::unordered_set<std::string> seen_;
  size_t object_ = 0;
  size_t component_ = 0;
  const FieldDesc* field_ = nullptr;
};

class Checker {
 public:
  explicit Checker(SceneData& d) : d_(d) {}

  Status run(SceneFileKind kind) {
    const json& root = d_.document;
    if (!root.is_object()) return err("", "expected an object with a list of \"objects\"");
    for (const auto& [key, v] : root.items()) {
      if (key != "objects") return err("/" + escapeJsonPointer(key), "unknown key \"" + key + "\" (a scene file has only \"objects\")");
    }
    if (!root.contains("objects")) return err("", "missing the list of \"objects\"");
    const json& list = root["objects"];
    if (!list.is_array()) return err("/objects", "\"objects\" must be a list");

    std::vector<SceneObjectData> raw;
    std::vector<std::string> parentIds;
    std::unordered_map<std::string, size_t> fileIndexById;
    raw.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      SceneObjectData o;
      std::string parent;
      if (Status ok = readObject(list[i], i, o, parent, fileIndexById); !ok) return ok;
      fileIndexById.emplace(o.id, i);
      raw.push_back(std::move(o));
      parentIds.push_back(std::move(parent));
    }
    if (Status ok = orderTree(kind, raw, parentIds, fileIndexById); !ok) return ok;
    return checkValues();
  }

 private:
  Status err(const std::string& pointer, const std::string& message) const {
    return fail(fileAndLine(d_.file, lineOfPointer(d_.text, pointer)) + ": " + message);
  }

  Status readObject(const json& o, size_t i, SceneObjectData& out, std::string& parent,
                    const std::unordered_map<std::string, size_t>& seen) {
    const std::string ptr = "/objects/" + std::to_string(i);
    const std::string numbered = "object number " + std::to_string(i + 1);
    if (!o.is_object()) return err(ptr, numbered + ": expected an object, got " + describeJson(o));
    if (!o.contains("id") || !o["id"].is_string() || o["id"].get<std::string>().empty()) {
      return err(ptr, numbered + ": needs an \"id\" (a string, unique in the file)");
    }
    out.id = o["id"].get<std::string>();
    out.fileIndex = i;
    out.name = out.id;
    if (o.contains("name")) {
      if (!o["name"].is_string()) return err(ptr + "/name", objectLabel(out.id, "") + ": \"name\" must be a string");
      out.name = o["name"].get<std::string>();
    }
    const std::string label = objectLabel(out.id, out.name);
    if (auto it = seen.find(out.id); it != seen.end()) {
      size_t first = lineOfPointer(d_.text, "/objects/" + std::to_string(it->second));
      return err(ptr + "/id", label + ": the id is used twice" + (first ? " (first on line " + std::to_string(first) + ")" : ""));
    }
    for (const auto& [key, v] : o.items()) {
      if (!kObjectKeys.count(key)) return err(ptr + "/" + escapeJsonPointer(key), label + ": unknown key \"" + key + "\"");
    }
    if (o.contains("tag")) {
      if (!o["tag"].is_string()) return err(ptr + "/tag", label + ": \"tag\" must be a string");
      out.tag = o["tag"].get<std::string>();
    }
    if (o.contains("layer") && o["layer"].is_string()) {  // a layer by its name
      Result<int> named = layerFromName(o["layer"].get<std::string>());
      if (!named.ok()) return err(ptr + "/layer", label + ": " + named.error());
      out.layer = named.value();
    } else if (o.contains("layer")) {
      const json& l = o["layer"];
      if (!l.is_number_integer() || l.get<int64_t>() < 0 || l.get<int64_t>() > 31) {
        return err(ptr + "/layer", label + ": \"layer\" must be a whole number from 0 to 31, got " + describeJson(l));
      }
      out.layer = l.get<int>();
    }
    if (o.contains("active")) {
      if (!o["active"].is_boolean()) return err(ptr + "/active", label + ": \"active\" must be true or false");
      out.active = o["active"].get<bool>();
    }
    if (o.contains("parent")) {
      const json& p = o["parent"];
      if (!p.is_string() || p.get<std::string>().empty()) {
        return err(ptr + "/parent", label + ": \"parent\" must be the id of another object");
      }
      parent = p.get<std::string>();
      if (parent == out.id) return err(ptr + "/parent", label + ": an object cannot be its own parent");
    }
    if (o.contains("transform")) {
      if (Status ok = readTransform(o["transform"], ptr + "/transform", label, out); !ok) return ok;
    }
    if (o.contains("components")) {
      const json& list = o["components"];
      if (!list.is_array()) return err(ptr + "/components", label + ": \"components\" must be a list");
      for (size_t k = 0; k < list.size(); ++k) {
        SceneComponentData c;
        if (Status ok = readComponent(list[k], ptr + "/components/" + std::to_string(k), label, c); !ok) return ok;
        c.fileIndex = k;
        out.components.push_back(std::move(c));
      }
    }
    return {};
  }

  Status readTransform(const json& t, const std::string& ptr, const std::string& label, SceneObjectData& out) {
    if (!t.is_object()) return err(ptr, label + ": \"transform\" must be an object");
    ValueResolver plain;
    for (const auto& [key, v] : t.items()) {
      if (!kTransformKeys.count(key)) {
        return err(ptr + "/" + escapeJsonPointer(key), label + ": unknown key \"" + key + "\" in \"transform\"");
      }
      std::optional<ValueIssue> bad;
      if (key == "position") bad = readValue(typeDescOf<Vector3>(), v, &out.position, plain);
      if (key == "rotation") bad = readValue(typeDescOf<Quaternion>(), v, &out.rotation, plain);
      if (key == "scale") bad = readValue(typeDescOf<Vector3>(), v, &out.scale, plain);
      if (bad) return err(ptr + "/" + key + bad->pointer, label + ", transform." + key + ": " + bad->problem);
    }
    return {};
  }

  Status readComponent(const json& c, const std::string& ptr, const std::string& label, SceneComponentData& out) {
    if (!c.is_object()) return err(ptr, label + ": a component must be an object with a \"type\"");
    if (!c.contains("type") || !c["type"].is_string()) return err(ptr, label + ": a component needs a \"type\"");
    const std::string typeName = c["type"].get<std::string>();
    const ComponentType* type = TypeRegistry::instance().find(typeName);
    if (!type) return err(ptr + "/type", label + ": unknown component type \"" + typeName + "\"");
    if (!type->create) return err(ptr + "/type", label + ": component type " + typeName + " cannot be added (it is abstract)");
    out.type = type;
    const std::string where = label + ", component " + typeName;
    for (const auto& [key, v] : c.items()) {
      if (!kComponentKeys.count(key)) return err(ptr + "/" + escapeJsonPointer(key), where + ": unknown key \"" + key + "\"");
    }
    if (c.contains("enabled")) {
      if (!c["enabled"].is_boolean()) return err(ptr + "/enabled", where + ": \"enabled\" must be true or false");
      out.enabled = c["enabled"].get<bool>();
    }
    if (c.contains("fields")) {
      const json& fields = c["fields"];
      if (!fields.is_object()) return err(ptr + "/fields", where + ": \"fields\" must be an object");
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        const FieldDesc* f = type->field(it.key());
        if (!f) {
          return err(ptr + "/fields/" + escapeJsonPointer(it.key()), where + ": unknown field \"" + it.key() + "\"");
        }
        out.fields.emplace_back(f, &it.value());
      }
    }
    return {};
  }

  // Parents before children, siblings in file order; refuses missing parents,
  // loops and trees deeper than the world can walk.
  Status orderTree(SceneFileKind kind, std::vector<SceneObjectData>& raw, const std::vector<std::string>& parentIds,
                   const std::unordered_map<std::string, size_t>& fileIndexById) {
    const size_t n = raw.size();
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    for (size_t i = 0; i < n; ++i) {
      if (parentIds[i].empty()) {
        roots.push_back(i);
        continue;
      }
      auto it = fileIndexById.find(parentIds[i]);
      if (it == fileIndexById.end()) {
        return err("/objects/" + std::to_string(i) + "/parent",
                   objectLabel(raw[i].id, raw[i].name) + ": parent \"" + parentIds[i] + "\" does not exist");
      }
      children[it->second].push_back(i);
    }
    if (kind == SceneFileKind::templateFile && roots.size() != 1) {
      return err("/objects", "a template has exactly one root object (one without \"parent\"), this one has " +
                                 std::to_string(roots.size()));
    }
    std::vector<int> newIndex(n, -1);
    std::vector<SceneObjectData> ordered;
    ordered.reserve(n);
    struct Item {
      size_t file;
      int parent;
      int depth;
    };
    std::vector<Item> stack;
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.push_back({*r, -1, 1});
    // Pushed in reverse so that they pop in file order.
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      if (it.depth > kMaxHierarchyDepth) {
        return err("/objects/" + std::to_string(it.file) + "/parent",
                   objectLabel(raw[it.file].id, raw[it.file].name) + ": nested under more than " +
                       std::to_string(kMaxHierarchyDepth) + " parents");
      }
      newIndex[it.file] = int(ordered.size());
      ordered.push_back(std::move(raw[it.file]));
      ordered.back().parent = it.parent;
      const auto& kids = children[it.file];
      for (auto c = kids.rbegin(); c != kids.rend(); ++c) stack.push_back({*c, newIndex[it.file], it.depth + 1});
    }
    if (ordered.size() != n) {
      for (size_t i = 0; i < n; ++i) {
        if (newIndex[i] < 0) {
          return err("/objects/" + std::to_string(i) + "/parent",
                     objectLabel(raw[i].id, raw[i].name) + ": its parents lead back to itself");
        }
      }
    }
    d_.objects = std::move(ordered);
    d_.byId.reserve(n);
    for (size_t i = 0; i < n; ++i) d_.byId.emplace(d_.objects[i].id, i);
    return {};
  }

  Status checkValues() {
    CheckResolver resolver(d_);
    for (size_t i = 0; i < d_.objects.size(); ++i) {
      SceneObjectData& o = d_.objects[i];
      for (size_t k = 0; k < o.components.size(); ++k) {
        SceneComponentData& c = o.components[k];
        c.values.resize(c.fields.size());
        c.objects.assign(c.fields.size(), SceneComponentData::kReadWhileBuilding);
        for (size_t v = 0; v < c.fields.size(); ++v) {
          const auto& [f, value] = c.fields[v];
          resolver.at(i, k, *f);
          // Values read here are only moved in when the object is made.
          if (readAhead(*f->type)) c.values[v] = ReadValue(*f->type);
          if (auto bad = readValue(*f->type, *value, c.values[v].get(), resolver)) {
            const std::string ptr = d_.fieldPointer(i, k, f->name);
            return fail(d_.where(i, c.type->name, subField(f->name, bad->field), ptr + bad->pointer) + ": " + bad->problem);
          }
          if (f->type->kind == ValueKind::objectRef) c.objects[v] = namedObject(*value);
        }
      }
    }
    return {};
  }

  // The object a checked object reference names, found once here instead of
  // by its id while the objects are made.
  int namedObject(const json& value) const {
    if (value.is_null()) return SceneComponentData::kNoObject;
    if (!value.is_object() || value.size() != 1) return SceneComponentData::kReadWhileBuilding;
    auto ref = value.find("ref");
    if (ref == value.end() || !ref->is_string()) return SceneComponentData::kReadWhileBuilding;
    auto at = d_.byId.find(ref->get_ref<const std::string&>());
    return at == d_.byId.end() ? SceneComponentData::kReadWhileBuilding : int(at->second);
  }

  SceneData& d_;
};

}  // namespace

std::string SceneData::objectPointer(size_t object) const {
  return "/objects/" + std::to_string(objects[object].fileIndex);
}

std::string SceneData::fieldPointer(size_t object, size_t component, std::string_view field) const {
  return objectPointer(object) + "/components/" + std::to_string(objects[object].components[component].fileIndex) +
         "/fields/" + escapeJsonPointer(field);
}

std::string SceneData::where(size_t object, std::string_view component, std::string_view field,
                             std::string_view pointer) const {
  const SceneObjectData& o = objects[object];
  const std::string at = pointer.empty() ? objectPointer(object) : std::string(pointer);
  size_t line = lineOfPointer(text, at);
  std::string s = fileAndLine(file, line) + ": " + objectLabel(o.id, o.name);
  if (!component.empty()) s += ", component " + std::string(component);
  if (!field.empty()) s += ", field \"" + std::string(field) + "\"";
  return s;
}

size_t SceneData::rootCount() const {
  return size_t(std::count_if(objects.begin(), objects.end(), [](const SceneObjectData& o) { return o.parent < 0; }));
}

Result<std::shared_ptr<SceneData>> checkSceneFile(JsonFile file, SceneFileKind kind) {
  auto d = std::make_shared<SceneData>();
  d->file = std::move(file.file);
  d->text = std::move(file.text);
  d->document = std::move(file.value);  // moved before pointers into it are taken
  Checker checker(*d);
  if (Status ok = checker.run(kind); !ok) return fail(ok.error());
  return d;
}

Result<std::shared_ptr<SceneData>> readSceneFile(const std::filesystem::path& path, std::string displayName,
                                                 SceneFileKind kind) {
  Result<JsonFile> f = readJsonFile(path, std::move(displayName));
  if (!f.ok()) return fail(f.error());
  return checkSceneFile(std::move(f).value(), kind);
}

Result<std::shared_ptr<SceneData>> parseSceneText(std::string text, std::string displayName, SceneFileKind kind) {
  Result<JsonFile> f = parseJsonText(std::move(text), std::move(displayName));
  if (!f.ok()) return fail(f.error());
  return checkSceneFile(std::move(f).value(), kind);
}

Status resolveSceneAssets(SceneData& d) {
  for (const AssetUse& use : d.assetUses) {
    std::string key = use.kind + "\n" + use.path;
    if (d.assets.count(key)) continue;
    Result<std::shared_ptr<Asset>> a = Resources::tryLoad(use.path, use.kind);
    if (!a.ok()) return fail(d.where(use.object, use.component, use.field, use.pointer) + ": " + a.error());
    d.assets.emplace(std::move(key), std::move(a).value());
  }
  return {};
}

size_t objectCount(const SceneData& data) { return data.objects.size(); }

}  // namespace engine
