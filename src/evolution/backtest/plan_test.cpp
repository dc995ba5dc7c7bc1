/*
 * Checks the trade plan worked out from a candle set, a genome, the run settings and a statistics
 * record. The helpers build one small input each, and the tests vary the part under test while the
 * rest stays the same. Prices come from a fixed zigzag, so expected distances are computed from
 * the ATR and highs of the same data set and compared exactly. Rounded ratios are compared as JSON
 * text, which also pins null and the float form.
 */
#include "evolution/backtest/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/judge/signals.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::Bar;

// How the last candle closes: at 101 as the swing would have it, at 104, or at 97.
enum class LastBar { kFlat, kBreakUp, kBreakDown };

// 300 fifteen-minute bars swinging between 100 and 101, the last one flat or breaking out.
Data swings(LastBar last) {
  // The earlier bars stay between 99.5 and 101.5, half a point beyond their closes. A last close
  // of 104 or 97 leaves that range on one side, which is what the 20-bar channel trigger needs to
  // fire.
  std::vector<Bar> bars;
  double prev = 100.0;
  for (std::int64_t k = 0; k < 300; ++k) {
    double c = k % 2 == 0 ? 100.0 : 101.0;
    if (k == 299 && last == LastBar::kBreakUp) c = 104.0;
    if (k == 299 && last == LastBar::kBreakDown) c = 97.0;
    bars.push_back({test_data::kDay0 + 900 * k, prev, std::max(prev, c) + 0.5, std::min(prev, c) - 0.5, c, 10.0});
    prev = c;
  }
  return test_data::data_of(bars, "crypto", 900);
}

Json genome(const char* side, Json stop = {{"type", "atr"}, {"k", 1.5}}) {
  return {{"trigger", {{"type", "donchian"}, {"n", 20}}},
          {"filters", Json::array()},
          {"side", side},
          {"stop", std::move(stop)},
          {"target", 2.5},
          {"trail", 1.25},
          {"maxBars", 0}};
}

// Starts from the defaults of an empty request and then overwrites two settings. Writing them here
// instead of into the request keeps a lot of 0 as 0; prepare would turn it into 1.0.
Json cfg(double lot = 1.0, double point_value = 1.0) {
  Json c = prepare(Json::object()).cfg;
  c["lot"] = lot;
  c["pointValue"] = point_value;
  return c;
}

TradeStats record(double avg_win, double avg_loss, double win = 0.55) {
  TradeStats s;
  s.avgWin = avg_win;
  s.avgLoss = avg_loss;
  s.win = win;
  return s;
}

// The tests compare plan distances with this value by exact equality, so the plan has to use the
// same 14-bar series and not a recomputed or rounded one.
double atr_last(const Data& d) { return d.atr(14)->back(); }

// The keys are collected by iteration, so a moved key fails the comparison as well as a missing or
// extra one.
TEST(TradePlan, ListsItsSixteenKeysInOrder) {
  const Json plan = trade_plan(swings(LastBar::kFlat), genome("long"), 1.0, cfg(), record(2.0, 1.0));
  std::vector<std::string> keys;
  for (const auto& [k, v] : plan.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"side", "entry", "stop", "t1", "t2", "riskPts", "t2Pts", "rr", "trail",
                                            "riskPerLot", "lot", "payoff", "breakevenWin", "win", "signalNow",
                                            "asOf"}));
}

TEST(TradePlan, ALongOnlyStrategyWithoutASignalBuys) {
  const Data d = swings(LastBar::kFlat);
  const Json plan = trade_plan(d, genome("long"), 1.0, cfg(), record(2.0, 1.0));
  EXPECT_EQ(plan["side"], "buy");
  EXPECT_TRUE(plan["signalNow"].is_null());
  EXPECT_EQ(plan["entry"].get<double>(), d.c().back());
  EXPECT_LT(plan["stop"].get<double>(), plan["entry"].get<double>());
  EXPECT_GT(plan["t1"].get<double>(), plan["entry"].get<double>());
  EXPECT_GT(plan["t2"].get<double>(), plan["t1"].get<double>());
  EXPECT_EQ(plan["riskPts"].get<double>(), atr_last(d) * 1.5);
  EXPECT_EQ(plan["asOf"], d.t().back());
  EXPECT_EQ(plan["rr"].dump(), "2.5");
  EXPECT_EQ(plan["trail"].dump(), "1.25");
}

// With "both" the signal picks the side. A one-sided genome keeps its own side when the breakout
// goes the other way, and signalNow is then null, written as "" in the table.
TEST(TradePlan, TheSignalOfTheLastBarSetsTheSide) {
  const struct {
    LastBar last;
    const char* side;
    const char* want_side;
    const char* want_now;
  } cases[] = {
      {LastBar::kBreakDown, "both", "sell", "sell"},
      {LastBar::kBreakUp, "both", "buy", "buy"},
      {LastBar::kBreakUp, "short", "sell", ""},
      {LastBar::kBreakDown, "long", "buy", ""},
  };
  for (const auto& c : cases) {
    const Json plan = trade_plan(swings(c.last), genome(c.side), 1.0, cfg(), record(2.0, 1.0));
    const std::string row = std::string(c.side) + " " + c.want_side;
    EXPECT_EQ(plan["side"], c.want_side) << row;
    EXPECT_EQ(plan["signalNow"].is_null() ? "" : plan["signalNow"].get<std::string>(), c.want_now) << row;
    // The sign mirrors the levels. A buy at 104 has its stop at 104 - risk and t2 at 104 + 2.5 *
    // risk; a sell at 97 has them at 97 + risk and 97 - 2.5 * risk.
    const double go = plan["side"] == "buy" ? 1.0 : -1.0;
    const double entry = plan["entry"].get<double>();
    const double risk = plan["riskPts"].get<double>();
    EXPECT_EQ(plan["stop"].get<double>(), entry - go * risk) << row;
    EXPECT_EQ(plan["t2"].get<double>(), entry + go * risk * 2.5) << row;
  }
}

