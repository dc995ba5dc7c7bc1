/*
 * Runs evaluate on synthetic candles and checks its refusals, its reply and its error sentences.
 * Most requests come from one helper that makes a random-looking but valid walk of 900-second
 * bars; a second helper builds bars whose ATR can be worked out by hand, which pins the default
 * box. Single fields are then changed, so that a differing reply can be put down to that field.
 */
#include "evolution/backtest/evaluate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::keys;
using test_data::quick_genome;

Json request(std::size_t bars, Json genome = quick_genome()) {
  return {{"candles", test_data::records(test_data::walk(bars, 900))}, {"tf", 900}, {"cost", 0.01}, {"genome", std::move(genome)}};
}

TEST(Evaluate, RefusesARequestWithoutAStrategyBeforeReadingTheCandles) {
  // The strategies are null, false, an empty object, an object without "trigger" and a list. The
  // candles are made unreadable as well, so a check made after reading them would throw instead of
  // answering.
  for (const Json& genome : {Json(nullptr), Json(false), Json::object(), Json{{"side", "long"}}, Json::array({1})}) {
    Json body = request(10, genome);
    body["candles"] = "unreadable";
    EXPECT_EQ(evaluate(body).dump(), R"({"error":"No strategy given."})") << genome.dump();
  }
  EXPECT_EQ(evaluate(Json::object()).dump(), R"({"error":"No strategy given."})");
}

TEST(Evaluate, NeedsTwoHundredSeventyUsableCandles) {
  // One bar beyond them is invalid and one repeats a time: neither counts.
  Json body = request(270);
  // The high of 0.5 lies below the low of 1, which makes the bar invalid.
  body["candles"].push_back({{"time", 1}, {"open", 1}, {"high", 0.5}, {"low", 1}, {"close", 1}});
  body["candles"].push_back(body["candles"][5]);
  EXPECT_TRUE(evaluate(body).contains("trades"));
  // Removing the first bar leaves 269 usable ones, as the copy of bar 5 still repeats a time. That
  // is one short of the warm-up of 220 and 50 more.
  body["candles"].erase(0);
  EXPECT_EQ(evaluate(body).dump(), R"({"error":"Too few candles (269) to test it."})");
  body["candles"] = Json::array();
  EXPECT_EQ(evaluate(body).dump(), R"({"error":"Too few candles (0) to test it."})");
}

// 270 bars closing at 99.8 and 100.2 by turns, so a short EMA crosses a long one often; the
// true range is 1 up to bar 243 and 9 from bar 244 on.
Json two_range_request() {
  std::vector<test_data::Bar> bars;
  double close = 100.2;
  for (std::int64_t k = 0; k < 270; ++k) {
    const double open = close;
    close = k % 2 == 0 ? 99.8 : 100.2;
    // High and low lie this far on either side of 100. The previous close, at most 0.2 from 100,
    // stays inside them, so the true range is simply twice this value: 1 or 9.
    const double half = k < 244 ? 0.5 : 4.5;
    bars.push_back({test_data::kDay0 + 900 * k, open, 100.0 + half, 100.0 - half, close, 10.0});
  }
  return {{"candles", test_data::records(bars)}, {"tf", 900}, {"cost", 0.01}, {"genome", quick_genome()}};
}

TEST(Evaluate, RepliesInKeyOrderWithTheMedianAtrAsBox) {
  const Json body = two_range_request();
  // The 14-bar ATR is 1 through bar 243, then 1 + 8/14 = 11/7, then 11/7 + (9 - 11/7)/14 =
  // 103/49, rising on. Bars 220..269 hold 24 ones before those two, so the median of the 50
  // is (11/7 + 103/49) / 2 = 90/49. All bars would give 1; from bar 219 on, 11/7; from 221, 103/49.
  const double want_box = 90.0 / 49.0;
  // Null, the whole number 0 and the float 0.0 must each fall back to the median.
  for (const Json& box : {Json(nullptr), Json(0), Json(0.0)}) {
    Json b = body;
    b["box"] = box;
    const Json reply = evaluate(b);
    EXPECT_EQ(keys(reply), (std::vector<std::string>{"trades", "all", "since", "plan", "box"}));
    EXPECT_NEAR(reply["box"].get<double>(), want_box, 1e-12) << box.dump();
    ASSERT_FALSE(reply["trades"].empty());
    EXPECT_EQ(keys(reply["trades"][0]),
              (std::vector<std::string>{"entryTime", "exitTime", "side", "entry", "stop", "target", "r", "why"}));
    EXPECT_EQ(keys(reply["plan"]).size(), 16u);
  }
  Json given = body;
  // A number given as text is read as that number and replaces the median.
  given["box"] = "2.5";
  EXPECT_EQ(evaluate(given)["box"].get<double>(), 2.5);
}

