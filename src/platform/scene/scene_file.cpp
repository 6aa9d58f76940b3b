/*
 * Turns the JSON of a scene or template file into SceneData, or into an error that names the line.
 * Checker::run reads the objects, tests their ids, sorts them into tree order and then checks
 * every field value through a CheckResolver, with firstIssue sharing long lists among job workers.
 * Nothing is created or loaded in those steps: assets are noted in assetUses, and
 * resolveSceneAssets loads them afterwards. Component fields point into SceneData::document, so
 * the document must stay unchanged once checking has begun.
 */
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <unordered_set>

#include "platform/jobs/jobs.h"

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

// The per-object passes run on the job workers from this many objects on (each
// object costs microseconds to check); smaller files are checked in a loop.
constexpr size_t kParallelObjects = 128;
constexpr size_t kObjectsPerBatch = 32;

// A problem where a value sits: the line is looked up only for the one reported.
struct Issue {
  // Counted from the root of the document. checkValues returns an Issue with both members empty,
  // as a mark, and keeps the details in its own list.
  std::string pointer;
  std::string message;
};

// Runs check(i) over [0, n), on the job workers for long lists, and returns
// the lowest index whose check found a problem, with that problem: the same
// answer a loop in order that stops at the first problem gives. Indices past
// a problem already found are not checked.
template <class Check>
std::optional<std::pair<size_t, Issue>> firstIssue(size_t n, const Check& check) {
  // One slot per index, so the workers store their results without a lock.
  std::vector<std::optional<Issue>> issues(n);
  std::atomic<size_t> first{n};
  parallelFor(
      n, kObjectsPerBatch,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          // Indices below the lowest problem are still checked, which is what makes the answer the
          // same on each run. With a problem known at 40, a batch at 64 stops, while one at 0 goes
          // on and may still find one at 7. A stale value here costs some extra checks and does
          // not change the result.
          if (i > first.load(std::memory_order_relaxed)) return;
          issues[i] = check(i);
          if (!issues[i]) continue;
          size_t seen = first.load(std::memory_order_relaxed);
          // Lowers `first` to i unless another worker has stored a lower index. A failed exchange
          // reloads `seen`: if i is 40 and `seen` becomes 7, the loop ends and 7 stays.
          while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
          }
          // The rest of the batch has higher indices, so it cannot hold the first problem.
          return;
        }
      },
      ParallelFrom{kParallelObjects});
  const size_t at = first.load();
  // `first` starts at n, one past the last index, so finding n here means no check found a
  // problem.
  if (at == n) return std::nullopt;
  return std::pair{at, std::move(*issues[at])};
}

const std::set<std::string_view> kObjectKeys = {"id", "name", "tag", "layer", "active", "parent", "transform", "components"};
const std::set<std::string_view> kTransformKeys = {"position", "rotation", "scale"};
const std::set<std::string_view> kComponentKeys = {"type", "enabled", "fields"};

// Whether a value of this type can be read whole off the main thread: its
// file form sets every part of it and names nothing that only exists later.
bool readAhead(const TypeDesc& t) {
  // ReadValue creates its value through `make`, so a type without it has to be read while
  // building.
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
    // A list is as readable as its elements: a list of lists of floats qualifies, a list of object
    // references does not.
    case ValueKind::array: return readAhead(*t.element);
    default: return false;
  }
}

// Gives object "door" ("Front Door"); the name is dropped when it is empty or equal to the id, so
// an unnamed object is not labelled twice.
std::string objectLabel(const std::string& id, const std::string& name) {
  std::string s = "object \"" + id + "\"";
  if (!name.empty() && name != id) s += " (\"" + name + "\")";
  return s;
}

// Checks references against the file's own ids and collects the assets one
// object names, each path and kind once, in the order they are met.
class CheckResolver final : public ValueResolver {
 public:
  // `uses` belongs to one object's check, so resolvers running side by side do not write to the
  // same list.
  CheckResolver(const SceneData& d, std::vector<AssetUse>& uses) : d_(d), uses_(uses) {}

