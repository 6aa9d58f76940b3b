/*
 * Turns reflected values into JSON and back, led by a TypeDesc that gives the kind of a value and
 * the access to its parts. readValue() starts a Reader that walks the type and the JSON together,
 * writes through dst and stops at the first problem, which it returns with the place where it
 * arose. With a null dst the same walk checks without writing. writeValue() is the opposite
 * recursion and produces the forms the Reader knows. References pass through the ValueResolver
 * when read and through the ObjectNamer when written.
 */
#include "platform/resources/value_json.h"

#include <charconv>
#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/resources/json_file.h"
#include "platform/resources/resources.h"
#include "platform/core/reflect_registry.h"

namespace engine {

using json = nlohmann::json;

// The base resolver knows no objects, so a well-formed {"ref": id} read through it ends in this
// error.
Result<GameObject*> ValueResolver::object(std::string_view) {
  return fail("object references cannot be used here");
}

// Stands in for setting the reference when readComponentRef() runs without a dst, so that the
// component can be judged by id, type name and index alone.
Status ValueResolver::checkComponent(std::string_view, std::string_view, size_t, const TypeDesc&) {
  return fail("component references cannot be used here");
}

// A reference without refAccepts, or a component type without throwPointer, counts as not fitting.
bool referenceFits(const TypeDesc& ref, const ComponentType& type) {
  return ref.refAccepts && type.throwPointer && ref.refAccepts(type.throwPointer);
}

bool referenceTakesTransform(const TypeDesc& ref) {
  // In C++ a thrown pointer to a derived class is caught by a handler for a pointer to its base.
  // Throwing a null Transform* therefore asks about the type without needing an object.
  return ref.refAccepts && ref.refAccepts([] { throw static_cast<Transform*>(nullptr); });
}

// Used in error texts. A target type that the registry does not know is called just "component".
std::string referenceTargetLabel(const TypeDesc& ref) {
  if (ref.refType == typeid(Transform)) return "Transform";
  if (const ComponentType* c = TypeRegistry::instance().typeOf(ref.refType)) return c->name;
  return "component";
}

// Loads the asset, or takes it from the cache. readAssetRef() asks for it even when it only
// checks, so a check also finds missing and broken assets.
Result<std::shared_ptr<Asset>> ValueResolver::asset(std::string_view path, std::string_view kind) {
  return Resources::tryLoad(path, kind);
}

// Goes through the shortest decimal text of the float, so 0.1f is written as 0.1 and not as
// 0.10000000149011612, which a plain conversion to double would give. JSON has no infinity or NaN;
// they become null.
json floatToJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  double d = 0;
  std::from_chars(buf, end, d);
  return d;
}

