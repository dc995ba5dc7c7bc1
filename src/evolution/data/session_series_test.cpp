/*
 * Checks the renko, VWAP and opening-range series against small sets worked out by hand. Closes or
 * rows of bars become a Data, whose series are compared with the expected numbers. Since a Data
 * keeps the series it has built, the tests also look at its cache: the key texts, the number of
 * entries, and whether two calls return the same pointer. Refused arguments are matched by their
 * full sentence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
using testing_support::throws_sentence;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// In "edges count" the box is 10: 95 is half a box down and does nothing, 89.5 sets the edge at
// 90, and 80 lies exactly one box lower, which counts. The turn up then needs 100, so 99 is not
// enough and 101 is.
TEST(Renko, WorkedWalks) {
  const struct {
    const char* name;
    std::vector<double> closes;
    double box;
    std::vector<std::int8_t> want;
  } rows[] = {
      {"bricks and turns", {100, 104, 111, 131, 118, 109, 98, 115, 121}, 10, {0, 0, 1, 1, 1, -1, -1, -1, 1}},
      {"edges count", {100, 95, 89.5, 80, 99, 101}, 10, {0, 0, -1, -1, -1, 1}},
      {"one bar", {100}, 10, {0}},
      {"constant", {100, 100, 100}, 1, {0, 0, 0}},
  };
  for (const auto& r : rows) EXPECT_EQ(*closes_data(r.closes).renko(r.box), r.want) << r.name;
}

TEST(Renko, KeysToSixDigits) {
  const struct {
    double box;
    const char* key;
  } rows[] = {{12.5, "rk12.5"},        {2.0, "rk2"},         {0.123456789, "rk0.123457"},
              {0.000015, "rk1.5e-05"}, {1.5e6, "rk1.5e+06"}, {1.2345671, "rk1.23457"}};
  for (const auto& r : rows) {
    // A fresh set for each row, so a key cannot be left over from the row before.
    const Data d = closes_data({100, 101});
    d.renko(r.box);
    EXPECT_TRUE(d.cached(r.key)) << r.key;
  }
  // The second close lies between 100 plus one box and 100 plus the other: 1.2345671 gives a brick
  // there, 1.2345674 would not. The shared pointer therefore shows that the second call got the
  // first one's walk.
  const Data d = closes_data({100, 101.2345672, 102.4691343, 100.0});
  const Directions first = d.renko(1.2345671);
  EXPECT_EQ(d.renko(1.2345674).get(), first.get());
  EXPECT_EQ(d.cache_size(), 1U);
}

TEST(Renko, Refusals) {
  const Data d = closes_data({100, 101});
  for (double box : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(d.renko(box), common::ValueError) << box;
  }
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { d.renko(0.0); },
                                                  "The renko box must be a finite number above 0, not 0.0."));
  // The move from 100 to 101 divided by this box overflows to infinity, so the refusal comes from
  // inside the walk, after the box itself was accepted.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { d.renko(5e-324); },
                                                  "The renko box 5e-324 is too small for these prices."));
  EXPECT_TRUE(
      throws_sentence<common::ValueError>([&] { data_of({}).renko(1.0); }, "The renko series needs at least one bar."));
  // A build that throws leaves no entry behind.
  EXPECT_EQ(d.cache_size(), 0U);
}

// Bars in sessions: each entry of `days` is the number of bars of one UTC day.
std::vector<Bar> in_days(const std::vector<int>& days, const std::vector<double>& h, const std::vector<double>& l,
                         const std::vector<double>& c, const std::vector<double>& v) {
  std::vector<Bar> out;
  std::size_t k = 0;
  for (std::size_t day = 0; day < days.size(); ++day) {
    for (int j = 0; j < days[day]; ++j, ++k) {
      out.push_back({kDay0 + 86400 * static_cast<std::int64_t>(day) + 60 * j, c[k], h[k], l[k], c[k], v[k]});
    }
  }
  return out;
}

// Typical prices of the first day are 10, 12 and 12: (10 * 100 + 12 * 300) / 400 = 11.5, and the
// third bar without volume keeps that. The second day starts afresh at its typical price 20, then
// 21 * 50 / 50 = 21.
TEST(Vwap, SessionsAndEmptyVolume) {
  const Data d =
      data_of(in_days({3, 2}, {12, 13, 14, 21, 22}, {9, 10, 11, 18, 19}, {9, 13, 11, 21, 22}, {100, 300, 0, 0, 50}));
  expect_same(*d.vwap(), {10, 11.5, 11.5, 20, 21}, "vwap");
  EXPECT_EQ(d.vwap().get(), d.vwap().get());
  EXPECT_TRUE(d.cached("vwap"));
  const Data quiet = data_of(in_days({3}, {12, 13, 14}, {9, 10, 11}, {9, 13, 11}, {0, 0, 0}));
  expect_same(*quiet.vwap(), {10, 12, 12}, "no volume");
  EXPECT_TRUE(data_of({}).vwap()->empty());
}

TEST(OpeningRange, FirstBarsOfEachSession) {
  const Data d =
      data_of(in_days({3, 1, 2}, {10, 12, 15, 9, 8, 7}, {8, 9, 7, 5, 6, 4}, {9, 10, 8, 6, 7, 5}, {0, 0, 0, 0, 0, 0}));
  // The third bar's high of 15 comes too late to count, and the one-bar day never reaches two
  // bars, so it stays NaN.
  const auto two = d.opening_range(2);
  expect_same(two->first, {kNaN, 12, 12, kNaN, kNaN, 8}, "hi k 2");
  expect_same(two->second, {kNaN, 8, 8, kNaN, kNaN, 4}, "lo k 2");
  const auto one = d.opening_range(1);
  expect_same(one->first, {10, 10, 10, 9, 8, 8}, "hi k 1");
  expect_same(one->second, {8, 8, 8, 5, 6, 6}, "lo k 1");
  // A fractional k is compared as it stands: the range of the first bar, shown from the second.
  const auto half = d.opening_range(1.5);
  expect_same(half->first, {kNaN, 10, 10, kNaN, kNaN, 8}, "hi k 1.5");
  expect_same(half->second, {kNaN, 8, 8, kNaN, kNaN, 6}, "lo k 1.5");
  // The key holds the number as it was given, so 2 and 2.0 are built and kept apart.
  EXPECT_NE(d.opening_range(2.0).get(), two.get());
  EXPECT_TRUE(d.cached("or2.0"));
  EXPECT_TRUE(data_of({}).opening_range(3)->first.empty());
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { d.opening_range(0); }, "The opening range length must be a whole number from 1 to 2147483647, not 0."));
}

}  // namespace
}  // namespace marnix