  // The field being checked; its names and pointer are spelled out only for an
  // asset's first use (tens of thousands of fields are checked per scene).
  void at(size_t object, size_t component, const FieldDesc& field) {
    // Must be called before each readValue, because asset() takes the place of a first use from
    // these three members.
    object_ = object;
    component_ = component;
    field_ = &field;
  }

  Result<GameObject*> object(std::string_view id) override {
    if (!d_.byId.contains(id)) return fail("no object has the id \"" + std::string(id) + "\"");
    // Null means success here: the id is known, but its object has not been made yet.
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
      // Needs no search through the components, since every object has a Transform.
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
    // `index` counts from 0 among the components of that type, so index 1 needs two of them: a
    // count of 1 fails the test below.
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
    // The same key form, kind and path parted by a line break, is used by checkValues and
    // resolveSceneAssets. The break keeps two different pairs from running together into one key.
    std::string key = std::string(kind) + "\n" + std::string(path);
    if (seen_.insert(key).second) {
      uses_.push_back({std::string(path), std::string(kind), object_,
                       d_.objects[object_].components[component_].type->name, field_->name,
                       d_.fieldPointer(object_, component_, field_->name)});
    }
    // A null asset passes the check; whether it loads is found out in resolveSceneAssets.
    return std::shared_ptr<Asset>();
  }

 private:
  const SceneData& d_;
  std::vector<AssetUse>& uses_;
  std::unordered_set<std::string> seen_;
  size_t object_ = 0;
  size_t component_ = 0;
  const FieldDesc* field_ = nullptr;
};

// Checks a file's objects one at a time, the objects of a long list side by
// side on the job workers; whatever the order they are checked in, the
// problem reported is the one met first reading the file from the top.
class Checker {
 public:
  explicit Checker(SceneData& d) : d_(d) {}

  // The order of the steps matters: ids must be known to be unique before parents are looked up by
  // id, and tree order and byId must be complete before references are checked against them. The
  // first problem ends the run.
  Status run(SceneFileKind kind) {
    const json& root = d_.document;
    if (!root.is_object()) return err("", "expected an object with a list of \"objects\"");
    for (const auto& [key, v] : root.items()) {
      if (key != "objects") return err("/" + escapeJsonPointer(key), "unknown key \"" + key + "\" (a scene file has only \"objects\")");
    }
    if (!root.contains("objects")) return err("", "missing the list of \"objects\"");
    const json& list = root["objects"];
    if (!list.is_array()) return err("/objects", "\"objects\" must be a list");

    // Each object read on its own; whether its id is new is known only in
    // file order, so the read stops where that test comes and the rest of
    // the object is read apart.
    const size_t n = list.size();
    // Sized in advance, so each check writes to its own elements and no vector grows while workers
    // run. An empty entry in parentIds marks a root.
    std::vector<SceneObjectData> raw(n);
    std::vector<std::string> parentIds(n);
    // Tells which half of an object failed: an entry is set for a problem in the body and stays
    // empty for one in the shape, id or name.
    std::vector<std::optional<Issue>> restIssues(n);
    std::optional<std::pair<size_t, Issue>> bad = firstIssue(n, [&](size_t i) -> std::optional<Issue> {
      if (std::optional<Issue> head = readIdentity(list[i], i, raw[i])) return head;
      restIssues[i] = readBody(list[i], i, raw[i], parentIds[i]);
      return restIssues[i];
    });
    // Includes the bad object itself, because its id may repeat an earlier one. With the first
    // problem at index 5, objects 0 to 5 are tested; those after it may not have been read at all.
    const size_t readUpTo = bad ? bad->first + 1 : n;
    std::unordered_map<std::string, size_t> fileIndexById;
    fileIndexById.reserve(readUpTo);
    for (size_t i = 0; i < readUpTo; ++i) {
      if (bad && bad->first == i && !restIssues[i]) return report(bad->second);  // before its id was known
      // Entries are added in file order, so a match is the first use of the id, and its line goes
      // into the message.
      if (auto it = fileIndexById.find(raw[i].id); it != fileIndexById.end()) {
        size_t firstLine = lineOfPointer(d_.text, "/objects/" + std::to_string(it->second));
        return err("/objects/" + std::to_string(i) + "/id",
                   objectLabel(raw[i].id, raw[i].name) + ": the id is used twice" +
                       (firstLine ? " (first on line " + std::to_string(firstLine) + ")" : ""));
      }
      // A problem in the body is reported once the id has proved new; a repeated id comes first.
      if (bad && bad->first == i) return report(bad->second);
      fileIndexById.emplace(raw[i].id, i);
    }
    if (Status ok = orderTree(kind, raw, parentIds, fileIndexById); !ok) return ok;
    return checkValues();
  }

