#pragma once
// Registers the mesh and instancing tools' component types (and those of the
// libraries below them). Executables call it once before loading content; a
// second call changes nothing.

namespace amble {

void registerMeshToolsTypes();

}  // namespace amble