// Works in one pass, so an escape is not escaped again: "a/b~c" becomes "a~1b~0c". Replacing '/'
// first and '~' afterwards would turn "/" into "~01".
std::string escapeJsonPointer(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Compares the addresses of the descriptors, not their names. Other floating types are held to the
// range of a float and written in its short form.
bool isDouble(const TypeDesc& t) { return &t == &typeDescOf<double>() || &t == &typeDescOf<long double>(); }

std::string labelOf(const TypeDesc& t) {
  if (!t.name.empty()) return t.name;
  return t.kind == ValueKind::enumeration ? "enum" : "value";
}

std::string enumNames(const TypeDesc& t) {
  std::string s;
  for (const auto& [name, v] : t.enumValues) s += (s.empty() ? "" : ", ") + name;
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Doubles that round to a finite float: FLT_MAX written out reads back a little above it.
bool fitsFloat(double d) { return std::fabs(d) < 0x1.ffffffp127; }

// out needs room for n floats. On failure its first elements may already be changed, so callers
// must not use it then.
bool readNumbers(const json& j, size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    double d = j[i].get<double>();
    if (!fitsFloat(d)) return false;
    out[i] = float(d);
  }
  return true;
}

// To a thousandth of a degree: float Euler conversions wander by a few
// hundred-thousandths, so a finer step would not read back to itself.
float roundAngle(float a) {
  // Rounding can reach a full turn: 359.9996 becomes 360.0 and then 0.
  double r = std::round(double(a) * 1000.0) / 1000.0;
  if (r >= 360.0) r -= 360.0;
  // A value such as -0.0002 rounds to -0, which compares equal to 0 and is replaced by it.
  if (r == 0.0) r = 0.0;  // no -0
  return float(r);
}

Vector3 roundAngles(Vector3 e) { return {roundAngle(e.x), roundAngle(e.y), roundAngle(e.z)}; }

// One walk over a value. field_ and pointer_ hold the current place in two notations, such as
// "waves[2].speed" and "/waves/2/speed"; member() and element() extend them, and the Scope they
// return cuts them back.
class Reader {
 public:
  explicit Reader(ValueResolver& r) : r_(r) {}

  // Picks the reader for the kind; an empty result means success. A dst that is not null must
  // point to a value of exactly the type t describes, because the casts below are not checked.
  std::optional<ValueIssue> read(const TypeDesc& t, const json& j, void* dst) {
    switch (t.kind) {
      case ValueKind::boolean:
        if (!j.is_boolean()) return issue("expected true or false, got " + describeJson(j));
        if (dst) t.setInt(dst, j.get<bool>() ? 1 : 0);
        return {};
      case ValueKind::integer: return readInteger(t, j, dst);
      case ValueKind::floating: {
        if (!j.is_number()) return issue("expected a number, got " + describeJson(j));
        double d = j.get<double>();
        // 1e39 is refused for a float but accepted for a double.
        if (!isDouble(t) && !fitsFloat(d)) return issue(j.dump() + " is out of range for a float");
        if (dst) t.setFloat(dst, d);
        return {};
      }
      case ValueKind::string:
        if (!j.is_string()) return issue("expected a string, got " + describeJson(j));
        if (dst) *static_cast<std::string*>(dst) = j.get<std::string>();
        return {};
      case ValueKind::enumeration: return readEnum(t, j, dst);
      case ValueKind::vector2: return readVector<Vector2>(j, dst, 2, "[x, y]");
      case ValueKind::vector3: return readVector<Vector3>(j, dst, 3, "[x, y, z]");
      case ValueKind::vector4: return readVector<Vector4>(j, dst, 4, "[x, y, z, w]");
      case ValueKind::color: return readColor(j, dst);
      case ValueKind::quaternion: return readRotation(j, dst);
      case ValueKind::list:
      case ValueKind::array: return readList(t, j, dst);
      case ValueKind::objectRef: return readObjectRef(t, j, dst);
      case ValueKind::componentRef: return readComponentRef(t, j, dst);
      case ValueKind::assetRef: return readAssetRef(t, j, dst);
      case ValueKind::record: return readRecord(t, j, dst);
      case ValueKind::polymorphic: return readPolymorphic(t, j, dst);
    }
    return issue("cannot read a value of this kind");
  }

 private:
  // Restores the field and pointer paths when a nested read ends.
  struct Scope {
    // The two sizes are the lengths of the paths before they were extended. Cutting to them works
    // on early returns as well.
    Reader& r;
    size_t field, pointer;
    ~Scope() {
      r.field_.resize(field);
      r.pointer_.resize(pointer);
    }
  };
  // Keep the returned Scope in a named variable: a temporary would be destroyed at once and take
  // the name off before the nested read. Only the pointer is escaped; the field path is meant for
  // people.
  Scope member(std::string_view name) {
    size_t f = field_.size(), p = pointer_.size();
    if (!field_.empty()) field_ += '.';
    field_ += name;
    pointer_ += '/';
    pointer_ += escapeJsonPointer(name);
    return Scope{*this, f, p};
  }
  Scope element(size_t i) {
    size_t f = field_.size(), p = pointer_.size();
    field_ += "[" + std::to_string(i) + "]";
    pointer_ += "/" + std::to_string(i);
    return Scope{*this, f, p};
  }
  // Records the paths as they stand now, before the Scopes of the outer reads shorten them.
  std::optional<ValueIssue> issue(std::string problem) const { return ValueIssue{field_, pointer_, std::move(problem)}; }

  std::optional<ValueIssue> readInteger(const TypeDesc& t, const json& j, void* dst) {
    // A number written as 3.0 is refused too, since the JSON library holds it as floating.
    if (!j.is_number_integer()) return issue("expected a whole number, got " + describeJson(j));
    int64_t v = 0;
    bool inRange = true;
    // Large values must be compared while unsigned: 18446744073709551615 turned into an int64_t
    // would be -1 and could pass for a valid negative number.
    if (j.is_number_unsigned()) {
      uint64_t u = j.get<uint64_t>();
      inRange = u <= uint64_t(t.maxInt);
      v = inRange ? int64_t(u) : 0;
    } else {
      v = j.get<int64_t>();
    }
    if (!inRange || v < t.minInt || v > t.maxInt) {
      return issue(j.dump() + " is out of range for " + labelOf(t) + " (" + std::to_string(t.minInt) + " to " +
                   std::to_string(t.maxInt) + ")");
    }
    if (dst) t.setInt(dst, v);
    return {};
  }

  std::optional<ValueIssue> readEnum(const TypeDesc& t, const json& j, void* dst) {
    int64_t v = 0;
    if (j.is_string()) {
      const int64_t* found = t.enumValue(j.get<std::string>());
      if (!found) {
        return issue("unknown value \"" + j.get<std::string>() + "\" of " + labelOf(t) + " (one of " + enumNames(t) + ")");
      }
      v = *found;
    } else if (j.is_number_integer()) {
      v = j.get<int64_t>();
      // An enum without listed names takes the number as it is, having nothing to check it
      // against.
      if (!t.enumValues.empty() && !t.enumName(v)) {
        return issue(j.dump() + " is not a value of " + labelOf(t) + " (one of " + enumNames(t) + ")");
      }
    } else {
      return issue("expected a name of " + labelOf(t) + ", got " + describeJson(j));
    }
    if (dst) t.setInt(dst, v);
    return {};
  }

  // n is at most 4, the size of v. The numbers are all read into v before dst is touched, so a bad
  // element leaves the old vector whole.
  template <class V>
  std::optional<ValueIssue> readVector(const json& j, void* dst, size_t n, const char* form) {
    float v[4] = {};
    if (!readNumbers(j, n, v)) return issue(std::string("expected ") + form + ", got " + describeJson(j));
    if (dst) {
      V& out = *static_cast<V*>(dst);
      for (size_t i = 0; i < n; ++i) out[int(i)] = v[i];
    }
    return {};
  }

  std::optional<ValueIssue> readColor(const json& j, void* dst) {
    Color c;
    // Alpha stays 1 when the JSON leaves it out, in each of the three forms.
    float v[4] = {0, 0, 0, 1};
    bool ok = false;
    if (j.is_array()) {
      // A length other than 3 is tested against 4, so lists of 2 or 5 numbers fail.
      ok = readNumbers(j, j.size() == 3 ? 3 : 4, v);
    } else if (j.is_object()) {
      ok = j.contains("r") && j.contains("g") && j.contains("b");
      const char* keys[4] = {"r", "g", "b", "a"};
      size_t known = 0;
      for (int i = 0; ok && i < 4; ++i) {
        if (!j.contains(keys[i])) continue;
        ++known;
        const json& x = j[keys[i]];
        ok = x.is_number() && fitsFloat(x.get<double>());
        if (ok) v[i] = float(x.get<double>());
      }
      // Fewer known keys than keys in total means a stray one: {"r", "g", "b", "x"} has 3 known of
      // 4 and is refused.
      ok = ok && known == j.size();
    } else if (j.is_string()) {
      const std::string s = j.get<std::string>();
      // '#' with six digits, or with eight when alpha is given.
      ok = s.size() == 7 || s.size() == 9;
      ok = ok && s[0] == '#';
      for (size_t i = 1; ok && i < s.size(); ++i) ok = hexDigit(s[i]) >= 0;
      // Takes two digits per channel. "#FF8000" gives 255/255 = 1, 128/255 = about 0.502 and 0; at
      // i = 3 the index 7 is no longer below the size 7, so alpha keeps its default.
      for (size_t i = 0; ok && i * 2 + 1 < s.size(); ++i) {
        v[i] = float(hexDigit(s[1 + 2 * i]) * 16 + hexDigit(s[2 + 2 * i])) / 255.0f;
      }
    }
    if (!ok) {
      return issue("expected a colour [r, g, b, a], {\"r\": .., \"g\": .., \"b\": .., \"a\": ..} or \"#RRGGBB(AA)\", got " +
                   describeJson(j));
    }
    c = {v[0], v[1], v[2], v[3]};
    if (dst) *static_cast<Color*>(dst) = c;
    return {};
  }

  std::optional<ValueIssue> readRotation(const json& j, void* dst) {
    Quaternion q = identityRotation();
    float e[3];
    // An object is not an array, so readNumbers() turns it down and the quaternion form below gets
    // its turn.
    if (readNumbers(j, 3, e)) {
      q = euler(e[0], e[1], e[2]);
    } else if (j.is_object() && j.size() == 4 && j.contains("x") && j.contains("y") && j.contains("z") &&
               j.contains("w") && j["x"].is_number() && j["y"].is_number() && j["z"].is_number() &&
               j["w"].is_number()) {
      // The constructor takes w first, unlike the x, y, z, w order in which the keys are tested.
      q = Quaternion(j["w"].get<float>(), j["x"].get<float>(), j["y"].get<float>(), j["z"].get<float>());
      float len = glm::length(q);
      // Written as !(len > ...) so that a NaN length fails as well. The division below needs a
      // finite length that is not near zero, and makes the result a unit quaternion.
      if (!(len > 1e-6f) || !std::isfinite(len)) return issue("a rotation of length 0 (or not a number)");
      q = q / len;
    } else {
      return issue("expected Euler angles [x, y, z] in degrees, got " + describeJson(j));
    }
    if (dst) *static_cast<Quaternion*>(dst) = q;
    return {};
  }

  std::optional<ValueIssue> readList(const TypeDesc& t, const json& j, void* dst) {
    if (!j.is_array()) return issue("expected a list, got " + describeJson(j));
    if (t.kind == ValueKind::array && j.size() != t.fixedSize) {
      return issue("expected a list of " + std::to_string(t.fixedSize) + ", got a list of " + std::to_string(j.size()));
    }
    // The elements are written in place through at(), so the list must have its length first. If
    // an element turns out bad, the list keeps the new length, with the elements before that one
    // already read.
    if (dst && t.kind == ValueKind::list) t.resize(dst, j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      Scope s = element(i);
      if (auto bad = read(*t.element, j[i], dst ? t.at(dst, i) : nullptr)) return bad;
    }
    return {};
  }

  // {"ref": id} with the extra keys `allowed` permits; returns the id or an issue.
  std::optional<ValueIssue> refObject(const json& j, bool component, std::string& id) {
    const char* form = component ? "expected {\"ref\": \"id\", \"component\": \"Type\"} or null, got "
                                 : "expected {\"ref\": \"id\"} or null, got ";
    if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string()) return issue(form + describeJson(j));
    // Refuses extra keys, so a misspelt "component" is reported instead of being ignored.
    for (const auto& [key, v] : j.items()) {
      if (key == "ref" || (component && (key == "component" || key == "index"))) continue;
      return issue("unexpected key \"" + key + "\" in a reference");
    }
    id = j["ref"].get<std::string>();
    return {};
  }

  std::optional<ValueIssue> readObjectRef(const TypeDesc& t, const json& j, void* dst) {
    if (j.is_null()) {
      if (dst) t.setRef(dst, nullptr);
      return {};
    }
    std::string id;
    if (auto bad = refObject(j, false, id)) return bad;
    Result<GameObject*> target = r_.object(id);
    if (!target.ok()) return issue(target.error());
    // setRef() returning false means the object has the wrong type for the reference. Without a
    // dst only the form and the id are checked.
    if (dst && !t.setRef(dst, target.value())) return issue("\"" + id + "\" does not fit this reference");
    return {};
  }

  std::optional<ValueIssue> readComponentRef(const TypeDesc& t, const json& j, void* dst) {
    if (j.is_null()) {
      if (dst) t.setRef(dst, nullptr);
      return {};
    }
    std::string id;
    if (auto bad = refObject(j, true, id)) return bad;
    std::string type;
    if (j.contains("component")) {
      if (!j["component"].is_string()) return issue("\"component\" must name a component type");
      type = j["component"].get<std::string>();
    }
    size_t index = 0;
    if (j.contains("index")) {
      // The index counts components of the named type, so it means nothing without that name.
      if (type.empty()) return issue("\"index\" needs \"component\"");
      if (!j["index"].is_number_unsigned()) return issue("\"index\" must be a whole number from 0");
      index = j["index"].get<size_t>();
    }
    Result<GameObject*> target = r_.object(id);
    if (!target.ok()) return issue(target.error());
    // A check ends here and leaves type and index to the resolver; the target pointer is not
    // followed.
    if (!dst) {
      if (Status ok = r_.checkComponent(id, type, index, t); !ok) return issue(ok.error());
      return {};
    }
    GameObject& go = *target.value();
    if (type.empty()) {
      // setRef() serves as the type test: the first component it accepts is the one the reference
      // keeps.
      for (const auto& c : go.components()) {
        if (t.setRef(dst, c.get())) return {};
      }
      return issue("\"" + id + "\" has no " + referenceTargetLabel(t) + " component");
    }
    if (type == "Transform") {
      if (index == 0 && t.setRef(dst, &go.transform())) return {};
      return issue("the Transform of \"" + id + "\" does not fit a reference to " + referenceTargetLabel(t));
    }
    size_t seen = 0;
    for (const auto& c : go.components()) {
      const ComponentType* ct = c->type();
      if (!ct || ct->name != type) continue;
      // seen counts only components of the named type. With Light, Audio, Light and index 1, the
      // first Light compares 0 with 1 and is passed over, Audio is not counted, and the second
      // Light matches.
      if (seen++ != index) continue;
      if (t.setRef(dst, c.get())) return {};
      return issue("component " + type + " of \"" + id + "\" does not fit a reference to " + referenceTargetLabel(t));
    }
    return issue("\"" + id + "\" has no component " + type + (index ? " number " + std::to_string(index) : ""));
  }

  std::optional<ValueIssue> readAssetRef(const TypeDesc& t, const json& j, void* dst) {
    if (j.is_null()) {
      if (dst) t.setAsset(dst, {}, nullptr);
      return {};
    }
    if (!j.is_object() || j.size() != 1 || !j.contains("asset") || !j["asset"].is_string()) {
      return issue("expected {\"asset\": \"path\"} or null, got " + describeJson(j));
    }
    std::string path = j["asset"].get<std::string>();
    Result<std::shared_ptr<Asset>> a = r_.asset(path, t.assetKind);
    if (!a.ok()) return issue(a.error());
    // The kind was already right, so a refusal here means another class within that kind. The path
    // goes along because writeValue() writes a reference from its path.
    if (dst && !t.setAsset(dst, path, a.value())) {
      return issue("\"" + path + "\" is a " + t.assetKind + " of another type than this field holds");
    }
    return {};
  }

  std::optional<ValueIssue> readRecord(const TypeDesc& t, const json& j, void* dst) {
    if (!j.is_object()) return issue("expected an object with the fields of " + labelOf(t) + ", got " + describeJson(j));
    // Goes through the keys of the JSON, not the fields of the type: a field the JSON leaves out
    // keeps the value it has in dst and is no error.
    for (const auto& [key, v] : j.items()) {
      const FieldDesc* f = t.field(key);
      if (!f) {
        // issue() always returns a filled optional, so taking its value is fine here.
        ValueIssue unknown = *issue("unknown field \"" + key + "\"" + (t.name.empty() ? "" : " of " + t.name));
        unknown.pointer += "/" + escapeJsonPointer(key);  // the line of the key, not of the record
        return unknown;
      }
      Scope s = member(key);
      if (auto bad = read(*f->type, v, dst ? f->access(dst) : nullptr)) return bad;
    }
    return {};
  }

  // null, a class name, or {"class": name, and the fields of that class}.
  std::optional<ValueIssue> readPolymorphic(const TypeDesc& t, const json& j, void* dst) {
    if (j.is_null()) {
      // Null empties the holder, dropping an object it held before.
      if (dst) t.clear(dst);
      return {};
    }
    const json* name = j.is_string() ? &j : j.is_object() && j.contains("class") ? &j["class"] : nullptr;
    if (!name || !name->is_string()) {
      return issue("expected a class name of " + labelOf(t) + ", {\"class\": \"Name\", ...its fields} or null, got " +
                   describeJson(j));
    }
    const RecordClass* c = t.recordClass(name->get<std::string>());
    if (!c) {
      std::string known;
      for (const RecordClass& k : t.classes) known += (known.empty() ? "" : ", ") + k.name;
      return issue("unknown class \"" + name->get<std::string>() + "\" of " + labelOf(t) + " (one of " + known + ")");
    }
    // The object must exist before c->object(dst) can give its address to readRecord(). With the
    // plain class name nothing more is read, and the fields stay as make() left them.
    if (dst) c->make(dst);
    if (!j.is_object()) return {};
    // "class" is not a field of the record and readRecord() would refuse it, so it is removed from
    // a copy. No Scope is opened, since the fields lie at the same JSON level.
    json fields = j;
    fields.erase("class");
    return readRecord(*c->desc, fields, dst ? c->object(dst) : nullptr);
  }

  ValueResolver& r_;
  std::string field_;
  std::string pointer_;
};

