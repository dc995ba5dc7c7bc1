/*
 * Runs whole charts through the ladder entry and checks the bar records, the forming state, the
 * alerts and the reply's keys and totals. Two builders make most alert charts: one turns a list of
 * deltas into one sample per bar, the other puts a heavy bar after thirty quiet ones. The
 * fixture's default time lies long after the bars, so the newest bar is the alert bar unless a
 * test sets an earlier time. Thresholds are tested at their exact value and just beyond it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "order_flow/quorrelin/ladder.hpp"
#include "order_flow/quorrelin/ladder_fixture.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::LadderChart;

// Keeps the reply's order, so comparing whole lists also checks the order of the rules.
std::vector<std::string> kinds(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& a : reply["alerts"]) out.push_back(a["kind"].get<std::string>());
  return out;
}

// Bars of 100 to 110 whose deltas are `deltas`, one buy or sell sample each.
LadderChart with_deltas(const std::vector<double>& deltas) {
  LadderChart chart;
  chart.flat(static_cast<int>(deltas.size()));
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    const auto t = static_cast<std::int64_t>(i) * 60;
    // A delta of 0 adds no sample at all, leaving the bar without ticks.
    if (deltas[i] != 0) chart.sample(t, 105, std::fabs(deltas[i]), deltas[i] > 0 ? 1 : -1);
  }
  // The entry refuses an empty sample list, so an all-zero chart gets one sample without volume:
  // it adds a tick but no delta.
  if (chart.t.empty()) chart.sample(0, 105, 0, 1);
  return chart;
}

TEST(LadderBars, BarRecordsCarryTheFlowUnrounded) {
  LadderChart chart;
  // Bar 0 has buy 3 and sell 1, so its strength is 2 / 4 = 0.5.
  chart.flat(3).sample(0, 105, 3, 1).sample(1, 105, 1, -1).sample(60, 105, 0.1, 1).sample(61, 105, 0.2, 1);
  const Json bars = chart.run()["bars"];
  EXPECT_EQ(bars[0]["delta"], 2.0);
  EXPECT_EQ(bars[0]["strength"], 0.5);
  EXPECT_EQ(bars[1]["strength"], 1.0);
  EXPECT_EQ(bars[1]["buy"], 0.1 + 0.2);
  // In doubles 0.1 + 0.2 is slightly more than 0.3, so any rounding of the record would show here.
  EXPECT_NE(bars[1]["buy"], 0.3);
  // A bar without samples still gets a full record; its strength is 0 because the division is
  // skipped when the total is 0.
  const Json& empty = bars[2];
  EXPECT_EQ(empty, Json::parse(R"({"time": 120, "open": 105.0, "high": 110.0, "low": 100.0, "close": 105.0,
      "volume": 0.0, "buy": 0.0, "sell": 0.0, "delta": 0.0, "ticks": 0, "strength": 0.0, "bubble": null})"));
}

TEST(LadderBars, TheNewestBarFormsUntilItsPeriodEnds) {
  // The newest of the eleven bars opens at 600 and ends at 660; at exactly 660 it already counts
  // as closed.
  const struct {
    double now;
    bool forming;
  } cases[] = {{659.5, true}, {660.0, false}, {661.0, false}};
  for (const auto& c : cases) {
    LadderChart chart;
    chart.flat(11).sample(0, 105, 1, 1);
    chart.now = c.now;
    EXPECT_EQ(chart.run()["forming"], c.forming) << c.now;
  }
}

TEST(LadderBars, TrueRangeCountsTheGapAndTheNewestBarsTicksAndTrades) {
  LadderChart chart;
  // Bar 1 ranges over 2 but its high lies 4 above the previous close of 100, so its true range is
  // 4. Bar 2 has no gap and keeps its range of 2.
  chart.row(0, 100, 101, 99, 100).row(60, 103, 104, 102, 103).row(120, 103, 104, 102, 103);
  chart.sample(120, 103, 1, 1, 3.0).sample(121, 103, 1, -1, 2.0);
  // The stages are called directly because the reply does not carry the true range.
  const common::CandleTable t = common::candle_table(chart.rows);
  const detail::BarTable bars = detail::bar_table(t, detail::kept_rows(t));
  const detail::BarFlow flow = detail::bar_flow(samples_from_json(chart.samples(), SampleKeys::kAll), bars, t, 60, 0,
                                                read_ladder_settings(chart.cfg));
  const detail::ChartBarsOut out = detail::chart_bars(bars, flow, 60, testing_support::kLater, chart.cfg);
  EXPECT_EQ(out.tr, (Series{2.0, 4.0, 2.0}));
  EXPECT_EQ(out.ticks_last, 2);
  // Ticks count samples and trades add their counts: two samples of 3 and 2 trades.
  EXPECT_EQ(out.trades_last, 5.0);
  const Json reply = chart.run();
  EXPECT_EQ(reply["ticksLastBar"], 2);
  EXPECT_EQ(reply["tapeSpeed"], 5.0);

  // The only sample lies in the oldest bar, so the newest has no ticks or trades even though the
  // chart has flow.
  LadderChart quiet;
  quiet.flat(3).sample(0, 105, 1, 1);
  EXPECT_EQ(quiet.run()["ticksLastBar"], 0);
  EXPECT_EQ(quiet.run()["tapeSpeed"], 0.0);
}

TEST(LadderAlerts, DeltaFlips) {
  const struct {
    double before, at;
    std::vector<std::string> want;
  } cases[] = {
      {0, 5, {"flipBull"}}, {0, -5, {"flipBear"}}, {-2, 5, {"flipBull"}}, {2, -5, {"flipBear"}},
      {5, 0, {}},           {3, 7, {}},            {-3, -7, {}},
  };
  for (const auto& c : cases) {
    // The leading delta of 1 only brings the chart to the three rows the entry needs; the flip is
    // judged between the second and third bars. With so few bars the 20-bar averages cannot add
    // alerts.
    const Json reply = with_deltas({1, c.before, c.at}).run();
    EXPECT_EQ(kinds(reply), c.want) << c.before << " then " << c.at;
  }
}

TEST(LadderAlerts, AFormingBarLeavesTheAlertsToTheBarBefore) {
  LadderChart chart = with_deltas({1, -2, 5, -3});
  // The alert bar becomes the one at 120, where -2 is followed by 5.
  chart.now = 180.5;  // the bar at 180 is still open
  const Json reply = chart.run();
  ASSERT_EQ(kinds(reply), std::vector<std::string>{"flipBull"});
  EXPECT_EQ(reply["alerts"][0], Json::parse(
      R"({"time": 120, "kind": "flipBull", "text": "delta flipped BULLISH \u2014 aggressive buyers stepping in"})"));
  // Only the alerts step back a bar; barTime and delta still describe the forming one.
  EXPECT_EQ(reply["barTime"], 180);
  EXPECT_EQ(reply["delta"], -3.0);
  // At 240 the newest bar has ended, so the same chart is now judged on 5 followed by -3.
  chart.now = 240;
  const Json closed = chart.run();
  ASSERT_EQ(kinds(closed), std::vector<std::string>{"flipBear"});
  EXPECT_EQ(closed["alerts"][0]["time"], 180);
  EXPECT_EQ(closed["alerts"][0]["text"], "delta flipped BEARISH \u2014 aggressive sellers stepping in");
}

TEST(LadderAlerts, SpikeNeedsMoreThanTwiceTheAverage) {
  const struct {
    std::size_t bars;
    double newest;
    bool spike;
  } cases[] = {{20, 19, false}, {20, 20, true}, {19, 1000, false}};
  // The limit is twice the average. A newest delta of 20 lifts that average to 9.55 and passes
  // 19.1, while 19 only equals 2 x 9.5. With 19 bars there is no 20-bar average, so even 1000
  // raises nothing.
  for (const auto& c : cases) {
    std::vector<double> deltas(c.bars, 9.0);
    deltas.back() = c.newest;  // the average of 19 nines and 19 is 9.5
    const auto got = kinds(with_deltas(deltas).run());
    EXPECT_EQ(std::count(got.begin(), got.end(), "spike"), c.spike ? 1 : 0) << c.bars << " " << c.newest;
  }
  const Json reply = with_deltas(std::vector<double>(19, 9.0)).run();
  EXPECT_TRUE(reply["alerts"].empty());
}

TEST(LadderAlerts, AbsorptionNeedsHeavyVolumeOnATinyRange) {
  const struct {
    const char* name;
    double newest;
    double high;
    bool absorption;
  } cases[] = {
      {"exactly 1.8 times", 171, 101, false},  // the average of 19 x 91 and 171 is 95
      {"above 1.8 times", 172, 101, true},
      {"range too wide", 172, 109, false},
  };
  for (const auto& c : cases) {
    LadderChart chart;
    chart.flat(19);
    // The close drops from 105 to 100.5, so with a high of 101 the true range is 5 while the bar's
    // own range is only 1. With a high of 109 the range is 9, too wide for the rule.
    chart.row(19 * 60, 100.5, c.high, 100, 100.5);
    // Equal buys and sells keep the deltas at 0 while each bar totals 91, so volume alone drives
    // the result. A newest total of 172 makes the average 95.05 and the limit 171.09.
    for (int i = 0; i < 19; ++i) chart.sample(i * 60, 105, 45.5, 1).sample(i * 60 + 1, 105, 45.5, -1);
    chart.sample(19 * 60, 100.5, c.newest / 2, 1).sample(19 * 60 + 1, 100.5, c.newest / 2, -1);
    const auto got = kinds(chart.run());
    EXPECT_EQ(std::count(got.begin(), got.end(), "absorption"), c.absorption ? 1 : 0) << c.name;
  }
}

// 30 bars of falling volume with one buy each, then a bar whose two samples are `buy` and
// `sell`: the newest carries a large bubble on the short horizons.
LadderChart bubble_chart(double open, double close, double buy, double sell) {
  LadderChart chart;
  // All three horizons are shorter than the 30 bars before the newest one.
  chart.cfg = {{"bubShort", 5}, {"bubMid", 10}, {"bubLong", 20}};
  for (int i = 0; i < 30; ++i) {
    // The row's own volume replaces the sampled 1 in these bars. The newest row has none, so its
    // volume is buy plus sell, about two million against a thousand.
    chart.row(i * 60, 105, 110, 100, 105).volume(static_cast<std::size_t>(i), 1000.0 - i * 0.001);
    chart.sample(i * 60, 105, 1, 1);
  }
  chart.row(1800, open, 110, 100, close);
  // Two samples are needed: chart_bars marks a bar's delta as usable only with more than one tick.
  chart.sample(1800, 105, buy, 1).sample(1801, 105, sell, -1);
  return chart;
}

TEST(LadderAlerts, BubbleRules) {
  const struct {
    const char* name;
    LadderChart chart;
    std::vector<std::string> want;
  } cases[] = {
      {"extreme sell", bubble_chart(110, 100, 1, 2e6), {"largeSell", "extremeSell"}},
      {"extreme buy", bubble_chart(100, 110, 2e6, 1), {"largeBuy", "extremeBuy"}},
      {"absorption", bubble_chart(105, 105, 1e6, 1e6), {"bubbleAbsorb"}},
  };
  for (const auto& c : cases) {
    const Json reply = c.chart.run();
    std::vector<std::string> got;
    for (const std::string& k : kinds(reply)) {
      // These charts can also trip the flow rules: going from a delta of 1 to about minus two
      // million is a bearish flip. Such kinds are dropped so that only the bubble rules are
      // compared.
      if (k != "spike" && k != "absorption" && k.rfind("flip", 0) != 0) got.push_back(k);
    }
    EXPECT_EQ(got, c.want) << c.name << ": " << reply["bars"].back()["bubble"].dump();
  }
  const Json sell = bubble_chart(110, 100, 1, 2e6).run();
  EXPECT_EQ(sell["alerts"].back(), Json::parse(
      R"({"time": 1800, "kind": "extremeSell", "text": "extreme SELL flow bubble"})"));
  // One bubble raised both alerts, the large one just before the extreme one.
  EXPECT_EQ(sell["alerts"][sell["alerts"].size() - 2]["text"], "large SELL volume bubble");
}

TEST(LadderAlerts, ANeutralBubbleRaisesNoAlert) {
  LadderChart chart = bubble_chart(105, 105, 1e6, 1e6);
  // The same bar raises the absorption alert by default. With this setting off the bubble stays in
  // tier 3 but turns neutral, and neither the sided rules nor the absorption rule accepts it.
  chart.cfg["bubAbsorb"] = false;
  const Json reply = chart.run();
  ASSERT_FALSE(reply["bars"].back()["bubble"].is_null());
  EXPECT_EQ(reply["bars"].back()["bubble"]["side"], "neutral");
  EXPECT_EQ(reply["bars"].back()["bubble"]["tier"], 3);
  for (const std::string& k : kinds(reply)) EXPECT_TRUE(k == "spike" || k == "absorption") << k;
}

TEST(LadderAlerts, BubblesAreAnchoredAtTheVwap) {
  LadderChart chart = bubble_chart(110, 100, 1, 2e6);
  chart.cfg["bubPlace"] = "On candle";
  // Moves the newest sample, the heavy sell, to 101. The VWAP then lies near 101, away from the
  // close of 100 and inside the range, so it is not limited.
  chart.p.back() = 101.0;
  const Json bubble = chart.run()["bars"].back()["bubble"];
  ASSERT_FALSE(bubble.is_null());
  // Written in the same order of operations as bar_sums, so the doubles can match exactly.
  EXPECT_EQ(bubble["y"], (105.0 * 1 + 101.0 * 2e6) / (1 + 2e6));
}

TEST(LadderReply, KeysCumulativeDeltaTapeSpeedAndUpdated) {
  LadderChart chart;
  chart.interval = 300;
  for (int i = 0; i < 30; ++i) chart.row(i * 300, 105, 110, 100, 105).sample(i * 300, 105, 1, 1);
  // Brings the newest bar to 1 + 119 = 120 trades in five minutes, hence a tape speed of 24. It
  // also cancels that bar's buy, so the cumulative delta ends at 29, not 30.
  chart.sample(29 * 300 + 1, 105, 1, -1, 119.0);
  // Long before the newest bar opens at 8700, which still counts as forming; `updated` drops the
  // fraction.
  chart.now = 100.9;
  const Json reply = chart.run();
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  // Compares the keys as a list, so moving one in the reply fails just as losing one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"ladder", "stats", "rowsCount", "step", "spanHi", "spanLo", "lookback",
                                            "cumDelta", "cumNow", "delta", "ticksLastBar", "tapeSpeed", "barTime",
                                            "interval", "forming", "close", "bars", "footprint", "alerts", "source",
                                            "updated"}));
  EXPECT_EQ(reply["cumDelta"].size(), 30U);
  EXPECT_EQ(reply["cumNow"], 29.0);
  EXPECT_EQ(reply["tapeSpeed"], 24.0);
  EXPECT_EQ(reply["updated"], 100);
  EXPECT_EQ(reply["interval"], 300);
  EXPECT_EQ(reply["source"], "test feed");
  EXPECT_EQ(reply["forming"], true);

  LadderChart many;
  many.flat(400);
  for (int i = 0; i < 400; ++i) many.sample(i * 60, 105, 1, 1);
  const Json long_reply = many.run();
  ASSERT_EQ(long_reply["cumDelta"].size(), 44U);
  // Each bar adds 1, so the 44 values sent run from 357 to 400: the total keeps the bars that were
  // cut off.
  EXPECT_EQ(long_reply["cumDelta"].front(), 357.0);
  EXPECT_EQ(long_reply["cumDelta"].back(), 400.0);
}

}  // namespace
}  // namespace quorrelin
