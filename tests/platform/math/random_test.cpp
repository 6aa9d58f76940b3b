/*
 * Checks the random number generator by exact replay and by statistics. The replay tests compare
 * streams draw by draw, so the order of calls on a generator is part of what they fix. The
 * statistical tests give each generator a fixed seed, so they draw the same numbers on each run
 * and their tolerances do not pass or fail by chance. Each test makes its own generators and
 * shares no state with the others.
 */
#include "platform/math/random.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace engine {
namespace {

TEST(Random, OneSeedGivesOneStream) {
  Random a(7), b(7), c(8);
  std::vector<float> first, second, other;
  for (int i = 0; i < 64; ++i) {
    first.push_back(a.range(0.f, 100.f));
    second.push_back(b.range(0.f, 100.f));
    other.push_back(c.range(0.f, 100.f));
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);

  a.reseed(7);
  EXPECT_EQ(a.seed(), 7u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a.range(0.f, 100.f), first[i]) << "draw " << i << " after reseed";
}

// Saved runs and recorded digests replay only while these stay the same.
TEST(Random, DefaultSeedDrawsArePinned) {
  Random r;
  EXPECT_EQ(r.seed(), Random::kDefaultSeed);
  // The three draws share one stream, so the pinned values hold only in this order: swapping two
  // calls or adding one before them changes what follows.
  const float f0 = r.range(-10.f, 10.f);
  const int i0 = r.range(0, 1000);
  const Vector3 s0 = r.insideUnitSphere();
  EXPECT_FLOAT_EQ(f0, -6.2910862f);
  EXPECT_EQ(i0, 949);
  EXPECT_FLOAT_EQ(s0.x, 0.627263308f);
  EXPECT_FLOAT_EQ(s0.y, 0.117242098f);
  EXPECT_FLOAT_EQ(s0.z, 0.280002832f);
}

TEST(Random, FloatRangeIncludesBothBoundsInEitherOrder) {
  struct Case {
    const char* name;
    float a, b, lo, hi;
  } cases[] = {
      {"ascending", -2.f, 3.f, -2.f, 3.f},
      {"descending", 3.f, -2.f, -2.f, 3.f},
      {"one point", 4.5f, 4.5f, 4.5f, 4.5f},
      {"tiny span", 1.f, 1.0000001f, 1.f, 1.0000001f},
      {"far from zero", 1e6f, 1e6f + 8.f, 1e6f, 1e6f + 8.f},
  };
  for (const auto& c : cases) {
    Random r(11);
    // Each extreme starts at the opposite bound, so the draws alone have to move it into place.
    float seenLo = c.hi, seenHi = c.lo;
    for (int i = 0; i < 20000; ++i) {
      const float v = r.range(c.a, c.b);
      ASSERT_GE(v, c.lo) << c.name;
      ASSERT_LE(v, c.hi) << c.name;
      seenLo = std::min(seenLo, v);
      seenHi = std::max(seenHi, v);
    }
    // Spread over the whole span, not bunched at one end.
    EXPECT_LE(seenLo - c.lo, (c.hi - c.lo) * 0.01f + 1e-7f) << c.name;
    // For the tiny span one percent is about 1.2e-9, so the limit is near 1.01e-7, less than the
    // 1.19e-7 between the two floats: both bounds must really be drawn.
    EXPECT_LE(c.hi - seenHi, (c.hi - c.lo) * 0.01f + 1e-7f) << c.name;
  }
}

TEST(Random, IntRangeLeavesOutTheUpperBound) {
  struct Case {
    const char* name;
    int a, b;
    std::vector<int> values;  // every value it may give, each equally likely
  } cases[] = {
      {"one value", 0, 1, {0}},
      {"empty span gives a", 3, 3, {3}},
      {"ascending", 0, 3, {0, 1, 2}},
      {"descending keeps a, drops b", 3, 0, {1, 2, 3}},
      {"negative", -2, 2, {-2, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    Random r(5);
    std::map<int, int> counts;
    const int draws = 6000;
    for (int i = 0; i < draws; ++i) ++counts[r.range(c.a, c.b)];
    // Checked before the loop because counts[v] adds a missing key. With the sizes equal, a stray
    // value means that a listed one is missing and reads as 0.
    ASSERT_EQ(counts.size(), c.values.size()) << c.name;
    for (int v : c.values) {
      const double expected = double(draws) / double(c.values.size());
      EXPECT_NEAR(counts[v], expected, expected * 0.1) << c.name << " value " << v;
    }
  }
}

TEST(Random, IntRangeOverTheWholeIntSpanDoesNotOverflow) {
  Random r(3);
  bool negative = false, positive = false;
  for (int i = 0; i < 200; ++i) {
    // The span is 4294967295, too wide for an int, so a plain b - a would overflow.
    const int v = r.range(INT_MIN, INT_MAX);
    EXPECT_LT(v, INT_MAX);
    negative |= v < 0;
    positive |= v > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(Random, InsideUnitSphereIsUniformInTheBall) {
  Random r(9);
  const int draws = 40000;
  int innerHalf = 0;
  Vector3 sum{0}, lows{0}, highs{0};
  for (int i = 0; i < draws; ++i) {
    const Vector3 p = r.insideUnitSphere();
    const float len2 = p.x * p.x + p.y * p.y + p.z * p.z;
    ASSERT_LE(len2, 1.f);
    // 0.25 is the square of 0.5, which spares a square root.
    if (len2 <= 0.25f) ++innerHalf;
    sum += p;
    lows = glm::min(lows, p);
    highs = glm::max(highs, p);
  }
  // The ball of radius 0.5 holds an eighth of the volume: a point picked by
  // direction and radius would put a half of the draws there.
  EXPECT_NEAR(double(innerHalf) / draws, 0.125, 0.01);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(sum[k] / draws, 0.f, 0.02f) << "axis " << k;
    EXPECT_LT(lows[k], -0.95f) << "axis " << k;
    EXPECT_GT(highs[k], 0.95f) << "axis " << k;
  }
}

TEST(Random, PickChoosesEveryItemEquallyOften) {
  Random r(13);
  const std::array<char, 4> items{'a', 'b', 'c', 'd'};
  std::map<char, int> counts;
  // Four items share 8000 draws, so 2000 each, give or take a tenth.
  for (int i = 0; i < 8000; ++i) ++counts[r.pick(std::span<const char>(items))];
  ASSERT_EQ(counts.size(), items.size());
  for (char c : items) EXPECT_NEAR(counts[c], 2000, 200) << c;

  std::array<int, 1> one{42};
  EXPECT_EQ(r.pick(std::span<int>(one)), 42);
}

}  // namespace
}  // namespace engine
