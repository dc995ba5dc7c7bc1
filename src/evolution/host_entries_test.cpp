/*
 * Calls the entries by name through a registry, so argument parsing, calculation and reply format
 * are tested together. Small made-up candle lists keep most expected series within reach of hand
 * calculation. Replies are compared as JSON text where number format or key order matters, and
 * refusals by their full sentence.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// GoogleTest builds a new fixture for each test, so no registry is shared. `registry` is declared
// last but is ready when the constructor body runs, since members are initialised first.
class MarnixEntries : public ::testing::Test {
 protected:
  MarnixEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

TEST_F(MarnixEntries, DataListsTheAttributesInOrder) {
  const Json bars =
      Json::array({Json{{"time", 1704080700}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 1.5}, {"volume", 3}},
                   Json{{"time", 1704081600}, {"open", 1.5}, {"high", 2}, {"low", 1}, {"close", 2}}});
  const Json got = call("marnix.data", Json::array({Json{{"bars", bars}, {"segment", "india-index"}, {"tf", 900}}}));
  // The first time is 03:45 UTC, which is 09:15 in India, so its minute is 9 * 60 + 15 = 555; the
  // next bar comes 900 seconds later, at 570. `day` counts days since the Unix epoch. The second
  // bar has no volume and reads 0.0.
  const Json want = {{"t", {1704080700, 1704081600}},
                     {"o", {1.0, 1.5}},
                     {"h", {2.0, 2.0}},
                     {"l", {1.0, 1.0}},
                     {"c", {1.5, 2.0}},
                     {"v", {3.0, 0.0}},
                     {"n", 2},
                     {"segment", "india-index"},
                     {"tf", 900},
                     {"intraday", true},
                     {"has_volume", false},
                     {"minute", {555, 570}},
                     {"day", {19723, 19723}},
                     {"session", {19723, 19723}},
                     {"entry_ok", {true, false}},
                     {"force_exit", {false, true}}};
  // Comparing the dumped text makes key order count and tells 1.0 from 1, which comparing the
  // values would let pass.
  EXPECT_EQ(got.dump(), want.dump());
}

TEST_F(MarnixEntries, DataArgumentRefusals) {
  // After the null record, each row leaves out one field: "segment", "bars", then "tf". A missing
  // value is reported as None.
  const struct {
    Json arg;
    const char* sentence;
  } rows[] = {
      {nullptr, "A candle data argument must be a record with \"bars\", \"segment\" and \"tf\"."},
      {Json{{"bars", Json::array()}, {"tf", 60}}, "The candle data's \"segment\" must be a text."},
      {Json{{"segment", "crypto"}, {"tf", 60}}, "The candles must be a list of candle records."},
      {Json{{"bars", Json::array()}, {"segment", "crypto"}},
       "The bar length tf must be a whole number of seconds, not None."},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { call("marnix.data", Json::array({r.arg})); },
                                                                     r.sentence))
        << r.arg.dump();
  }
}

// Three one-minute crypto bars with closes 10, 11, 12 (high = close + 1, low = close - 1).
Json three_bars() {
  // Each bar spans 2.0 and the close moves by 1, so the true range is 2.0 throughout, which
  // explains the flat ATR replies. The volumes are 100, 200 and 300.
  Json bars = Json::array();
  for (int k = 0; k < 3; ++k) {
    bars.push_back(Json{{"time", 1704067200 + 60 * k},
                        {"open", 10 + k},
                        {"high", 11 + k},
                        {"low", 9 + k},
                        {"close", 10 + k},
                        {"volume", 100 * (k + 1)}});
  }
  return Json{{"bars", bars}, {"segment", "crypto"}, {"tf", 60}};
}

TEST_F(MarnixEntries, SeriesReplies) {
  // Windows differ between entries. `hh` and `ll` look only at earlier bars: with 2, the third bar
  // gets max(11, 12) = 12.0 and the first two get NaN. `highest` and `lowest` include the current
  // bar and shorten the window at the start, as `sma_v` does: 100, (100 + 200) / 2 = 150, (200 +
  // 300) / 2 = 250. The second VWAP value is (10 * 100 + 11 * 200) / 300 = 10.67.
  const struct {
    const char* name;
    Json more;  // the arguments after the data
    // Kept as text because NaN never equals itself, so a comparison of the numbers would fail on
    // the NaN entries.
    const char* want;
  } rows[] = {
      {"marnix.data_lists", Json::array(),
       R"([[10.0,11.0,12.0],[11.0,12.0,13.0],[9.0,10.0,11.0],[10.0,11.0,12.0],[2.0,2.0,2.0],[false,false,false]])"},
      {"marnix.data_ema", Json::array({1}), "[10.0,11.0,12.0]"},
      {"marnix.data_sma_v", Json::array({2}), "[100.0,150.0,250.0]"},
      {"marnix.data_atr", Json::array(), "[2.0,2.0,2.0]"},
      {"marnix.data_atr", Json::array({2}), "[2.0,2.0,2.0]"},
      {"marnix.data_rsi", Json::array({2}), "[100.0,100.0,100.0]"},
      {"marnix.data_hh", Json::array({2}), "[NaN,NaN,12.0]"},
      {"marnix.data_ll", Json::array({1}), "[NaN,9.0,10.0]"},
      {"marnix.data_lowest", Json::array({2}), "[9.0,9.0,10.0]"},
      {"marnix.data_highest", Json::array({5}), "[11.0,12.0,13.0]"},
      {"marnix.data_macd", Json::array({1, 1, 1}), "[[0.0,0.0,0.0],[0.0,0.0,0.0]]"},
      {"marnix.data_bbwidth_rank", Json::array({1}), "[[10.0,11.0,12.0],[10.0,11.0,12.0],[50.0,50.0,50.0]]"},
      {"marnix.data_supertrend", Json::array({1, 1.5}), "[1,1,1]"},
      {"marnix.data_renko", Json::array({1}), "[0,1,1]"},
      {"marnix.data_vwap", Json::array(), "[10.0,10.666666666666666,11.333333333333334]"},
      {"marnix.data_opening_range", Json::array({2}), "[[NaN,12.0,12.0],[NaN,9.0,9.0]]"},
  };
  for (const auto& r : rows) {
    // The candle record goes first because the handlers read it from argument 0; `more` follows
    // from index 1.
    Json args = Json::array({three_bars()});
    for (const Json& a : r.more) args.push_back(a);
    EXPECT_EQ(common::dump(call(r.name, args), common::compact_text()), r.want) << r.name;
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("marnix.data_ema", Json::array({three_bars()})); }, "The argument \"n\" must be a number, not None."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        // The box is passed as the integer 0, but the sentence shows 0.0 because it is read as a
        // floating-point number.
        call("marnix.data_renko", Json::array({three_bars(), 0}));
      },
      "The renko box must be a finite number above 0, not 0.0."));
}

TEST_F(MarnixEntries, JudgeEntries) {
  Json bars = Json::array();
  for (int k = 0; k < 224; ++k) {
    // The market is flat at 100 except for bar 222, which rises to 104.5 and closes at 103: a
    // single move for the trade below to catch.
    const double c = k == 222 ? 103.0 : 100.0;
    bars.push_back(Json{{"time", 1704067200 + 60 * k},
                        {"open", k == 222 ? 100.5 : 100.0},
                        {"high", k == 222 ? 104.5 : 100.5},
                        {"low", k == 222 ? 99.0 : 99.5},
                        {"close", c}});
  }
  const Json data{{"bars", bars}, {"segment", "crypto"}, {"tf", 60}};
  const Json g{{"trigger", {{"type", "ema_cross"}, {"fast", 1}, {"slow", 3}}},
               {"filters", Json::array()},
               {"side", "both"},
               {"stop", {{"type", "atr"}, {"k", 1.5}}},
               {"target", 2.0},
               {"trail", 0.0},
               {"maxBars", 0}};
  // The reply holds three lists. The first has one boolean per bar, hence the 224.
  const Json sig = call("marnix.signals", Json::array({data, g, 1.0}));
  ASSERT_EQ(sig.size(), 3U);
  EXPECT_EQ(sig[0].size(), 224U);
  EXPECT_TRUE(sig[0][0].is_boolean());
  // The optional fourth argument, `true` here, must leave the third list unchanged.
  EXPECT_EQ(sig[2], call("marnix.signals", Json::array({data, g, 1.0, true}))[2]);

  // The signals are written by hand, so the simulation is tested apart from `marnix.signals`: one
  // long signal on bar 220 and a distance of 2.0 on each bar.
  Json L = Json::array(), S = Json::array(), dist = Json::array();
  for (int k = 0; k < 224; ++k) {
    L.push_back(k == 220);
    S.push_back(false);
    dist.push_back(2.0);
  }
  const Json sim = call("marnix.simulate", Json::array({data, g, L, S, dist, 0, 1000, 0.05}));
  // The signal on bar 220 gives a trade that runs from bar 221 to 222. Its result of 1.45 equals
  // (103 - 100) / 2.0 - 0.05.
  EXPECT_EQ(common::dump(sim, common::compact_text()), R"({"trades":[[221,222,1,1.45,100.0,2.0,"target"]],"skips":0})");
  // The trades go in just as the simulation returned them, so the two entries must agree on the
  // trade layout. With a single winner, the average win is that trade's own 1.45.
  const Json st = call("marnix.stats", Json::array({sim["trades"]}));
  EXPECT_EQ(st["trades"], 1);
  EXPECT_EQ(st["avgWin"], 1.45);
  Json s80{{"trades", 80}, {"t", 2.5}, {"win", 0.62}, {"pf", 1.8}, {"dd", 6.0}};
  EXPECT_EQ(
      call("marnix.fitness", Json::array({s80, Json{{"filters", Json::array({Json::object()})}}, PASS_DEFAULTS(), 60})),
      2.375);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        // The inner list is one trade with three items instead of seven; the sentence counts
        // trades from 0.
        call("marnix.stats", Json::array({Json::array({Json::array({1, 2, 3})})}));
      },
      "Trade 0 must be a seven-item list with its result in R fourth."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] {
        // A text in the flag's place is refused, not taken as true.
        call("marnix.signals", Json::array({data, g, 1.0, "yes"}));
      },
      "The argument \"raw\" must be true or false."));
}

}  // namespace
}  // namespace marnix
