/*
 * Checks the last-bar read-out on six flat bars whose RSI and lines are overwritten where a case
 * needs it. Bar 5 is the last bar and bar 2 the one three bars earlier, so those two entries
 * decide the momentum word. Values sitting exactly on a limit make up much of the table.
 */
#include <gtest/gtest.h>

#include "chart_engines/rivolten/series_fixture.hpp"
#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {
namespace {

using common::Json;
using fixture::classic_zones;
using fixture::flat_series;

TEST(Status, ZoneAndMomentumWords) {
  struct {
    const char* name;
    double before, last;  // RSI three bars back and at the last bar
    std::optional<double> ob, os;
    const char* zone;
    const char* momentum;
  } cases[] = {
      {"on the top line", 60.0, 70.0, 70.0, 30.0, "Overbought", "rising"},
      {"on the bottom line", 40.0, 30.0, 70.0, 30.0, "Oversold", "falling"},
      {"exactly fifty", 49.0, 50.0, 70.0, 30.0, "Bullish", "flat"},
      {"change of 1.01", 49.0, 50.01, 70.0, 30.0, "Bullish", "rising"},
      {"change of -1", 50.0, 49.0, 70.0, 30.0, "Bearish", "flat"},
      {"zero bottom line reads 30", 20.0, 29.0, 70.0, 0.0, "Oversold", "rising"},
      {"missing top line reads 70", 60.0, 71.0, std::nullopt, 30.0, "Overbought", "rising"},
  };
  for (const auto& c : cases) {
    auto s = flat_series(6);
    s.rsi[2] = c.before;
    s.rsi[5] = c.last;
    auto z = classic_zones(6);
    z.ob_line[5] = c.ob;
    z.os_line[5] = c.os;
    auto st = status_record(s, z, {}, {});
    EXPECT_EQ(st["zone"], c.zone) << c.name;
    EXPECT_EQ(st["momentum"], c.momentum) << c.name;
    // The reported line must be the raw one, including 0 and null, and not the fallback used for
    // the zone word.
    EXPECT_EQ(st["os"], c.os ? Json(*c.os) : Json(nullptr)) << c.name;
  }
}

TEST(Status, NullsAndTheLastRecords) {
  auto s = flat_series(6);
  s.rsi[5] = 61.23456;
  // Removing the RSI three bars back leaves momentum without a start value, so it is null although
  // the last RSI exists.
  s.rsi[2] = std::nullopt;
  auto z = classic_zones(6, -1);
  auto st = status_record(s, z, {}, {});
  EXPECT_EQ(st["rsi"], 61.23);
  EXPECT_TRUE(st["signal"].is_null());
  EXPECT_TRUE(st["momentum"].is_null());
  EXPECT_EQ(st["trend"], -1);
  EXPECT_TRUE(st["lastDivergence"].is_null());
  EXPECT_TRUE(st["lastSignal"].is_null());

  s.rsi[5] = std::nullopt;
  s.sig[5] = 44.444;
  std::vector<Signal> signals = {{1, 60, true, 69.0, 70.0, 1.0}, {4, 240, false, 31.0, 30.0, 2.0}};
  Divergence d;
  // The first divergence keeps i2 at 0, so finding 3 in the record proves that the last entry was
  // taken.
  d.i2 = 3;
  st = status_record(s, z, signals, {Divergence{}, d});
  EXPECT_EQ(st["zone"], "\u2014");
  EXPECT_EQ(st["signal"], 44.44);
  EXPECT_EQ(st["lastSignal"], to_json(signals[1]));
  EXPECT_EQ(st["lastDivergence"]["i2"], 3);
  std::vector<std::string> keys;
  for (auto it = st.begin(); it != st.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rsi", "signal", "zone", "trend", "ob", "os", "momentum",
                                            "lastDivergence", "lastSignal"}));
}

}  // namespace
}  // namespace rivolten::detail
