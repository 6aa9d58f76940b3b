#pragma once
// Registers the menu panel's component types (and those of the libraries
// below it). Executables call it once before loading content.

namespace amble {

void registerMenuPanelTypes();

}  // namespace amble
