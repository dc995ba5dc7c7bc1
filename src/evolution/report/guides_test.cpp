/*
 * Checks the how-to lists and the one-line reason that go with a strategy. Small helpers build a
 * genome, a run configuration, market phases and five candles, and the tests vary one or two of
 * them at a time. Fixed advice is compared word for word, while rule wording is taken from
 * describe, so these tests follow a change in the rule texts but not one in the advice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evolution/backtest/prepare.hpp"
#include "evolution/report/report.hpp"
#include "evolution/texts/rules.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

using common::Json;

// Only the donchian trigger gets a length n; another trigger is passed with its type alone. The
// name is turned into a string first because comparing two character pointers would compare
// addresses.
Json genome(const char* side, Json filters = Json::array(), double trail = 0.0, const char* trigger = "donchian") {
  Json t = {{"type", trigger}};
  if (std::string(trigger) == "donchian") t["n"] = 20;
  return {{"trigger", t}, {"filters", std::move(filters)}, {"side", side}, {"stop", {{"type", "atr"}, {"k", 1.5}}},
          {"target", 2.0}, {"trail", trail}, {"maxBars", 0}};
}

// Starts from the configuration that prepare gives for an empty body, so all other fields hold
// their defaults, and then sets the four that the guides read.
Json cfg(const char* segment, std::int64_t tf, const char* market = "NIFTY", const char* name = "") {
  Json c = prepare(Json::object()).cfg;
  c["segment"] = segment;
  c["tf"] = tf;
  c["market"] = market;
  c["marketName"] = name;
  return c;
}

// No phase here earns a note, each for a near or clear miss: 3 and 9 trades are below the 10
// needed, and 0.06R is just above the 0.05R limit.
Json calm_regimes() {
  return {{"up", {{"trades", 3}, {"exp", -1.0}}},
          {"down", {{"trades", 9}, {"exp", -0.5}}},
          {"sideways", {{"trades", 40}, {"exp", 0.06}}}};
}

// The data's segment stays india-index throughout. In the crypto row below, only the configuration
// differs, which shows that the session line follows the configuration's segment.
Data data_at(std::int64_t tf) { return test_data::data_of(test_data::walk(5, tf), "india-index", tf); }

std::vector<std::string> texts(const Json& list) { return list.get<std::vector<std::string>>(); }

TEST(HowTo, ListsTheStepsInOrder) {
  const Json g = genome("both");
  const RuleTexts desc = describe(g);
  const Json got = how_to(data_at(900), g, cfg("india-index", 900), TradeStats{}, calm_regimes(), 8.2);
  // The full list for a two-sided Indian intraday strategy, the case in which no line is left out.
  // The exits line names just the second exit, as the first is covered by the sentence's opening.
  const std::vector<std::string> want_do = {
      "Buy only when ALL of these are true on a closed 15m candle: " + desc.buy[0] + ".",
      "Sell only when ALL of these are true on a closed 15m candle: " + desc.sell[0] + ".",
      "Enter at the next candle's open - never before the signal candle has closed.",
      "Put the stop loss at " + desc.stop + " from the entry, as soon as you are in.",
      "Book half at 1R and move the stop to your entry; " + desc.exits[1] + ".",
      "Take entries only until 15:00 and be flat by 15:15.",
      "Risk the same amount on every trade (for example 1% of your capital).",
      "Take every signal - skipping some changes the results you saw here.",
  };
  EXPECT_EQ(texts(got["do"]), want_do);
  // The last line comes from the 8.2 passed above: 8.2 x 1.5 = 12.3.
  EXPECT_EQ(texts(got["dont"]),
            (std::vector<std::string>{
                "Do not move the stop further away, and do not add to a losing trade.",
                "Do not take a second trade while one is open.",
                "Do not use it on another market or timeframe - it was built for NIFTY 15m.",
                "Stop using it if it falls more than 12.3R below its best - that is beyond anything seen in testing."}));
  EXPECT_TRUE(got["notes"].empty());
}

TEST(HowTo, SidesSessionsMarketsAndLimits) {
  // Five lines of advice are common to all rows. Each traded side adds one and an Indian intraday
  // market adds the session line: 5 + 1 + 1 = 7 for the first row, 5 + 1 = 6 for daily bars, 5 + 2
  // = 7 for crypto with both sides. The list of don'ts has 3 lines, and a fourth when dd95 is
  // above 0.
  const struct {
    const char* side;
    const char* segment;
    std::int64_t tf;
    const char* name;
    double dd95;
    std::size_t do_count;
    const char* market_text;
    std::size_t dont_count;
  } cases[] = {
      {"long", "india-index", 900, "", 0.0, 7, "NIFTY 15m", 3},
      {"short", "india-index", 86400, "", -1.0, 6, "NIFTY 1D", 3},
      {"both", "crypto", 900, "Nifty 50", 5.0, 7, "Nifty 50 15m", 4},
  };
  for (const auto& c : cases) {
    const Json got = how_to(data_at(c.tf), genome(c.side), cfg(c.segment, c.tf, "NIFTY", c.name), TradeStats{},
                            calm_regimes(), c.dd95);
    const std::string row = std::string(c.side) + " " + c.segment;
    EXPECT_EQ(got["do"].size(), c.do_count) << row;
    const std::string first = got["do"][0];
    // A short-only strategy has no buy line, so its list has to open with the sell rule.
    EXPECT_EQ(first.rfind(std::string(c.side) == "short" ? "Sell" : "Buy", 0), 0u) << row;
    EXPECT_EQ(got["dont"][2], std::string("Do not use it on another market or timeframe - it was built for ") +
                                  c.market_text + ".")
        << row;
    EXPECT_EQ(got["dont"].size(), c.dont_count) << row;
  }
}

TEST(HowTo, NotesTheWeakPhasesWithEnoughTrades) {
  // The up phase sits on both limits, 10 trades and 0.05R, and is still noted. The sideways phase
  // has the worst average but only 9 trades, so it is left out.
  const Json regimes = {{"up", {{"trades", 10}, {"exp", 0.05}}},
                        {"down", {{"trades", 12}, {"exp", -0.123}}},
                        {"sideways", {{"trades", 9}, {"exp", -2.0}}}};
  const Json got = how_to(data_at(900), genome("long"), cfg("crypto", 900), TradeStats{}, regimes, 0.0);
  EXPECT_EQ(texts(got["notes"]), (std::vector<std::string>{"Up markets: +0.05R a trade (10 trades).",
                                                           "Down markets: -0.12R a trade (12 trades)."}));
}

TEST(WhyLine, FromTheTriggerNatureAndTheFilters) {
  const Json window = Json::array({Json{{"type", "window"}, {"start", 600}, {"len", 120}}});
  // Two filters that lead to the same phrase, to show that it appears once in the sentence.
  const Json trends = Json::array({Json{{"type", "trend"}, {"n", 50}}, Json{{"type", "htf"}, {"n", 30}}});
  const Json volume = Json::array({Json{{"type", "volume"}, {"min", 1.5}}});
  // The rows cover both kinds of trigger and the phrases for hours, trend, volume and trail. The
  // plain genome shows that no phrase is added without a filter or a trail.
  const struct {
    Json g;
    const char* want;
  } cases[] = {
      {genome("long", window, 0.0, "vwap"),
       "It buys the dip and sells the rally inside the larger move, only in the hours it works best."},
      {genome("long", trends, 1.5),
       "It trades the move this market makes most, only with the bigger trend, and lets winners run with a trail."},
      {genome("long"), "It trades the move this market makes most."},
      {genome("both", volume), "It trades the move this market makes most, when volume confirms."},
  };
  // The configuration is empty because the sentence depends on the genome alone.
  for (const auto& c : cases) EXPECT_EQ(why_line(c.g, Json::object()), c.want) << c.g.dump();
}

}  // namespace
}  // namespace marnix
