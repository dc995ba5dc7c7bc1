/*
 * Pins the JSON reply of the "oi" page: bars, buildup classes, totals, the day series, the
 * reference minute and the activity reading. Each test first arranges the fixture's `shown`
 * snapshot and, where history matters, the `day` series, then runs the page through `call`, so the
 * setup must come before the call. `day` holds the same snapshot object as `shown`, so totals set
 * on one are seen through both. Many checks compare dumped text rather than JSON values, because
 * 1000 and 1000.0 are equal as JSON numbers but differ as text.
 */
#include <fmt/format.h>

#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class Oi : public fixtures::ChainPage {};

TEST_F(Oi, PreviousCloseDefaultsAndKeyOrders) {
  set_agg(*shown, totals(6000.0, 9000.0));
  const Json r = call("oi");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"bars", "classes", "underlying", "read", "kpi", "series", "from",
                                                  "meta"}));
  EXPECT_EQ(r["from"], "prev");
  ASSERT_EQ(r["bars"].size(), 5u);
  // The text form pins that strikes stay floats while per-contract OI and its change stay
  // integers.
  EXPECT_EQ(common::dump(r["bars"][0]),
            R"({"strike": 23900.0, "atm": false, "ce": {"oi": 1000, "chg": 50, "buildup": "Long Buildup"}, )"
            R"("pe": {"oi": 2000, "chg": 50, "buildup": "Long Buildup"}})");
  std::vector<std::string> labels(dunmere::BUILDUP_CLASSES.begin(), dunmere::BUILDUP_CLASSES.end());
  EXPECT_EQ(keys_of(r["classes"]), labels) << "every label, in order";
  // All five strikes have price and OI up on both sides, so one label takes the full count and the
  // others must still appear with zeros.
  EXPECT_EQ(r["classes"]["Long Buildup"], (Json{{"ce", 5}, {"pe", 5}}));
  EXPECT_EQ(r["classes"]["Neutral"], (Json{{"ce", 0}, {"pe", 0}}));
  // Sentiment 50.0 matches (30 - 10) / (30 + 10) x 100 from the two changes, and pcr 1.5 is 9000 /
  // 6000.
  EXPECT_EQ(common::dump(r["kpi"]), R"({"sentiment": 50.0, "ceChg": 10.0, "peChg": 30.0, "ceOi": 6000.0, )"
                                    R"("peOi": 9000.0, "pcr": 1.5, "pcrBand": "Bullish"})");
  EXPECT_EQ(r["underlying"], "Long Buildup") << "spot up from spotPrev, OI added";
  EXPECT_EQ(r["read"], "Normal activity");
  EXPECT_EQ(keys_of(r["series"]), (std::vector<std::string>{"ts", "ceOi", "peOi", "ceChg", "peChg", "spot"}));
}

TEST_F(Oi, NoTotalsReadAsEmpty) {
  const Json r = call("oi");
  EXPECT_EQ(common::dump(r["kpi"]), R"({"sentiment": 0.0, "ceChg": 0.0, "peChg": 0.0, "ceOi": null, )"
                                    R"("peOi": null, "pcr": null, "pcrBand": null})");
  EXPECT_EQ(r["underlying"], "Neutral") << "no OI change";
}

// A partial record of totals: missing keys show null and count 0 in the changes.
TEST_F(Oi, PartialTotalsGiveNullForMissingKeys) {
  quendal::Agg a;
  a.ceOi = 6000.0;
  a.ceChg = 40.0;
  set_agg(*shown, a);
  day = {shown};
  const Json r = call("oi");
  // With the put change counted as 0, sentiment is (0 - 40) / 40 x 100 = -100. The series below
  // does not make that substitution: its peChg stays null.
  EXPECT_EQ(common::dump(r["kpi"]), R"({"sentiment": -100.0, "ceChg": 40.0, "peChg": 0.0, "ceOi": 6000.0, )"
                                    R"("peOi": null, "pcr": null, "pcrBand": null})");
  EXPECT_EQ(common::dump(r["series"]["ceOi"]), "[6000.0]");
  EXPECT_EQ(common::dump(r["series"]["peOi"]), "[null]");
  EXPECT_EQ(common::dump(r["series"]["peChg"]), "[null]");
}