// A NaN or infinite factor makes the product with the ATR non-finite, and the plan then risks
// exactly one ATR.
TEST(TradePlan, ANonFiniteStopDistanceFallsBackToTheAtr) {
  const Data d = swings(LastBar::kFlat);
  for (double k : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    const Json plan = trade_plan(d, genome("long", {{"type", "atr"}, {"k", k}}), 1.0, cfg(), record(2.0, 1.0));
    EXPECT_EQ(plan["riskPts"].get<double>(), atr_last(d)) << k;
  }
}

TEST(TradePlan, ASwingStopWithoutALongSignalMeasuresTheShortSide) {
  const Data d = swings(LastBar::kBreakDown);
  const Json plan = trade_plan(d, genome("long", {{"type", "swing"}, {"n", 5}}), 1.0, cfg(), record(2.0, 1.0));
  EXPECT_EQ(plan["side"], "buy");
  // The five-bar high is 101.5 and the last close 97, so the distance is 4.5 points. The ATR is
  // the floor of the distance, and the last check makes sure that this case is decided by the
  // swing and not by the floor.
  const double want = std::max(d.highest(5)->back() - d.c().back(), atr_last(d));
  EXPECT_EQ(plan["riskPts"].get<double>(), want);
  EXPECT_GT(plan["riskPts"].get<double>(), atr_last(d));
}

TEST(TradePlan, PayoffAndBreakEvenWinRate) {
  const struct {
    double avg_win, avg_loss;
    const char* payoff;
    const char* breakeven;
  } cases[] = {
      {2.0, 1.0, "2.0", "0.333"},
      {1.5, 0.0, "0.0", "null"},
      {0.0, 1.0, "0.0", "null"},
      {1.0, 3.0, "0.33", "0.75"},
  };
  const Data d = swings(LastBar::kFlat);
  for (const auto& c : cases) {
    const Json plan = trade_plan(d, genome("long"), 1.0, cfg(), record(c.avg_win, c.avg_loss, 0.4));
    EXPECT_EQ(plan["payoff"].dump(), c.payoff) << c.avg_win << "/" << c.avg_loss;
    EXPECT_EQ(plan["breakevenWin"].dump(), c.breakeven) << c.avg_win << "/" << c.avg_loss;
    EXPECT_EQ(plan["win"].get<double>(), 0.4);
  }
}

// The floor of 1 also has to reach the money risk: a lot of 0.5 is charged as one whole lot, and
// 75 lots at a point value of 2 risk 150 times the distance, rounded to cents.
TEST(TradePlan, ALotBelowOneCountsAsOne) {
  const struct {
    double lot, point_value, want_lot;
  } cases[] = {{0.5, 1.0, 1.0}, {1.0, 1.0, 1.0}, {0.0, 1.0, 1.0}, {-3.0, 1.0, 1.0}, {75.0, 2.0, 75.0}};
  const Data d = swings(LastBar::kFlat);
  for (const auto& c : cases) {
    const Json plan = trade_plan(d, genome("long"), 1.0, cfg(c.lot, c.point_value), record(2.0, 1.0));
    EXPECT_EQ(plan["lot"].get<double>(), c.want_lot) << c.lot;
    const double risk = plan["riskPts"].get<double>();
    EXPECT_EQ(plan["riskPerLot"].get<double>(), common::round_to(risk * c.want_lot * c.point_value, 2)) << c.lot;
  }
}

TEST(TradePlan, RefusesMissingKeysAndEmptyData) {
  const Data d = swings(LastBar::kFlat);
  // Each refusal removes one key from an otherwise complete input, so the sentence can only be
  // about that key.
  Json g = genome("long");
  g.erase("trail");
  Json no_lot = cfg();
  no_lot.erase("lot");
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { trade_plan(d, g, 1.0, cfg(), record(2.0, 1.0)); }),
            "The genome has no \"trail\".");
  EXPECT_EQ(
      testing_support::error_of<common::ValueError>([&] { trade_plan(d, genome("long"), 1.0, no_lot, record(2, 1)); }),
      "The run configuration has no \"lot\".");
  const Data empty(Json::array(), "crypto", Json(900));
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { trade_plan(empty, genome("long"), 1.0, cfg(), record(2.0, 1.0)); }),
            "The trade plan needs at least one candle.");
  EXPECT_EQ(testing_support::error_of<common::ValueError>([] { plan_stats_from_record(Json{{"avgWin", 1.0}}); }),
            "The statistics record has no \"avgLoss\".");
}

}  // namespace
}  // namespace marnix
