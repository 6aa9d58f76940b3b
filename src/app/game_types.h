#pragma once
// Every component type, enum name and asset loader the game's content uses:
// those of each library the game links, and the demo scenes' own components.
// The executable calls registerGameTypes once at start; a static build has no
// other way to learn of them.
namespace amble {

void registerGameTypes();
void registerDemoComponents();

}  // namespace amble
