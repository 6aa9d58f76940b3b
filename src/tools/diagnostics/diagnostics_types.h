#pragma once
// Registers the diagnostics' component types (and those of the libraries
// below them). Executables call it once before loading content.

namespace amble {

void registerDiagnosticsTypes();

}  // namespace amble
