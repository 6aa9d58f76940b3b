#pragma once
// Reading reflected values by path, for the scenario runner and the inspector:
//   "World/Player/AIComponent.humanBody.isMoving"
// is the object "World/Player", its component AIComponent, the read-only value
// humanBody (a record) and its field isMoving. Read-only values (getters) are
// reached as fields are, and cannot be set. References are followed to their
// target. List elements are addressed as "path.3", or by name where they are
// records with a name ("variables.Coins"); of several same-named children,
// "Parent/Name#2" is the third. The object's own values are reached
// through the pseudo-components GameObject (name, tag, layer, activeSelf,
// activeInHierarchy, childCount) and Transform (position, localPosition, eulerAngles
// or rotation, localEulerAngles or localRotation, localScale, and one axis of
// each: "position.z"). One float of any vector or colour is "offset.y", "color.a".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/reflect_registry.h"
#include "platform/core/result.h"
#include "platform/core/world.h"

namespace engine {
class ValueResolver;
}

namespace amble {

struct ValueView {
  void* ptr = nullptr;
  const engine::TypeDesc* type = nullptr;
  std::shared_ptr<const void> keep;  // a read-only value's copy that ptr points into
};

struct PathTarget {
  engine::GameObject* object = nullptr;
  engine::Component* component = nullptr;  // null for the pseudo-components
  std::string pseudo;                      // "GameObject" or "Transform" when component is null
  std::string fieldPath;                   // "humanBody.isMoving"
};

engine::Result<PathTarget> splitPath(engine::World& world, std::string_view path);

// Follows a field path from a component's fields; references are followed into
// their target component (for object references: the named component is needed
// next, "ref.Component.field").
engine::Result<ValueView> resolveField(engine::Component& component, std::string_view fieldPath);

// A value as a short text: true, 3, 1.5, "text", [x, y, z], an object's path,
// enum name. Numbers have `digits` significant digits.
std::string formatValue(const ValueView& v, int digits = 6);

// The value at a full path as text (pseudo-components included).
engine::Result<std::string> readPath(engine::World& world, std::string_view path);

// Writes the value at a full path, given as in scene files. Of the pseudo-components
// GameObject.activeSelf and every Transform value can be written.
engine::Status writePath(engine::World& world, std::string_view path, const nlohmann::json& value,
                         engine::ValueResolver& resolver);

// How many objects (inactive ones too) have this name.
size_t countNamed(const engine::World& world, std::string_view name);

// Every object's path, activity and transform and every reflected field of its
// components, one line each, numbers exact; and a hash of that text. Two runs
// in the same state give the same digest.
std::string stateText(engine::World& world);
uint64_t stateDigest(engine::World& world);

}  // namespace amble
