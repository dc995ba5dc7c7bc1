/*
 * Checks the series primitives directly on plain vectors, without a Data object or its cache. The
 * averages and window extremes are compared with worked examples, with each other, and with slower
 * loops over generated series; the crossing and turn marks are compared with small expected masks.
 * Much of the weight lies on edge cases: empty input, periods longer than the series, fractional
 * periods, ties, and NaN or infinity in the middle. Generated series start from fixed seeds, so a
 * failure repeats on the next run.
 */
#include "evolution/data/series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test_data::expect_same;

// Lets one table name the primitive under test; kMax and kMin both stand for _rolling with that
// reduction.
enum class Fn { kEma, kWilder, kSma, kMax, kMin };

// Takes the period as a double for all primitives and cuts it to an integer for _sma and _rolling.
// Callers must not pass NaN to those, as converting NaN to an integer is undefined.
std::vector<double> run(Fn fn, const std::vector<double>& x, double n) {
  switch (fn) {
    case Fn::kEma:
      return _ema(x, n);
    case Fn::kWilder:
      return _wilder(x, n);
    case Fn::kSma:
      return _sma(x, static_cast<std::int64_t>(n));
    case Fn::kMax:
      return _rolling(x, static_cast<std::int64_t>(n), Reduce::kMax);
    case Fn::kMin:
      return _rolling(x, static_cast<std::int64_t>(n), Reduce::kMin);
  }
  return {};
}

// The EMA with n = 4 has a = 0.4, so 10, 20 gives 0.4 * 20 + 0.6 * 10 = 14. Wilder with n = 3
// reaches the mean 2 at the third value, then 2 + (4 - 2) / 3. A NaN stays in the averages for
// good, but leaves a rolling result once the window has moved past it.
TEST(Primitives, ExamplesToTheLastBit) {
  const struct {
    const char* name;
    Fn fn;
    std::vector<double> x;
    double n;
    std::vector<double> want;
  } rows[] = {
      {"ema empty", Fn::kEma, {}, 3, {}},
      {"wilder empty", Fn::kWilder, {}, 3, {}},
      {"sma empty", Fn::kSma, {}, 3, {}},
      {"rolling empty", Fn::kMax, {}, 3, {}},
      {"ema a=0.5", Fn::kEma, {1, 2, 3}, 3, {1.0, 1.5, 2.25}},
      {"ema n=4", Fn::kEma, {10, 20, 30, 40}, 4, {10.0, 14.0, 20.4, 28.24}},
      {"ema seed goes through the recurrence", Fn::kEma, {0.1}, 9, {0.10000000000000002}},
      {"ema fractional period", Fn::kEma, {1, 2}, 1.5, {1.0, 1.8}},
      {"ema NaN carries on", Fn::kEma, {1, kNaN, 3}, 3, {1.0, kNaN, kNaN}},
      {"wilder", Fn::kWilder, {1, 2, 3, 4, 5}, 3, {1.0, 1.5, 2.0, 2.6666666666666665, 3.444444444444444}},
      {"wilder running means", Fn::kWilder, {4, 8}, 5, {4.0, 6.0}},
      {"wilder NaN in the sum", Fn::kWilder, {1, kNaN, 3, 4}, 2, {1.0, kNaN, kNaN, kNaN}},
      {"sma", Fn::kSma, {1, 2, 3, 4, 5}, 3, {1.0, 1.5, 2.0, 3.0, 4.0}},
      {"sma running means", Fn::kSma, {2, 4}, 5, {2.0, 3.0}},
      {"sma NaN poisons the rest", Fn::kSma, {1, 2, kNaN, 4, 5, 6}, 2, {1.0, 1.5, kNaN, kNaN, kNaN, kNaN}},
      {"sma by prefix sums", Fn::kSma, {0.1, 0.2, 0.3}, 1, {0.1, 0.20000000000000004, 0.30000000000000004}},
      {"rolling max", Fn::kMax, {1, 5, 3, 4, 2}, 2, {kNaN, kNaN, 5, 5, 4}},
      {"rolling min, one window", Fn::kMin, {1, 5, 3, 4}, 3, {kNaN, kNaN, kNaN, 1}},
      {"rolling len = n", Fn::kMin, {1, 5, 3}, 3, {kNaN, kNaN, kNaN}},
      {"rolling n past len", Fn::kMax, {1, 5}, 7, {kNaN, kNaN}},
      {"rolling NaN window", Fn::kMax, {1, kNaN, 3, 4, 2, 1}, 2, {kNaN, kNaN, kNaN, kNaN, 4, 4}},
      {"rolling min with a NaN", Fn::kMin, {3, 2, kNaN, 5, 6, 7}, 2, {kNaN, kNaN, 2, kNaN, kNaN, 5}},
  };
  for (const auto& r : rows) expect_same(run(r.fn, r.x, r.n), r.want, r.name);
}

