#pragma once
// Registers this library's component types, enum names and asset loaders (and
// those of the libraries below it). Executables call it once before loading
// content; a second call changes nothing.

namespace amble {

void registerPlayerTypes();

}  // namespace amble
