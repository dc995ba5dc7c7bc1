/*
 * Checks the trade figures and the fitness score against tables of worked inputs, then the
 * sentences of the refusals. The figures are compared as dumped text and the scores as exact
 * doubles, so a change in rounding or key order shows up as a failure.
 */
#include "evolution/judge/stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/data/constants.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// In the row -1, 2, -1, 2 the mean is 0.5 and the squared deviations sum to 9, so the deviation is
// the root of 9 / 3, about 1.732, and t is 0.5 / (1.732 / 2) = 0.577. The row 2, -1, -1, -1, 2, 0
// counts its 0 as a loss: 3 / 4 gives an `avgLoss` of 0.75.
TEST(Stats, Table) {
  const struct {
    std::vector<double> r;
    const char* want;
  } rows[] = {
      {{},
       R"({"trades":0,"win":0.0,"pf":0.0,"exp":0.0,"total":0.0,"dd":0.0,"t":0.0,"wilsonLow":0.0,"avgWin":0.0,"avgLoss":0.0})"},
      {{1.2},
       R"({"trades":1,"win":1.0,"pf":99.0,"exp":1.2,"total":1.2,"dd":0.0,"t":0.0,"wilsonLow":0.2065,"avgWin":1.2,"avgLoss":0.0})"},
      {{-1},
       R"({"trades":1,"win":0.0,"pf":0.0,"exp":-1.0,"total":-1.0,"dd":1.0,"t":0.0,"wilsonLow":0.0,"avgWin":0.0,"avgLoss":1.0})"},
      {{-1, 2, -1, 2},
       R"({"trades":4,"win":0.5,"pf":2.0,"exp":0.5,"total":2.0,"dd":1.0,"t":0.577,"wilsonLow":0.15,"avgWin":2.0,"avgLoss":1.0})"},
      {{2, -1, -1, -1, 2, 0},
       R"({"trades":6,"win":0.3333,"pf":1.333,"exp":0.1667,"total":1.0,"dd":3.0,"t":0.277,"wilsonLow":0.0968,"avgWin":2.0,"avgLoss":0.75})"},
      {{-1, -1, 3},
       R"({"trades":3,"win":0.3333,"pf":1.5,"exp":0.3333,"total":1.0,"dd":2.0,"t":0.25,"wilsonLow":0.0615,"avgWin":3.0,"avgLoss":1.0})"},
      {{500, -2},
       R"({"trades":2,"win":0.5,"pf":250.0,"exp":249.0,"total":498.0,"dd":2.0,"t":0.992,"wilsonLow":0.0945,"avgWin":500.0,"avgLoss":2.0})"},
      {{0, 0, 0},
       R"({"trades":3,"win":0.0,"pf":0.0,"exp":0.0,"total":0.0,"dd":0.0,"t":0.0,"wilsonLow":0.0,"avgWin":0.0,"avgLoss":0.0})"},
      // All trades equal: the deviation is 0, not rounding noise that would make t huge.
      {{0.1, 0.1, 0.1},
       R"({"trades":3,"win":1.0,"pf":99.0,"exp":0.1,"total":0.3,"dd":0.0,"t":0.0,"wilsonLow":0.4385,"avgWin":0.1,"avgLoss":0.0})"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(common::dump(stats_record(stats(r.r)), common::compact_text()), r.want) << ::testing::PrintToString(r.r);
  }
}

TEST(Fitness, Table) {
  const Json none = Json{{"filters", Json::array()}};
  // The score depends only on the number of genes, so their content does not matter here.
  const auto with_filters = [](int k) {
    Json g{{"filters", Json::array()}};
    for (int i = 0; i < k; ++i) g["filters"].push_back(Json{{"type", "trend"}, {"n", 50}});
    return g;
  };
  const struct {
    const char* name;
    TradeStats s;
    Json g;
    std::int64_t min_trades;
    double want;
  } rows[] = {
      {"seven trades", {7, 0.9, 3.0, 0, 0, 0.0, 5.0}, none, 60, -5.0 + 7 * 0.1},
      {"no trade", {}, none, 60, -5.0},
      {"negative t", {50, 0.9, 3.0, 0, 0, 0.0, -0.4}, none, 60, -0.4},
      {"t 0", {8, 0.9, 3.0, 0, 0, 0.0, 0.0}, none, 60, 0.0},
      {"only complexity", {80, 0.62, 1.8, 0, 0, 6.0, 2.5}, with_filters(1), 60, 2.375},
      {"every shortfall", {30, 0.5, 1.2, 0, 0, 15.0, 3.0}, with_filters(2), 60, 0.3421},
      {"floors", {100, 0.2, 0.5, 0, 0, 30.0, 4.0}, with_filters(3), 60, 0.0076},
      {"win and pf at the rules", {60, 0.6, 1.5, 0, 0, 12.0, 2.0}, none, 60, 2.0},
  };
  // "every shortfall" multiplies 3.0 by 0.5 ^ 1.5 for trades, 0.7 for win, 0.64 for pf, 0.8 for
  // drawdown and 0.9 for two filters, which rounds to 0.3421. In "floors" the win factor would be
  // -0.2, so 0.05 is used, while the pf factor of 1/9 stays above its floor.
  for (const auto& r : rows) EXPECT_EQ(fitness(r.s, r.g, PASS_DEFAULTS(), r.min_trades), r.want) << r.name;
}

TEST(Fitness, Refusals) {
  Json rules = PASS_DEFAULTS();
  rules["maxDD"] = 0.0;
  // 50 trades and a positive t carry this record past the early returns, so the checks below
  // really reach `filters`, `win` and `pf`.
  const TradeStats s{50, 0.6, 2.0, 0, 0, 0.0, 2.0};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        fitness(s, Json{{"filters", Json::array()}}, rules, 40);
      },
      "The pass rules' \"maxDD\" must be above 0, not 0.0."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { fitness(s, Json::object(), PASS_DEFAULTS(), 40); }, "The genome has no \"filters\"."));
  // `trades` is read first and is present, so the next key read, `t`, is the one named.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        stats_from_record(Json{{"trades", 3}});
      },
      "The trade statistics record has no \"t\"."));
  // The other keys are valid, so only the fraction can cause this refusal.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        stats_from_record(Json{{"trades", 7.5}, {"t", 2.0}, {"win", 0.5}, {"pf", 1.0}, {"dd", 1.0}});
      },
      "The trade statistics' \"trades\" must be a whole number."));
  Json no_win = PASS_DEFAULTS();
  no_win.erase("win");
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { fitness(s, Json{{"filters", Json::array()}}, no_win, 40); }, "The pass rules record has no \"win\"."));
  // The key exists here, so its type is refused, not its absence.
  Json text_pf = PASS_DEFAULTS();
  text_pf["pf"] = Json::array();
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { fitness(s, Json{{"filters", Json::array()}}, text_pf, 40); }, "The pass rules' \"pf\" must be a number."));
}

}  // namespace
}  // namespace marnix
