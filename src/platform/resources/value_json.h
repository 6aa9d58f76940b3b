#pragma once
// Reflected values to and from JSON. Each kind has one written form, and
// writing a value gives that form back, so reading what was written is exact:
//
//   bool             true
//   integers         3                      (range-checked against the field's type)
//   floats           2.5
//   string           "text"
//   enum             "night"                (its number is read too; written by name when it has one)
//   Vector2/3/4      [x, y], [x, y, z], [x, y, z, w]
//   Color            [r, g, b, a]           (read also: [r, g, b], {"r":..,"g":..,"b":..,"a":..}, "#RRGGBB", "#RRGGBBAA")
//   Quaternion       [x, y, z]              Euler degrees, written in [0, 360) (read also: {"x","y","z","w"})
//   list             [ ... ]
//   array            [ ... ]                of exactly the array's size
//   object ref       {"ref": "door"}        by the object's id in its file
//   component ref    {"ref": "door", "component": "Door"}  ("index": n for the n-th Door of the object;
//                    read also without "component": the first component that fits; a Handle<Transform>
//                    is written without it and takes the object's transform)
//   asset ref        {"asset": "Audio/click"}  by resource path, loaded through the resolver
//   record           {"field": value, ...}  every field written; unknown fields are errors
//   empty reference  null
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/reflect_registry.h"
#include "platform/core/result.h"

namespace engine {

class GameObject;

// Where a bad value sits, so that whoever reads the surrounding file can name it.
struct ValueIssue {
  std::string field;    // path below the value read: "points[2].x"; empty for the value itself
  std::string pointer;  // the same as a JSON pointer: "/points/2/x"
  std::string problem;  // "expected a number, got the string \"fast\""
};

// A field's name followed by the path an issue names below it: "points" and
// "[2].x" give "points[2].x", "speed" and "x" give "speed.x".
std::string subField(std::string_view field, std::string_view below);

// Answers the references a value names. Reading without a destination only
// checks the value: object() may then return null for an id that exists.
class ValueResolver {
 public:
  virtual ~ValueResolver() = default;
  virtual Result<GameObject*> object(std::string_view id);
  // Checking only: that `id` has the `index`-th component named `type` (any
  // component when empty) and that it fits the reference `ref`.
  virtual Status checkComponent(std::string_view id, std::string_view type, size_t index, const TypeDesc& ref);
  // Loads through Resources unless overridden.
  virtual Result<std::shared_ptr<Asset>> asset(std::string_view path, std::string_view kind);
};

// Whether a component of `type` fits the component reference `ref`, known from
// the types alone (so that a file can be checked before anything is made).
bool referenceFits(const TypeDesc& ref, const ComponentType& type);
bool referenceTakesTransform(const TypeDesc& ref);
// The class a component reference holds, for messages: "Camera", "component".
std::string referenceTargetLabel(const TypeDesc& ref);

// Reads `json` as a value of `type` into `dst`; a null `dst` only checks it.
// Returns the first problem, or nothing when the value was read.
std::optional<ValueIssue> readValue(const TypeDesc& type, const nlohmann::json& json, void* dst,
                                    ValueResolver& resolver);

// Names the objects that references point at when writing; an empty name
// writes the reference as null.
using ObjectNamer = std::function<std::string(const GameObject&)>;

nlohmann::json writeValue(const TypeDesc& type, const void* src, const ObjectNamer& idOf);

// A key as one step of a JSON pointer ("~" and "/" escaped), for naming where a bad value sits.
std::string escapeJsonPointer(std::string_view key);

// A float written with the fewest digits that read back to the same float (0.1f as 0.1).
nlohmann::json floatToJson(float value);

}  // namespace engine
