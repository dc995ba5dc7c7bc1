#include <cmath>

#include "common/json_text.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;

TEST(PayoffGrid, TheWorkedStraddle) {
  const double strikes[] = {200.0, 200.0};
  const double bes[] = {190.0, 210.0};
  const std::vector<Num> view = _payoff_grid(strikes, Num{205.0, true}, bes);
  ASSERT_EQ(view.size(), 302u);
  EXPECT_DOUBLE_EQ(view.front().v, 186.925);
  EXPECT_DOUBLE_EQ(view.back().v, 213.075);
  EXPECT_EQ(view.front().v, 190.0 - 3.075);
  for (std::size_t i = 1; i < view.size(); ++i) ASSERT_LT(view[i - 1].v, view[i].v) << "strictly ascending at " << i;
  int strikes_seen = 0, spot_seen = 0;
  for (const Num& n : view) {
    if (n.v == 200.0) {
      ++strikes_seen;
      EXPECT_FALSE(n.whole) << "a strike is read as a float";
    }
    if (n.v == 205.0) {
      ++spot_seen;
      EXPECT_TRUE(n.whole) << "spot keeps its stored integer form";
    }
  }
  EXPECT_EQ(strikes_seen, 1) << "the strike two legs share occurs once";
  EXPECT_EQ(spot_seen, 1);
}

TEST(PayoffGrid, MarginWithoutBreakevensAndAcrossZero) {
  const struct {
    std::vector<double> strikes;
    double spot;
    std::vector<double> bes;
    double lo, hi;
  } cases[] = {
      {{24000.0}, 24000.0, {}, 24000.0 - 360.0, 24000.0 + 360.0},
      {{23900.0, 24100.0}, 24000.0, {}, 23900.0 - 360.0, 24100.0 + 360.0},
      {{23000.0, 25000.0}, 24000.0, {}, 23000.0 - 1200.0, 25000.0 + 1200.0},
      {{24000.0}, 24000.0, {20000.0}, 20000.0 - 800.0, 24000.0 + 800.0},
      {{100.0, 300.0}, 110.0, {}, 100.0 - 120.0, 300.0 + 120.0},
  };
  for (const auto& c : cases) {
    const std::vector<Num> view = _payoff_grid(c.strikes, Num{c.spot, false}, c.bes);
    EXPECT_DOUBLE_EQ(view.front().v, c.lo) << c.strikes.front();
    EXPECT_DOUBLE_EQ(view.back().v, c.hi) << c.strikes.front();
  }
}

