#pragma once
// Layer names. The engine names a few layers itself (0 "Default",
// 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI"); the project names
// the rest in "Settings/Layers.json" under the content root:
//
//   {"layers": {"WorldUI": 8, "Player": 9, "GroundProbeIgnored": 10}}
//
// The file is read once per content root, on whichever thread asks first.
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace engine {

// The layer (0..31) of a name; an error names the name or what is wrong with the file.
Result<int> layerFromName(std::string_view name);
// As layerFromName, -1 for an unknown name: for lookups where a missing layer
// should simply match nothing.
int nameToLayer(std::string_view name);
// The name of a layer, "" when it has none.
std::string layerToName(int layer);

}  // namespace engine
