/*
 * Feeds hand-made RSI paths and zone lines straight to the zone exit stage, with no candles or RSI
 * calculation involved. The cases fix which side of a line counts as inside: touching it is still
 * in the zone, and only a strict crossing back marks a turn. The last test also fixes the text of
 * a signal's record.
 */
#include <gtest/gtest.h>

#include "chart_engines/rivolten/series_fixture.hpp"
#include "chart_engines/rivolten/stages.hpp"
#include "common/json/json_text.hpp"

namespace rivolten::detail {
namespace {

using fixture::classic_zones;
using fixture::flat_series;

TEST(ZoneExits, MarksTheTurnOutOfAZoneOnly) {
  struct {
    const char* name;
    double a, b;
    int want;  // 1 sell, -1 buy, 0 none
  } cases[] = {
      {"leaves overbought", 70.0, 69.99, 1},
      {"lands on the top line", 71.0, 70.0, 0},
      {"enters overbought", 69.0, 72.0, 0},
      {"leaves oversold", 30.0, 30.01, -1},
      {"lands on the bottom line", 29.0, 30.0, 0},
      {"enters oversold", 31.0, 28.0, 0},
      {"stays between", 50.0, 55.0, 0},
  };
  for (const auto& c : cases) {
    auto s = flat_series(2);
    s.rsi = {c.a, c.b};
    s.c = {10.0, 11.5};
    auto out = zone_exits(s, classic_zones(2));
    ASSERT_EQ(out.size(), c.want == 0 ? 0u : 1u) << c.name;
    if (c.want == 0) continue;
    EXPECT_EQ(out[0].sell, c.want == 1) << c.name;
    EXPECT_EQ(out[0].level, c.want == 1 ? 70.0 : 30.0) << c.name;
    EXPECT_EQ(out[0].price, 11.5) << c.name;
    EXPECT_EQ(out[0].i, 1u) << c.name;
    EXPECT_EQ(out[0].time, 1060) << c.name;
  }
}

TEST(ZoneExits, PreviousRsiIsReadAgainstTheCurrentLine) {
  auto s = flat_series(2);
  s.rsi = {75.0, 68.0};
  auto z = classic_zones(2);
  // Against its own bar's line of 80, an RSI of 75 would not be overbought. Against the current 70
  // it is, and 68 lies below, so a sell results.
  z.ob_line = {80.0, 70.0};  // uptrend line, then no trend
  auto out = zone_exits(s, z);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].sell);
  EXPECT_EQ(out[0].level, 70.0);
}

TEST(ZoneExits, NullsGiveNothingAndTheRecordRoundsOnlyRsi) {
  auto s = flat_series(4);
  s.rsi = {std::nullopt, 20.0, 31.23456, 29.0};
  auto z = classic_zones(4);
  // Bar 0's lines are not read, and bar 1 is skipped for its missing previous RSI. Bar 2 rises
  // from 20 over 30.123456789 and is the one signal, with its level left unrounded.
  z.ob_line[0] = z.os_line[0] = std::nullopt;
  z.os_line[2] = 30.123456789;
  auto out = zone_exits(s, z);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(common::dump(to_json(out[0])),
            R"({"i": 2, "time": 1120, "side": "buy", "kind": "os-exit", "rsi": 31.23, )"
            R"("level": 30.123456789, "price": 250.0})");
}

}  // namespace
}  // namespace rivolten::detail