TEST(PayoffKnobs, IvShiftIsAClampedFraction) {
  const struct {
    Json v;
    double want;
  } cases[] = {{250, 1.0}, {-80, -0.5}, {"abc", 0.0}, {nullptr, 0.0}, {10, 0.1}, {"12.5", 0.125}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(iv_shift_of({{"ivShift", c.v}}), c.want) << common::dump(c.v);
  EXPECT_EQ(iv_shift_of(Json::object()), 0.0);
}

class Payoff : public Scripted {};

TEST_F(Payoff, DaysMoveTheTargetTimeUpToTheExpiry) {
  show(plain(kMondayOpen));
  const struct {
    Json days;
    double target;
  } cases[] = {{nullptr, kMondayOpen}, {-3, kMondayOpen}, {2.5, kMondayOpen + 2.5 * 86400.0},
               {365, kShownSettle}, {"abc", kMondayOpen}};
  for (const auto& c : cases) {
    Json params = {{"template", "Long Straddle"}};
    if (!c.days.is_null()) params["days"] = c.days;
    const Json r = call("strategy", params);
    EXPECT_EQ(r["targetTs"].get<double>(), c.target) << common::dump(c.days);
    EXPECT_EQ(r["expiryTs"].get<double>(), kShownSettle);
  }
}

TEST_F(Payoff, OneExpiryCurveAtSettlementTwoAtTheNearestSettlement) {
  const Json page = Json::array({leg("CE", 24000, "sell"), leg("CE", 24000, "buy", {{"expiry", kNext}})});
  live[kNext] = plain(kMondayOpen, {{"expiry", kNext}});
  show(plain(kMondayOpen));
  const Json two = call("strategy", {{"legs", page}}, "live", "dhan");
  ASSERT_EQ(two["legs"].size(), 2u);
  std::vector<StrategyLeg> legs = {StrategyLeg{"CE", 24000.0, -1, 1, kShown, {80.0, false}, Num{80.0, false}, {0.12, false}},
                                   StrategyLeg{"CE", 24000.0, 1, 1, kNext, {80.0, false}, Num{80.0, false}, {0.12, false}}};
  std::vector<double> grid;
  for (const Json& g : two["grid"]) grid.push_back(g.get<double>());
  const auto math = math_legs(legs);
  const auto want = dunmere::payoff_at(grid, math, 75.0, kShownSettle, quendal::rate(), 0.0);
  ASSERT_EQ(two["expiryCurve"].size(), grid.size());
  // The grid is rounded, so compare the curve's shape where the rounding changes nothing.
  EXPECT_NEAR(two["expiryCurve"][150].get<double>(), want[150], 50.0);
  EXPECT_GT(two["expiryCurve"][0].get<double>(), -10000.0) << "the later leg still holds time value";

  const Json one = call("strategy", {{"legs", Json::array({leg("CE", 24000, "buy", {{"premium", 80}})})}, {"ivShift", 40}});
  const Json& curve = one["expiryCurve"];
  EXPECT_EQ(curve.front(), -6000.0) << "at expiry a long call below its strike loses its premium, whatever the shift";
  EXPECT_EQ(one["grid"].size(), curve.size());
  EXPECT_EQ(one["grid"].size(), one["targetCurve"].size());
}

TEST_F(Payoff, PnlNowAtmIvAndProbability) {
  show(chain5(kMondayOpen, 24010.0, {150, 110, 80, 55, 35}, {35, 55, 80, 110, 150}));
  const Json stored = call("strategy", {{"template", "Short Straddle"}});
  EXPECT_EQ(common::dump(stored["pnlNow"]), "0") << "whole prices and premiums keep the total whole";
  EXPECT_EQ(stored["legs"][0]["premium"], 80);
  const Json page = Json::array({leg("CE", 24000, "buy", {{"premium", 70}}), leg("PE", 24000, "sell", {{"premium", 90}}),
                                 leg("CE", 24100, "buy", {{"premium", 20}, {"qty", 2}})});
  const Json r = call("strategy", {{"legs", page}});
  // 75 x (80 - 70) - 75 x (80 - 90) + 2 x 75 x (35 - 20)
  EXPECT_EQ(common::dump(r["pnlNow"]), "3750.0");
  EXPECT_EQ(common::dump(r["atmIv"]), "12.0");
  ASSERT_TRUE(r["pop"].is_number_float());
  EXPECT_GT(r["pop"].get<double>(), 0.0);
  EXPECT_LT(r["pop"].get<double>(), 100.0);

  show(chain5(kMondayOpen, 24010.0, {150, 110, 80, 55, 35}, {35, 55, 80, 110, 150},
              {{"ce", fixtures::side_of({150, 110, 80, 55, 35}, {{"iv", {0, 0, 0, 0, 0}}})},
               {"pe", fixtures::side_of({35, 55, 80, 110, 150}, {{"iv", {0, 0, 0, 0, 0}}})}}));
  const Json no_iv = call("strategy", {{"template", "Long Straddle"}});
  EXPECT_TRUE(no_iv["atmIv"].is_null());
  EXPECT_TRUE(no_iv["pop"].is_null()) << "no volatility and no shift";
  const Json shifted = call("strategy", {{"template", "Long Straddle"}, {"ivShift", 20}});
  EXPECT_TRUE(shifted["atmIv"].is_null());
  EXPECT_TRUE(shifted["pop"].is_number()) << "the shift alone is the volatility";
}

}  // namespace
}  // namespace tolvex
