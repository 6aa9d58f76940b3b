#pragma once
// Scene and template files: JSON under content/ (comments allowed) with a list
// of objects. A scene is any number of trees; a template is exactly one tree.
//
//   {
//     "objects": [
//       { "id": "street", "name": "Street" },
//       { "id": "door", "name": "Front door", "parent": "street",
//         "tag": "ActiveObject", "layer": 0, "active": true,
//         "transform": { "position": [0, 0, 4], "rotation": [0, 90, 0], "scale": [1, 1, 1] },
//         "components": [
//           { "type": "Door", "enabled": true,
//             "fields": { "IsOpen": false, "hinge": {"ref": "street"}, "clip": {"asset": "Audio/click"} } }
//         ] }
//     ]
//   }
//
// "id" is required and unique in its file; references and parents use it.
// Everything else may be left out: name (the id), tag "Untagged", layer 0,
// active true, no parent, the identity transform, no components, enabled true,
// and fields keep the values their type starts with. Field values take the
// forms of platform/resources/value_json.h. Unknown keys are errors.
//
// A file is read and checked as a whole (structure, ids, parents, component
// types, fields, values, references) before anything is made from it; the first
// problem found is the error, naming the file, line, object and field.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/result.h"

namespace engine {

struct SceneData;
enum class SceneFileKind { scene, templateFile };

// Parse and check: safe on any thread (no world, no assets loaded yet).
Result<std::shared_ptr<SceneData>> readSceneFile(const std::filesystem::path& path, std::string displayName,
                                                 SceneFileKind kind = SceneFileKind::scene);
Result<std::shared_ptr<SceneData>> parseSceneText(std::string text, std::string displayName,
                                                  SceneFileKind kind = SceneFileKind::scene);
// Loads the assets the file names, on the main thread (loaders may need it).
Status resolveSceneAssets(SceneData& data);
size_t objectCount(const SceneData& data);

}  // namespace engine