// Before the period is reached both add the values from left to right and divide by the count so
// far. The prefix sum only subtracts its leading 0, so the results are identical and not just
// close.
TEST(Primitives, SmaAndWilderAgreeBeforeThePeriod) {
  const std::vector<double> x = {0.1, 0.7, 0.3, 1e-3, 123.456, 9.9};
  const auto sma = _sma(x, 10);
  const auto wilder = _wilder(x, 10);
  expect_same(sma, wilder, "sma vs wilder");
}

TEST(Primitives, WilderMatchesTheLoopWrittenOutToTheBit) {
  std::vector<double> walk;
  std::uint64_t s = 11;
  for (int i = 0; i < 3000; ++i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps 53 bits, and the divisor is 2 to the 53rd, so the fraction lies in [0, 1)
    // and the value between 99.5 and 100.5.
    walk.push_back(100.0 + static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5);
  }
  std::vector<double> with_nan = walk;
  // Index 700 falls in the recurrence for the short periods and in the running sum for 2999 and
  // above, so the NaN has to carry on through both loops.
  with_nan[700] = kNaN;
  std::vector<double> with_inf = walk;
  // In the recurrence the average becomes infinite at bar 40 and NaN one bar later, from infinity
  // minus infinity; in the running mean it stays infinite.
  with_inf[40] = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<double> x;
  } series[] = {
      {"walk", walk},
      {"flat", std::vector<double>(500, 1.25)},
      {"signed zeros", {-0.0, -0.0, 0.0, -0.0, -0.0}},
      {"one", {3.5}},
      {"short", {1, 2, 3}},
      {"NaN inside", with_nan},
      {"infinity inside", with_inf},
  };
  for (const auto& row : series) {
    // The running mean covers the bars with i < n, so 1.5 gives it two bars and 14.7 fifteen. With
    // 3000 values, 2999 leaves just the last one to the recurrence, while 3000 and 1e12 leave
    // none.
    for (double n : {1.0, 1.5, 2.0, 3.0, 14.0, 14.7, 2999.0, 3000.0, 1e12}) {
      test_data::expect_bits(_wilder(row.x, n), test_data::wilder_by_hand(row.x, n), std::string(row.name) + " n " + std::to_string(n));
    }
  }
}

// The deque's window extremes equal a direct scan of every window.
TEST(Primitives, RollingMatchesAScanOfEachWindow) {
  std::vector<double> x;
  std::uint64_t s = 7;
  for (int i = 0; i < 500; ++i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift binds before the mask, so each value is a whole number from 0 to 255, and 500 of
    // them must repeat.
    x.push_back(static_cast<double>(s >> 40 & 0xff));  // many ties
  }
  // The 499 values that _rolling reduces divide evenly only for n = 1, so the other widths also
  // test a shorter last block.
  for (std::int64_t n : {1, 2, 5, 17, 100}) {
    const auto hi = _rolling(x, n, Reduce::kMax);
    const auto lo = _rolling(x, n, Reduce::kMin);
    // Starts at n because earlier bars have no full window and hold NaN, which would fail an
    // equality check.
    for (std::size_t i = static_cast<std::size_t>(n); i < x.size(); ++i) {
      double want_hi = x[i - static_cast<std::size_t>(n)];
      double want_lo = want_hi;
      // Scans x[i - n] to x[i - 1]; bar i itself stays out of its own window.
      for (std::size_t j = i - static_cast<std::size_t>(n); j < i; ++j) {
        want_hi = std::max(want_hi, x[j]);
        want_lo = std::min(want_lo, x[j]);
      }
      ASSERT_EQ(hi[i], want_hi) << "n " << n << " at " << i;
      ASSERT_EQ(lo[i], want_lo) << "n " << n << " at " << i;
    }
  }
}

