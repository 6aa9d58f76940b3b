#pragma once
// Copies of templates and of live objects. Both make a deep copy of the whole
// tree with every described field value, and the copy's callbacks (awake,
// onEnable) run only once all its fields are set.
#include "platform/core/asset.h"
#include "platform/core/result.h"
#include "platform/core/world.h"
#include "platform/scene/template.h"

namespace engine {

// A copy of a template's tree under `parent`, or as a root of the active scene
// of the current world when it is null. The root keeps the template's own
// placement, or takes `position` and `rotation` (world space).
Result<GameObject*> instantiate(const Template& original, Transform* parent = nullptr);
Result<GameObject*> instantiate(const Template& original, Transform* parent, Vector3 position, Quaternion rotation);
// The same for a template set in a field; an error when the field holds none.
Result<GameObject*> instantiate(const AssetRef<Template>& original, Transform* parent = nullptr);
Result<GameObject*> instantiate(const AssetRef<Template>& original, Transform* parent, Vector3 position,
                                Quaternion rotation);

// A copy of a live object and its children, with the same names, tags, layers,
// active flags, local placement and components (of registered types; others
// are left out with a log line). References that point into the original tree
// point into the copy; references to anything else are kept as they are.
GameObject& instantiate(const GameObject& original, Transform* parent = nullptr);
GameObject& instantiate(const GameObject& original, Vector3 position, Quaternion rotation, Transform* parent = nullptr);

}  // namespace engine
