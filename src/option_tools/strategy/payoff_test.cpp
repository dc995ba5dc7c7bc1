/*
 * Checks the price grid, the IV shift and the curves built on them. The grid and the shift are
 * pure functions and are called directly with worked numbers. The remaining tests put chains in
 * place, call the strategy tool as a page would and read the rounded reply, so position, payoff
 * and metrics all run. A chain must be shown before the call that is meant to use it.
 */
#include <cmath>

#include "common/json/json_text.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;

// 300 even points, the shared strike and the spot make 302. The margin is 0.015 x 205 = 3.075,
// just ahead of the 3 that both the strike range and the farther breakeven ask for.
TEST(PayoffGrid, TheWorkedStraddle) {
  const double strikes[] = {200.0, 200.0};
  const double bes[] = {190.0, 210.0};
  const std::vector<Num> view = _payoff_grid(strikes, Num{205.0, true}, bes);
  ASSERT_EQ(view.size(), 302u);
  EXPECT_DOUBLE_EQ(view.front().v, 186.925);
  EXPECT_DOUBLE_EQ(view.back().v, 213.075);
  EXPECT_EQ(view.front().v, 190.0 - 3.075);
  // Strict order also proves that no value occurs twice, which a curve drawn over the grid relies
  // on.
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

// Each case lets one rule decide the margin. 0.015 x 24000 = 360 wins in the first two, as a range
// of 200 asks for only 120; a range of 2000 gives 1200; a breakeven 4000 away gives 800. In the
// last, 0.6 x 200 = 120 takes the grid down to -20, so the lower end is not held at zero.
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

// Numbers outside the range are pulled to its ends, 250 to 100 points and -80 to -50. The text
// "12.5" is read as a number, and unreadable text or null means no shift.
TEST(PayoffKnobs, IvShiftIsAClampedFraction) {
  const struct {
    Json v;
    double want;
  } cases[] = {{250, 1.0}, {-80, -0.5}, {"abc", 0.0}, {nullptr, 0.0}, {10, 0.1}, {"12.5", 0.125}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(iv_shift_of({{"ivShift", c.v}}), c.want) << common::dump(c.v);
  EXPECT_EQ(iv_shift_of(Json::object()), 0.0);
}

// Within this unnamed namespace the fixture's name hides the struct tolvex::Payoff.
class Payoff : public Scripted {};

// 2.5 days move the target by 216000 seconds. 365 is clamped to 120 days, which is still past the
// settlement, so the target stops there. Negative and unreadable values leave it at the snapshot's
// time.
TEST_F(Payoff, DaysMoveTheTargetTimeUpToTheExpiry) {
  show(plain(kMondayOpen));
  const struct {
    Json days;
    double target;
  } cases[] = {{nullptr, kMondayOpen}, {-3, kMondayOpen}, {2.5, kMondayOpen + 2.5 * 86400.0},
               {365, kShownSettle}, {"abc", kMondayOpen}};
  for (const auto& c : cases) {
    Json params = {{"template", "Long Straddle"}};
    // The null case leaves the key out altogether and so tests the default.
    if (!c.days.is_null()) params["days"] = c.days;
    const Json r = call("strategy", params);
    EXPECT_EQ(r["targetTs"].get<double>(), c.target) << common::dump(c.days);
    EXPECT_EQ(r["expiryTs"].get<double>(), kShownSettle);
  }
}

TEST_F(Payoff, OneExpiryCurveAtSettlementTwoAtTheNearestSettlement) {
  // A calendar for a credit of 20 a unit: this week's call sold at 80, next week's bought at 60.
  // It gains at every price, so it has no breakeven, and the grid is the strike and spot with
  // 0.015 x 24010 = 360.15 on either side: 300 even points from 23639.85 to 24370.15, the
  // strike 24000 and the spot 24010.
  const Json page = Json::array({leg("CE", 24000, "sell", {{"premium", 80}}),
                                 leg("CE", 24000, "buy", {{"expiry", kNext}, {"premium", 60}})});
  // Next week's chain has to be in place before the call, since the bought leg takes its price and
  // IV from the chain of its own expiry.
  live[kNext] = plain(kMondayOpen, {{"expiry", kNext}});
  show(plain(kMondayOpen));
  const Json two = call("strategy", {{"legs", page}}, "live", "dhan");
  ASSERT_EQ(two["legs"].size(), 2u);
  ASSERT_EQ(two["grid"].size(), 302u);
  ASSERT_EQ(two["expiryCurve"].size(), 302u);
  // At this week's settlement the sold call is worth what it is in the money, and the bought
  // one its Black-76 price with 7 of 365 days left (IV 0.12, rate 0.065): at price P the lot
  // of 75 makes 75 x (80 - max(P - 24000, 0)) + 75 x (C(P) - 60).
  const struct {
    std::size_t i;
    double price;
    double pnl;
  } points[] = {
      {0, 23639.85, 4424.42},  {50, 23761.97, 6515.83},  {100, 23884.1, 9549.67},  {148, 24000.0, 13418.46},
      {153, 24010.0, 13049.22}, {200, 24123.46, 9378.66}, {250, 24245.58, 6438.71}, {301, 24370.15, 4374.28},
  };
  // Indexes 148 and 153 are the inserted strike and spot; the other six are even points. Prices
  // must match exactly after rounding, and the P&L to within less than a hundredth.
  for (const auto& p : points) {
    EXPECT_EQ(two["grid"][p.i].get<double>(), p.price) << p.i;
    EXPECT_NEAR(two["expiryCurve"][p.i].get<double>(), p.pnl, 0.006) << p.price;
  }
  // The credit alone is 75 x (80 - 60) = 1500. The sold call is worthless at this price, so
  // whatever lies above 1500 is the value left in the bought one.
  EXPECT_GT(two["expiryCurve"][0].get<double>(), 75.0 * 20.0) << "the later leg still holds time value";

  const Json one = call("strategy", {{"legs", Json::array({leg("CE", 24000, "buy", {{"premium", 80}})})}, {"ivShift", 40}});
  const Json& curve = one["expiryCurve"];
  // 75 x -80 = -6000. The shift of 40 points must not show, because legs that share one expiry use
  // the plain payoff.
  EXPECT_EQ(curve.front(), -6000.0) << "at expiry a long call below its strike loses its premium, whatever the shift";
  EXPECT_EQ(one["grid"].size(), curve.size());
  EXPECT_EQ(one["grid"].size(), one["targetCurve"].size());
}

TEST_F(Payoff, PnlNowAtmIvAndProbability) {
  show(chain5(kMondayOpen, 24010.0, {150, 110, 80, 55, 35}, {35, 55, 80, 110, 150}));
  const Json stored = call("strategy", {{"template", "Short Straddle"}});
  // Premiums taken from the chain equal its prices, so both differences are 0, and the whole flag
  // survives the sum: the text is 0 and not 0.0.
  EXPECT_EQ(common::dump(stored["pnlNow"]), "0") << "whole prices and premiums keep the total whole";
  EXPECT_EQ(stored["legs"][0]["premium"], 80);
  // Premiums given by the page are read as floats, so this total prints as 3750.0 although its
  // value is whole.
  const Json page = Json::array({leg("CE", 24000, "buy", {{"premium", 70}}), leg("PE", 24000, "sell", {{"premium", 90}}),
                                 leg("CE", 24100, "buy", {{"premium", 20}, {"qty", 2}})});
  const Json r = call("strategy", {{"legs", page}});
  // 75 x (80 - 70) - 75 x (80 - 90) + 2 x 75 x (35 - 20)
  EXPECT_EQ(common::dump(r["pnlNow"]), "3750.0");
  EXPECT_EQ(common::dump(r["atmIv"]), "12.0");
  ASSERT_TRUE(r["pop"].is_number_float());
  EXPECT_GT(r["pop"].get<double>(), 0.0);
  EXPECT_LT(r["pop"].get<double>(), 100.0);

  // The same prices with zero IV throughout, which leaves the chain without an ATM IV.
  show(chain5(kMondayOpen, 24010.0, {150, 110, 80, 55, 35}, {35, 55, 80, 110, 150},
              {{"ce", fixtures::side_of({150, 110, 80, 55, 35}, {{"iv", {0, 0, 0, 0, 0}}})},
               {"pe", fixtures::side_of({35, 55, 80, 110, 150}, {{"iv", {0, 0, 0, 0, 0}}})}}));
  const Json no_iv = call("strategy", {{"template", "Long Straddle"}});
  EXPECT_TRUE(no_iv["atmIv"].is_null());
  EXPECT_TRUE(no_iv["pop"].is_null()) << "no volatility and no shift";
  // 20 points on a missing ATM IV give a volatility of 0.20, enough for a probability. The
  // reported atmIv stays null, as the shift is not part of it.
  const Json shifted = call("strategy", {{"template", "Long Straddle"}, {"ivShift", 20}});
  EXPECT_TRUE(shifted["atmIv"].is_null());
  EXPECT_TRUE(shifted["pop"].is_number()) << "the shift alone is the volatility";
}

}  // namespace
}  // namespace tolvex
