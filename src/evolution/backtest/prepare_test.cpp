/*
 * Pins how a request becomes settings: the full default record, the lenient reading of single
 * keys, the refusals with their exact sentences, and the split of a bar count. Settings are
 * compared as dumped JSON text instead of by value, because 1 and 1.0 are equal as numbers but
 * differ in the record. Most cases sit in tables of request, key and expected result, so a new
 * rule usually needs only a new row.
 */
#include "evolution/backtest/prepare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

TEST(Prepare, AnEmptyRequestTakesEveryDefault) {
  // Null and the empty record must lead to the same settings.
  for (const Json& body : {Json(nullptr), Json::object()}) {
    const Prepared p = prepare(body);
    EXPECT_EQ(p.data.n(), 0u);
    const Json want = Json::parse(R"({"segment": "crypto", "tf": 900, "cost": 0.05,
      "rules": {"win": 0.6, "pf": 1.5, "trades": 40, "wilsonLow": 0.5, "maxDD": 12.0, "luck": 0.05},
      "side": "both", "blocks": ["Trend", "Momentum", "Breakout", "Renko", "Volatility", "Session time",
      "Volume", "Higher TF"], "maxRules": 4, "seed": 20261108, "lot": 1.0, "market": "", "marketName": "",
      "pointValue": 1.0, "tries": 1})");
    // The dump also fixes the order of the keys, so moving an assignment in prepare breaks this
    // test.
    EXPECT_EQ(p.cfg.dump(), want.dump());
    // "trades" is the one default rule held as an integer; it turns into a float only when a
    // request overrides it.
    EXPECT_TRUE(p.cfg["rules"]["trades"].is_number_integer());
    EXPECT_TRUE(p.cfg["lot"].is_number_float());
  }
}

TEST(Prepare, ReadsEachSettingLeniently) {
  const struct {
    const char* body;
    const char* key;
    const char* want;
  } cases[] = {
      {R"({"segment": "nasdaq"})", "segment", R"("crypto")"},
      {R"({"segment": "nasdaq"})", "cost", "0.05"},
      {R"({"segment": "india-stock", "cost": "auto"})", "cost", "0.05"},
      {R"({"segment": "india-stock", "cost": ""})", "cost", "0.05"},
      {R"({"segment": "india-stock", "cost": 0})", "cost", "0.0"},
      {R"({"segment": "forex", "cost": "0.07"})", "cost", "0.07"},
      {R"({"segment": "india-index"})", "cost", "0.02"},
      {R"({"rules": {"pf": "2", "speed": 9}})", "rules",
       R"({"win":0.6,"pf":2.0,"trades":40,"wilsonLow":0.5,"maxDD":12.0,"luck":0.05})"},
      {R"({"rules": {"trades": 50}})", "rules",
       R"({"win":0.6,"pf":1.5,"trades":50.0,"wilsonLow":0.5,"maxDD":12.0,"luck":0.05})"},
      {R"({"rules": {}})", "rules", R"({"win":0.6,"pf":1.5,"trades":40,"wilsonLow":0.5,"maxDD":12.0,"luck":0.05})"},
      {R"({"seed": 0})", "seed", "20261108"},
      {R"({"seed": -5.9})", "seed", "-5"},
      {R"({"seed": "77"})", "seed", "77"},
      {R"({"tf": "300"})", "tf", "300"},
      {R"({"tf": 0})", "tf", "900"},
      {R"({"tf": true})", "tf", "1"},
      {R"({"tries": 0})", "tries", "1"},
      {R"({"tries": 30})", "tries", "12"},
      {R"({"tries": -3})", "tries", "1"},
      {R"({"tries": 3.7})", "tries", "3"},
      {R"({"market": "BTCUSDT"})", "marketName", R"("BTCUSDT")"},
      {R"({"market": "BTCUSDT", "marketName": "Bitcoin"})", "marketName", R"("Bitcoin")"},
      {R"({"market": 42})", "market", R"("42")"},
      {R"({"blocks": []})", "blocks",
       R"(["Trend","Momentum","Breakout","Renko","Volatility","Session time","Volume","Higher TF"])"},
      {R"({"blocks": ["Trend"]})", "blocks", R"(["Trend"])"},
      {R"({"side": "long"})", "side", R"("long")"},
      {R"({"side": "sideways"})", "side", R"("sideways")"},
      {R"({"lot": "0.5"})", "lot", "0.5"},
      {R"({"lot": true})", "lot", "1.0"},
      {R"({"pointValue": 0})", "pointValue", "1.0"},
      {R"({"maxRules": 9})", "maxRules", "9"},
  };
  for (const auto& c : cases) {
    // The expected text is parsed and dumped again, so spacing in the table does not matter but
    // number types do.
    const Json got = prepare(Json::parse(c.body)).cfg[c.key];
    EXPECT_EQ(got.dump(), Json::parse(c.want).dump()) << c.body << " " << c.key;
  }
}

