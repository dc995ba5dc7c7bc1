/*
 * Drives _dhan_intraday through a table of scripted broker answers and checks the outcome, the
 * number of sends and the time spent waiting. Each case lists one code per send; the fake chart
 * handler throws that code or returns the answer. The counters are set back to zero at the start
 * of each case because the broker is shared by the whole table.
 */
#include "option_data/sources/minute_chart.hpp"

#include <gtest/gtest.h>

#include "option_data/recorder/recorder_fixture.hpp"

namespace quendal {
namespace {

using common::Json;

class MinuteChart : public fixtures::JobsTest {};

TEST_F(MinuteChart, RetryTable) {
  struct {
    const char* name;
    std::vector<std::string> codes;  // one per send; "" answers
    Json answer;
    int sends;
    double paused;
    const char* fails;  // "" returns the answer; else the error's code or "DataError"
  } cases[] = {
      {"429, 429, ok", {"HTTP429", "HTTP429", ""}, Json{{"close", {1.5}}}, 3, 6.0, ""},
      {"429 three times", {"HTTP429", "HTTP429", "HTTP429"}, nullptr, 3, 6.0, "HTTP429"},
      {"AUTH", {"AUTH"}, nullptr, 1, 0.0, "DataError"},
      {"429 then AUTH", {"HTTP429", "AUTH"}, nullptr, 2, 2.0, "DataError"},
      {"OFFLINE", {"OFFLINE"}, nullptr, 1, 0.0, "OFFLINE"},
      {"LOGIN", {"LOGIN"}, nullptr, 1, 0.0, "LOGIN"},
      {"array reply", {""}, Json::array({1, 2}), 1, 0.0, ""},
      {"null reply", {""}, nullptr, 1, 0.0, ""},
      {"empty record", {""}, Json::object(), 1, 0.0, ""},
  };
  for (const auto& c : cases) {
    broker().sends = 0;
    broker().header_reads = 0;
    std::size_t next = 0;
    broker().chart = [&](const Json&) -> Json {
      // at() throws when the code sends more often than the case lists, and neither handler below
      // is meant for that error, so an extra send can't pass unnoticed.
      const std::string code = c.codes.at(next++);
      if (!code.empty()) throw common::BrokerError("refused " + code, code);
      return c.answer;
    };
    const double t0 = common::now();
    const Json body = {{"securityId", "42"}};
    try {
      const Json reply = _dhan_intraday(*brokers::adapter_for("Dhan"), body);
      // Reached only when the call returned, so a case that expects an error fails here.
      EXPECT_STREQ(c.fails, "") << c.name;
      EXPECT_EQ(reply, c.answer.is_object() ? c.answer : Json::object()) << c.name;
    } catch (const common::DataError& e) {
      EXPECT_STREQ(c.fails, "DataError") << c.name;
      EXPECT_STREQ(e.what(), "The Dhan login / token has ended. Log in again in Live data.");
    } catch (const common::BrokerError& e) {
      EXPECT_EQ(e.code(), c.fails) << c.name;
    }
    EXPECT_EQ(broker().sends, c.sends) << c.name;
    // Headers must be read once per send, not once per call.
    EXPECT_EQ(broker().header_reads, c.sends) << c.name;
    // Exact equality works because the measured time comes from the retry waits alone.
    EXPECT_DOUBLE_EQ(common::now() - t0, c.paused) << c.name;
    EXPECT_EQ(broker().urls.back(), "http://127.0.0.1:9/v2/charts/intraday") << c.name;
    EXPECT_EQ(broker().bodies.back(), body) << c.name;
  }
}

}  // namespace
}  // namespace quendal