TEST(Evaluate, ListsTheLastFourHundredTrades) {
  const Json reply = evaluate(request(8000));
  // "all" counts each simulated trade, so it passes 400 while the list of rows stops there.
  const std::int64_t all = reply["all"]["trades"].get<std::int64_t>();
  ASSERT_GT(all, 400);
  EXPECT_EQ(reply["trades"].size(), 400u);
  EXPECT_TRUE(reply["since"].is_null());
  // The rows are the newest trades, oldest first.
  const Json& rows = reply["trades"];
  // Trades do not overlap: the next one may enter at the earliest on the bar where the previous
  // one left.
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_GE(rows[k]["entryTime"], rows[k - 1]["exitTime"]);
  // Had the first 400 trades been kept instead of the last, the final row would lie too early to
  // pass bar 7000.
  EXPECT_GT(rows.back()["entryTime"].get<std::int64_t>(), test_data::kDay0 + 900 * 7000);
}

TEST(Evaluate, SinceKeepsTheTradesEnteredFromThen) {
  Json body = request(3000);
  const Json whole = evaluate(body);
  // Bar 5000 would lie beyond the 3000 bars of the walk, so no trade qualifies. The statistics are
  // then a record of zeros rather than null, and "all" stays as it was without "since".
  body["since"] = test_data::kDay0 + 900 * 5000;
  Json late = evaluate(body);
  EXPECT_TRUE(late["trades"].empty());
  EXPECT_EQ(late["since"]["trades"], 0);
  EXPECT_EQ(late["since"]["pf"], 0.0);
  EXPECT_EQ(late["all"], whole["all"]);

  const std::int64_t cut = test_data::kDay0 + 900 * 2000;
  // Rounding up would put the limit one second past the opening of bar 2000 and lose a trade
  // entered exactly there.
  body["since"] = static_cast<double>(cut) + 0.7;  // cut to its whole seconds
  late = evaluate(body);
  std::int64_t kept = 0;
  // The expected count is taken from the rows of the run without "since", which are complete only
  // while that run has no more than 400 trades.
  for (const Json& row : whole["trades"]) kept += row["entryTime"].get<std::int64_t>() >= cut ? 1 : 0;
  EXPECT_EQ(late["since"]["trades"], kept);
  EXPECT_EQ(late["trades"].size(), static_cast<std::size_t>(kept));
  EXPECT_GE(late["trades"][0]["entryTime"].get<std::int64_t>(), cut);
}

TEST(Evaluate, ATradeRowPricesItsStopAndTarget) {
  const Data d = test_data::data_of(test_data::walk(10, 900), "crypto", 900);
  // A sell from bar 3 to bar 5 at 100 with risk 2: the stop lies above at 102, the target two
  // risks below at 96, and -1.23456 is rounded to -1.235.
  const SimTrade t{3, 5, -1, -1.23456, 100.0, 2.0, Exit::kStop};
  const Json row = trade_row(d, t, 2.0);
  EXPECT_EQ(row.dump(), Json({{"entryTime", d.t()[3]},
                              {"exitTime", d.t()[5]},
                              {"side", "sell"},
                              {"entry", 100.0},
                              {"stop", 102.0},
                              {"target", 96.0},
                              {"r", -1.235},
                              {"why", "stop"}})
                            .dump());
}

TEST(Evaluate, RefusesUnreadableValuesWithASentence) {
  Json renko = quick_genome();
  renko["trigger"] = {{"type", "renko"}, {"mult", 1.0}};
  Json bad_period = quick_genome();
  bad_period["trigger"]["slow"] = -4;
  const struct {
    const char* what;
    Json change;
    const char* sentence;
  } cases[] = {
      {"since text", {{"since", "soon"}}, "The request's \"since\" must be a whole number of epoch seconds, not 'soon'."},
      {"since huge", {{"since", 1e300}}, "The request's \"since\" must be a whole number of epoch seconds, not 1e+300."},
      {"box text", {{"box", "wide"}}, "The request's \"box\" must be a number, not 'wide'."},
      {"tf text", {{"tf", "x"}}, "The request's \"tf\" must be a whole number, not 'x'."},
      {"maxDD 0", {{"rules", {{"maxDD", 0}}}}, "The rule \"maxDD\" must be above 0, not 0.0."},
  };
  for (const auto& c : cases) {
    Json body = request(300);
    // Each change is laid over an otherwise valid request, so the sentence can only come from the
    // value named in the case.
    body.update(c.change);
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { evaluate(body); }), c.sentence) << c.what;
  }
  // A caller's genome is not repaired: the signal code's guards speak.
  for (const auto& [genome, box] : {std::pair{renko, Json(-1.0)}, std::pair{bad_period, Json(nullptr)}}) {
    // Renko is paired with a box of -1, while the negative period gets a null box and so the
    // median; only the presence of a ValueError is checked, not its wording.
    Json body = request(300, genome);
    body["box"] = box;
    const std::string said = testing_support::error_of<common::ValueError>([&] { evaluate(body); });
    EXPECT_NE(said, "(no error)") << genome.dump();
  }
}

}  // namespace
}  // namespace marnix