TEST_F(Oi, StrikesAndBounds) {
  // Strikes run from 23000 to 25000 in steps of 50 with the money at 24000, index 20. The default
  // 10 a side therefore gives 21 bars, and 7 a side gives 15. The bounds cut the band instead of
  // replacing it: maxStrike 24000 leaves 23500 to 24000, 11 bars, where the whole chain would
  // leave 21.
  shown = chain_snap(kShown, 41, 23000.0);
  const struct {
    const char* name;
    Json params;
    std::size_t bars;
  } cases[] = {
      {"0 is the whole chain", {{"strikes", 0}}, 41},
      {"all is no number: 10", {{"strikes", "all"}}, 21},
      {"250 gives 100", {{"strikes", 250}}, 41},
      {"7.9 gives 7", {{"strikes", 7.9}}, 15},
      {"bounds inclusive", {{"strikes", 0}, {"minStrike", 23900}, {"maxStrike", "24100"}}, 5},
      {"minStrike 0 sets none", {{"minStrike", 0}, {"maxStrike", 24000.0}}, 11},
      {"a text bound that is no number", {{"minStrike", "low"}}, 21},
  };
  for (const auto& c : cases) EXPECT_EQ(call("oi", c.params)["bars"].size(), c.bars) << c.name;
}

TEST_F(Oi, FromAMinute) {
  // The reference starts one strike later than the shown chain, so its index 0 is the shown index
  // 1. Matching rows by position instead of by strike would break the expectations below.
  auto ref = chain_snap(kShown - 600.0, 4, 23950.0);  // lacks 23900
  ref->ce.oi[0] = 1500.0;
  ref->ce.ltp[0] = 100.0;  // now 121: up while OI fell
  set_agg(*ref, totals(5000.0, 9500.0));
  set_agg(*shown, totals(6000.0, 9000.0));
  // Index 3 is strike 24050, where the reference holds a put OI of 1800. The null counts as 0,
  // which gives the change of -1800.0.
  shown->pe.oi[3] = quendal::NULL_VALUE;
  day = {chain_snap(kShown - 1200.0), ref, shown};
  // Snapshots exist at 1200 and 600 seconds before the minute shown and at that minute. A request
  // 590 seconds back resolves to the one at 600, and one 31 seconds ahead of the first snapshot
  // falls back to the previous close.
  const struct {
    const char* name;
    Json from;
    Json want;
  } cases[] = {
      {"the recorded minute", kShown - 600.0, kShown - 600},
      {"as numeric text", std::to_string(static_cast<std::int64_t>(kShown) - 590), kShown - 600},
      {"more than 30 s before the day", kShown - 1231.0, "prev"},
      {"text that is no number", "abc", "prev"},
      {"after the minute shown", kShown + 999.0, kShown},
      {"empty text", "", "prev"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("oi", {{"from", c.from}})["from"], c.want) << c.name;

  const Json r = call("oi", {{"from", kShown - 600.0}});
  EXPECT_EQ(common::dump(r["bars"][0]["ce"]), R"({"oi": 1000, "chg": null, "buildup": "Neutral"})");
  EXPECT_EQ(r["classes"]["Neutral"]["ce"], 1) << "a strike the reference lacks";
  EXPECT_EQ(common::dump(r["bars"][1]["ce"]), R"({"oi": 1100, "chg": -400, "buildup": "Short Covering"})");
  EXPECT_EQ(common::dump(r["bars"][3]["pe"]), R"({"oi": 0.0, "chg": -1800.0, "buildup": "Short Covering"})")
      << "a null OI shows 0.0";
  // The totals are compared with the reference minute's totals, 6000 - 5000 and 9000 - 9500, and
  // not with the stored day changes of 10 and 30.
  EXPECT_EQ(r["kpi"]["ceChg"], 1000.0);
  EXPECT_EQ(r["kpi"]["peChg"], -500.0);
}

TEST_F(Oi, ReferenceOfTheDayBeforeIsAReference) {
  // The default previous-close change for this contract is 50, so a change of 0 proves that the
  // older snapshot was really used.
  day = {chain_snap(kShown - 86400.0), shown};
  const Json r = call("oi", {{"from", kShown - 86400.0}});
  EXPECT_EQ(r["from"], kShown - 86400.0);
  EXPECT_EQ(r["bars"][0]["ce"]["chg"], 0) << "the same OI a day earlier, not the previous close";
}

TEST_F(Oi, IntervalCases) {
  // One snapshot a minute from the open to the minute shown makes 61. Five-minute buckets give 12
  // full ones plus a last one holding only the minute shown, hence 13; fifteen-minute buckets give
  // 4 plus 1.
  minutes(fixtures::kMondayOpen);
  const struct {
    Json interval;
    std::size_t points;
  } cases[] = {{nullptr, 61}, {0, 61}, {1, 61}, {-3, 61}, {"5", 13}, {5.9, 13}, {15, 5},
               // Whole numbers past 64 bits are still whole: one bucket, or one point a minute.
               {3e9, 1}, {1e20, 1}, {"99999999999999999999", 1}, {18446744073709551615ULL, 1},
               {-1e20, 61}, {"-99999999999999999999", 61}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("oi", {{"interval", c.interval}})["series"]["ts"].size(), c.points) << common::dump(c.interval);
  }
  EXPECT_EQ(common::dump(call("oi", {{"interval", 1e20}})["series"]["ts"]), "[1736138700]")
      << "the single bucket keeps its last snapshot, the minute shown";
  // Text must spell a whole number in digits. The number 1e20 is accepted and 5.9 is cut to 5, yet
  // the same kinds of value written as text are refused.
  for (const char* text : {"abc", "1e20", "7.5"}) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("oi", {{"interval", text}}); },
                                                     fmt::format("The interval must be a whole number, not '{}'.", text)));
  }
}

