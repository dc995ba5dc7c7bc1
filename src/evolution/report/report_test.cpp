#include "evolution/report/report.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/report/report_steps.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

TEST(ReportLuck, HitsMapToTheCorrectedChance) {
  const struct {
    std::int64_t hits;
    double want;
  } cases[] = {{0, 0.0024994}, {19, 0.0499875}, {20, 0.0524869}, {399, 0.9997501}, {400, 1.0}, {4000, 1.0}};
  for (const auto& c : cases) EXPECT_EQ(common::round_to(detail::luck_from_hits(c.hits), 7), c.want) << c.hits;
}

TEST(ReportLuck, OneTradeOrEqualResultsAreAllLuck) {
  EXPECT_EQ(detail::luck_test({}, 1), 1.0);
  EXPECT_EQ(detail::luck_test({2.0}, 1), 1.0);
  // A naive spread of these is about 1e-17, not 0.
  EXPECT_EQ(detail::luck_test({0.1, 0.1, 0.1}, 1), 1.0);
  const std::vector<double> strong = {1.0, 1.2, 0.9, 1.1, 1.3, 0.8, 1.0, 1.2, -0.2, 1.1};
  EXPECT_EQ(detail::luck_test(strong, 7), detail::luck_from_hits(0));
  const std::vector<double> flat = {1.0, -1.0, 1.0, -1.0, 0.5, -0.5};
  const double luck = detail::luck_test(flat, 7);
  EXPECT_EQ(luck, 1.0);
  EXPECT_EQ(detail::luck_test(strong, 8), detail::luck_test(strong, 8));
}

TEST(ReportRandomEntries, RunsOnlyWithEnoughAllowedBarsAndNeedsAStrictWin) {
  const Prepared p = prepare(Json{{"candles", test_data::records(test_data::walk(600, 900))}, {"tf", 900}});
  // No finite stop distance: every random run takes no trade and totals 0.
  const Json g = {{"trigger", {{"type", "donchian"}, {"n", 20}}}, {"filters", Json::array()}, {"side", "both"},
                  {"stop", {{"type", "atr"}, {"k", std::nan("")}}}, {"target", 2.0}, {"trail", 0.0}, {"maxBars", 0}};
  const struct {
    std::int64_t trades;
    double total;
    double want;
    bool draws;
  } cases[] = {{0, 5.0, 0.0, false}, {100000, 5.0, 0.0, false}, {1, 0.0, 0.0, true}, {1, 0.01, 1.0, true},
               {3, -0.5, 0.0, true}};
  for (const auto& c : cases) {
    detail::ReportSetup s = detail::report_setup(p.data, g, p.cfg, 1.0, splits(600));
    TradeStats su;
    su.trades = c.trades;
    su.total = c.total;
    EXPECT_EQ(detail::random_entry_test(s, su), c.want) << c.trades << " " << c.total;
    common::Mt19937 fresh = detail::mt_at(p.cfg["seed"].get<std::int64_t>(), 7);
    EXPECT_EQ(s.rng.next_u32() != fresh.next_u32(), c.draws) << c.trades << " " << c.total;
  }
}

TEST(ReportStretches, EdgesCutSixEqualStretches) {
  const auto a = detail::stretch_edges(1720);
  EXPECT_EQ(std::vector<std::int64_t>(a.begin(), a.end()),
            (std::vector<std::int64_t>{220, 470, 720, 970, 1220, 1470, 1720}));
  const auto b = detail::stretch_edges(1721);
  EXPECT_EQ(std::vector<std::int64_t>(b.begin(), b.end()),
            (std::vector<std::int64_t>{220, 470, 720, 970, 1220, 1470, 1721}));
}

Json genome(Json trigger, Json stop, double target = 2.0) {
  return {{"trigger", std::move(trigger)}, {"filters", Json::array()}, {"side", "both"}, {"stop", std::move(stop)},
          {"target", target},              {"trail", 0.0},             {"maxBars", 0}};
}

const Json ATR = {{"type", "atr"}, {"k", 1.5}};
const Json SWING = {{"type", "swing"}, {"n", 10}};

