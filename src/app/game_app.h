#pragma once
#include "app/options.h"

namespace amble {

// Builds the world with every engine facility, loads the first scene and runs
// the frame loop (or the scenario, the inspection or the demo). Returns the exit code.
int runGame(const AppOptions& options);

}  // namespace amble
