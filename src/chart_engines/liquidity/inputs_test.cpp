#include <cmath>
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

// The screening and the series on a candle list held as Json.
std::vector<std::size_t> screen(const Json& candles) { return detail::screen(common::candle_table(candles)).rows; }
Series series_of(const Json& candles) { return build_series(detail::screen(common::candle_table(candles))); }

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

TEST(Series, UnreadableTimeOrVolumeIsRefused) {
  for (Json bad : {Json("12.5"), Json("soon"), Json(NAN), Json::array({1})}) {
    Json candles = flat_candles(30);
    candles[2]["time"] = bad;
    EXPECT_THROW(series_of(candles), common::ValueError) << bad.dump();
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
