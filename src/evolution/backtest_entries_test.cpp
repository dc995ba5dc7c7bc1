/*
 * Calls the back-test functions by name through the host registry, with JSON arguments in and JSON
 * results out. The point is the conversion at that border: data sets and statistics arrive as
 * records, and the settings returned by one entry are fed into the next.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "evolution/marnix.hpp"
#include "evolution/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

class BacktestEntries : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test registers the entries in an empty
  // registry of its own.
  BacktestEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

// The prepare entry answers a list of two, with the settings at index 1; the trade plan test takes
// its settings from there.
TEST_F(BacktestEntries, PrepareAndSplits) {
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
  const Json cfg = call("marnix.prepare", Json::array({Json::object()}))[1];
  const Json sa = {{"win", 0.5}, {"avgWin", 2.0}, {"avgLoss", 1.0}};
  const Json plan = call("marnix.trade_plan", Json::array({data, g, 1.0, cfg, sa}));
  EXPECT_EQ(plan["payoff"], 2.0);
  // The 300th bar starts 299 steps of 900 seconds after the first.
  EXPECT_EQ(plan["asOf"], test_data::kDay0 + 900 * 299);
  // Both averages are absent from this record, so the sentence also shows that "avgWin" is looked
  // up first.
  EXPECT_EQ(testing_support::error_of<common::ValueError>(
                [&] { call("marnix.trade_plan", Json::array({data, g, 1.0, cfg, Json{{"win", 0.5}}})); }),
            "The statistics record has no \"avgWin\".");
}

// Unlike the trade plan entry, which lets a ValueError out, this one returns the refusal as a
// record with an "error" key.
TEST_F(BacktestEntries, EvaluateAnswersRefusalsAsRecords) {
  EXPECT_EQ(call("marnix.evaluate", Json::array({Json::object()})).dump(), R"({"error":"No strategy given."})");
}

}  // namespace
}  // namespace marnix
