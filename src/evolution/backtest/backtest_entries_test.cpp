/*
 * Calls the registered entries by name with JSON argument lists, the way a host does, and checks
 * what comes back. Each test gets its own registry from the fixture. Results of one entry feed the
 * next: the configuration from "marnix.prepare" goes into the trade plan and the guide, and the
 * record from "marnix.stats" into the full report. Unreadable arguments must end in a ValueError
 * whose sentence is compared word for word.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

class BacktestEntries : public ::testing::Test {
 protected:
  // The registry member is constructed before this body runs, although it is declared below, so
  // the entries land in a live object.
  BacktestEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

TEST_F(BacktestEntries, PrepareAndSplits) {
  // The text "300" must come back as the number 300, and an empty candle list is accepted here as
  // 0 bars rather than refused.
  const Json got = call("marnix.prepare", Json::array({Json{{"tf", "300"}, {"candles", Json::array()}}}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1]["tf"], 300);
  EXPECT_EQ(call("marnix.splits", Json::array({1721})).dump(), "[1120,1420,1721]");
}

TEST_F(BacktestEntries, TradePlanReadsTheDataRecordAndTheStatistics) {
  const Json data = {{"bars", test_data::records(test_data::walk(300, 900))}, {"segment", "crypto"}, {"tf", 900}};
  const Json g = {{"trigger", {{"type", "donchian"}, {"n", 20}}}, {"filters", Json::array()}, {"side", "long"},
                  {"stop", {{"type", "atr"}, {"k", 1.5}}},         {"target", 2.0},          {"trail", 0.0},
                  {"maxBars", 0}};
  // An empty request still yields a full configuration, so the plan finds its "lot" and
  // "pointValue" without the test naming them.
  const Json cfg = call("marnix.prepare", Json::array({Json::object()}))[1];
  const Json sa = {{"win", 0.5}, {"avgWin", 2.0}, {"avgLoss", 1.0}};
  const Json plan = call("marnix.trade_plan", Json::array({data, g, 1.0, cfg, sa}));
  EXPECT_EQ(plan["payoff"], 2.0);
  // With 300 bars counted from 0, the last one opens 299 steps of 900 seconds after the first.
  EXPECT_EQ(plan["asOf"], test_data::kDay0 + 900 * 299);
  // "avgLoss" is missing too, but "avgWin" is read first and so is the key named.
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { call("marnix.trade_plan", Json::array({data, g, 1.0, cfg, Json{{"win", 0.5}}})); }),
            "The statistics record has no \"avgWin\".");
}

TEST_F(BacktestEntries, EvaluateAnswersRefusalsAsRecords) {
  EXPECT_EQ(call("marnix.evaluate", Json::array({Json::object()})).dump(), R"({"error":"No strategy given."})");
}

TEST_F(BacktestEntries, ReportEntriesReadTheirArguments) {
  const Json bars = test_data::records(test_data::walk(300, 900));
  const Json data = {{"bars", bars}, {"segment", "crypto"}, {"tf", 900}};
  const Json g = {{"trigger", {{"type", "donchian"}, {"n", 20}}}, {"filters", Json::array()}, {"side", "long"},
                  {"stop", {{"type", "atr"}, {"k", 1.5}}},         {"target", 2.0},          {"trail", 0.0},
                  {"maxBars", 0}};
  EXPECT_EQ(call("marnix.lookahead_audit", Json::array({data, g, 1.0, 7, 3})).dump(), R"({"checked":3,"mismatches":0})");
  EXPECT_EQ(call("marnix.why_line", Json::array({g, Json::object()})), "It trades the move this market makes most.");
  const Json cfg = call("marnix.prepare", Json::array({Json::object()}))[1];
  const Json guide = call("marnix.how_to", Json::array({data, g, cfg, Json::object(), Json::object(), 0.0}));
  EXPECT_EQ(guide["dont"].size(), 3u);
  const Json body = {{"candles", bars}, {"tf", 900}};
  // Statistics over no trades still give a complete record, which serves below as a valid "sl" and
  // as the last argument.
  const Json stats = call("marnix.stats", Json::array({Json::array()}));
  const auto said = [&](const Json& parts, const Json& sl) {
    return testing_support::error_of<common::ValueError>(
        [&] { call("marnix.full_report", Json::array({body, g, 1.0, parts, sl, stats})); });
  };
  EXPECT_EQ(said(Json::array({240, 260}), stats),
            "The argument \"parts\" must be a list of three whole numbers a, b and n.");
  EXPECT_EQ(said(Json::array({240, 260.5, 300}), stats),
            "The argument \"parts\" must be a list of three whole numbers a, b and n.");
  EXPECT_EQ(said(Json::array({240, 260, 300}), Json{{"trades", 1}}), "The statistics record \"sl\" has no \"win\".");
  // Three whole numbers ending at the 300 bars of the walk pass where the short list and the
  // fraction 260.5 were refused.
  EXPECT_EQ(call("marnix.full_report", Json::array({body, g, 1.0, Json::array({240, 260, 300}), stats, stats}))
                .size(),
            27u);
}

}  // namespace
}  // namespace marnix
