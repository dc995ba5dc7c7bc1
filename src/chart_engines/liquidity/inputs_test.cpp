#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "chart_engines/liquidity/context.hpp"
#include "chart_engines/liquidity/test_bars.hpp"
#include "common/errors.hpp"

namespace liquidity::detail {
namespace {

using common::Json;
using fixtures::candle;
using fixtures::flat_candles;

std::vector<std::uint64_t> bits_of(const std::vector<double>& xs) {
  std::vector<std::uint64_t> out;
  for (double x : xs) out.push_back(std::bit_cast<std::uint64_t>(x));
  return out;
}

// The series of a list held as Json, screened in place and through the shared table: both
// must give the same bars to the bit, or the same refusal.
Series series_both_ways(const Json& candles) {
  std::string refused_in_place, refused_table;
  std::optional<Series> in_place, table;
  try {
    in_place = build_series(detail::screen(candles));
  } catch (const common::ValueError& e) {
    refused_in_place = e.what();
  }
  try {
    table = build_series(detail::screen(common::candle_table(candles)));
  } catch (const common::ValueError& e) {
    refused_table = e.what();
  }
  EXPECT_EQ(refused_in_place, refused_table);
  if (!table || !in_place) {
    EXPECT_EQ(table.has_value(), in_place.has_value());
    throw common::ValueError(refused_table.empty() ? refused_in_place : refused_table);
  }
  EXPECT_EQ(in_place->n, table->n);
  EXPECT_EQ(in_place->t, table->t);
  EXPECT_EQ(in_place->has_volume, table->has_volume);
  for (auto list : {&Series::o, &Series::h, &Series::lo, &Series::c, &Series::v, &Series::atr, &Series::vol_avg}) {
    EXPECT_EQ(bits_of((*in_place).*list), bits_of((*table).*list));
  }
  return std::move(*table);
}

// The screening and the series on a candle list held as Json, checked both ways.
std::vector<std::size_t> screen(const Json& candles) {
  std::vector<std::size_t> rows = detail::screen(common::candle_table(candles)).rows;
  EXPECT_EQ(detail::screen(candles).rows, rows);
  series_both_ways(candles);
  return rows;
}
Series series_of(const Json& candles) { return series_both_ways(candles); }

constexpr const char* kTooFew = "Liquidity zones need at least 30 candles / bricks.";

std::string refusal(const Json& candles) {
  try {
    screen(candles);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "";
}

TEST(Screening, CountsOnlyUsableCandles) {
  Json candles = flat_candles(29);
  for (Json bad : {Json("x"), Json(nullptr), Json{{"open", 1}, {"high", 2}, {"low", 0}},
                   Json{{"open", 1}, {"high", 2}, {"low", 0}, {"close", "101.5"}},
                   Json{{"open", 1}, {"high", NAN}, {"low", 0}, {"close", 1}},
                   Json{{"open", 1}, {"high", INFINITY}, {"low", 0}, {"close", 1}}}) {
    candles.push_back(bad);
  }
  EXPECT_EQ(refusal(candles), kTooFew);
  candles.push_back(candle(1, 2, 0, 1));
  EXPECT_EQ(screen(candles).size(), 30u);
}

TEST(Screening, KeepsBooleanPricesAndInvertedBars) {
  Json candles = flat_candles(30);
  candles[0]["close"] = true;
  candles[1]["high"] = 90.0;  // below its low
  ASSERT_EQ(screen(candles).size(), 30u);
  Series s = series_of(candles);
  EXPECT_EQ(s.c[0], 1.0);
  EXPECT_EQ(s.h[1], 90.0);
}

TEST(Screening, CutKeepsNewestAfterDroppingBadEntries) {
  Json candles = Json::array();
  for (int i = 0; i < 12500; ++i) {
    candles.push_back(candle(1, 2, 0, 1, 1000 + i));
    if (i % 40 == 0) candles.push_back(Json{{"open", "bad"}});
  }
  const common::CandleTable table = common::candle_table(candles);
  auto rows = detail::screen(table).rows;
  ASSERT_EQ(rows.size(), MAX_BARS);
  EXPECT_EQ(table.at(rows[0], common::CandleKey::time), 1500);  // the 501st valid candle
}

TEST(Screening, InfiniteVolumeDropsTheCandle) {
  Json candles = flat_candles(31);
  candles[3]["volume"] = INFINITY;
  candles[4]["flowVol"] = -INFINITY;
  candles[5]["volume"] = NAN;  // a NaN volume only counts as none
  EXPECT_EQ(refusal(candles), kTooFew);
  candles.push_back(candle(100, 100.5, 99.5, 100));
  Series s = series_of(candles);
  ASSERT_EQ(s.n, 30u);
  EXPECT_EQ(s.v[3], 0.0);  // the NaN volume, now at index 3
  for (double x : s.vol_avg) EXPECT_FALSE(std::isnan(x));
}

TEST(Series, TimeFallsBackToIndexAfterCut) {
  Json candles = flat_candles(30);
  candles[5].erase("time");
  candles[6]["time"] = false;
  candles[7]["time"] = 1700000123.9;
  candles[8]["time"] = " 42 ";
  candles[9]["time"] = true;
  Series s = series_of(candles);
  EXPECT_EQ(s.t[5], 5);
  EXPECT_EQ(s.t[6], 6);
  EXPECT_EQ(s.t[7], 1700000123);
  EXPECT_EQ(s.t[8], 42);
  EXPECT_EQ(s.t[9], 1);
}

// Read in place, a record's fields are found by their exact names; near misses and the
// fields other engines read are left alone, and a time is read the same whether it is an
// integer (read at once) or anything else (read once its bar's place is known).
TEST(Screening, InPlaceFindsTheSameFieldsAsTheTable) {
  Json candles = flat_candles(40);
  candles[0]["Open"] = 7;
  candles[1]["opens"] = 7;
  candles[2]["lowx"] = 7;
  candles[3]["closes"] = 7;
  candles[4]["flowvol"] = 7;
  candles[5]["volumes"] = 7;
  candles[6]["buy"] = 7;
  candles[6]["delta"] = 7;
  candles[7]["time"] = 0;
  candles[8]["time"] = -5;
  candles[9]["time"] = std::uint64_t{77};
  candles[10]["time"] = 3.0;
  candles[11]["time"] = "8";
  candles[12]["time"] = nullptr;
  candles[13]["flowVol"] = "9";
  candles[14]["flowVol"] = false;
  candles[15]["volume"] = true;
  candles[16]["volume"] = "";
  candles[17]["volume"] = std::uint64_t{4};
  candles[18] = Json::array({1, 2, 3, 4});
  candles[19] = Json{{"low", 99}, {"close", 100}, {"time", 5}, {"high", 101}, {"open", 100}};
  candles[20].erase("low");
  Series s = series_of(candles);
  ASSERT_EQ(s.n, 38u);
  EXPECT_EQ(s.t[7], 7);  // time 0 is none: the bar's index
  EXPECT_EQ(s.t[8], -5);
  EXPECT_EQ(s.t[9], 77);
  EXPECT_EQ(s.t[10], 3);
  EXPECT_EQ(s.t[11], 8);
  EXPECT_EQ(s.t[12], 12);
  EXPECT_EQ(s.t[18], 5);  // the reordered record, after the list entry was dropped
  EXPECT_EQ(s.v[13], 0.0);  // a text flowVol is no number: the volume, absent, is 0
  EXPECT_EQ(s.v[15], 1.0);
  EXPECT_EQ(s.v[17], 4.0);
  EXPECT_EQ(s.lo[0], s.lo[1]);
}

TEST(Series, UnreadableTimeOrVolumeIsRefused) {
  for (Json bad : {Json("12.5"), Json("soon"), Json(NAN), Json::array({1})}) {
    Json candles = flat_candles(30);
    candles[2]["time"] = bad;
    EXPECT_THROW(series_of(candles), common::ValueError) << bad.dump();
  }
  {
    // Every time is read before any volume, read at once or not.
    Json candles = flat_candles(30);
    candles[2]["volume"] = "lots";
    candles[20]["time"] = "soon";
    EXPECT_THROW(series_of(candles), common::ValueError);
    try {
      detail::build_series(detail::screen(candles));
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "A candle time cannot be read as a whole number: 'soon'.");
    }
  }
  for (Json bad : {Json("lots"), Json::object({{"a", 1}})}) {
    Json candles = flat_candles(30);
    candles[2]["volume"] = bad;
    EXPECT_THROW(series_of(candles), common::ValueError) << bad.dump();
  }
}

TEST(Series, VolumeChoice) {
  struct {
    Json flow;  // null here means the key is absent
    Json volume;
    double want;
  } cases[] = {
      {0, 900, 0.0},      {Json(), 900, 900.0}, {"12", 900, 900.0},
      {Json(), "900", 900.0}, {Json(), -5, 0.0},  {-3.0, 900, 0.0},
      {true, 900, 1.0},   {Json(), Json(), 0.0},
  };
  for (const auto& row : cases) {
    Json candles = flat_candles(30);
    if (!row.flow.is_null()) candles[0]["flowVol"] = row.flow;
    if (!row.volume.is_null()) candles[0]["volume"] = row.volume;
    Series s = series_of(candles);
    EXPECT_EQ(s.v[0], row.want) << row.flow.dump() << " / " << row.volume.dump();
  }
  Json candles = flat_candles(30);
  candles[0]["flowVol"] = nullptr;
  candles[0]["volume"] = 900;
  EXPECT_EQ(series_of(candles).v[0], 900.0);
}

TEST(Series, HasVolumeNeedsMoreThanHundredOfLastTwoHundred) {
  struct {
    std::size_t bars, with_volume;
    bool want;
  } cases[] = {{100, 100, false}, {200, 100, false}, {200, 101, true}, {400, 101, true}};
  for (const auto& row : cases) {
    Json candles = flat_candles(row.bars);
    for (std::size_t i = 0; i < row.with_volume; ++i) candles[row.bars - 1 - i]["volume"] = 5;
    EXPECT_EQ(series_of(candles).has_volume, row.want)
        << row.bars << " bars, " << row.with_volume << " with volume";
  }
}

TEST(Series, VolumeAverageWindowOfFifty) {
  Json candles = flat_candles(60);
  for (int i = 0; i < 60; ++i) candles[i]["volume"] = i + 1;
  Series s = series_of(candles);
  EXPECT_EQ(s.vol_avg[0], 1.0);
  EXPECT_DOUBLE_EQ(s.vol_avg[49], 25.5);  // mean of 1..50
  EXPECT_DOUBLE_EQ(s.vol_avg[50], 26.5);  // mean of 2..51
}

TEST(Atr, SeedsWithFirstRangeAndSmoothsOverFourteen) {
  std::vector<double> h = {110, 12, 13}, lo = {100, 10, 11}, c = {105, 11, 12};
  auto a = _atr(h, lo, c);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], 10.0);
  EXPECT_EQ(a[1], (10.0 * 13 + 95.0) / 14);  // |low - previous close| is the range
  EXPECT_EQ(a[2], (a[1] * 13 + 2.0) / 14);
  EXPECT_TRUE(_atr({}, {}, {}).empty());
}