TEST(ReportNearby, TheSettingListFollowsTheTriggerAndStop) {
  const struct {
    Json g;
    std::size_t pairs;
  } cases[] = {
      {genome({{"type", "ema_cross"}, {"fast", 9}, {"slow", 30}}, ATR), 4},
      {genome({{"type", "macd"}, {"fast", 12}, {"slow", 26}, {"sig", 9}}, ATR), 5},
      {genome({{"type", "pullback"}, {"ema", 50}, {"rsi", 7}, {"level", 30}}, ATR), 5},
      {genome({{"type", "orb"}, {"bars", 2}}, SWING), 2},
      {genome({{"type", "vwap"}}, SWING), 1},
  };
  for (const auto& c : cases) {
    const auto list = detail::nearby_settings(c.g);
    EXPECT_EQ(list.size(), c.pairs) << c.g.dump();
    EXPECT_EQ(list.back().gene, "target") << c.g.dump();
  }
}

TEST(ReportNearby, VariantsScaleOneSettingWithoutTheCatalogBounds) {
  const struct {
    Json g;
    detail::Setting setting;
    const char* path;
    std::vector<const char*> want;  // for 0.8, 0.9, 1.1, 1.2
  } cases[] = {
      {genome({{"type", "ema_cross"}, {"fast", 5}, {"slow", 50}}, ATR), {"trigger", "fast"}, "/trigger/fast",
       {"4", "4", "6", "6"}},
      {genome({{"type", "ema_cross"}, {"fast", 9}, {"slow", 25}}, ATR), {"trigger", "slow"}, "/trigger/slow",
       {"20", "22", "28", "30"}},
      {genome({{"type", "donchian"}, {"n", 15}}, ATR), {"trigger", "n"}, "/trigger/n", {"12", "14", "16", "18"}},
      {genome({{"type", "orb"}, {"bars", 1}}, ATR), {"trigger", "bars"}, "/trigger/bars", {"1", "1", "1", "1"}},
      {genome({{"type", "renko"}, {"mult", 0.5}}, ATR), {"trigger", "mult"}, "/trigger/mult",
       {"0.4", "0.45", "0.55", "0.6"}},
      {genome({{"type", "donchian"}, {"n", 20}}, {{"type", "atr"}, {"k", 3.0}}), {"stop", "k"}, "/stop/k",
       {"2.4", "2.7", "3.0", "3.0"}},
      {genome({{"type", "donchian"}, {"n", 20}}, {{"type", "atr"}, {"k", 1.0}}), {"stop", "k"}, "/stop/k",
       {"1.0", "1.0", "1.1", "1.2"}},
      {genome({{"type", "donchian"}, {"n", 20}}, ATR, 4.0), {"target", ""}, "/target", {"3.2", "3.6", "4.0", "4.0"}},
  };
  const double factors[] = {0.8, 0.9, 1.1, 1.2};
  for (const auto& c : cases) {
    for (std::size_t k = 0; k < 4; ++k) {
      const Json v = detail::scaled_setting(c.g, c.setting, factors[k]);
      EXPECT_EQ(v[Json::json_pointer(c.path)].dump(), c.want[k]) << c.path << " x" << factors[k];
    }
  }
  const Json fixed = detail::scaled_setting(genome({{"type", "ema_cross"}, {"fast", 25}, {"slow", 28}}, ATR),
                                            {"trigger", "fast"}, 1.2);
  EXPECT_EQ(fixed["trigger"].dump(), R"({"fast":23,"slow":35,"type":"ema_cross"})");
}

TEST(ReportNearby, TheGridScalesStopAndTarget) {
  const double f[] = {0.8, 0.9, 1.0, 1.1, 1.2};
  const Json low_target = genome({{"type", "donchian"}, {"n", 20}}, ATR, 1.2);
  const Json swing3 = genome({{"type", "donchian"}, {"n", 20}}, {{"type", "swing"}, {"n", 3}});
  const Json swing20 = genome({{"type", "donchian"}, {"n", 20}}, {{"type", "swing"}, {"n", 20}});
  std::vector<std::string> targets, rows3, rows20;
  for (double x : f) {
    targets.push_back(detail::scaled_grid(low_target, 1.0, x)["target"].dump());
    rows3.push_back(detail::scaled_grid(swing3, x, 1.0)["stop"]["n"].dump());
    rows20.push_back(detail::scaled_grid(swing20, x, 1.0)["stop"]["n"].dump());
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"1.2", "1.2", "1.2", "1.32", "1.44"}));
  EXPECT_EQ(rows3, (std::vector<std::string>{"3", "3", "3", "3", "4"}));
  EXPECT_EQ(rows20, (std::vector<std::string>{"16", "18", "20", "22", "24"}));
}

