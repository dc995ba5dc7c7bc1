/*
 * Exercises the "chain" page through call() and compares the JSON reply. A test first shapes
 * `shown`, the snapshot on display, or `day`, the series that holds earlier minutes, and then
 * calls; an edit made after a call shows only in the next one. Expected numbers rest on the
 * fixture's default chain of five strikes, 23900 to 24100 in steps of 50 with ATM at 24000. Tests
 * that need a band narrower than the chain swap in 41 strikes.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class Chain : public fixtures::ChainPage {};

TEST_F(Chain, DefaultsKeyOrdersAndOneContract) {
  const Json r = call("chain");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"rows", "top", "totals", "atmIv", "straddle", "em", "pcrBand",
                                                  "vs", "baseTs", "best", "meta"}));
  ASSERT_EQ(r["rows"].size(), 5u) << "the whole chain";
  EXPECT_EQ(keys_of(r["rows"][0]), (std::vector<std::string>{"strike", "atm", "ce", "pe"}));
  // Compared as text because JSON equality takes 1000 and 1000.0 as equal, while the dump also
  // pins the key order and which numbers are whole. The percentage is the change over the
  // reference premium: 5 / 165 = 3.03.
  EXPECT_EQ(common::dump(r["rows"][0]["ce"]),
            R"({"ltp": 170.0, "chg": 5.0, "chgPct": 3.03, "oi": 1000, "oiChg": 50, "volume": 500, "iv": 13.0, )"
            R"("delta": 0.64, "gamma": 0.001197, "theta": -15.95, "vega": 8.97, "bid": 169.5, "ask": 170.5, )"
            R"("buildup": "Long Buildup"})");
  EXPECT_EQ(r["rows"][2]["atm"], true);
  EXPECT_EQ(r["rows"][1]["atm"], false);
  EXPECT_EQ(r["vs"], "prev");
  EXPECT_TRUE(r["baseTs"].is_null());
  EXPECT_EQ(r["atmIv"], 13.0);
  EXPECT_EQ(r["straddle"], 126.0) << "72 + 54 at the ATM strike";
  EXPECT_EQ(r["em"], 107.1);
  EXPECT_EQ(keys_of(r["best"]), (std::vector<std::string>{"CE", "PE"}));
}

TEST_F(Chain, StrikesKnobTable) {
  shown = chain_snap(kShown, 41, 23000.0);  // ATM 24000 at index 20
  const struct {
    const char* name;
    Json params;
    std::size_t rows;
  } cases[] = {
      {"missing", Json::object(), 41},
      {"null", {{"strikes", nullptr}}, 41},
      {"all", {{"strikes", "all"}}, 41},
      {"text 0", {{"strikes", "0"}}, 41},
      {"0", {{"strikes", 0}}, 41},
      {"0.0", {{"strikes", 0.0}}, 41},
      {"false", {{"strikes", false}}, 41},
      {"150 clamps to 100", {{"strikes", 150}}, 41},
      {"0.5 clamps to 1", {{"strikes", 0.5}}, 3},
      {"empty text gives 15", {{"strikes", ""}}, 31},
      {"other text gives 15", {{"strikes", "ten"}}, 31},
      {"a list gives 15", {{"strikes", Json::array({3})}}, 31},
      {"2.9 truncates", {{"strikes", 2.9}}, 5},
      {"numeric text", {{"strikes", "3"}}, 7},
      {"true is 1", {{"strikes", true}}, 3},
  };
  // A band of n gives 2n + 1 rows until it runs off the chain: 3 gives 7 and 15 gives 31, while 20
  // or more already covers the 41 strikes.
  for (const auto& c : cases) EXPECT_EQ(call("chain", c.params)["rows"].size(), c.rows) << c.name;
}

TEST_F(Chain, SelectorTextAndWindow) {
  // Fills the hour before kShown, so look-backs of 5, 7 and 15 minutes land on a snapshot, while
  // 500 minutes (30000 s) reaches past the first one and finds no base.
  minutes(kShown - 3600.0);
  const struct {
    const char* name;
    Json vs;
    std::string text;
    Json base;
  } cases[] = {
      {"0 is prev", 0, "prev", nullptr},
      {"empty text is prev", "", "prev", nullptr},
      {"false is prev", false, "prev", nullptr},
      {"15 minutes", 15, "15", kShown - 900},
      {"a float keeps its text", 15.0, "15.0", kShown - 900},
      {"text minutes", "5", "5", kShown - 300},
      {"500 reaches before the day", 500, "500", nullptr},
      {"capital PREV is 15 minutes", "PREV", "PREV", kShown - 900},
      {"other text is 15 minutes", "abc", "abc", kShown - 900},
      {"7.9 truncates", 7.9, "7.9", kShown - 420},
  };
  for (const auto& c : cases) {
    const Json r = call("chain", {{"vs", c.vs}});
    // The echoed text and the look-back are separate results: 7.9 comes back as "7.9" but looks
    // back 7 whole minutes, 420 s.
    EXPECT_EQ(r["vs"], c.text) << c.name;
    EXPECT_EQ(r["baseTs"], c.base) << c.name;
  }
}

TEST_F(Chain, BaseTakesTheThirtySecondSlackAndMeasuresAgainstIt) {
  // 15 minutes less the slack puts the limit at kShown - 870. The snapshot at -875 qualifies, the
  // one at -865 is too recent, and the one at -1000 loses to the newer match.
  auto early = chain_snap(kShown - 875.0);
  auto late = chain_snap(kShown - 865.0);
  // These give the base its own figures: premium 170 - 160 = 10, which is 6.25 percent of 160, and
  // OI 1000 - 1100 = -100. A rising premium with falling OI is short covering.
  early->ce.ltp[0] = 160.0;
  early->ce.oi[0] = 1100.0;
  day = {chain_snap(kShown - 1000.0), early, late, shown};
  const Json r = call("chain", {{"vs", 15}});
  EXPECT_EQ(r["baseTs"], kShown - 875) << "at most 14 min 30 s before the minute shown";
  const Json& ce = r["rows"][0]["ce"];
  EXPECT_EQ(ce["chg"], 10.0);
  EXPECT_EQ(ce["chgPct"], 6.25);
  EXPECT_EQ(ce["oiChg"], -100);
  EXPECT_EQ(ce["buildup"], "Short Covering");
}

TEST_F(Chain, BaseOfTheDayBeforeIsABase) {
  day = {chain_snap(kShown - 86400.0), shown};
  const Json r = call("chain", {{"vs", 15}});
  EXPECT_EQ(r["vs"], "15");
  EXPECT_EQ(r["baseTs"], kShown - 86400.0);
  // Both days carry a premium of 170.0; measured against the previous close the change would be
  // 5.0.
  EXPECT_EQ(r["rows"][0]["ce"]["chg"], 0.0) << "against the same premium a day earlier, not the previous close";
}

TEST_F(Chain, MissingReferencesGiveNulls) {
  auto base = chain_snap(kShown - 900.0, 3, 24000.0);  // lacks 23900 and 23950
  day = {base, shown};
  // The three edits below serve the second call. The first one measures against `base`, so the
  // previous close plays no part in it.
  shown->pe.prevClose[4] = 0.0;
  shown->ce.iv[3] = 0.0;
  shown->pe.iv[3] = quendal::NULL_VALUE;
  Json r = call("chain", {{"vs", 15}});
  const Json& absent = r["rows"][0]["ce"];
  for (const char* k : {"chg", "chgPct", "oiChg"}) EXPECT_TRUE(absent[k].is_null()) << k;
  // This page leaves the label empty when there is no change to classify, where the open-interest
  // page says "Neutral".
  EXPECT_EQ(absent["buildup"], "");

  // Without `vs` the reference is the previous close and previous OI, two separate columns, so a
  // zero close blanks the premium change alone. Assigning r also ends what `absent` refers to; it
  // must not be read below.
  r = call("chain");
  const Json& free = r["rows"][4]["pe"];
  EXPECT_TRUE(free["chg"].is_null() && free["chgPct"].is_null()) << "a reference premium of 0";
  EXPECT_EQ(free["oiChg"], 50) << "the OI change stays";
  EXPECT_EQ(free["buildup"], "");
  for (const char* side : {"ce", "pe"}) {
    for (const char* k : {"iv", "delta", "gamma", "theta", "vega"}) {
      EXPECT_TRUE(r["rows"][3][side][k].is_null()) << side << " " << k;
    }
  }
}

TEST_F(Chain, WholeOiChangePastSixtyFourBitsIsAFloat) {
  // Each operand fits a signed 64-bit integer, whose limit is about 9.22e18, but the differences
  // of 1.8e19 and -1.8e19 do not.
  shown->ce.oi[0] = 9e18;
  shown->ce.prevOi[0] = -9e18;
  shown->pe.oi[0] = -9e18;
  shown->pe.prevOi[0] = 9e18;
  const Json r = call("chain");
  const Json& ce = r["rows"][0]["ce"];
  // The type is checked on its own because comparing values would not tell an integer from a
  // float.
  ASSERT_TRUE(ce["oiChg"].is_number_float()) << ce["oiChg"];
  EXPECT_EQ(ce["oiChg"].get<double>(), 1.8e19);
  EXPECT_EQ(ce["buildup"], "Long Buildup") << "premium and OI both up";
  EXPECT_EQ(r["rows"][0]["pe"]["oiChg"].get<double>(), -1.8e19);
  EXPECT_EQ(r["rows"][1]["ce"]["oiChg"], 50) << "an ordinary change stays whole";
}

TEST_F(Chain, TopIsStableWithMissingOiAsZero) {
  for (std::size_t i = 0; i < 5; ++i) shown->ce.oi[i] = 700.0;
  shown->ce.oi[3] = 900.0;
  // With nulls as 0 the column reads 0, 5, 0, 0, 0: 23950 leads and the ties follow in strike
  // order, so the stored 0 at 24050 gains nothing over the nulls before it.
  shown->pe.oi = {quendal::NULL_VALUE, 5.0, quendal::NULL_VALUE, 0.0, quendal::NULL_VALUE};
  const Json r = call("chain");
  EXPECT_EQ(common::dump(r["top"]), R"({"ce": [24050.0, 23900.0, 23950.0], "pe": [23950.0, 23900.0, 24000.0]})");
}

TEST_F(Chain, TotalsOnAPrivateCopyOrAsStored) {
  Json r = call("chain");
  EXPECT_FALSE(shown->agg) << "the shared snapshot is not written";
  EXPECT_EQ(keys_of(r["totals"]),
            (std::vector<std::string>{"ceOi", "peOi", "ceChg", "peChg", "ceVol", "peVol", "pcr", "maxPain", "strikes"}));
  EXPECT_EQ(r["totals"]["ceOi"], 6000.0);
  EXPECT_EQ(r["totals"]["strikes"], 5);
  EXPECT_EQ(r["pcrBand"], "Bullish") << "pcr 1.5";

  // 0.8 differs from the 1.5 the columns give, so totals worked out again would be noticed.
  quendal::Agg stored;
  stored.pcr = 0.8;
  shown->agg = stored;
  shown->mark(quendal::Key::agg);
  r = call("chain");
  EXPECT_EQ(r["totals"], quendal::agg_json(stored));
  EXPECT_EQ(r["pcrBand"], "Mildly bearish");
}

// An empty record of totals is worked out again, as a missing one is; a partial record is
// shown as it is, and its missing pcr gives no band.
TEST_F(Chain, EmptyTotalsAreWorkedOutAndPartialOnesShownAsGiven) {
  const Json worked = call("chain")["totals"];
  set_agg(*shown, quendal::Agg{});
  Json r = call("chain");
  EXPECT_EQ(r["totals"], worked);
  EXPECT_EQ(r["totals"]["ceOi"], 6000.0);
  EXPECT_EQ(r["totals"]["peOi"], 9000.0);
  EXPECT_EQ(r["pcrBand"], "Bullish") << "pcr 1.5";
  EXPECT_TRUE(shown->agg->empty()) << "the shared snapshot is not written";

  quendal::Agg partial;
  partial.ceOi = 6000.0;
  partial.peOi = 0.0;
  set_agg(*shown, partial);
  r = call("chain");
  EXPECT_EQ(common::dump(r["totals"]), R"({"ceOi": 6000.0, "peOi": 0.0})");
  EXPECT_TRUE(r["pcrBand"].is_null());

  // An unset field leaves its key out of the record, while NULL_VALUE writes the key with null.
  partial.pcr = quendal::NULL_VALUE;
  set_agg(*shown, partial);
  EXPECT_EQ(common::dump(call("chain")["totals"]), R"({"ceOi": 6000.0, "peOi": 0.0, "pcr": null})");
}

TEST_F(Chain, BestIsThePickOfTheScoreBand) {
  // On the five-strike chain a band of 2 is already the whole chain; 41 strikes make the width
  // matter.
  shown = chain_snap(kShown, 41, 23000.0);
  const Json r = call("chain", {{"scoreStrikes", 1}});
  // The expectation comes from the same scoring helpers, so this pins the band and the pick, not
  // the score values.
  const ScoreRows rows = _score_rows(*shown, chain_detail::band_strikes(*shown, 2));
  EXPECT_EQ(r["best"], _best(rows.items)) << "1 is read as 2";
}

}  // namespace
}  // namespace tolvex
