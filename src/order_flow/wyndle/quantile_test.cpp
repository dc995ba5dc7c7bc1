/*
 * Checks the quantile of one list and the rolling quantile that gives each order the value of its
 * minute. A minute's window ends with the minute and reaches back window_ms, with both bounds left
 * out; a minute with too few orders, an empty window or a NaN borrows the value of the next minute
 * that has one. Fixed cases pin the edges of these rules. Random tapes are then compared with
 * by_sorting, a slow second calculation that shares none of the module's ranking or window code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/wyndle/wyndle.hpp"
#include "testing/sentences.hpp"

namespace wyndle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(QuantileOf, InterpolatesBetweenOrderStatistics) {
  // The values run down from 299 to 0, so the function has to select by size and cannot rely on
  // input order. At 0.998 the position is 299 * 0.998 = 298.402, which lies between the values 298
  // and 299.
  std::vector<double> hundreds(300);
  for (std::size_t k = 0; k < hundreds.size(); ++k) hundreds[k] = static_cast<double>(299 - k);
  struct {
    const char* name;
    std::vector<double> values;
    double q, want;
  } cases[] = {
      {"median of four", {4, 1, 3, 2}, 0.5, 2.5},
      {"fraction 0", {4, 1, 3, 2}, 0.0, 1},
      {"fraction 1", {4, 1, 3, 2}, 1.0, 4},
      {"one value", {7}, 0.3, 7},
      {"0.998 of 300", hundreds, 0.998, 298.0 + (299.0 - 298.0) * (299 * 0.998 - 298)},
  };
  // The loop variable is not const because quantile_of takes a mutable span and reorders the
  // values in place.
  for (auto& c : cases) EXPECT_DOUBLE_EQ(detail::quantile_of(c.values, c.q), c.want) << c.name;
  std::vector<double> with_nan{1, kNaN, 3};
  // One NaN makes the whole result NaN; it is looked for before selection, which needs values that
  // can be ordered.
  EXPECT_TRUE(std::isnan(detail::quantile_of(with_nan, 0.5)));
  std::vector<double> none;
  EXPECT_TRUE(std::isnan(detail::quantile_of(none, 0.5)));
}

// Orders at minute m + 1 s (inside a one-minute window of their own minute).
std::vector<std::int64_t> at_minutes(const std::vector<std::int64_t>& minutes) {
  std::vector<std::int64_t> ms;
  // Minute 1 gives 61000, inside the window from 60000 to 120000. An order at exactly 60000 would
  // fall on the excluded start.
  for (std::int64_t m : minutes) ms.push_back(m * MINUTE + 1000);
  return ms;
}

TEST(RollingQuantile, MinuteValuesAndBackFill) {
  // With u = 100 the last order's window ends at minute 101 and starts at minute 41, so an order
  // exactly at minute 41 is out and one 1 ms later is in.
  const std::int64_t u = 100;
  // In the case with gaps, minutes 0, 2 and 4 hold one order where two are needed: 0 takes 5 from
  // minute 1, 2 takes 7 from minute 3, and 4, with nothing after it, takes the last value, 7. An
  // empty window has no value even when min_periods is 0 or negative. If no minute has a value,
  // the quantile of the whole list serves, as 5 does for 1 and 9. Near INT64_MAX the minute's end
  // no longer fits 64 bits, so the bounds need wider arithmetic.
  struct {
    const char* name;
    std::vector<std::int64_t> ms;
    std::vector<double> values;
    double q;
    std::int64_t window_ms, min_periods;
    std::vector<double> want;
  } cases[] = {
      {"empty", {}, {}, 0.5, DEFAULT_WINDOW_MS, DEFAULT_MIN_PERIODS, {}},
      {"fewer than 300: all values", at_minutes({0, 1, 2, 3}), {1, 2, 3, 10}, 0.5, DEFAULT_WINDOW_MS,
       DEFAULT_MIN_PERIODS, {2.5, 2.5, 2.5, 2.5}},
      {"a single value", {5}, {42}, 0.9, DEFAULT_WINDOW_MS, DEFAULT_MIN_PERIODS, {42}},
      {"1, 2, 3, 4 at 0.5", at_minutes({0, 0, 0, 0}), {1, 2, 3, 4}, 0.5, DEFAULT_WINDOW_MS, 1, {2.5, 2.5, 2.5, 2.5}},
      {"1, 2, 3, 4 at 0", at_minutes({0, 0, 0, 0}), {1, 2, 3, 4}, 0.0, DEFAULT_WINDOW_MS, 1, {1, 1, 1, 1}},
      {"1, 2, 3, 4 at 1", at_minutes({0, 0, 0, 0}), {1, 2, 3, 4}, 1.0, DEFAULT_WINDOW_MS, 1, {4, 4, 4, 4}},
      {"missing, 5, missing, 7, missing", at_minutes({0, 1, 1, 2, 3, 3, 4}), {1, 5, 5, 2, 7, 7, 3}, 0.5, MINUTE, 2,
       {5, 5, 5, 7, 7, 7, 7}},
      {"a thin minute takes the next one with a value, however far", at_minutes({0, 500, 500}), {1, 8, 8}, 0.5,
       MINUTE, 2, {8, 8, 8}},
      {"the window's open start and closed end",
       {(u - 59) * MINUTE, (u - 59) * MINUTE + 1, (u + 1) * MINUTE - 1}, {100, 1, 3}, 1.0, DEFAULT_WINDOW_MS, 1,
       {100, 100, 3}},
      {"the window's start, lowest", {(u - 59) * MINUTE, (u - 59) * MINUTE + 1, (u + 1) * MINUTE - 1}, {-5, 1, 3},
       0.0, DEFAULT_WINDOW_MS, 1, {-5, -5, 1}},
      {"a one-minute window leaves out the minute's first ms", {u * MINUTE, u * MINUTE + 1}, {100, 1}, 1.0, MINUTE, 1,
       {1, 1}},
      {"same minute, same value", at_minutes({0, 0}), {1, 1000}, 0.0, DEFAULT_WINDOW_MS, 1, {1, 1}},
      {"a NaN minute takes the next", at_minutes({0, 0, 1}), {1, kNaN, 4}, 0.5, MINUTE, 1, {4, 4, 4}},
      {"min_periods 0 and an empty window", {1000, MINUTE + 59999}, {1, 9}, 0.5, 2, 0, {9, 9}},
      {"every window empty", {1000, MINUTE + 1000}, {1, 9}, 0.5, 0, -5, {5, 5}},
      {"times near the 64-bit end", {INT64_MAX - 5, INT64_MAX}, {1, 3}, 0.5, DEFAULT_WINDOW_MS, 1, {2, 2}},
  };
  for (const auto& c : cases) {
    const std::vector<double> got = rolling_quantile(c.ms, c.values, c.q, c.window_ms, c.min_periods);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(RollingQuantile, RefusesFractionsOutsideZeroToOneAndUnequalLists) {
  const std::vector<std::int64_t> ms{1, 2};
  const std::vector<double> values{1, 2};
  // NaN fails every comparison, so it is refused only because the range check asks whether the
  // fraction is inside, not whether it is outside.
  struct {
    double q;
    const char* sentence;
  } cases[] = {
      {-0.1, "The quantile must lie between 0 and 1, not -0.1."},
      {1.5, "The quantile must lie between 0 and 1, not 1.5."},
      {kNaN, "The quantile must lie between 0 and 1, not nan."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { rolling_quantile(ms, values, c.q); },
                                                                      c.sentence));
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { rolling_quantile(ms, std::vector<double>{1}, 0.5); },
      "The rolling quantile's lists differ in length: ms 2, values 1."));
}

TEST(RollingQuantile, TimesOutOfOrderDoNotBreakIt) {
  // Minutes 5, 0, 3, 1, 2 send the minute table down its sorting branch, and the binary searches
  // run over unordered times.
  const std::vector<std::int64_t> ms{5 * MINUTE, 0, 3 * MINUTE, MINUTE, 2 * MINUTE};
  const std::vector<double> values{1, 2, 3, 4, 5};
  // Only the length is checked: which orders a window covers is not defined by the time rule when
  // the times are unordered.
  EXPECT_EQ(rolling_quantile(ms, values, 0.5, DEFAULT_WINDOW_MS, 1).size(), 5U);
}

// The windows worked out order by order with a full sort of each: the moving window of
// the module must give the same values.
std::vector<double> by_sorting(const std::vector<std::int64_t>& ms, const std::vector<double>& values, double q,
                               std::int64_t window_ms, std::int64_t min_periods) {
  // The times must be ascending and not empty. Neighbouring duplicates are the only ones removed
  // below, and the final binary search needs a sorted table.
  std::vector<std::int64_t> minutes;
  for (std::int64_t t : ms) minutes.push_back(common::floor_div(t, MINUTE));
  std::vector<std::int64_t> table = minutes;
  table.erase(std::unique(table.begin(), table.end()), table.end());
  std::vector<double> own(table.size(), kNaN);
  for (std::size_t m = 0; m < table.size(); ++m) {
    // Plain 64-bit arithmetic is enough for the small times used here, but not for times near the
    // integer limits.
    const std::int64_t end = (table[m] + 1) * MINUTE;
    std::vector<double> window;
    for (std::size_t k = 0; k < ms.size(); ++k) {
      if (ms[k] > end - window_ms && ms[k] < end) window.push_back(values[k]);
    }
    // The minute stays NaN, which marks it for filling below.
    if (window.empty() || static_cast<std::int64_t>(window.size()) < min_periods) continue;
    std::sort(window.begin(), window.end());
    const double h = static_cast<double>(window.size() - 1) * q;
    const auto i = static_cast<std::size_t>(std::floor(h));
    // At fraction 1 there is no next value, so the top one is used twice and the interpolation
    // adds nothing.
    const double upper = i + 1 < window.size() ? window[i + 1] : window[i];
    own[m] = window[i] + (upper - window[i]) * (h - static_cast<double>(i));
  }
  // Going backwards, this finds the value of the last minute that has one; later minutes will need
  // it.
  double next = kNaN;
  for (std::size_t m = table.size(); m-- > 0;) {
    if (std::isnan(next) && !std::isnan(own[m])) next = own[m];
  }
  // No minute has a value of its own, so the quantile of all values is used for every one.
  if (std::isnan(next)) {
    std::vector<double> all = values;
    std::sort(all.begin(), all.end());
    const double h = static_cast<double>(all.size() - 1) * q;
    const auto i = static_cast<std::size_t>(std::floor(h));
    next = all[i] + ((i + 1 < all.size() ? all[i + 1] : all[i]) - all[i]) * (h - static_cast<double>(i));
  }
  // The second backward pass fills each gap from the minute after it. It starts with the value
  // found above, so the trailing gaps are filled as well.
  for (std::size_t m = table.size(); m-- > 0;) {
    if (std::isnan(own[m])) own[m] = next;
    next = own[m];
  }
  std::vector<double> out;
  for (std::int64_t u : minutes) {
    out.push_back(own[static_cast<std::size_t>(std::lower_bound(table.begin(), table.end(), u) - table.begin())]);
  }
  return out;
}

TEST(RollingQuantile, AgreesWithSortingEveryWindow) {
  // The fixed seed makes a failing round repeatable.
  common::Mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::int64_t> ms;
    std::vector<double> values;
    std::int64_t t = 0;
    const int n = 200 + round * 37;
    for (int k = 0; k < n; ++k) {
      // Gaps are never negative, so the times stay ascending as by_sorting requires. A gap of 0
      // puts two orders at the same time.
      t += static_cast<std::int64_t>(rng.randint(0, 40000));
      ms.push_back(t);
      values.push_back(std::floor(rng.random() * 50.0));  // ties on purpose
    }
    // Windows run from 1 to 7 minutes and the required count from 1 to 9, on separate cycles.
    // Round 7 asks for 8 orders in a one-minute window, more than the average gap usually allows,
    // so back-filling is exercised too.
    const std::int64_t window = (1 + round % 7) * MINUTE;
    const std::int64_t min_periods = 1 + round % 9;
    for (double q : {0.0, 0.37, 0.5, 0.998, 1.0}) {
      // Exact equality holds because both sides interpolate with the same formula, lower + (upper
      // - lower) * f, on the same two values.
      EXPECT_EQ(rolling_quantile(ms, values, q, window, min_periods), by_sorting(ms, values, q, window, min_periods))
          << "round " << round << " q " << q;
    }
  }
}

TEST(RollingQuantile, SeveralFractionsAtOnceMatchOneByOne) {
  const std::vector<std::int64_t> ms{0, 1000, 61000, 62000, 125000};
  const std::vector<double> values{3, 1, 4, 1, 5};
  const double fractions[] = {0.25, 0.9};
  // One moving window serves both fractions, and the results come back in the order of the
  // fractions. Minute 0 holds 3 and 1, so at 0.25 it gives 1 + 2 * 0.25 = 1.5.
  const auto both = detail::rolling_quantiles(ms, values, fractions, DEFAULT_WINDOW_MS, 2);
  EXPECT_EQ(both[0], rolling_quantile(ms, values, 0.25, DEFAULT_WINDOW_MS, 2));
  EXPECT_EQ(both[1], rolling_quantile(ms, values, 0.9, DEFAULT_WINDOW_MS, 2));
}

}  // namespace
}  // namespace wyndle
