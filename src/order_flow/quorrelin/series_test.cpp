/*
 * Checks the rolling series functions and the majority vote against hand-worked rows, and the
 * percentiles also against a reference that sorts each window afresh. The series comparisons go
 * through same_series, which is exact apart from letting NaN match NaN, so even a reordering of
 * floating-point steps in the code under test can fail here. Positions before the first full
 * window are expected to hold NaN, so a result is as long as its input. Refused arguments are
 * checked by the exact sentence of the error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "order_flow/quorrelin/test_reference.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal position by position, NaN matching NaN.
::testing::AssertionResult same_series(const Series& got, const Series& want) {
  // The lengths are settled first because the loop indexes want by the positions of got.
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "length " << got.size() << " not " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    // NaN is unequal even to itself, so a pair of NaNs has to be recognised before the != below. A
    // NaN on one side only still fails, since NaN != number is true.
    const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
    if (!both_nan && got[i] != want[i]) {
      return ::testing::AssertionFailure() << "at " << i << ": " << got[i] << " not " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

const Series kOneToFive = {1, 2, 3, 4, 5};

TEST(Series, OneToFiveWithLengthThree) {
  // The rma seed is the mean of 1, 2 and 3, and each later value is (previous * 2 + x) / 3. The
  // fractions are spelled out in that order so that they match bit for bit. For percentile 90 the
  // rank is 0.9 * 2 = 1.8, which gives 2 + (3 - 2) * 0.8 = 2.8 in the first window.
  struct {
    const char* name;
    Series got, want;
  } cases[] = {
      {"sma", _sma(kOneToFive, 3), {kNaN, kNaN, 2, 3, 4}},
      {"rma", _rma(kOneToFive, 3), {kNaN, kNaN, 2, (2.0 * 2.0 + 4.0) / 3.0, ((2.0 * 2.0 + 4.0) / 3.0 * 2.0 + 5.0) / 3.0}},
      {"ema", _ema(kOneToFive, 3), {kNaN, kNaN, 2, 3, 4}},
      {"percentile 50", _percentile(kOneToFive, 3, 50), {kNaN, kNaN, 2, 3, 4}},
      {"percentile 90", _percentile(kOneToFive, 3, 90), {kNaN, kNaN, 2.8, 3.8, 4.8}},
      {"percentile 0", _percentile(kOneToFive, 3, 0), {kNaN, kNaN, 1, 2, 3}},
      {"percentile 100", _percentile(kOneToFive, 3, 100), {kNaN, kNaN, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_series(c.got, c.want)) << c.name;
  // The row above repeats the recurrence; these two tie it to plain fractions: (16/3 + 5) / 3 =
  // 31/9.
  EXPECT_NEAR(_rma(kOneToFive, 3)[3], 8.0 / 3.0, 1e-15);
  EXPECT_NEAR(_rma(kOneToFive, 3)[4], 31.0 / 9.0, 1e-15);
}

TEST(Series, LengthOneGivesTheValuesThemselves) {
  const Series x = {3.5, -1, 7, 7, 0.25};
  EXPECT_TRUE(same_series(_rma(x, 1), x));
  EXPECT_TRUE(same_series(_ema(x, 1), x));
  EXPECT_TRUE(same_series(_sma(x, 1), x));
  // With one value in the window the rank is pct / 100 * 0 = 0, so the percent has no influence.
  for (double pct : {0.0, 37.5, 100.0}) EXPECT_TRUE(same_series(_percentile(x, 1, pct), x)) << pct;
}

TEST(Series, ShorterThanTheLengthIsAllNaNAndEmptyStaysEmpty) {
  const Series two = {1, 2};
  for (const Series& got : {_rma(two, 3), _sma(two, 3), _ema(two, 3), _percentile(two, 3, 50)}) {
    EXPECT_TRUE(same_series(got, {kNaN, kNaN}));
  }
  EXPECT_TRUE(_sma(Series{}, 3).empty());
  EXPECT_TRUE(_percentile(Series{}, 1, 50).empty());
  // N = n: one value at the last position.
  EXPECT_TRUE(same_series(_rma(Series{1, 2, 6}, 3), {kNaN, kNaN, 3}));
  // The input is out of order on purpose: sorted it reads 1, 2, 6 with 2 in the middle, while the
  // middle position holds 1.
  EXPECT_TRUE(same_series(_percentile(Series{6, 1, 2}, 3, 50), {kNaN, kNaN, 2}));
}

TEST(Series, NaNSpreadsToTheEndForAveragesAndOnlyThroughItsWindowsForPercentiles) {
  const Series x = {1, 2, 3, 4, kNaN, 6, 7, 8, 9};
  const Series tail = {kNaN, kNaN, kNaN, kNaN, kNaN};
  for (const Series& got : {_rma(x, 3), _sma(x, 3), _ema(x, 3)}) {
    // Index 4 is the NaN itself. The windows ending at 7 and 8 hold numbers only, yet the averages
    // must stay NaN there too.
    EXPECT_TRUE(same_series(Series(got.begin() + 4, got.end()), tail));
    EXPECT_FALSE(std::isnan(got[3]));
  }
  // The NaN at index 4 lies in the windows ending at 4, 5 and 6. The window ending at 7 holds 6,
  // 7, 8 and gives 7 again.
  EXPECT_TRUE(same_series(_percentile(x, 3, 50), {kNaN, kNaN, 2, 3, kNaN, kNaN, kNaN, 7, 8}));
  // A NaN in the seed window leaves nothing for the averages.
  const Series early = {kNaN, 1, 2, 3, 4};
  for (const Series& got : {_rma(early, 3), _sma(early, 3), _ema(early, 3)}) {
    EXPECT_TRUE(same_series(got, Series(5, kNaN)));
  }
}

TEST(Series, AnInfinityMakesTheSimpleAverageNaNOnceItLeavesTheWindow) {
  // An infinity is infinite while inside the window, NaN after it (inf - inf).
  const Series x = {1, std::numeric_limits<double>::infinity(), 1, 1, 1};
  // With length 2 the infinity at index 1 is in the windows ending at 1 and 2, so index 3 is the
  // first position where it has to be taken out.
  const Series got = _sma(x, 2);
  EXPECT_TRUE(std::isinf(got[1]) && std::isinf(got[2]));
  EXPECT_TRUE(std::isnan(got[3]) && std::isnan(got[4]));
}

std::vector<double> random_with_ties(std::size_t count, std::uint32_t seed) {
  common::Mt19937 g(seed);
  std::vector<double> x(count);
  // At least 8192 draws from so few distinct values guarantee many ties, and halves are exact in
  // binary, so the scaling adds no rounding.
  for (double& v : x) v = static_cast<double>(g.randint(0, 40)) * 0.5;
  return x;
}

TEST(Series, PercentileEqualsSortingEachWindowAcrossTheBlockBoundary) {
  for (std::size_t n : {1U, 7U, 20U}) {
    // 8192 + n values hold 8193 windows of length n, so the last window lies one past 8192
    // whatever n is.
    const std::vector<double> x = random_with_ties(8192 + n, 7U + static_cast<std::uint32_t>(n));
    // For n = 20 the percent 97 has rank 0.97 * 19 = 18.43 and interpolates between two values,
    // while 100 reaches the top rank and takes the largest value directly.
    const std::vector<double> pcts = {0, 50, 75, 97, 99.9, 100};
    const std::vector<Series> got = _percentiles(x, static_cast<std::int64_t>(n), pcts);
    for (std::size_t k = 0; k < pcts.size(); ++k) {
      EXPECT_TRUE(same_series(got[k], reference::sorted_window_percentile(x, n, pcts[k])))
          << "n " << n << " pct " << pcts[k];
    }
  }
}

TEST(Series, PercentileKeepsInfinitiesAndNaNsApart) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> x = {1, inf, -inf, kNaN, 2, 2, inf, 3, kNaN, kNaN, 1, 0};
  // Infinities can give NaN without a NaN in the window. The first window sorts to -inf, 1, inf;
  // at percent 40 the rank is 0.8 and -inf + inf * 0.8 is NaN, and at percent 0 the term inf * 0
  // is NaN as well. The sliding window has to reproduce both.
  for (double pct : {0.0, 40.0, 100.0}) {
    EXPECT_TRUE(same_series(_percentile(x, 3, pct), reference::sorted_window_percentile(x, 3, pct))) << pct;
  }
}

TEST(Series, MajorityIsTwoOfThree) {
  // The votes by position are 2, 1, 0 and 3, so each possible count occurs once.
  const Flags got = _majority({true, true, false, true}, {true, false, false, true}, {false, false, false, true});
  EXPECT_EQ(got, (Flags{true, false, false, true}));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] { _majority({true}, {true, false}, {true}); }, "The three flag series differ in length: 1, 2 and 1."));
}

TEST(Series, RefusesLengthsBelowOne) {
  // Zero is the largest length that must be refused, so it pins the edge of the check.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { _sma(kOneToFive, 0); },
                                                                   "A series length must be at least 1, not 0."));
}

}  // namespace
}  // namespace quorrelin