TEST(Primitives, PeriodsBelowOneAreRefused) {
  const std::vector<double> x = {1, 2, 3};
  // All of them go through the same period check, hence the single message. The NaN period applies
  // to the EMA and Wilder, which take a double.
  for (Fn fn : {Fn::kEma, Fn::kWilder, Fn::kSma, Fn::kMax}) {
    for (double n : {0.0, -3.0, kNaN}) {
      // The whole-number periods take an integer: NaN has no integer to pass.
      if (std::isnan(n) && (fn == Fn::kSma || fn == Fn::kMax)) continue;
      EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { run(fn, x, n); },
                                                                       "A series period must be at least 1."))
          << "period " << n;
    }
  }
}

Mask mask(std::initializer_list<int> bits) {
  Mask m;
  for (int b : bits) m.push_back(static_cast<std::uint8_t>(b));
  return m;
}

// A touch counts as not yet crossed: 1, 2, 3 against level 2 is marked at bar 2, not at bar 1. A
// NaN on either bar prevents a crossing, as comparisons with it are false, but a turn from NaN to
// 1 is marked because NaN differs from 1.
TEST(Crossings, Table) {
  const struct {
    const char* name;
    Mask got;
    Mask want;
  } rows[] = {
      {"touch then above", _cross_up(std::vector<double>{1, 2, 3}, 2.0), mask({0, 0, 1})},
      {"up from below", _cross_up(std::vector<double>{3, 1, 3}, 2.0), mask({0, 0, 1})},
      {"down from above", _cross_dn(std::vector<double>{3, 1, 3}, 2.0), mask({0, 1, 0})},
      {"equal is not below", _cross_dn(std::vector<double>{3, 2}, 2.0), mask({0, 0})},
      {"NaN before", _cross_up(std::vector<double>{kNaN, 3}, 2.0), mask({0, 0})},
      {"NaN between", _cross_up(std::vector<double>{1, kNaN, 3}, 2.0), mask({0, 0, 0})},
      {"series level", _cross_up(std::vector<double>{1, 3, 2, 5}, std::vector<double>{2, 2, 4, 4}), mask({0, 1, 0, 1})},
      {"empty", _cross_up(std::vector<double>{}, 2.0), mask({})},
      {"one bar", _cross_dn(std::vector<double>{1}, 2.0), mask({0})},
      {"turn up", _turn(std::vector<std::int8_t>{-1, 1, 1, -1}, 1), mask({0, 1, 0, 0})},
      {"turn down", _turn(std::vector<std::int8_t>{-1, 1, 1, -1}, -1), mask({0, 0, 0, 1})},
      {"no turn on bar 0", _turn(std::vector<std::int8_t>{1, 1}, 1), mask({0, 0})},
      {"turn after NaN", _turn(std::vector<double>{kNaN, 1}, 1.0), mask({0, 1})},
      {"turn empty", _turn(std::vector<std::int8_t>{}, 1), mask({})},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

// Swapping the series mirrors both comparisons, so the marks must match. Here a crosses above b at
// bar 2 and below it at bar 8; at bar 6 it is above, but the NaN on bar 5 rules out a mark.
TEST(Crossings, UpOfAIsDownOfB) {
  const std::vector<double> a = {1, 2, 2, 3, kNaN, 1, 4, 4, 0};
  const std::vector<double> b = {2, 2, 1, 3, 3, kNaN, 2, 4, 5};
  EXPECT_EQ(_cross_up(a, b), _cross_dn(b, a));
  EXPECT_EQ(_cross_dn(a, b), _cross_up(b, a));
}

TEST(Crossings, LevelsOfAnotherLengthAreRefused) {
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] {
        // The lengths are compared before any element is read, since the loop runs over the first
        // series and would read past the end of a shorter second one.
        _cross_up(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2});
      },
      "The two series of a cross must have the same length."));
}

// One infinite or NaN price is enough to refuse the candle, and negative infinity counts as well
// as positive.
TEST(Crossings, FinitePrices) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(finite_prices(100, 101, 99, 100.5));
  EXPECT_FALSE(finite_prices(100, inf, 99, 100));
  EXPECT_FALSE(finite_prices(kNaN, 101, 99, 100));
  EXPECT_FALSE(finite_prices(100, 101, 99, -inf));
}

}  // namespace
}  // namespace marnix
