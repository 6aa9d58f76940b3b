/*
 * Finds a world's generator, or one static stream shared by worlds without a RandomSource.
 */
#include "platform/core/random_source.h"

namespace engine {

Random& randomOf(World& world) {
  if (auto* source = world.module<RandomSource>()) return source->random;
  static Random fallback;
  return fallback;
}

}  // namespace engine
