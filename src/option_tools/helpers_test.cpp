/*
 * Checks the shared number, knob and snapshot helpers, mostly with tables of input and expected
 * result whose row name shows up in a failure. Results are compared as dumped text where the kind
 * of number counts, since 5 and 5.0 are equal as Json. The snapshot tests edit a fixture chain of
 * five strikes before or after the first call to a memoised helper, and that order decides what
 * they see. The last two tests cover the tool tables and the gamma cache.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_tools/test_support.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using common::Json;
using fixtures::snap_at;

TEST(Round, KeepsIntsRoundsFloatsExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2.675 has no exact binary form and is stored just below the tie, so it goes down; 0.125 and
  // 0.375 are exact ties and go to the even digit.
  const struct {
    const char* name;
    Json value;
    int digits;
    std::string want;
  } rows[] = {
      {"null", nullptr, 2, "null"},          {"nan", nan, 2, "null"},
      {"inf", INFINITY, 2, "null"},          {"2.675 below the tie", 2.675, 2, "2.67"},
      {"0.125 tie to even", 0.125, 2, "0.12"}, {"0.375 tie to even", 0.375, 2, "0.38"},
      {"2.5 to 0 places", 2.5, 0, "2.0"},    {"3.5 to 0 places", 3.5, 0, "4.0"},
      {"int stays int", 7, 2, "7"},          {"int with 0 places", 7, 0, "7"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(common::dump(_r(row.value, row.digits)), row.want) << row.name;
  }
  EXPECT_EQ(common::dump(_r(std::optional<double>{})), "null");
  EXPECT_EQ(common::dump(_r(7)), "7");
  EXPECT_EQ(common::dump(_r(20.0)), "20.0");
  // _r does not read text, while _param turns "10" into 10.0.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { _r(Json("1.5")); }, "Only a number or null can be rounded."));
}

TEST(Param, ClampsAndKeepsTheArgumentsType) {
  const struct {
    const char* name;
    Json params;
    Json def;
    std::string want;
  } rows[] = {
      {"empty gives the default itself", Json::object(), 5, "5"},
      {"text reads as a float", {{"interval", "10"}}, 5, "10.0"},
      {"above high gives high", {{"interval", 99}}, 5, "30"},
      {"equal to low gives low", {{"interval", 1}}, 5, "1"},
      {"below low gives low", {{"interval", 0.5}}, 5, "1"},
      {"true reads as 1.0", {{"interval", true}}, 5, "1"},
      {"null gives the default", {{"interval", nullptr}}, 5, "5"},
      {"no number gives the default", {{"interval", "ten"}}, 5, "5"},
      {"equal to high gives high", {{"interval", 30.0}}, 5, "30"},
      {"a float inside stays", {{"interval", 7.5}}, 5, "7.5"},
      {"default clamped to high", Json::object(), 50, "30"},
  };
  for (const auto& row : rows) {
    // The limits are the integers 1 and 30, so an expected "1" or "30" without a decimal point
    // shows that the limit itself came back: true reads as 1.0, equals low and returns 1.
    EXPECT_EQ(common::dump(_param(row.params, "interval", row.def, 1, 30)), row.want) << row.name;
  }
  // 5 is not above 10, so it becomes 10; 10 is not below 3, so it becomes 3.
  EXPECT_EQ(common::dump(_param(Json::object(), "x", 5, 10, 3)), "3") << "low above high gives high";
  EXPECT_EQ(common::dump(_param(Json::array(), "x", 5, 1, 30)), "5") << "params that is no record";
}

TEST(WholeParam, BlankDefaultsNumbersTruncateTextMustBeWhole) {
  // 5 is the fallback. Zero in either form gives it, but 0.5 is not blank and truncates to 0.
  // Whole numbers past int64 are held at the nearer end, whether they come as number or text.
  const struct {
    const char* name;
    Json params;
    std::int64_t want;
  } rows[] = {
      {"missing", Json::object(), 5},          {"null", {{"interval", nullptr}}, 5},
      {"false", {{"interval", false}}, 5},     {"zero", {{"interval", 0}}, 5},
      {"zero float", {{"interval", 0.0}}, 5},  {"empty text", {{"interval", ""}}, 5},
      {"int", {{"interval", 15}}, 15},         {"float truncated", {{"interval", 7.9}}, 7},
      {"negative truncated", {{"interval", -2.5}}, -2}, {"text", {{"interval", "15"}}, 15},
      {"text with blanks", {{"interval", " 3 "}}, 3},   {"true", {{"interval", true}}, 1},
      {"not clamped", {{"interval", 1000}}, 1000},     {"fraction below 1", {{"interval", 0.5}}, 0},
      {"params no record", Json::array(), 5},
      {"float past int64", {{"interval", 1e20}}, INT64_MAX},
      {"negative float past int64", {{"interval", -1e20}}, INT64_MIN},
      {"uint64 past int64", {{"interval", 18446744073709551615ULL}}, INT64_MAX},
      {"text past int64", {{"interval", " 99999999999999999999 "}}, INT64_MAX},
      {"signed text past int64", {{"interval", "+99999999999999999999"}}, INT64_MAX},
      {"negative text past int64", {{"interval", "-99999999999999999999"}}, INT64_MIN},
      {"largest int64 as text", {{"interval", "9223372036854775807"}}, INT64_MAX},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(_whole_param(row.params, "interval", 5), row.want) << row.name;
  }
  // The error shows the value as Python would write it, so text keeps its quotes and inf has none.
  // The text "1e20" is refused although the number 1e20 is held at the int64 limit, because text
  // must be digits after at most one sign.
  const struct {
    Json value;
    const char* want;
  } bad[] = {
      {"abc", "The interval must be a whole number, not 'abc'."},
      {"7.5", "The interval must be a whole number, not '7.5'."},
      {Json::array({1}), "The interval must be a whole number, not [1]."},
      {Json::object({{"a", 1}}), "The interval must be a whole number, not {'a': 1}."},
      {"1e20", "The interval must be a whole number, not '1e20'."},
      {"-", "The interval must be a whole number, not '-'."},
      {"+-99999999999999999999", "The interval must be a whole number, not '+-99999999999999999999'."},
      {"99999999999999999999x", "The interval must be a whole number, not '99999999999999999999x'."},
      {std::numeric_limits<double>::infinity(), "The interval must be a whole number, not inf."},
      {std::nan(""), "The interval must be a whole number, not nan."},
  };
  for (const auto& row : bad) {
    try {
      _whole_param(Json{{"interval", row.value}}, "interval", 1);
      // Reached when nothing was thrown; without it such a row would pass unnoticed.
      ADD_FAILURE() << row.want;
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), row.want);
    }
  }
}

TEST(AtmIndex, ComputedOnceFromTheSpot) {
  auto snap = fixtures::make_snap(fixtures::kMondayOpen, {{"fwd", 24100.0}});
  EXPECT_EQ(atm_i(*snap), 2);  // 24010 is nearest 24000; the forward is not used
  // A recount from 24100 would land on a higher strike, so the index 2 below comes from the memo,
  // and band is centred on it.
  snap->spot = 24100.0;
  EXPECT_EQ(atm_i(*snap), 2) << "memo kept";
  EXPECT_EQ(band(*snap, 1), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(band(*snap, std::nullopt).size(), 5u);
}

TEST(Greeks, NullsWithoutTimeOrIvAndMemoised) {
  auto no_t = snap_at(fixtures::kMondayOpen);
  const quendal::Greeks& g0 = greeks(*no_t);
  // No T reads as 0 years, which gives nulls at the full chain length instead of empty lists.
  ASSERT_EQ(g0.ce.delta.size(), 5u);
  for (double d : g0.pe.vega) EXPECT_TRUE(std::isnan(d));

  auto snap = fixtures::make_snap(fixtures::kMondayOpen, {{"T", 0.02}, {"fwd", 0.0}});
  auto& s = *snap;
  // These edits have to come before greeks is first called on this snapshot; after that the memo
  // is fixed.
  s.ce.iv[1] = 0.0;
  s.pe.iv.resize(3);
  const quendal::Greeks& g = greeks(*snap);
  EXPECT_TRUE(std::isnan(g.ce.gamma[1])) << "iv 0";
  EXPECT_EQ(g.pe.delta.size(), 3u) << "walk stops at the shorter column";
  const dunmere::Greeks b = dunmere::b76(24010.0, 24000.0, 0.02, quendal::rate(), 0.12, dunmere::OptionType::kCall);
  EXPECT_EQ(g.ce.delta[2], b.delta) << "a forward of 0 prices with the spot";
  EXPECT_EQ(g.ce.vega[2], b.vega);
  s.fwd = 30000.0;
  // The same address means no second computation, even though a forward of 30000 would change the
  // results.
  EXPECT_EQ(&greeks(*snap), &g) << "the same record after the forward changed";
}

TEST(ValueAt, FindsByNumericStrike) {
  auto snap = fixtures::make_snap(fixtures::kMondayOpen);
  snap->pe.ltp[0] = quendal::NULL_VALUE;
  EXPECT_EQ(value_at(*snap, 24000.0, "ce"), 80.0);
  EXPECT_EQ(value_at(*snap, 24000.0, "ce", "oi"), 3.0);
  EXPECT_FALSE(value_at(*snap, 24025.0, "ce")) << "strike not in the chain";
  EXPECT_FALSE(value_at(*snap, 23900.0, "pe")) << "stored null";
  EXPECT_FALSE(value_at(*snap, 1.0, "xx")) << "absent strike never reads the side";
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { value_at(*snap, 24000.0, "xx"); }, "Unknown option side xx."));
  // The fixture chain carries no bdelta column, which is an error and not an empty result.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { value_at(*snap, 24000.0, "ce", "bdelta"); }, "The chain has no ce column bdelta."));
}

TEST(Tables, NamesHandlersAndBlocks) {
  EXPECT_EQ(TOOLS.size(), 30u);
  EXPECT_EQ(TOOLS.back(), "status");
  EXPECT_EQ(std::count(TOOLS.begin(), TOOLS.end(), "best"), 0);
  EXPECT_EQ(std::count(TOOLS.begin(), TOOLS.end(), "histchart"), 0);
  EXPECT_EQ(INTERVALS.size(), 9u);
  EXPECT_EQ(MULTICHART_MAX, 12);
  // Two index symbols have the larger block; another index and a share get 1000000, so being an
  // index is not what decides.
  EXPECT_EQ(vimmer_block("NIFTY"), 2500000.0);
  EXPECT_EQ(vimmer_block("SENSEX"), 2500000.0);
  EXPECT_EQ(vimmer_block("BANKEX"), 1000000.0);
  EXPECT_EQ(vimmer_block("RELIANCE"), 1000000.0);
  // status is listed in TOOLS yet has no entry in the handler table.
  for (const auto& e : HANDLERS()) EXPECT_NE(e.tool, "status");
}

TEST(GammaCache, KeepsTheSixLatestInStoreOrder) {
  GammaCache cache;
  for (int i = 1; i <= 6; ++i) cache.store("k" + std::to_string(i), i);
  cache.store("k2", 20);  // a key already held keeps its place
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"k1", "k2", "k3", "k4", "k5", "k6"}));
  // The key stored first is dropped. k2 keeps its early place although it was written again just
  // before, so it would be the next to go.
  cache.store("k7", 7);
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"k2", "k3", "k4", "k5", "k6", "k7"})) << "the first stored goes";
  EXPECT_FALSE(cache.lookup("k1"));
  EXPECT_EQ(cache.lookup("k2"), Json(20)) << "the later store wins";
}

}  // namespace
}  // namespace tolvex
