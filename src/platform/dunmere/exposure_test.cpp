/*
 * Checks the option analytics on small chains whose answers can be worked out by hand: OI signals
 * and writing zones, gamma exposure, delta bands and their move, vega totals, historical
 * volatility, IV percentile and skew. Inputs mix in NaN, stale quotes and unknown strikes to show
 * that one gap does not spoil the rest of a result. Vega expectations are built from b76 and
 * implied_vol themselves, so those tests cover selection and weighting, not the pricing formulas.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
using V = std::vector<double>;

TEST(OiSignals, LargestMovesClassedAndClustered) {
  const V strikes{100, 110, 120, 130, 140};
  // The non-zero changes are 10, 20, 500, 600 and 900. The 50th percentile is 500, so three
  // contracts remain.
  const SideColumns oi{{0, 500, 600, 10, 0}, {20, 0, 0, 0, 900}};
  const SideColumns prem{{0, -2, -3, 1, 0}, {1, 0, 0, 0, -4}};
  const auto sig = smart_oi(strikes, oi, prem, 50.0, 1, 2);
  ASSERT_EQ(sig.size(), 3u);
  EXPECT_EQ(sig[0].strike, 140);
  EXPECT_EQ(sig[0].side, OptionType::kPut);
  // The put at 140 has no second put signal near it, while the calls at 110 and 120 are one place
  // apart and cluster.
  EXPECT_FALSE(sig[0].cluster);
  EXPECT_EQ(sig[1].strike, 120);
  EXPECT_EQ(sig[1].cls, "Short Buildup");
  EXPECT_TRUE(sig[1].cluster);
  EXPECT_TRUE(sig[2].cluster);

  const auto z = writing_zones(sig);
  EXPECT_EQ(z.dominant, "CE writing");
  // The call at 120 wins with 600 against 500 at 110.
  EXPECT_EQ(*z.resistance, 120);
  EXPECT_EQ(*z.support, 140);
  const auto j = to_json(z);
  EXPECT_EQ(j["dominant"], "CE writing");
  common::Json list = common::Json::array();
  for (const auto& s : sig) list.push_back(to_json(s));
  EXPECT_EQ(list[0]["side"], "PE");
  EXPECT_EQ(signals_from_json(list).size(), 3u);
  EXPECT_EQ(signals_from_json(list)[0].side, OptionType::kPut);
  EXPECT_EQ(signals_from_json(list)[1].side, OptionType::kCall);

  // One-entry change lists against five strikes must be refused.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { smart_oi(strikes, {{1}, {1}}, prem); }, "The change lists must be as long as the strikes."));
  EXPECT_TRUE(smart_oi(V{}, {}, {}).empty());
  EXPECT_EQ(writing_zones({}).dominant, "Balanced");
}

TEST(Exposure, GexNetWallsAndFlip) {
  const V k{90, 100, 110}, ce_oi{0, 100, 300}, pe_oi{300, 100, 0};
  const V g{0.01, 0.02, 0.01};
  const auto r = gex(k, ce_oi, pe_oi, g, g, 50, 100);
  // 50 * 100 * 100 * 0.01 / 1e7 = 0.0005, so the net at 90 is -0.01 * 300 * 0.0005 = -0.0015.
  const double unit = 50 * 100.0 * 100.0 * 0.01 / 1e7;
  EXPECT_NEAR(r.net[0], -0.01 * 300 * unit, 1e-15);
  EXPECT_NEAR(r.net[1], 0.0, 1e-15);
  EXPECT_NEAR(r.net_total, 0.0, 1e-15);
  // Gamma times OI for calls is 2 at 100 and 3 at 110, so the larger OI outweighs the higher
  // gamma; the puts mirror this at 90.
  EXPECT_EQ(*r.call_wall, 110);
  EXPECT_EQ(*r.put_wall, 90);
  EXPECT_FALSE(r.flip.has_value());  // the running total only returns to zero
  // With 600 calls at 110, the running total in units goes -3, -3, +3, so the sign changes between
  // 100 and 110.
  const V ce2{0, 100, 600};
  const auto r2 = gex(k, ce2, pe_oi, g, g, 50, 100);
  ASSERT_TRUE(r2.flip.has_value());
  EXPECT_GT(*r2.flip, 100);
  EXPECT_LT(*r2.flip, 110);
  const auto j = to_json(r2);
  for (const char* key : {"net", "abs", "ce", "pe", "netTotal", "absTotal", "callWall", "putWall", "flip"})
    EXPECT_TRUE(j.contains(key)) << key;
  // A missing gamma leaves that side NaN without failing the rest.
  const auto r3 = gex(k, ce_oi, pe_oi, V{NaN, 0.02, 0.01}, g, 50, 100);
  EXPECT_TRUE(std::isnan(r3.ce[0]));
  EXPECT_TRUE(std::isfinite(r3.net_total));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { gex(k, V{1}, pe_oi, g, g, 50, 100); }, "The OI and gamma lists must be as long as the strikes."));
}

TEST(Exposure, DeltaBandVegaOfMoveBand) {
  const V k{100, 110, 120, 130};
  // NaN and 0.8 fall outside the call band; of the puts, just 0.5 lies within 0.25 to 0.6.
  const auto [calls, puts] = delta_band(k, V{0.8, 0.5, 0.3, NaN}, V{-0.2, -0.5, -0.7, -0.9}, 0.25, 0.6);
  EXPECT_EQ(calls, (V{110, 120}));
  EXPECT_EQ(puts, (V{110}));
  // 2 + 4 = 6: the NaN vega at 120 adds nothing, and 999 is not in the chain.
  EXPECT_DOUBLE_EQ(vega_of(k, V{1, 2, NaN, 4}, V{110, 120, 130, 999}), 6.0);
  // The ATM moves up one place, so indices 0 and 1 become 1 and 2; 130 at index 3 would land past
  // the end and is dropped.
  EXPECT_EQ(move_band(k, 1, V{110, 120, 130, 140}, 2, V{100, 110, 130}), (V{120, 130}));
}

TEST(Exposure, VegaLinesAndChange) {
  constexpr OptionType kCall = OptionType::kCall, kPut = OptionType::kPut;
  const double F = 100, T = 0.1, r = 0.0;
  // The rows cover each IV source: the call at 100 has an IV but no price, the call at 105 must be
  // solved from its price, and the stale put at 105 yields none.
  const std::vector<BandQuote> q{
      {95, kCall, 6.0, 10, true, 0.2},  {100, kCall, NaN, 10, true, 0.2}, {105, kCall, 1.0, 10, true, NaN},
      {95, kPut, 1.0, 10, true, 0.25},  {100, kPut, 2.5, 10, true, 0.2},  {105, kPut, 5.0, 10, false, NaN},
  };
  const V band{95, 100, 105};
  const auto plain = vega_lines(q, F, T, r, band, 100, 1, "plain");
  const double v95 = b76(F, 95, T, r, 0.2, kCall).vega, v100 = b76(F, 100, T, r, 0.2, kCall).vega;
  const double iv105 = *implied_vol(1.0, F, 105, T, r, kCall);
  EXPECT_NEAR(plain.first, v95 + v100 + b76(F, 105, T, r, iv105, kCall).vega, 1e-12);
  const auto otm = vega_lines(q, F, T, r, band, 100, 50, "otm");
  // The factor 500 is OI 10 times lot 50. The put at 105 lies above the centre, so this mode
  // leaves it out.
  EXPECT_NEAR(otm.second, (b76(F, 95, T, r, 0.25, kPut).vega + b76(F, 100, T, r, 0.2, kPut).vega) * 500, 1e-9);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { vega_lines(q, F, T, r, band, 100, 1, "bogus"); }, "The vega mode must be oi, plain or otm."));
  EXPECT_EQ(vega_lines(q, F, 0.0, r, band, 100, 1, "oi"), (std::pair<double, double>{0, 0}));
  const IvMap start{{{100, kCall}, 0.18}};
  const auto change = vega_change(q, start, F, T, r, band, 100, 1, "otm");
  // From 0.18 to 0.20 is 2 points, times OI 10 with lot 1. No put has a starting IV, so the put
  // side stays 0.
  EXPECT_NEAR(change.first, v100 * 2.0 * 10, 1e-12);
  EXPECT_EQ(change.second, 0.0);
}

TEST(Volatility, HistoryPercentileSkew) {
  V closes;
  // Closes alternate, so the log returns are +0.02 and -0.02; their deviation of about 0.0205
  // times sqrt 252 is near 0.33.
  for (int i = 0; i < 30; ++i) closes.push_back(100.0 * std::exp(0.01 * (i % 2 ? 1 : -1)));
  const auto hv = historical_vol(closes, 20);
  ASSERT_TRUE(hv.has_value());
  EXPECT_GT(*hv, 0.2);
  EXPECT_FALSE(historical_vol(V{100, 101}, 20).has_value());
  // A single return has no sample deviation, so a window of 1 gives nothing even with plenty of
  // closes.
  EXPECT_FALSE(historical_vol(closes, 1).has_value());
  // Two values lie below 30 and the tie counts half: 2.5 / 4 = 62.5 percent.
  EXPECT_DOUBLE_EQ(*iv_percentile(V{10, 20, 30, 40}, 30), 62.5);
  EXPECT_FALSE(iv_percentile(V{}, 3).has_value());
  EXPECT_FALSE(iv_percentile(V{1}, NaN).has_value());
  // The nearest contracts are the call at 0.26 and the put at -0.24, so the skew is (0.19 - 0.14)
  // * 100 = 5 points.
  const auto skew = skew_25d(V{0.6, 0.26, 0.1}, V{0.15, 0.14, 0.16}, V{-0.4, -0.24, NaN}, V{0.17, 0.19, 0.3});
  EXPECT_NEAR(*skew, 5.0, 1e-12);
  EXPECT_FALSE(skew_25d(V{NaN}, V{0.1}, V{-0.25}, V{0.2}).has_value());
}

}  // namespace
}  // namespace dunmere
