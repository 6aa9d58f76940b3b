#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_SCENE
#error "platform/scene/scene_writer.h is internal to platform_scene: include its public headers"
#endif
// Live objects back in the scene file format (platform/scene/scene_file.h),
// for saving scenes and templates and for checking that loading is exact.
// Component fields are written when they differ from a new component's values.
#include <span>

#include <nlohmann/json.hpp>

#include "platform/core/world.h"
#include "platform/resources/value_json.h"

namespace engine {

// {"objects": [...]} with the trees under `roots`, parents before children.
// `idOf` gives each object its id (the one it had in its file, say); objects
// it leaves unnamed get made-up ids. References to objects outside the trees
// are written by `idOf`, or as null when it has no name for them.
nlohmann::json writeSceneObjects(std::span<GameObject* const> roots, const ObjectNamer& idOf = {});
nlohmann::json writeScene(const World& world, const Scene& scene, const ObjectNamer& idOf = {});

}  // namespace engine