// The series works the ATR out beside its other lists: the same values, to the bit, as
// _atr on its highs, lows and closes, inverted and flat bars included.
TEST(Atr, SeriesHoldsTheSameValuesAsAtr) {
  Json candles = testing_support::candle_list(testing_support::random_walk(700, 3), {.volumes = {}, .otherwise = std::nullopt});
  candles[10]["high"] = candles[10]["low"].get<double>() - 2;
  for (int i = 20; i < 40; ++i) candles[i] = candle(101, 101, 101, 101);
  Series s = series_of(candles);
  EXPECT_EQ(bits_of(s.atr), bits_of(_atr(s.h, s.lo, s.c)));
}

TEST(Settings, NumbersAreClampedAndCountsTruncated) {
  auto read = [](Json cfg) { return read_settings(cfg); };
  EXPECT_EQ(read({{"pivotLeft", "7"}}).left, 7);
  EXPECT_EQ(read({{"pivotLeft", 7.9}}).left, 7);
  EXPECT_EQ(read({{"pivotLeft", 1}}).left, 2);
  EXPECT_EQ(read({{"pivotLeft", 1000}}).left, 30);
  EXPECT_EQ(read({{"pivotLeft", nullptr}}).left, 5);
  EXPECT_EQ(read({{"pivotLeft", "many"}}).left, 5);
  EXPECT_EQ(read({{"minScore", 49.5}}).min_score, 49.5);
  EXPECT_EQ(read({{"tolerance", 0}}).tol, 0.05);
  EXPECT_EQ(read({{"breakAtr", -1}}).break_atr, 0.0);
  EXPECT_EQ(read({{"reactAtr", INFINITY}}).react_atr, 1.0);
  EXPECT_EQ(read({{"sweptBars", true}}).swept_recent_bars, 1);
  EXPECT_EQ(read(Json::object()).max_distance, 6);
}

TEST(Settings, FlagsUseTruthOfPresentValue) {
  auto read = [](Json cfg) { return read_settings(cfg); };
  EXPECT_TRUE(read(Json::object()).show_swept);
  EXPECT_FALSE(read({{"showSwept", nullptr}}).show_swept);
  EXPECT_TRUE(read({{"showSwept", "false"}}).show_swept);
  EXPECT_FALSE(read({{"showSwept", Json::array()}}).show_swept);
  EXPECT_TRUE(read({{"showWeak", 1}}).show_weak);
  EXPECT_FALSE(read(Json::object()).show_weak);
}

TEST(Settings, NonRecordIsRefused) {
  EXPECT_THROW(read_settings(Json::array()), common::ValueError);
  EXPECT_THROW(read_settings(nullptr), common::ValueError);
  EXPECT_THROW(screen(Json::object()), common::ValueError);
}

}  // namespace
}  // namespace liquidity::detail
