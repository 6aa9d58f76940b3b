#pragma once
// Registers this library's component types and data assets (and those of the
// libraries below it). Executables call it once before loading content; a
// second call changes nothing.

namespace amble {

void registerScenesTypes();

}  // namespace amble
