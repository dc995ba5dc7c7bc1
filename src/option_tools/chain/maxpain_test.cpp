/*
 * Checks the max-pain page: where the headline strike comes from, its gap to spot, the width of
 * the curve and the spacing of the day line. Totals are set on `shown` before a call to choose
 * between the stored and the computed strike. The computed one is compared with the dunmere
 * functions run on OI columns whose nulls are turned to 0.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class MaxPain : public fixtures::ChainPage {};

TEST_F(MaxPain, StoredOrComputedAndTheGap) {
  quendal::Agg a = totals(1.0, 1.0);
  a.maxPain = 24050.0;
  set_agg(*shown, a);
  shown->pe.oi[0] = quendal::NULL_VALUE;
  // Rebuilds by hand the columns the page feeds to the curve; only the put at index 0 is null, so
  // only that entry needs the 0.
  std::vector<double> ce(5), pe(5);
  for (std::size_t i = 0; i < 5; ++i) {
    ce[i] = shown->ce.oi[i];
    pe[i] = i == 0 ? 0.0 : shown->pe.oi[i];
  }
  Json r = call("maxpain");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"maxPain", "gap", "gapPct", "curve", "series", "meta"}));
  EXPECT_EQ(r["maxPain"], 24050.0) << "the stored value";
  // Spot is 24010: 24050 - 24010 = 40, and 24050 / 24010 - 1 rounds to 0.17 percent.
  EXPECT_EQ(r["gap"], 40.0);
  EXPECT_EQ(r["gapPct"], 0.17);
  const Json& first = r["curve"][0];
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"strike", "pain", "ceOi", "peOi"}));
  EXPECT_EQ(common::dump(first["ceOi"]) + " " + common::dump(first["peOi"]), "1000 0.0") << "a null OI is 0.0";
  EXPECT_EQ(first["pain"], dunmere::pain_curve(shown->strikes, ce, pe)[0]);
  // A stored 0 and an unset value both count as no max pain and lead to the computation.
  for (Json stored : {Json(0.0), Json(nullptr)}) {
    a.maxPain = stored.is_null() ? std::nullopt : std::optional(0.0);
    set_agg(*shown, a);
    r = call("maxpain");
    EXPECT_EQ(r["maxPain"], *dunmere::max_pain(shown->strikes, ce, pe)) << "computed on the zero-filled columns";
  }
  shown->agg.reset();
  EXPECT_EQ(call("maxpain")["maxPain"], *dunmere::max_pain(shown->strikes, ce, pe)) << "no totals";
}

TEST_F(MaxPain, GapInPercentOfSpot) {
  const struct {
    const char* name;
    double spot;
    std::string gap, pct;
  } cases[] = {{"spot 300", 300.0, "10.0", "3.33"}, {"spot 0 has no percentage", 0.0, "310.0", "null"}};
  // 310 against a spot of 300 is 10 points, or 3.33 percent. With spot 0 the difference still
  // stands, but the ratio would divide by zero.
  for (const auto& c : cases) {
    shown->spot = c.spot;
    quendal::Agg a = totals(1.0, 1.0);
    a.maxPain = 310.0;
    set_agg(*shown, a);
    const Json r = call("maxpain");
    EXPECT_EQ(common::dump(r["gap"]), c.gap) << c.name;
    EXPECT_EQ(common::dump(r["gapPct"]), c.pct) << c.name;
  }
}

TEST_F(MaxPain, KnobsAndDayLine) {
  shown = chain_snap(kShown, 41, 23000.0);
  const struct {
    Json strikes;
    std::size_t rows;
  } bands[] = {{2, 7}, {500, 41}, {7.9, 15}, {nullptr, 31}};
  // The knob is truncated, held to 3 through 100 and defaults to 15, so 2 becomes 3 (7 rows) and
  // 7.9 becomes 7 (15 rows).
  for (const auto& c : bands) EXPECT_EQ(call("maxpain", {{"strikes", c.strikes}})["curve"].size(), c.rows);

  minutes(fixtures::kMondayOpen);
  set_agg(*shown, totals(1.0, 1.0));
  const struct {
    Json interval;
    std::size_t points;
  } intervals[] = {{nullptr, 13}, {0, 13}, {"15", 5}, {1, 61}, {-2, 61}};
  // An hour of minutes gives 60 / interval + 1 points: 13 at 5, 5 at 15. Null and 0 mean the
  // default of 5, while -2 gives the same 61 points as 1.
  for (const auto& c : intervals) {
    const Json r = call("maxpain", {{"interval", c.interval}});
    EXPECT_EQ(r["series"]["ts"].size(), c.points) << common::dump(c.interval);
    EXPECT_EQ(r["series"]["spot"].size(), c.points);
    // The day line shows stored totals only; unlike the headline strike, it is not computed where
    // they are missing.
    EXPECT_TRUE(r["series"]["maxPain"][0].is_null()) << "a minute without totals";
  }
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("maxpain", {{"interval", "7.5"}}); },
                                                   "The interval must be a whole number, not '7.5'."));
}

}  // namespace
}  // namespace tolvex
