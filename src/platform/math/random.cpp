#include "platform/math/random.h"

#include <algorithm>
#include <limits>

namespace engine {

float Random::unit() {
  constexpr uint64_t kSteps = (uint64_t{1} << 24) - 1;
  return static_cast<float>(static_cast<double>(bits_() >> 40) / static_cast<double>(kSteps));
}

float Random::range(float a, float b) {
  const float lo = std::min(a, b), hi = std::max(a, b);
  // Rounding of lo + span * t may step past hi by one ulp.
  return std::min(hi, lo + (hi - lo) * unit());
}

std::size_t Random::index(std::size_t n) {
  assert(n > 0 && "Random::index needs a count of at least 1");
  // Rejection of the top partial block keeps every value equally likely.
  const uint64_t count = n;
  const uint64_t limit = std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % count;
  uint64_t v = bits_();
  while (v >= limit) v = bits_();
  return static_cast<std::size_t>(v % count);
}

int Random::range(int a, int b) {
  if (a == b) return a;
  const int64_t lo = std::min<int64_t>(a, b);
  const uint64_t span = static_cast<uint64_t>(std::max<int64_t>(a, b) - lo);
  const int64_t offset = static_cast<int64_t>(index(static_cast<std::size_t>(span)));
  // a < b: a + [0, span); a > b: the same span shifted up by one, so a is in and b is out.
  return static_cast<int>(a < b ? lo + offset : lo + 1 + offset);
}

Vector3 Random::insideUnitSphere() {
  // Points of the cube [-1, 1]^3 outside the ball are drawn again (about half
  // of all draws are kept), which keeps the spread uniform in the volume.
  for (;;) {
    const Vector3 p{range(-1.f, 1.f), range(-1.f, 1.f), range(-1.f, 1.f)};
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.f) return p;
  }
}

}  // namespace engine
