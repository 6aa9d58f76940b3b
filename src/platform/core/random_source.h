#pragma once
// The world's random numbers. The game adds a RandomSource with its seed, so
// that a run replays from that seed; code that draws takes randomOf(world).
#include <cstdint>

#include "platform/core/world.h"
#include "platform/math/random.h"

namespace engine {

class RandomSource final : public WorldModule {
 public:
  explicit RandomSource(uint64_t seed = Random::kDefaultSeed) : random(seed) {}
  Random random;
};

// The world's source; a world without one (a bare test world) draws from one
// process-wide stream that starts at Random::kDefaultSeed.
Random& randomOf(World& world);

}  // namespace engine
