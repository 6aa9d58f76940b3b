#pragma once
// Registers the player controllers' and camera utilities' component types
// (and those of the libraries below them). A second call changes nothing.

namespace amble {

void registerPlayerControllersTypes();

}  // namespace amble
