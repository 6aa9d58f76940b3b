#pragma once
// A seedable stream of random numbers. The same seed gives the same values on
// every machine and standard library: the bits come from std::mt19937_64, whose
// sequence the standard fixes, and the mappings to ranges are our own.
#include <cassert>
#include <cstdint>
#include <random>
#include <span>

#include "platform/math/math.h"

namespace engine {

class Random {
 public:
  static constexpr uint64_t kDefaultSeed = 20260101;

  explicit Random(uint64_t seed = kDefaultSeed) { reseed(seed); }

  // Restarts the stream: the values after reseed(s) are those of Random(s).
  void reseed(uint64_t seed) {
    seed_ = seed;
    bits_.seed(seed);
  }
  uint64_t seed() const { return seed_; }

  // Uniform in [min(a, b), max(a, b)], both bounds included; a == b gives a.
  float range(float a, float b);
  // Uniform whole number from a up to but not including b; a == b gives a,
  // and a > b gives one of b + 1 .. a.
  int range(int a, int b);
  // Uniform in [0, n); n must be at least 1.
  std::size_t index(std::size_t n);
  // A point uniformly distributed in the ball of radius 1 (boundary included).
  Vector3 insideUnitSphere();

  // One element, each equally likely. The list must not be empty.
  template <class T>
  const T& pick(std::span<const T> items) {
    assert(!items.empty() && "Random::pick needs at least one item to choose from");
    return items[index(items.size())];
  }
  template <class T>
  T& pick(std::span<T> items) {
    assert(!items.empty() && "Random::pick needs at least one item to choose from");
    return items[index(items.size())];
  }

 private:
  // Uniform in [0, 1], both included, 24 bits (a float's precision).
  float unit();

  uint64_t seed_ = kDefaultSeed;
  std::mt19937_64 bits_;
};

}  // namespace engine