TEST(Prepare, BuildsTheDataOnTheSegmentAndBarLength) {
  // The bar length is given as text on purpose: the data set must receive the converted number
  // 300, not the raw request value.
  Json body = {{"candles", test_data::records(test_data::walk(30, 300))}, {"segment", "india-index"}, {"tf", "300"}};
  const Prepared p = prepare(body);
  EXPECT_EQ(p.data.n(), 30u);
  EXPECT_EQ(p.data.tf(), 300);
  EXPECT_EQ(p.data.segment(), "india-index");
}

// The sentences quote the offending value in Python notation, hence 'x' in single quotes and {'a':
// 1}. The seed 1e30 is a number but lies beyond 64 bits, so it is refused as well. The "maxDD"
// rows show the value after conversion: 0 is reported as 0.0.
TEST(Prepare, RefusesValuesThatAreNoNumbers) {
  const struct {
    const char* body;
    const char* sentence;
  } cases[] = {
      {R"({"tf": "x"})", "The request's \"tf\" must be a whole number, not 'x'."},
      {R"({"seed": 1e30})", "The request's \"seed\" must be a whole number, not 1e+30."},
      {R"({"tries": "2.5"})", "The request's \"tries\" must be a whole number, not '2.5'."},
      {R"({"maxRules": [1]})", "The request's \"maxRules\" must be a whole number, not [1]."},
      {R"({"cost": "cheap"})", "The request's \"cost\" must be a number, not 'cheap'."},
      {R"({"lot": "1,5"})", "The request's \"lot\" must be a number, not '1,5'."},
      {R"({"pointValue": {"a": 1}})", "The request's \"pointValue\" must be a number, not {'a': 1}."},
      {R"({"rules": {"pf": "high"}})", "The rule \"pf\" must be a number, not 'high'."},
      {R"({"rules": [1]})", "The request's \"rules\" must be a record of pass rules."},
      {R"({"rules": {"maxDD": 0}})", "The rule \"maxDD\" must be above 0, not 0.0."},
      {R"({"rules": {"maxDD": -2}})", "The rule \"maxDD\" must be above 0, not -2.0."},
      {R"({"blocks": "Trend"})", "The request's \"blocks\" must be a list of idea families."},
      {R"([1, 2])", "The request must be a record."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { prepare(Json::parse(c.body)); }), c.sentence)
        << c.body;
  }
  // The wording for bad candles is not pinned here, only that a ValueError is thrown.
  EXPECT_NE(testing_support::error_of<common::ValueError>([] { prepare(Json{{"candles", "many"}}); }), "(no error)");
}

// The warm-up takes 220 bars. For 1721 bars 1501 remain, 60 % is 900.6 and 80 % is 1200.8; cut and
// shifted by 220 they give 1120 and 1420. At 220 bars nothing remains and all ends meet. At 100
// bars the remainder is -120, so a is larger than b, and callers cannot rely on a <= b for short
// data.
TEST(Splits, CutsTheLearnCheckAndUnseenParts) {
  const struct {
    std::int64_t n, a, b;
  } cases[] = {
      {1720, 1120, 1420}, {10220, 6220, 8220}, {1721, 1120, 1420}, {220, 220, 220}, {100, 148, 124},
  };
  for (const auto& c : cases) {
    const Splits s = splits(c.n);
    EXPECT_EQ(s.a, c.a) << c.n;
    EXPECT_EQ(s.b, c.b) << c.n;
    EXPECT_EQ(s.n, c.n) << c.n;
  }
}

}  // namespace
}  // namespace marnix
