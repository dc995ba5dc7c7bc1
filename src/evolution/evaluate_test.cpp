/*
 * Runs evaluate on whole requests made from a seeded random walk and checks the replies. A missing
 * strategy or too few candles come back as a reply with an "error" text, while values that cannot
 * be read throw a ValueError. The other tests cover the reply's key order, the default box, the
 * limit on listed trades, the "since" cut and the pricing of one trade row. The walk repeats
 * exactly, so expected figures can be taken from a second run or from the prepared data.
 */
#include "evolution/evaluate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/figures.hpp"
#include "evolution/prepare.hpp"
#include "evolution/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::keys;
using test_data::quick_genome;

// The walk uses a fixed seed and start, so a longer request begins with the same bars as a shorter
// one. The 900 seconds between bars must agree with "tf".
Json request(std::size_t bars, Json genome = quick_genome()) {
  return {{"candles", test_data::records(test_data::walk(bars, 900))}, {"tf", 900}, {"cost", 0.01}, {"genome", std::move(genome)}};
}

TEST(Evaluate, RefusesARequestWithoutAStrategyBeforeReadingTheCandles) {
  for (const Json& genome : {Json(nullptr), Json(false), Json::object(), Json{{"side", "long"}}, Json::array({1})}) {
    Json body = request(10, genome);
    // Text in place of the candles shows the order of the checks: the reply still speaks of the
    // strategy.
    body["candles"] = "unreadable";
    EXPECT_EQ(evaluate(body).dump(), R"({"error":"No strategy given."})") << genome.dump();
  }
  EXPECT_EQ(evaluate(Json::object()).dump(), R"({"error":"No strategy given."})");
}

TEST(Evaluate, NeedsTwoHundredSeventyUsableCandles) {
  // One bar beyond them is invalid and one repeats a time: neither counts.
  Json body = request(270);
  // Its high of 0.5 lies below its open and close of 1, which makes the bar invalid.
  body["candles"].push_back({{"time", 1}, {"open", 1}, {"high", 0.5}, {"low", 1}, {"close", 1}});
  body["candles"].push_back(body["candles"][5]);
  EXPECT_TRUE(evaluate(body).contains("trades"));
  // Takes away a bar that did count, leaving 269; the repeat of another bar does not make up for
  // it.
  body["candles"].erase(0);
  EXPECT_EQ(evaluate(body).dump(), R"({"error":"Too few candles (269) to test it."})");
  body["candles"] = Json::array();
  EXPECT_EQ(evaluate(body).dump(), R"({"error":"Too few candles (0) to test it."})");
}

TEST(Evaluate, RepliesInKeyOrderWithTheMedianAtrAsBox) {
  const Json body = request(600);
  const Data d = prepare(body).data;
  const auto atr = d.atr(14);
  // The bars before WARMUP are left out of the median, so the expected box must skip them too. A
  // box of null, 0 or 0.0 asks for this default.
  const double want_box = median(std::vector<double>(atr->begin() + WARMUP, atr->end()));
  for (const Json& box : {Json(nullptr), Json(0), Json(0.0)}) {
    Json b = body;
    b["box"] = box;
    const Json reply = evaluate(b);
    EXPECT_EQ(keys(reply), (std::vector<std::string>{"trades", "all", "since", "plan", "box"}));
    EXPECT_EQ(reply["box"].get<double>(), want_box) << box.dump();
    ASSERT_FALSE(reply["trades"].empty());
    EXPECT_EQ(keys(reply["trades"][0]),
              (std::vector<std::string>{"entryTime", "exitTime", "side", "entry", "stop", "target", "r", "why"}));
    EXPECT_EQ(keys(reply["plan"]).size(), 16u);
  }
  Json given = body;
  // A number written as text is accepted as a box.
  given["box"] = "2.5";
  EXPECT_EQ(evaluate(given)["box"].get<double>(), 2.5);
}

TEST(Evaluate, ListsTheLastFourHundredTrades) {
  // Long enough for the strategy to make more than 400 trades, without which the limit would go
  // untested; the assertion below guards that.
  const Json reply = evaluate(request(8000));
  const std::int64_t all = reply["all"]["trades"].get<std::int64_t>();
  ASSERT_GT(all, 400);
  EXPECT_EQ(reply["trades"].size(), 400u);
  EXPECT_TRUE(reply["since"].is_null());
  // The rows are the newest trades, oldest first.
  const Json& rows = reply["trades"];
  // A trade enters no earlier than the one before it left, which shows both the order and that
  // trades do not overlap.
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_GE(rows[k]["entryTime"], rows[k - 1]["exitTime"]);
  // The newest row must come from the last thousand bars, so a list cut at the wrong end would
  // fail.
  EXPECT_GT(rows.back()["entryTime"].get<std::int64_t>(), test_data::kDay0 + 900 * 7000);
}

TEST(Evaluate, SinceKeepsTheTradesEnteredFromThen) {
  Json body = request(3000);
  const Json whole = evaluate(body);
  // The walk ends at bar 2999, so nothing is entered from bar 5000 on. The figures are then zeros
  // rather than null, and "all" still covers the whole run.
  body["since"] = test_data::kDay0 + 900 * 5000;
  Json late = evaluate(body);
  EXPECT_TRUE(late["trades"].empty());
  EXPECT_EQ(late["since"]["trades"], 0);
  EXPECT_EQ(late["since"]["pf"], 0.0);
  EXPECT_EQ(late["all"], whole["all"]);

  const std::int64_t cut = test_data::kDay0 + 900 * 2000;
  body["since"] = static_cast<double>(cut) + 0.7;  // cut to its whole seconds
  late = evaluate(body);
  std::int64_t kept = 0;
  // Counted from the listed rows, which stop at 400, so the trades after the cut must fit in that
  // list. A trade entered exactly at the cut is kept.
  for (const Json& row : whole["trades"]) kept += row["entryTime"].get<std::int64_t>() >= cut ? 1 : 0;
  EXPECT_EQ(late["since"]["trades"], kept);
  EXPECT_EQ(late["trades"].size(), static_cast<std::size_t>(kept));
  EXPECT_GE(late["trades"][0]["entryTime"].get<std::int64_t>(), cut);
}

TEST(Evaluate, ATradeRowPricesItsStopAndTarget) {
  const Data d = test_data::data_of(test_data::walk(10, 900), "crypto", 900);
  // A short trade from bar 3 to bar 5: its stop lies above the entry at 100 + 2 = 102 and its
  // target below at 100 - 2 * 2 = 96. The result -1.23456 is rounded to three places, and the bar
  // numbers turn into times.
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
    // 300 bars clear the minimum of 270, so the refusal cannot be the one for too few candles.
    Json body = request(300);
    body.update(c.change);
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { evaluate(body); }), c.sentence) << c.what;
  }
  // A caller's genome is not repaired: the signal code's guards speak.
  for (const auto& [genome, box] : {std::pair{renko, Json(-1.0)}, std::pair{bad_period, Json(nullptr)}}) {
    Json body = request(300, genome);
    body["box"] = box;
    const std::string said = testing_support::error_of<common::ValueError>([&] { evaluate(body); });
    EXPECT_NE(said, "(no error)") << genome.dump();
  }
}

}  // namespace
}  // namespace marnix
