/*
 * Reads JSON text and turns its values into checked C++ types. Reading and parsing report failure
 * through a Result, while the checks that follow throw DataError through fail. Callers pass a
 * source name and a path, which child extends at each step down, so an error names the exact
 * field.
 */
#include "platform/anim/anim_json.h"

#include <cmath>
#include <limits>
#include <system_error>

namespace engine::anim_json {
namespace {

// Whole and fractional numbers share one name, so integer given 1.5 says "expected a whole number,
// found a number".
std::string describeType(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a bool";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "a list";
  return "an object";
}

}  // namespace

// A resource path gets the file's extension: "anims/walk" with a .json file shows as
// "anims/walk.json". Without one, the file's own path is shown with forward slashes.
std::string displayName(const std::filesystem::path& file, std::string_view resourcePath) {
  if (resourcePath.empty()) return file.generic_string();
  return std::string(resourcePath) + file.extension().string();
}

Result<std::string> readFile(const std::filesystem::path& file, const std::string& display) {
  return readCappedText(file, display, kLimits.maxBytes);
}

Result<Json> parse(std::string_view text, std::string_view source) {
  auto doc = parseJsonText(std::string(text), std::string(source), kLimits);
  // Qualified because this one makes a failed Result, whereas fail in this namespace throws.
  if (!doc) return engine::fail(doc.error());
  return std::move(doc->value);
}

// From an empty path, "bones" gives "bones", index 2 then gives "bones[2]", and "pos" gives
// "bones[2].pos".
std::string child(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string child(const std::string& where, size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Never returns, which is why the checks below use the value straight after calling it. A message
// reads "walk.json: bones[2].pos: missing"; at the root the path part is left out.
void fail(std::string_view source, const std::string& where, std::string_view what) {
  std::string m(source);
  m += ": ";
  if (!where.empty()) m += where + ": ";
  m += what;
  throw DataError(m);
}

void expectObject(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_object()) fail(source, where, "expected an object, found " + describeType(v));
}

void expectArray(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_array()) fail(source, where, "expected a list, found " + describeType(v));
}

// The reference points into obj and lives no longer than it. A key holding null counts as present
// and is left to the typed readers to reject.
const Json& required(const Json& obj, std::string_view key, std::string_view source, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) fail(source, child(where, key), "missing");
  return *it;
}

// Stops at the first unknown key, so a misspelt optional field is an error and not silently
// ignored.
void allowKeys(const Json& obj, std::initializer_list<std::string_view> allowed, std::string_view source,
               const std::string& where) {
  for (const auto& [key, value] : obj.items()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == key;
    if (!known) fail(source, child(where, key), "unknown field");
  }
}

float number(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_number()) fail(source, where, "expected a number, found " + describeType(v));
  double d = v.get<double>();
  // Checked as a double before narrowing: 1e39 is finite here but too large for a float.
  if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max())) {
    fail(source, where, "number out of range");
  }
  return static_cast<float>(d);
}

int integer(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_number_integer()) fail(source, where, "expected a whole number, found " + describeType(v));
  // Large unsigned values need their own test: 18446744073709551615 read as int64_t would become
  // -1 and pass the range check below.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(std::numeric_limits<int>::max())) fail(source, where, "number out of range");
    return static_cast<int>(v.get<uint64_t>());
  }
  int64_t i = v.get<int64_t>();
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
    fail(source, where, "number out of range");
  }
  return static_cast<int>(i);
}

bool boolean(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_boolean()) fail(source, where, "expected true or false, found " + describeType(v));
  return v.get<bool>();
}

std::string string(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_string()) fail(source, where, "expected a string, found " + describeType(v));
  return v.get<std::string>();
}

Vector3 vector3(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_array() || v.size() != 3) fail(source, where, "expected a list of 3 numbers");
  return {number(v[0], source, child(where, 0)), number(v[1], source, child(where, 1)),
          number(v[2], source, child(where, 2))};
}

Quaternion quaternion(const Json& v, std::string_view source, const std::string& where) {
  if (!v.is_array() || v.size() != 4) fail(source, where, "expected a list of 4 numbers [x, y, z, w]");
  // The list stores w last but the constructor takes it first, so [0, 0, 0, 1] is the identity.
  Quaternion q(number(v[3], source, child(where, 3)), number(v[0], source, child(where, 0)),
               number(v[1], source, child(where, 1)), number(v[2], source, child(where, 2)));
  float len = glm::length(q);
  // Written as a negation so that a NaN length fails too; huge components whose length overflows
  // to infinity are caught by the second test. What passes is scaled to unit length: [0, 0, 0, 2]
  // becomes the identity.
  if (!(len > 1e-6f) || !std::isfinite(len)) fail(source, where, "a rotation cannot be a zero quaternion");
  return q / len;
}

// Does not throw: a root that is no object, or a "kind" that is missing or not a string, gives an
// empty string, the same as an empty "kind".
std::string kindOf(const Json& root) {
  if (!root.is_object()) return {};
  auto it = root.find("kind");
  if (it == root.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace engine::anim_json