 private:
  Status report(const Issue& issue) const { return err(issue.pointer, issue.message); }
  Status err(const std::string& pointer, const std::string& message) const {
    return fail(fileAndLine(d_.file, lineOfPointer(d_.text, pointer)) + ": " + message);
  }
  static Issue issue(std::string pointer, std::string message) { return {std::move(pointer), std::move(message)}; }

  // What comes before the test of a repeated id: the object's shape, id and name.
  std::optional<Issue> readIdentity(const json& o, size_t i, SceneObjectData& out) const {
    const std::string ptr = "/objects/" + std::to_string(i);
    const std::string numbered = "object number " + std::to_string(i + 1);
    if (!o.is_object()) return issue(ptr, numbered + ": expected an object, got " + describeJson(o));
    auto id = o.find("id");
    if (id == o.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      return issue(ptr, numbered + ": needs an \"id\" (a string, unique in the file)");
    }
    // Taken before the name is looked at, so that a bad name can be reported under the id. The id
    // also serves as the name when the file gives none.
    out.id = id->get<std::string>();
    out.fileIndex = i;
    out.name = out.id;
    if (auto name = o.find("name"); name != o.end()) {
      if (!name->is_string()) return issue(ptr + "/name", objectLabel(out.id, "") + ": \"name\" must be a string");
      out.name = name->get<std::string>();
    }
    return std::nullopt;
  }

  std::optional<Issue> readBody(const json& o, size_t i, SceneObjectData& out, std::string& parent) const {
    const std::string ptr = "/objects/" + std::to_string(i);
    const std::string label = objectLabel(out.id, out.name);
    for (const auto& [key, v] : o.items()) {
      if (!kObjectKeys.count(key)) return issue(ptr + "/" + escapeJsonPointer(key), label + ": unknown key \"" + key + "\"");
    }
    if (auto tag = o.find("tag"); tag != o.end()) {
      if (!tag->is_string()) return issue(ptr + "/tag", label + ": \"tag\" must be a string");
      out.tag = tag->get<std::string>();
    }
    if (auto l = o.find("layer"); l != o.end() && l->is_string()) {  // a layer by its name
      Result<int> named = layerFromName(l->get_ref<const std::string&>());
      if (!named.ok()) return issue(ptr + "/layer", label + ": " + named.error());
      out.layer = named.value();
    } else if (l != o.end()) {
      // Read as 64 bits so that 4294967296 is refused instead of being cut down to layer 0. An
      // unsigned number too large for int64_t turns negative and is refused too. A number written
      // 3.0 is not an integer to the JSON library and fails as well.
      if (!l->is_number_integer() || l->get<int64_t>() < 0 || l->get<int64_t>() > 31) {
        return issue(ptr + "/layer", label + ": \"layer\" must be a whole number from 0 to 31, got " + describeJson(*l));
      }
      out.layer = l->get<int>();
    }
    if (auto active = o.find("active"); active != o.end()) {
      if (!active->is_boolean()) return issue(ptr + "/active", label + ": \"active\" must be true or false");
      out.active = active->get<bool>();
    }
    if (auto p = o.find("parent"); p != o.end()) {
      if (!p->is_string() || p->get_ref<const std::string&>().empty()) {
        return issue(ptr + "/parent", label + ": \"parent\" must be the id of another object");
      }
      // Just the id is kept, since the parent may stand later in the file; orderTree finds out
      // whether it exists.
      parent = p->get<std::string>();
      // Catches the shortest loop here, where the object can be named exactly; loops through
      // several objects are left to orderTree.
      if (parent == out.id) return issue(ptr + "/parent", label + ": an object cannot be its own parent");
    }
    if (auto t = o.find("transform"); t != o.end()) {
      if (auto bad = readTransform(*t, ptr + "/transform", label, out)) return bad;
    }
    if (auto components = o.find("components"); components != o.end()) {
      const json& list = *components;
      if (!list.is_array()) return issue(ptr + "/components", label + ": \"components\" must be a list");
      out.components.reserve(list.size());
      for (size_t k = 0; k < list.size(); ++k) {
        SceneComponentData c;
        if (auto bad = readComponent(list[k], ptr + "/components/" + std::to_string(k), label, c)) return bad;
        c.fileIndex = k;
        out.components.push_back(std::move(c));
      }
    }
    return std::nullopt;
  }

