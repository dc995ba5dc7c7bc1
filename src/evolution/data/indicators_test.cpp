/*
 * Checks the cached series of Data in two groups. The SeriesCache tests compare pointers, key
 * names and entry counts to show when a result is reused, when a differently written period gets
 * its own entry, and that a throwing computation leaves no entry. The BasicSeries tests compare
 * values, first with small cases worked out by hand and then with plain step-by-step versions of
 * ATR and RSI that must agree to the last bit. Each test builds its own data, so no cache is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/data.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using test_data::Bar;
using test_data::closes_data;
using test_data::data_of;
using test_data::expect_same;
using test_data::kDay0;
using test_data::walk;
using testing_support::throws_sentence;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal pointers show a cache hit, since a second computation would return another vector. The key
// follows the way the period is written, so 20 and 20.0 give equal values held in two separate
// entries.
TEST(SeriesCache, OneComputationPerKey) {
  const Data d = closes_data({10, 11, 12, 11, 13});
  const Series first = d.ema(20);
  EXPECT_EQ(d.ema(20).get(), first.get());
  const Series as_float = d.ema(20.0);
  EXPECT_NE(as_float.get(), first.get());
  EXPECT_EQ(*as_float, *first);
  EXPECT_TRUE(d.cached("ema20"));
  EXPECT_TRUE(d.cached("ema20.0"));
  EXPECT_EQ(d.atr().get(), d.atr(14).get());
  EXPECT_FALSE(d.cached("atr14.0"));
  // The three entries are ema20, ema20.0 and atr14; atr() without an argument shares the last one.
  EXPECT_EQ(d.cache_size(), 3U);
}

TEST(SeriesCache, ListsStoreTheAtrUnderItsOwnKey) {
  const Data d = data_of({{kDay0, 10, 11, 9, 10.5}, {kDay0 + 60, 10.5, 12, 10, 11}});
  const auto lists = d.lists();
  EXPECT_TRUE(d.cached("lists"));
  EXPECT_TRUE(d.cached("atr14"));
  EXPECT_EQ(lists.get(), d.lists().get());
  // Compared by value, because the lists hold their own copy of the ATR rather than the cached
  // vector.
  EXPECT_EQ(lists->atr, *d.atr(14));
  EXPECT_EQ(lists->c, d.c());
  EXPECT_EQ(lists->force, d.force_exit());
}

TEST(SeriesCache, AFailingComputationStoresNothing) {
  const Data empty = data_of({});
  // Building the lists asks for the ATR first, so its message comes through and neither the lists
  // nor the ATR is stored.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { empty.lists(); }, "The ATR needs at least one bar."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { empty.rsi(14); }, "The RSI needs at least one bar."));
  EXPECT_EQ(empty.cache_size(), 0U);
  const Data d = closes_data({10, 11});
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { d.ema(0); }, "The EMA period must be a whole number from 1 to 2147483647, not 0."));
  EXPECT_FALSE(d.cached("ema0"));
  EXPECT_EQ(d.cache_size(), 0U);
}

TEST(SeriesCache, PeriodsOutOfRangeAreRefused) {
  const Data d = closes_data({10, 11, 12});
  // Each row pairs a refused period with the text the message must quote for it, so the wording of
  // the number is tested as well as the refusal.
  const struct {
    SeriesArg n;
    const char* text;
  } rows[] = {{0, "0"},
              {-3, "-3"},
              {0.5, "0.5"},
              {kNaN, "nan"},
              {std::numeric_limits<double>::infinity(), "inf"},
              {3e9, "3000000000.0"},
              {std::int64_t{1} << 40, "1099511627776"},
              // A JSON number past the int64 range is quoted as the number it is, not wrapped.
              {SeriesArg::from_json(common::Json(std::uint64_t{1} << 63), "n"), "9.223372036854776e+18"}};
  for (const auto& r : rows) {
    const std::string tail = std::string(", not ") + r.text + ".";
    // The channel and the ATR differ only in the name at the start of the sentence; the range and
    // the quoted number come out the same.
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] { d.hh(r.n); }, "The channel length must be a whole number from 1 to 2147483647" + tail))
        << r.text;
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] { d.atr(r.n); }, "The ATR period must be a whole number from 1 to 2147483647" + tail))
        << r.text;
  }
  // A fractional period is cut to its whole part; the key keeps the text.
  expect_same(*d.sma_v(2.9), *d.sma_v(2), "sma_v 2.9");
}

// These four return an empty series for no bars, unlike ATR and RSI, which throw.
TEST(BasicSeries, EmptyDataSets) {
  const Data d = data_of({});
  EXPECT_TRUE(d.ema(5)->empty());
  EXPECT_TRUE(d.sma_v(5)->empty());
  EXPECT_TRUE(d.hh(5)->empty());
  EXPECT_TRUE(d.ll(5)->empty());
}

TEST(BasicSeries, ChannelBeforeTheBar) {
  std::vector<double> closes;
  for (int k = 0; k < 21; ++k) closes.push_back(100.0 + k);
  // With twenty bars and length 20, no bar has twenty bars before it, so the whole series is NaN.
  const Data twenty = closes_data(std::vector<double>(closes.begin(), closes.begin() + 20));
  for (double x : *twenty.hh(20)) EXPECT_TRUE(std::isnan(x));
  const Data d = closes_data(closes);
  const Series hh = d.hh(20);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::isnan((*hh)[i])) << i;
  // Bar 20 is the first with a full window, bars 0 to 19. As the closes rise, the highest high is
  // bar 19's; a window that wrongly took in bar 20 would give a higher one.
  EXPECT_EQ((*hh)[20], d.h()[19]);
  EXPECT_EQ((*d.ll(20))[20], d.l()[0]);
}

// Rising and constant closes have no losses, which gives 100 throughout. Falling closes start at
// 100 because bar 0 has neither gain nor loss; from bar 1 the average loss is positive and the
// average gain 0, so the RSI is 0.
TEST(BasicSeries, RsiOfSteadyCloses) {
  const struct {
    const char* name;
    std::vector<double> closes;
    std::vector<double> want;
  } rows[] = {
      {"constant", {50, 50, 50, 50}, {100, 100, 100, 100}},
      {"rising", {50, 51, 52, 53}, {100, 100, 100, 100}},
      {"falling", {53, 52, 51, 50}, {100, 0, 0, 0}},
  };
  for (const auto& r : rows) expect_same(*closes_data(r.closes).rsi(3), r.want, r.name);
}

TEST(BasicSeries, AtrTrueRangesAndWilder) {
  // Bar 0 closes above its own high: its true range is the close minus the low.
  const Data d = data_of({{kDay0, 10, 11, 9, 12},
                          {kDay0 + 60, 12, 13, 11, 12},
                          {kDay0 + 120, 12, 12.5, 10, 11},
                          {kDay0 + 180, 11, 15, 11, 14}});
  // True ranges: 3, 2, 2.5, 4.
  expect_same(*d.atr(2), {3.0, 2.5, 2.5 + (2.5 - 2.5) / 2.0, 2.5 + (4.0 - 2.5) / 2.0}, "atr 2");
  // The period is longer than the data, so each value is a running mean; the last is (3 + 2 + 2.5
  // + 4) / 4 = 2.875.
  expect_same(*d.atr(10), {3.0, 2.5, 2.5, 2.875}, "atr running means");
}

// ATR and RSI as written out step by step, each stage into its own series: true ranges, or
// changes, gains and losses; Wilder's averages; the ratio.
std::vector<double> atr_by_hand(const Data& d, double n) {
  std::vector<double> tr;
  for (std::size_t i = 0; i < d.n(); ++i) {
    const double pc = i == 0 ? d.c()[0] : d.c()[i - 1];
    // The operands and their order match Data::atr, because the results are compared to the bit.
    tr.push_back(std::max(std::max(d.h()[i] - d.l()[i], std::fabs(d.h()[i] - pc)), std::fabs(d.l()[i] - pc)));
  }
  return test_data::wilder_by_hand(tr, n);
}

std::vector<double> rsi_by_hand(const Data& d, double n) {
  std::vector<double> gain, loss;
  for (std::size_t i = 0; i < d.n(); ++i) {
    const double change = i == 0 ? 0.0 : d.c()[i] - d.c()[i - 1];
    gain.push_back(std::max(change, 0.0));
    loss.push_back(std::max(-change, 0.0));
  }
  const auto up = test_data::wilder_by_hand(gain, n);
  const auto dn = test_data::wilder_by_hand(loss, n);
  std::vector<double> out;
  for (std::size_t i = 0; i < d.n(); ++i) {
    // Takes the same branch as Data::rsi when there is no average loss, so flat stretches give 100
    // here too.
    const double rs = dn[i] > 0.0 ? up[i] / dn[i] : std::numeric_limits<double>::infinity();
    out.push_back(100.0 - 100.0 / (1.0 + rs));
  }
  return out;
}

TEST(BasicSeries, AtrAndRsiMatchTheStepsWrittenOutToTheBit) {
  std::vector<Bar> steps;  // closes that stand still, jump and fall back: zero changes and ties
  for (int k = 0; k < 300; ++k) {
    // Every seventh close is 100, and so is every fifteenth, which puts two equal closes next to
    // each other at bars 14 and 15.
    const double c = k % 7 == 0 ? 100.0 : 100.0 + (k % 3) * 0.25 - (k % 5) * 0.5;
    steps.push_back({kDay0 + 60 * k, c, c + 0.5, c - 0.5, c, 1.0});
  }
  const struct {
    const char* name;
    Data d;
  } sets[] = {
      {"walk", data_of(walk(5000, 60))},
      {"short walk", data_of(walk(13, 60))},
      {"one bar", closes_data({100.0})},
      {"flat", closes_data(std::vector<double>(200, 42.0))},
      {"steps", data_of(steps)},
  };
  for (const auto& set : sets) {
    // Period 1 leaves only bar 0 to the running mean, while 4999 and above keep all 200 flat bars
    // and all 300 steps in it, so both loops of the averages are exercised.
    for (std::int64_t n : {1, 2, 3, 14, 50, 4999, 5000, 100000}) {
      const std::string row = std::string(set.name) + " n " + std::to_string(n);
      test_data::expect_bits(*set.d.atr(n), atr_by_hand(set.d, static_cast<double>(n)), "atr " + row);
      test_data::expect_bits(*set.d.rsi(n), rsi_by_hand(set.d, static_cast<double>(n)), "rsi " + row);
    }
  }
}

TEST(BasicSeries, VolumeMeans) {
  std::vector<Bar> bars;
  const double vols[] = {10, 20, 60, 0, 5};
  for (int k = 0; k < 5; ++k) bars.push_back({kDay0 + 60 * k, 10, 11, 9, 10, vols[k]});
  // The first two bars average what there is: 10, then 30 / 2. From bar 2 the window is three bars
  // wide, so bar 3 gives (20 + 60 + 0) / 3 and bar 4 gives (60 + 0 + 5) / 3.
  expect_same(*data_of(bars).sma_v(3), {10.0, 15.0, 30.0, 80.0 / 3.0, 65.0 / 3.0}, "sma_v 3");
}

}  // namespace
}  // namespace marnix
