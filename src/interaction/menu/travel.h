#pragma once
// Quick travel and tickets move the player only to a destination that is
// there: a portal of a scene that is not loaded (or one without its exit)
// would take the player's coins, the save and the clock and go nowhere.
namespace engine {
class World;
}

namespace amble {

class AIComponent;

// The player character, when it and the live portal `to`, with its exit, both exist.
AIComponent* playerBoundFor(engine::World& world, int to);

}  // namespace amble