  std::optional<Issue> readTransform(const json& t, const std::string& ptr, const std::string& label,
                                     SceneObjectData& out) const {
    if (!t.is_object()) return issue(ptr, label + ": \"transform\" must be an object");
    // Vectors and rotations name no objects or assets, so the plain resolver has nothing to
    // answer.
    ValueResolver plain;
    for (const auto& [key, v] : t.items()) {
      if (!kTransformKeys.count(key)) {
        return issue(ptr + "/" + escapeJsonPointer(key), label + ": unknown key \"" + key + "\" in \"transform\"");
      }
      std::optional<ValueIssue> bad;
      // Read straight into `out`, so a part the file leaves out keeps its default: position zero,
      // no rotation, scale one.
      if (key == "position") bad = readValue(typeDescOf<Vector3>(), v, &out.position, plain);
      if (key == "rotation") bad = readValue(typeDescOf<Quaternion>(), v, &out.rotation, plain);
      if (key == "scale") bad = readValue(typeDescOf<Vector3>(), v, &out.scale, plain);
      // The pointer of the value is extended by the one readValue gives: a bad second number in
      // object 4's position yields "/objects/4/transform/position/1".
      if (bad) return issue(ptr + "/" + key + bad->pointer, label + ", transform." + key + ": " + bad->problem);
    }
    return std::nullopt;
  }