TEST_F(Oi, ActivityReadNeedsTwentyOneSnapshots) {
  // Builds n snapshots a minute apart, oldest first and ending with the one shown. OI stays flat
  // while the volume of each side grows by 100 a minute, so only the number of snapshots decides
  // between the two readings.
  const auto day_of = [&](int n) {
    day.clear();
    for (int k = n - 1; k >= 1; --k) {
      auto s = chain_snap(kShown - 60.0 * k);
      set_agg(*s, totals(6000.0, 9000.0, 100.0 * (n - k), 100.0 * (n - k)));
      day.push_back(s);
    }
    set_agg(*shown, totals(6000.0, 9000.0, 100.0 * n, 100.0 * n));
    day.push_back(shown);
  };
  day_of(20);
  EXPECT_EQ(call("oi")["read"], "Normal activity");
  day_of(21);
  EXPECT_EQ(call("oi")["read"], "Quiet: little change in positions");
  // `shown` keeps the totals of the last `day_of(21)`, 2100 a side, which is where the 4200 below
  // comes from. Twenty older snapshots plus this one again reach the required 21.
  day.clear();
  for (int k = 19; k >= 0; --k) day.push_back(chain_snap(kShown - 86400.0 - 60.0 * k));
  day.push_back(shown);
  // 15 minutes back lies on the day before, without totals: 4200 traded against a pace of
  // 4200 / 1459 min x 15, and no OI to compare.
  EXPECT_EQ(call("oi")["read"], "Heavy volume, open interest flat (intraday churn)");
}

}  // namespace
}  // namespace tolvex
