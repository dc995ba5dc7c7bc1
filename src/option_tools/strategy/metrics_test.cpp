/*
 * Checks the last phase of the strategy builder without running the first two. A hand-made
 * summary, curves and snapshot go straight into _strategy_metrics, and the printed result is
 * compared, so rounding, key order and the difference between 0, 0.0 and null all count. Each test
 * changes only the summary fields or options it is about. The ratio of profit to loss has its own
 * table, and faulty summaries must fail with their exact sentences.
 */
#include <cmath>
#include <limits>

#include "common/json/json_text.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;

const double kInf = std::numeric_limits<double>::infinity();

// An infinite profit gives an infinite ratio, which _r turns into null, while an infinite loss
// gives 100 / inf = 0.0. A negative best case still has a ratio: -100 against -400 is -0.25.
// Integers divide as doubles, so 1500 against -500 prints 3.0.
TEST(RiskReward, FromTheRawExtremes) {
  const struct {
    Json profit, loss;
    std::string want;
  } cases[] = {
      {1500.0, -500.0, "3.0"}, {nullptr, -500.0, "null"}, {1500.0, nullptr, "null"}, {1500.0, 0.0, "null"},
      {1500.0, 20.0, "null"},  {-100.0, -400.0, "-0.25"}, {kInf, -400.0, "null"},  {100.0, -kInf, "0.0"},
      {1500, -500, "3.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::dump(_r(_risk_reward(c.profit, c.loss), 2)), c.want)
        << common::dump(c.profit) << " / " << common::dump(c.loss);
  }
}

// The metrics phase on a summary of the test's choosing.
Json metrics(Json summary, std::optional<double> pop, std::optional<double> atm_vol, Num pnl = {12.345, false}) {
  // The position holds only what the metrics phase reads, a snapshot and a result that already has
  // its legs, so the test also shows that earlier keys survive the merge.
  Position pos;
  pos.snap = plain(kMondayOpen);
  pos.result = {{"legs", Json::array()}};
  Payoff pay;
  pay.summary = std::move(summary);
  // 0.125 is held exactly in binary, so it is a true tie and goes to the even 0.12. The double
  // nearest to 0.135 lies slightly above it and goes to 0.14.
  pay.view = {Num{0.125, false}, Num{24010, true}};
  pay.expiry_view = {0.125, 0.135};
  pay.target_view = {-0.125, kInf};
  pay.live_pnl = pnl;
  pay.pop = pop;
  pay.atm_vol = atm_vol;
  _strategy_metrics(pos, pay);
  return pos.result;
}

// A complete, valid summary in which the given keys are replaced. It can add or overwrite keys but
// not remove one, so a test for a missing key has to erase it afterwards.
Json summary_of(Json changes = Json::object()) {
  Json s = {{"grid", Json::array()},
            {"expiry", Json::array()},
            {"breakevens", {23874.125, 24146.0}},
            {"targetBreakevens", Json::array()},
            {"expiryTs", 1736416800.0},
            {"targetTs", 1736135100},
            {"maxProfit", 1500.0},
            {"maxLoss", -500.0},
            {"net", -6000.004},
            {"greeks", {{"delta", 0.123456}, {"gamma", -0.00001}}},
            {"atSpot", 0.125}};
  for (const auto& [k, v] : changes.items()) s[k] = v;
  return s;
}

// Whole forms survive: the grid's 24010 and the integer targetTs print without a decimal point,
// while expiryTs keeps its .0. A tiny negative gamma rounds to -0.0 with its sign, and the
// infinite curve value becomes null in its place.
TEST(StrategyMetrics, RoundsEveryValueForThePage) {
  const Json r = metrics(summary_of(), 0.6237, 0.1234);
  EXPECT_EQ(common::dump(r),
            "{\"legs\": [], \"grid\": [0.12, 24010], \"expiryCurve\": [0.12, 0.14], \"targetCurve\": [-0.12, null], "
            "\"breakevens\": [23874.12, 24146.0], \"targetBreakevens\": [], \"maxProfit\": 1500.0, "
            "\"maxLoss\": -500.0, \"net\": -6000.0, \"greeks\": {\"delta\": 0.1235, \"gamma\": -0.0}, "
            "\"targetTs\": 1736135100, \"expiryTs\": 1736416800.0, \"atSpot\": 0.12, \"pnlNow\": 12.35, "
            "\"lot\": 75, \"pop\": 62.4, \"riskReward\": 3.0, \"atmIv\": 12.34, \"margin\": \"" +
                std::string(MARGIN_NOTE) + "\"}");
}

// A probability of 0 prints as 0.0 and only an absent one is null, whereas an ATM IV that rounds
// to 0 is null as well. So 0.00004 gives null, but 0.00005, which is 0.005 percent, rounds up to
// 0.01.
TEST(StrategyMetrics, ProbabilityAndAtmIvCases) {
  const struct {
    std::optional<double> pop, atm;
    std::string pop_want, atm_want;
  } cases[] = {
      {0.6237, 0.1234, "62.4", "12.34"}, {1.0, 0.0, "100.0", "null"}, {std::nullopt, std::nullopt, "null", "null"},
      {0.0, 0.00004, "0.0", "null"},     {0.00049, 0.00005, "0.0", "0.01"},
  };
  for (const auto& c : cases) {
    const Json r = metrics(summary_of(), c.pop, c.atm);
    EXPECT_EQ(common::dump(r["pop"]), c.pop_want) << c.pop.value_or(-1);
    EXPECT_EQ(common::dump(r["atmIv"]), c.atm_want) << c.atm.value_or(-1);
  }
}

// A null profit and an infinite loss both reach the page as null and leave no ratio. Empty lists
// and records stay empty and do not become null, and a whole P&L of zero prints as 0.
TEST(StrategyMetrics, UnboundedSidesAndEmptyRecords) {
  const Json r = metrics(summary_of({{"maxProfit", nullptr}, {"maxLoss", -kInf}, {"greeks", Json::object()},
                                     {"breakevens", Json::array()}}),
                         std::nullopt, std::nullopt, Num{0.0, true});
  EXPECT_TRUE(r["maxProfit"].is_null());
  EXPECT_TRUE(r["maxLoss"].is_null());
  EXPECT_TRUE(r["riskReward"].is_null());
  EXPECT_EQ(r["greeks"], Json::object());
  EXPECT_EQ(r["breakevens"], Json::array());
  EXPECT_EQ(common::dump(r["pnlNow"]), "0");
}

// The null greeks pass the check that the key exists and are refused by the record check after it;
// the text in net is refused by the rounding itself.
TEST(StrategyMetrics, AFaultySummaryIsRefused) {
  const struct {
    Json changes;
    std::string sentence;
  } cases[] = {
      {{{"greeks", nullptr}}, "The payoff summary's greeks must be a record."},
      {{{"net", "x"}}, "Only a number or null can be rounded."},
  };
  for (const auto& c : cases) {
    try {
      metrics(summary_of(c.changes), 0.5, 0.1);
      FAIL() << common::dump(c.changes);
    } catch (const common::ValueError& e) {
      EXPECT_EQ(e.what(), c.sentence);
    }
  }
  // A missing key and a null one are different cases: null would be accepted for atSpot, but the
  // absent key must be named in the error.
  Json missing = summary_of();
  missing.erase("atSpot");
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { metrics(missing, 0.5, 0.1); }, "The payoff summary has no atSpot."));
}

}  // namespace
}  // namespace tolvex