  std::optional<Issue> readComponent(const json& c, const std::string& ptr, const std::string& label,
                                     SceneComponentData& out) const {
    if (!c.is_object()) return issue(ptr, label + ": a component must be an object with a \"type\"");
    auto typeField = c.find("type");
    if (typeField == c.end() || !typeField->is_string()) return issue(ptr, label + ": a component needs a \"type\"");
    const std::string& typeName = typeField->get_ref<const std::string&>();
    const ComponentType* type = TypeRegistry::instance().find(typeName);
    if (!type) return issue(ptr + "/type", label + ": unknown component type \"" + typeName + "\"");
    // The name is registered, but without `create` no instance can be made, so the file is refused
    // here and not halfway through building.
    if (!type->create) {
      return issue(ptr + "/type", label + ": component type " + typeName + " cannot be added (it is abstract)");
    }
    out.type = type;
    const std::string where = label + ", component " + typeName;
    for (const auto& [key, v] : c.items()) {
      if (!kComponentKeys.count(key)) return issue(ptr + "/" + escapeJsonPointer(key), where + ": unknown key \"" + key + "\"");
    }
    if (auto enabled = c.find("enabled"); enabled != c.end()) {
      if (!enabled->is_boolean()) return issue(ptr + "/enabled", where + ": \"enabled\" must be true or false");
      out.enabled = enabled->get<bool>();
    }
    if (auto fieldsAt = c.find("fields"); fieldsAt != c.end()) {
      const json& fields = *fieldsAt;
      if (!fields.is_object()) return issue(ptr + "/fields", where + ": \"fields\" must be an object");
      out.fields.reserve(fields.size());
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        const FieldDesc* f = type->field(it.key());
        if (!f) {
          return issue(ptr + "/fields/" + escapeJsonPointer(it.key()), where + ": unknown field \"" + it.key() + "\"");
        }
        // Stores the address of the value inside the document instead of a copy; it stays good as
        // long as the document is neither changed nor destroyed.
        out.fields.emplace_back(f, &it.value());
      }
    }
    return std::nullopt;
  }

  // Parents before children, siblings in file order; refuses missing parents,
  // loops and trees deeper than the world can walk.
  Status orderTree(SceneFileKind kind, std::vector<SceneObjectData>& raw, const std::vector<std::string>& parentIds,
                   const std::unordered_map<std::string, size_t>& fileIndexById) {
    const size_t n = raw.size();
    // Both lists hold file positions, filled in file order, which gives siblings their order
    // further down.
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    for (size_t i = 0; i < n; ++i) {
      if (parentIds[i].empty()) {
        roots.push_back(i);
        continue;
      }
      // The map is complete here: run calls orderTree after the loop over the ids has passed every
      // object.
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
    // Maps a file position to its place in tree order; -1 means the walk has not reached the
    // object.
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
      // Roots have depth 1, so a chain of 256 objects passes and the 257th is refused.
      if (it.depth > kMaxHierarchyDepth) {
        return err("/objects/" + std::to_string(it.file) + "/parent",
                   objectLabel(raw[it.file].id, raw[it.file].name) + ": nested under more than " +
                       std::to_string(kMaxHierarchyDepth) + " parents");
      }
      // Set before the children are pushed, as they store it as their parent index. For a file
      // listing C (under A), A, B (under A), the walk gives A, C, B, so both children get parent
      // 0.
      newIndex[it.file] = int(ordered.size());
      // Empties the raw entry, so any message about this object has to be built before this line.
      ordered.push_back(std::move(raw[it.file]));
      ordered.back().parent = it.parent;
      const auto& kids = children[it.file];
      for (auto c = kids.rbegin(); c != kids.rend(); ++c) stack.push_back({*c, newIndex[it.file], it.depth + 1});
    }
    // An object has one parent, so the walk meets it at most once. Those it did not reach have no
    // root above them: they sit in a loop, or below one. Their raw entries were not moved, so the
    // message can still name them.
    if (ordered.size() != n) {
      for (size_t i = 0; i < n; ++i) {
        if (newIndex[i] < 0) {
          return err("/objects/" + std::to_string(i) + "/parent",
                     objectLabel(raw[i].id, raw[i].name) + ": its parents lead back to itself");
        }
      }
    }
    // From here on an object's index means its place in tree order; fileIndex keeps the place in
    // the file for messages.
    d_.objects = std::move(ordered);
    d_.byId.reserve(n);
    // Replaces the map by file position that run built: references found through byId give an
    // index into d_.objects.
    for (size_t i = 0; i < n; ++i) d_.byId.emplace(d_.objects[i].id, i);
    return {};
  }

  // Every field value, an object at a time in tree order. The assets each
  // object names are gathered apart and joined in order, so the first use of
  // each is the one the file meets first.
  Status checkValues() {
    // The workers read the ids and component types of all objects but write only to `values` and
    // `objects` of the one being checked, so neither d_.objects nor any component list may change
    // size during this pass.
    const size_t n = d_.objects.size();
    std::vector<std::vector<AssetUse>> uses(n);
    struct ValueProblem {
      size_t component = 0;
      std::string field, pointer, problem;
    };
    std::vector<std::optional<ValueProblem>> problems(n);
    std::optional<std::pair<size_t, Issue>> bad = firstIssue(n, [&](size_t i) -> std::optional<Issue> {
      CheckResolver resolver(d_, uses[i]);
      SceneObjectData& o = d_.objects[i];
      for (size_t k = 0; k < o.components.size(); ++k) {
        SceneComponentData& c = o.components[k];
        // Kept in step with `fields`, index for index. A field that cannot be read ahead keeps an
        // empty ReadValue and the mark kReadWhileBuilding.
        c.values.resize(c.fields.size());
        c.objects.assign(c.fields.size(), SceneComponentData::kReadWhileBuilding);
        for (size_t v = 0; v < c.fields.size(); ++v) {
          const auto& [f, value] = c.fields[v];
          resolver.at(i, k, *f);
          // Values read here are only moved in when the object is made.
          if (readAhead(*f->type)) c.values[v] = ReadValue(*f->type);
          // An empty ReadValue gives a null destination, with which readValue checks the value and
          // stores nothing.
          if (auto wrong = readValue(*f->type, *value, c.values[v].get(), resolver)) {
            // Kept apart from the Issue because SceneData::where needs the component and field
            // separately. The paths join up: field "points" with a problem at "[2].x" becomes
            // "points[2].x".
            problems[i] = ValueProblem{k, subField(f->name, wrong->field), d_.fieldPointer(i, k, f->name) + wrong->pointer,
                                       std::move(wrong->problem)};
            return Issue{};
          }
          // Comes after readValue has accepted the value, so an id that is given is known to
          // exist.
          if (f->type->kind == ValueKind::objectRef) c.objects[v] = namedObject(*value);
        }
      }
      return std::nullopt;
    });
    if (bad) {
      const size_t i = bad->first;
      // Set for this index, since the check fills it before it returns a problem.
      const ValueProblem& p = *problems[i];
      return fail(d_.where(i, d_.objects[i].components[p.component].type->name, p.field, p.pointer) + ": " + p.problem);
    }
    std::unordered_set<std::string> seen;
    // Goes through the objects in tree order, after the workers are done. If objects 2 and 5 name
    // the same sound, one entry remains, with the place in object 2 where it was first named.
    for (std::vector<AssetUse>& list : uses) {
      for (AssetUse& use : list) {
        if (seen.insert(use.kind + "\n" + use.path).second) d_.assetUses.push_back(std::move(use));
      }
    }
    return {};
  }

  // The object a checked object reference names, found once here instead of
  // by its id while the objects are made.
  int namedObject(const json& value) const {
    // Three outcomes: null gives kNoObject, {"ref": "door"} gives the index of "door" in tree
    // order, and any other form gives kReadWhileBuilding, which leaves the value to be read from
    // the document later.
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
  // Uses fileIndex because the vector is in tree order: an object written third may stand first in
  // `objects`, yet its pointer must be "/objects/2".
  return "/objects/" + std::to_string(objects[object].fileIndex);
}