// v must point to n floats in a row; the vector cases of writeValue() pass the address of x and
// rely on the other parts following it.
json vectorJson(const float* v, size_t n) {
  json a = json::array();
  for (size_t i = 0; i < n; ++i) a.push_back(floatToJson(v[i]));
  return a;
}

}  // namespace

// Each call gets its own Reader, so the paths start empty at this value. After an issue dst may be
// partly written, as the parts before the bad one are not restored.
std::optional<ValueIssue> readValue(const TypeDesc& type, const json& value, void* dst, ValueResolver& resolver) {
  Reader reader(resolver);
  return reader.read(type, value, dst);
}

json writeValue(const TypeDesc& t, const void* src, const ObjectNamer& idOf) {
  void* mut = const_cast<void*>(src);  // the accessors take non-const owners; nothing is written
  switch (t.kind) {
    case ValueKind::boolean: return t.getInt(src) != 0;
    case ValueKind::integer:
      // Types without negative values go out as unsigned numbers, so a set top bit does not turn
      // into a minus sign.
      if (t.minInt >= 0) return uint64_t(t.getInt(src));
      return t.getInt(src);
    case ValueKind::floating:
      if (isDouble(t)) return t.getFloat(src);
      return floatToJson(float(t.getFloat(src)));
    case ValueKind::string: return *static_cast<const std::string*>(src);
    case ValueKind::enumeration: {
      int64_t v = t.getInt(src);
      // The name is preferred; a value that has none is written as its number.
      if (const char* name = t.enumName(v)) return name;
      return v;
    }
    case ValueKind::vector2: return vectorJson(&static_cast<const Vector2*>(src)->x, 2);
    case ValueKind::vector3: return vectorJson(&static_cast<const Vector3*>(src)->x, 3);
    case ValueKind::vector4: return vectorJson(&static_cast<const Vector4*>(src)->x, 4);
    case ValueKind::color: {
      const Color& c = *static_cast<const Color*>(src);
      float v[4] = {c.r, c.g, c.b, c.a};
      return vectorJson(v, 4);
    }
    case ValueKind::quaternion: {
      Vector3 e = roundAngles(eulerAngles(*static_cast<const Quaternion*>(src)));
      // Near straight up or down a float rotation holds less than the rounding
      // step: settle on angles that read back to themselves.
      for (int i = 0; i < 4; ++i) {
        Vector3 again = roundAngles(eulerAngles(euler(e)));
        if (again == e) break;
        e = again;
      }
      float v[3] = {e.x, e.y, e.z};
      return vectorJson(v, 3);
    }
    case ValueKind::list:
    case ValueKind::array: {
      json a = json::array();
      size_t n = t.size(src);
      for (size_t i = 0; i < n; ++i) a.push_back(writeValue(*t.element, t.at(mut, i), idOf));
      return a;
    }
    case ValueKind::objectRef: {
      auto* go = dynamic_cast<GameObject*>(t.getRef(src));
      // An object that gets no id, or a call without a namer, gives null, because a file could not
      // point to it.
      std::string id = go && idOf ? idOf(*go) : std::string();
      if (id.empty()) return nullptr;
      return json{{"ref", id}};
    }
    case ValueKind::componentRef: {
      auto* c = dynamic_cast<Component*>(t.getRef(src));
      if (!c) return nullptr;
      GameObject& go = c->gameObject();
      std::string id = idOf ? idOf(go) : std::string();
      if (id.empty()) return nullptr;
      if (dynamic_cast<Transform*>(c)) return json{{"ref", id}};
      const ComponentType* ct = c->type();
      if (!ct) return nullptr;  // an unregistered type cannot be named in a file
      // Counts the components of the same type before c, matching the count in readComponentRef().
      // In Light, Audio, Light the second Light gets 1; the first gets 0, which is left out of the
      // file as the default.
      size_t index = 0;
      for (const auto& other : go.components()) {
        if (other.get() == c) break;
        if (other->type() == ct) ++index;
      }
      json r{{"ref", id}, {"component", ct->name}};
      if (index > 0) r["index"] = index;
      return r;
    }
    case ValueKind::assetRef: {
      const std::string& path = t.getAssetPath(src);
      // An asset without a path cannot be found again by a reader, so it is written as null.
      if (path.empty()) return nullptr;
      return json{{"asset", path}};
    }
    case ValueKind::record: {
      json o = json::object();
      for (const FieldDesc& f : t.fields) o[f.name] = writeValue(*f.type, f.access(mut), idOf);
      return o;
    }
    case ValueKind::polymorphic: {
      const RecordClass* c = t.heldClass(src);
      if (!c) return nullptr;  // empty, or a class a file cannot name
      json o = writeValue(*c->desc, c->object(mut), idOf);
      // Added to the record of the fields, at the same level, which is where readPolymorphic()
      // looks for it.
      o["class"] = c->name;
      return o;
    }
  }
  return nullptr;
}

// Joins the path of a value with a path reported from inside it. An index follows directly, a name
// after a dot: "waves" and "[2].speed" give "waves[2].speed", "enemy" and "speed" give
// "enemy.speed". With nothing below, the field stays as it is.
std::string subField(std::string_view field, std::string_view below) {
  std::string s(field);
  if (!below.empty()) {
    if (below.front() != '[') s += '.';
    s += below;
  }
  return s;
}

}  // namespace engine
