/*
 * Pins both generators to fixed outputs and checks their refusals and range guarantees. Doubles
 * are compared exactly, because a seed must reproduce every bit. Calls within a test share one
 * advancing generator, so inserting or reordering draws changes the later expected values.
 */
#include "common/numbers/rng.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace common {
namespace {

// Reference values from the dynamic language's own generator with the same seeds.
TEST(Mt19937, MatchesTheReferenceSeeding) {
  // The -42 row repeats the 42 row because seeding takes the magnitude. The last seed is 2^40 + 5,
  // which needs two key words, 5 and 256.
  struct {
    std::int64_t seed;
    double first;
    std::int64_t randint;
  } cases[] = {
      {42, 0.6394267984578837, 811856239314},
      {0, 0.8444218515250481, 978212965549},
      {-42, 0.6394267984578837, 811856239314},
      {1099511627781, 0.5043802970418443, 727003120298},
  };
  for (const auto& c : cases) {
    Mt19937 g(c.seed);
    EXPECT_EQ(g.random(), c.first) << c.seed;
    EXPECT_EQ(g.randint(1, 1000000000000), c.randint) << c.seed;
  }
}

TEST(Mt19937, TextKeysAndDraws) {
  Mt19937 g = Mt19937::from_text("NIFTY|2026-12-24|375");
  EXPECT_EQ(g.random(), 0.8680923562873734);
  EXPECT_EQ(g.gauss(0, 1), -0.7890004688734518);
  // This value is the cached sine half of the pair made by the previous call.
  EXPECT_EQ(g.gauss(0, 1), 1.2190445738556976);

  Mt19937 s(7);
  std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  s.shuffle(v);
  EXPECT_EQ(v, (std::vector<int>{8, 3, 1, 4, 7, 0, 9, 6, 2, 5}));
  // 100 exceeds the threshold of 21 for k = 5, so this takes the set branch; the next call, with a
  // threshold of 85, takes the pool branch.
  EXPECT_EQ(s.sample_indices(100, 5), (std::vector<std::size_t>{64, 27, 4, 11, 55}));
  EXPECT_EQ(s.sample_indices(10, 7), (std::vector<std::size_t>{6, 1, 3, 0, 4, 7, 9}));
  EXPECT_THROW(s.randbelow(0), ValueError);
  EXPECT_THROW(s.sample_indices(3, 4), ValueError);
  EXPECT_THROW(s.choice(std::vector<int>{}), ValueError);
}

TEST(Mt19937, WeightedPicksAndRanges) {
  Mt19937 g(11);
  const std::vector<double> weights{0.5, 2, 0, 1.5};
  std::vector<std::size_t> picks;
  for (int i = 0; i < 12; ++i) picks.push_back(g.choices_index(weights));
  // Index 2 has weight 0 and must not appear.
  EXPECT_EQ(picks, (std::vector<std::size_t>{1, 1, 3, 1, 1, 1, 1, 1, 3, 3, 0, 1}));
  std::vector<std::int64_t> ranges;
  for (int i = 0; i < 6; ++i) ranges.push_back(g.randrange(7));
  EXPECT_EQ(ranges, (std::vector<std::int64_t>{0, 4, 6, 5, 5, 0}));
  EXPECT_EQ(g.randint(3, 20), 15);

  const std::vector<std::string> names{"a", "b"};
  // The cumulative weights are 0 and 1, so even a draw of exactly 0 lands on "b".
  EXPECT_EQ(g.choices(names, std::vector<double>{0, 1}), "b");
  // The {1, -2} row shows that the sum is judged, here -1; the NaN row must reach the finite
  // check.
  struct {
    std::vector<double> weights;
    const char* sentence;
  } refused[] = {
      {{}, "Cannot choose from an empty sequence"},
      {{0, 0}, "Total of weights must be greater than zero"},
      {{1, -2}, "Total of weights must be greater than zero"},
      {{1, INFINITY}, "Total of weights must be finite"},
      {{1, NAN}, "Total of weights must be finite"},
  };
  for (const auto& c : refused) {
    try {
      g.choices_index(c.weights);
      ADD_FAILURE() << c.sentence;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.sentence);
    }
  }
  EXPECT_THROW(g.choices(names, std::vector<double>{1}), ValueError);
  EXPECT_THROW(g.randrange(0), ValueError);
}

TEST(Pcg64, MatchesDefaultRngSeeding) {
  EXPECT_EQ(Pcg64(42).random(), 0.7739560485559633);
  EXPECT_EQ(Pcg64(0).random(), 0.6369616873214543);
}

TEST(Pcg64, BoundedDrawsStayInRangeAndRepeatForASeed) {
  Pcg64 a(7), b(7);
  std::vector<int> seen(5, 0);
  for (int k = 0; k < 500; ++k) {
    const std::uint64_t x = a.bounded(5);
    // Stops the test before an out-of-range x could index seen.
    ASSERT_LT(x, 5u);
    ++seen[x];
    EXPECT_EQ(b.bounded(5), x);
  }
  // The expected count is 100 per value, so 50 is a loose floor that catches a badly skewed draw.
  for (int count : seen) EXPECT_GT(count, 50);
  EXPECT_EQ(a.bounded(1), 0u);
  EXPECT_THROW(a.bounded(0), ValueError);
}

TEST(Pcg64, PermutationHoldsEveryIndexOnce) {
  Pcg64 g(11);
  std::vector<std::size_t> p = g.permutation(50);
  // The second call continues from the advanced state, so it should give another order.
  EXPECT_NE(p, g.permutation(50));
  std::sort(p.begin(), p.end());
  // After sorting, a missing or repeated index would break the match with 0 to 49.
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], i);
  EXPECT_TRUE(g.permutation(0).empty());
}

}  // namespace
}  // namespace common