std::string SceneData::fieldPointer(size_t object, size_t component, std::string_view field) const {
  return objectPointer(object) + "/components/" + std::to_string(objects[object].components[component].fileIndex) +
         "/fields/" + escapeJsonPointer(field);
}

std::string SceneData::where(size_t object, std::string_view component, std::string_view field,
                             std::string_view pointer) const {
  const SceneObjectData& o = objects[object];
  // Without a pointer the message names the line where the object begins.
  const std::string at = pointer.empty() ? objectPointer(object) : std::string(pointer);
  size_t line = lineOfPointer(text, at);
  std::string s = fileAndLine(file, line) + ": " + objectLabel(o.id, o.name);
  if (!component.empty()) s += ", component " + std::string(component);
  if (!field.empty()) s += ", field \"" + std::string(field) + "\"";
  return s;
}

size_t SceneData::rootCount() const {
  // Roots carry parent -1, set by orderTree; the others hold an index of 0 or more.
  return size_t(std::count_if(objects.begin(), objects.end(), [](const SceneObjectData& o) { return o.parent < 0; }));
}

Result<std::shared_ptr<SceneData>> checkSceneFile(JsonFile file, SceneFileKind kind) {
  // Held by a shared_ptr from the start, so the SceneData, and the document its fields point into,
  // keep their address when the result is handed on.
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

// Loads in the order of assetUses and stops at the first failure, naming the field that asked
// first. Assets loaded before the failure stay in `assets`, and a later call skips them.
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
