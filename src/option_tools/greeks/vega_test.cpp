/*
 * Pins the vega tool from its parts up to its reply. The early tests check the delta knob, the IV
 * maps for a minute and for the previous close, and the vega sums around a centre strike. The
 * VegaTool tests then send a Day through run_vega, where series feeds the columns over time and
 * shown feeds the strike table. The chains have seven strikes, 50 apart from 23850 to 24150, so
 * ATM strikes and bands can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/json/json_text.hpp"
#include "option_tools/greeks/greek_tools.hpp"
#include "option_tools/test_support.hpp"
#include "option_tools/greeks/greeks_fixture.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using greek_fixtures::at;
using greek_fixtures::chain;
using greek_fixtures::Day;

TEST(DeltaRange, ReadsClampsAndFallsBack) {
  // A usable knob is two numbers around one dash. They are put in order, then the low end is held
  // to 0.01..0.9 and the high end to 0.05..0.99, so "0.95-0.99" gives 0.9 and 0.99. Equal ends, a
  // bare number or a third part drop the whole knob to 0.05..0.6; "1e-3-0.5" fails that way
  // because its exponent adds a dash.
  const struct {
    Json knob;
    double lo, hi;
  } cases[] = {
      {nullptr, 0.05, 0.6},          {"", 0.05, 0.6},           {"0.1-0.4", 0.1, 0.4},
      {"0.2 - 0.5", 0.2, 0.5},       {"0.6-0.05", 0.05, 0.6},   {"0.5-0.5", 0.05, 0.6},
      {"0-1", 0.01, 0.99},           {"0.95-0.99", 0.9, 0.99},  {"0.02-0.03", 0.02, 0.05},
      {"0.3", 0.05, 0.6},            {"0.1-0.2-0.3", 0.05, 0.6}, {"a-b", 0.05, 0.6},
      {"0.1-", 0.05, 0.6},           {"1e-3-0.5", 0.05, 0.6},   {0.3, 0.05, 0.6},
      {"nan-0.5", 0.01, 0.5},        {"0.2-inf", 0.2, 0.99},    {Json::array(), 0.05, 0.6},
  };
  for (const auto& c : cases) {
    Json params = Json::object();
    if (!c.knob.is_null()) params["delta"] = c.knob;
    const DeltaRange r = _delta_range(params);
    EXPECT_DOUBLE_EQ(r.lo, c.lo) << common::dump(c.knob);
    EXPECT_DOUBLE_EQ(r.hi, c.hi) << common::dump(c.knob);
  }
}

TEST(IvMaps, OwnMinuteKeepsStoredIvAndSolvesTheRest) {
  Json ce_iv = {0.18, nullptr, nullptr, 0.0, 0.12, 0.13, 0.14};
  Json ce_ltp = {95.0, 120.0, nullptr, 0.0, 55.0, 35.0, 20.0};
  SnapshotPtr s = chain(at(60), 24000.0);
  // Editing the record and reading it back sends the nulls through from_json and leaves the chain
  // in s as it was.
  auto rec = quendal::to_json(*s);
  rec["ce"]["iv"] = ce_iv;
  rec["ce"]["ltp"] = ce_ltp;
  const ChainSnapshot snap = quendal::from_json(rec);
  const IvMap m = _iv_map(snap);
  EXPECT_DOUBLE_EQ(m.at({23850.0, dunmere::OptionType::kCall}), 0.18) << "a stored IV is kept, the price unread";
  const auto solved = dunmere::implied_vol(120.0, 24010.0, 23900.0, 0.01, quendal::rate(), dunmere::OptionType::kCall);
  ASSERT_TRUE(solved);
  EXPECT_DOUBLE_EQ(m.at({23900.0, dunmere::OptionType::kCall}), *solved);
  EXPECT_FALSE(m.contains({23950.0, dunmere::OptionType::kCall})) << "no IV and no price";
  EXPECT_FALSE(m.contains({24000.0, dunmere::OptionType::kCall})) << "zero IV and zero price";
  // Five calls are left, 23850 and 23900 plus the three above 24000, and the seven puts bring the
  // map to 12.
  EXPECT_EQ(m.size(), 12u);
}

TEST(IvMaps, PreviousCloseTimeAddsTheElapsedYearFraction) {
  // Tuesday 2025-01-07 10:15 IST: Monday 15:30 is 18 h 45 min back; Monday 10:15: Friday.
  const double tuesday = kMondayOpen + 86400.0 + 3600.0;
  const double monday = kMondayOpen + 3600.0;
  const struct {
    double ts;
    // Seconds since the last close: 67500 from Tuesday, and 240300 from Monday because the weekend
    // adds two days.
    double elapsed;
  } cases[] = {{tuesday, 18 * 3600.0 + 45 * 60.0}, {monday, 2 * 86400.0 + 18 * 3600.0 + 45 * 60.0}};
  for (const auto& c : cases) {
    const SnapshotPtr s = chain(c.ts, 24800.0, {{"fwd", 24900.0}, {"spotPrev", 24600.0}});
    const IvMap m = _iv_prev_map(*s);
    // The previous spot is scaled by the present forward-to-spot ratio: 24600 x 24900 / 24800 is
    // about 24699.19.
    const double F0 = 24600.0 * (24900.0 / 24800.0);
    // At the earlier close the expiry lay further off. On a year of 365 days, 67500 s adds about
    // 0.00214 to the 0.01 years left, giving 0.01214.
    const double T0 = 0.01 + c.elapsed / 31536000.0;
    const auto want = dunmere::implied_vol(90.0, F0, 24000.0, T0, quendal::rate(), dunmere::OptionType::kPut);
    ASSERT_TRUE(want);
    EXPECT_DOUBLE_EQ(m.at({24000.0, dunmere::OptionType::kPut}), *want) << c.ts;
  }
  EXPECT_TRUE(_iv_prev_map(*chain(tuesday, 24800.0)).empty()) << "no spotPrev, no map";
  EXPECT_TRUE(_iv_prev_map(*chain(tuesday, 24800.0, {{"spotPrev", 0}})).empty());
}

TEST(VegaPoint, CentreRules) {
  // Spot 24010 makes 24000 the ATM strike. No centre and a centre of 0 both fall back to it; a
  // nonzero centre is taken as given, even 24125, which lies between two strikes.
  const SnapshotPtr s = chain(at(30), 24010.0);
  EXPECT_EQ(_vega_point(*s, 2, "oi", std::nullopt).centre, Json(24000)) << "ATM as stored";
  EXPECT_EQ(_vega_point(*s, 2, "oi", 0.0).centre, Json(24000));
  EXPECT_EQ(_vega_point(*s, 2, "oi", 24100.0).centre, Json(24100.0));
  const VegaPoint off = _vega_point(*s, 2, "oi", 24125.0);
  EXPECT_EQ(off.centre, Json(24125.0)) << "an unlisted centre is handed on and returned";
  const VegaPoint plain = _vega_point(*s, 2, "plain", std::nullopt);
  const VegaPoint oi = _vega_point(*s, 2, "oi", std::nullopt);
  EXPECT_NE(plain.calls, oi.calls) << "the lot weights the mode oi only";
}

Json run_vega(Day& day, Json params) { return greek_fixtures::run_tool(day, "vega", std::move(params)); }

class VegaTool : public fixtures::DataDirTest {};

TEST_F(VegaTool, ReplyKeysAndKnobs) {
  Day day;
  // The spots put the ATM at 24000, 24050, 24050 and 24100. With 15 minute buckets, minutes 0 and
  // 5 share one and minute 20 opens the next, so minute 5 drops out, while minute 21 stays because
  // it is the newest.
  day.series = {chain(at(0), 24010.0), chain(at(5), 24030.0), chain(at(20), 24060.0), chain(at(21), 24110.0)};
  day.shown = day.series.back();
  const Json reply = run_vega(day, {{"interval", "15"}, {"n", 2.9}, {"mode", "OI"}});
  const std::vector<std::string> keys = testing_support::keys_of(reply);
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "call", "put", "diff", "change", "morning", "atm", "table", "mode",
                                            "n", "unit", "strikes", "meta"}));
  EXPECT_EQ(reply["ts"], Json({at(0), at(20), at(21)})) << "bucket starts plus the newest minute";
  EXPECT_EQ(reply["n"], 2);
  EXPECT_EQ(reply["mode"], "oi");
  EXPECT_EQ(reply["unit"], "Rs per 1 vol point (OI x lot weighted)");
  // The shown ATM 24100 is the sixth of seven strikes, so two each side leaves 24000, 24050, 24100
  // and 24150.
  EXPECT_EQ(reply["table"].size(), 4u) << "the band is cut at the chain's end";
  EXPECT_EQ(reply["table"][0]["strike"], 24000) << "the table lies around the shown ATM";
  EXPECT_EQ(reply["atm"], Json({24000, 24050, 24100}));
  EXPECT_TRUE(reply["morning"].is_null());
  const Json& change = reply["change"];
  EXPECT_EQ(change["call"][0], 0.0) << "the first mark is the base minute";
  EXPECT_EQ(change["since"], at(0));
  EXPECT_EQ(change["atm"], Json({24000, 24100}));
  EXPECT_EQ(change["greeks"], "own");
  EXPECT_EQ(change["anchor"], "latest");
  EXPECT_EQ(change["brokerGreeks"], 0);

  // n is held to 1..4: 0 gives 1, 7 gives 4, and text that is no number gives the default 2. The
  // first row also shows that a missing mode means oi.
  const struct {
    Json params;
    Json n;
    const char* unit;
  } knobs[] = {{{{"n", 0}}, 1, "Rs per 1 vol point (OI x lot weighted)"},
               {{{"n", 7}, {"mode", "plain"}}, 4, "per 1 vol point, per unit"},
               {{{"n", "x"}, {"mode", "otm"}}, 2, "per 1 vol point, per unit"}};
  for (const auto& k : knobs) {
    const Json r = run_vega(day, k.params);
    EXPECT_EQ(r["n"], k.n) << common::dump(k.params);
    EXPECT_EQ(r["unit"], k.unit) << common::dump(k.params);
  }
}

TEST_F(VegaTool, AtmPickSidesAndAnchor) {
  Day day;
  day.series = {chain(at(0), 24010.0), chain(at(1), 24110.0)};
  day.shown = day.series.back();
  // Without sides, the calls get the ATM and two strikes above, the puts the ATM and two below.
  // The open ATM 24000 is used although the newest one is 24100.
  const Json otm = run_vega(day, {{"pick", "atm2"}, {"strikes", "open"}})["change"];
  EXPECT_EQ(otm["pick"], "atm2");
  EXPECT_EQ(otm["strikes"]["call"], Json({24000, 24050, 24100}));
  EXPECT_EQ(otm["strikes"]["put"], Json({23900, 23950, 24000}));
  const Json both = run_vega(day, {{"pick", "atm1"}, {"sides", "both"}, {"strikes", "open"}})["change"];
  EXPECT_EQ(both["strikes"]["call"], Json({23950, 24000, 24050}));
  EXPECT_EQ(both["sides"], "both");
  const Json moved = run_vega(day, {{"pick", "atm1"}, {"sides", "both"}})["change"];
  EXPECT_EQ(moved["strikes"]["call"], Json({24050, 24100, 24150})) << "carried with the ATM move";
  // The pick is matched exactly, so upper case or a bare number falls back to delta, unlike mode,
  // which is folded to lower case.
  for (const Json& pick : {Json("atm5"), Json("ATM1"), Json(3)}) {
    EXPECT_EQ(run_vega(day, {{"pick", pick}})["change"]["pick"], "delta") << common::dump(pick);
  }
}

TEST_F(VegaTool, EmptySeriesStillGivesTheTable) {
  Day day;
  day.shown = chain(at(400), 24010.0);
  const Json reply = run_vega(day, {{"pick", "atm2"}});
  EXPECT_TRUE(reply["ts"].empty());
  const Json& change = reply["change"];
  EXPECT_TRUE(change["since"].is_null());
  EXPECT_TRUE(change["base"].is_null());
  EXPECT_TRUE(change["atm"].is_null());
  // With no minute there is no base ATM to pick around, so the requested atm2 is answered as
  // delta.
  EXPECT_EQ(change["pick"], "delta");
  EXPECT_EQ(change["strikes"], (Json{{"call", Json::array()}, {"put", Json::array()}}));
  EXPECT_EQ(reply["table"].size(), 5u);
}

TEST_F(VegaTool, TableZeroAndNullRules) {
  Day day;
  Json rec = quendal::to_json(*chain(at(0), 24010.0));
  rec["ce"]["iv"][3] = nullptr;  // the ATM call: no IV, so no Greeks
  rec["pe"]["oi"][3] = nullptr;
  day.shown = std::make_shared<ChainSnapshot>(quendal::from_json(rec));
  // With the default n of 2 the rows cover indices 1 to 5, so row 2 is index 3, the ATM edited
  // above.
  const Json row = run_vega(day, Json::object())["table"][2];
  EXPECT_EQ(row["strike"], 24000);
  EXPECT_EQ(common::dump(row["ce"]), "0") << "a null vega counts as the integer 0";
  EXPECT_TRUE(row["ceIv"].is_null());
  EXPECT_EQ(common::dump(row["pe"]), "0.0") << "null OI weighs 0";
  EXPECT_EQ(row["peIv"], 12.0);
}

TEST_F(VegaTool, IntervalThatIsNoWholeNumberFails) {
  Day day;
  day.shown = chain(at(0), 24010.0);
  day.series = {day.shown};
  // This is the sentence _whole_param throws: text with a fraction is refused, though the number
  // 1.5 would be cut to 1.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { run_vega(day, {{"interval", "1.5"}}); }, "The interval must be a whole number, not '1.5'."));
  EXPECT_EQ(run_vega(day, {{"interval", ""}})["ts"].size(), 1u);
}

}  // namespace
}  // namespace tolvex

namespace tolvex {
namespace {

TEST(GreekSource, BrokerValuesOverTheOwnWherePresent) {
  const SnapshotPtr plain = chain(at(10), 24010.0);
  // Addresses are compared, so a copy with equal values would fail here.
  EXPECT_EQ(_greek(*plain, dunmere::OptionType::kCall, GreekName::delta, GreekSource::broker).values().data(),
            greeks(*plain).ce.delta.data())
      << "no broker column: the memoised own list itself";
  Json rec = quendal::to_json(*plain);
  // Broker values stand at the even indices and nulls at the odd ones, so index 0 must come from
  // the broker and index 1 from the computed list.
  rec["ce"]["bdelta"] = {0.9, nullptr, 0.7, nullptr, 0.5, nullptr, 0.3};
  const ChainSnapshot s = quendal::from_json(rec);
  const auto merged = _greek(s, dunmere::OptionType::kCall, GreekName::delta, GreekSource::broker);
  const auto mine = greeks(s).ce.delta;
  ASSERT_EQ(merged.values().size(), 7u);
  EXPECT_EQ(merged.values()[0], 0.9);
  EXPECT_EQ(merged.values()[1], mine[1]);
  const auto own_only = _greek(s, dunmere::OptionType::kCall, GreekName::delta, GreekSource::own);
  EXPECT_EQ(own_only.values()[0], mine[0]) << "the own source ignores the broker's column";
}

}  // namespace
}  // namespace tolvex
