#pragma once
// Registers the street events' component types (and those of the libraries
// below them). Executables call it once before loading content; a second call
// changes nothing.

namespace amble {

void registerStreetEventsTypes();

}  // namespace amble