TEST(ReportRegimes, PhasesAndTheirVerdict) {
  EXPECT_EQ(detail::phase_of(3.0), "sideways");
  EXPECT_EQ(detail::phase_of(-3.0), "sideways");
  EXPECT_EQ(detail::phase_of(3.0000001), "up");
  EXPECT_EQ(detail::phase_of(-3.5), "down");
  using R = detail::RegimeResult;
  const struct {
    std::array<R, 3> regimes;
    bool want;
  } cases[] = {
      {{R{12, 0.05}, R{9, -0.4}, R{30, 0.1}}, true},
      {{R{12, 0.05}, R{3, 1.0}, R{9, 1.0}}, false},
      {{R{12, 0.05}, R{10, 0.0}, R{30, 0.1}}, false},
      {{R{0, 0.0}, R{0, 0.0}, R{0, 0.0}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::regimes_ok(c.regimes), c.want);
}

TEST(ReportBestTrades, WithoutTheFiveBest) {
  EXPECT_EQ(detail::without_best5({1, 2, 3, 4, 5}), 0.0);
  EXPECT_EQ(detail::without_best5({1, 2, 3, -0.456, 4, 5}), -0.46);
  EXPECT_EQ(detail::without_best5({}), 0.0);
}

TEST(ReportMonths, KeysOnTheMarketClockAndTheCap) {
  const std::int64_t t = 1738349100;  // 2025-01-31 18:45 UTC
  EXPECT_EQ(detail::month_key(t, "india-index"), "2025-02");
  EXPECT_EQ(detail::month_key(t, "crypto"), "2025-01");
  const struct {
    std::size_t months;
    double want;
  } cases[] = {{0, 0.6}, {3, 0.6}, {4, 0.5}, {5, 0.4}, {6, 2.0 / 6}, {7, 2.0 / 7}, {8, 0.25}, {12, 0.25}};
  for (const auto& c : cases) EXPECT_EQ(detail::month_cap(c.months), c.want) << c.months;
}

TEST(ReportMonteCarlo, DrawdownOfAnOrder) {
  const std::vector<double> r = {1.0, -2.0, 0.5, -1.0, 3.0};
  EXPECT_EQ(detail::max_drawdown_of(r, {0, 1, 2, 3, 4}), 2.5);
  EXPECT_EQ(detail::max_drawdown_of(r, {4, 0, 2, 1, 3}), 3.0);
  EXPECT_EQ(detail::max_drawdown_of({1.0, 2.0}, {1, 0}), 0.0);
}

TEST(ReportTexts, NumbersAsTheSentencesWriteThem) {
  EXPECT_EQ(detail::fixed(2.675, 2), "2.67");
  EXPECT_EQ(detail::fixed(0.125, 2), "0.12");
  EXPECT_EQ(detail::fixed(-1.25, 1), "-1.2");
  EXPECT_EQ(detail::signed_fixed(0.0, 2), "+0.00");
  EXPECT_EQ(detail::signed_fixed(0.214, 2), "+0.21");
  EXPECT_EQ(detail::signed_fixed(-3.0, 1), "-3.0");
  const struct {
    double v;
    const char* want;
  } lims[] = {{0.05, "5"}, {0.1, "10"}, {0.05 / 3, "1.7"}, {0.1 / 3, "3.3"}, {0.0001, "0"}, {0.05 / 12, "0.4"}};
  for (const auto& c : lims) EXPECT_EQ(detail::lim(c.v), c.want) << c.v;
  EXPECT_EQ(_esc("R&D <b>\"x\"</b>"), "R&amp;D &lt;b&gt;\"x\"&lt;/b&gt;");
}

}  // namespace
}  // namespace marnix
