/*
 * Runs the rebuild against a scripted broker and a fixed clock, and compares snapshots, requests,
 * progress reports and error sentences. The fixture sets up a day on which everything succeeds,
 * and each test changes only the part it is about, such as the chart reply, the candles or the
 * login. Expected numbers follow from the helper replies below, so a change to those helpers
 * shifts the figures in several tests.
 */
#include "option_data/history/history_snaps.hpp"

#include <gtest/gtest.h>

#include "option_data/store/calendar.hpp"
#include "option_data/recorder/recorder_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;
using fixtures::DAY;
using fixtures::OPEN;

constexpr const char* EXPIRY = "2025-01-09";
// The session opens at 09:15, so 75 minutes later is 10:30. In a full day's result this is the
// snapshot at index 75.
const std::int64_t T1030 = static_cast<std::int64_t>(OPEN) + 75 * 60;
// Lies before the tested day, so read_reply must file it under the previous values and not among
// the day's rows.
const std::int64_t PREV_DAY_END = static_cast<std::int64_t>(OPEN) - 3 * 86400 + 374 * 60;  // Friday 15:29

Json master(std::int64_t lot = 75) {
  Json strikes = Json::object();
  // Gives 21 strikes, 50 apart, with ids such as c24400 and p24400 that can be recognised in the
  // recorded requests.
  for (int k = 24000; k <= 25000; k += 50) {
    strikes[std::to_string(k)] = {{"CE", "c" + std::to_string(k)}, {"PE", "p" + std::to_string(k)}};
  }
  return {{"NIFTY",
           {{"lot", lot}, {"exchange", "NSE"}, {"segment", "NSE_FNO"}, {"instrument", "OPTIDX"},
            {"expiries", {{EXPIRY, strikes}}}}}};
}

// One candle a minute; 24490 to 24510, so with each_side 2 the band is 24400 to 24600.
Json candles(int count = 375) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    // The closes cycle from 24500 to 24506 and stay inside the constant range, so the band does
    // not depend on the number of candles.
    out.push_back({{"time", OPEN + 60 * i}, {"open", 24500.0}, {"high", 24510.0}, {"low", 24490.0},
                   {"close", 24500.0 + (i % 7)}});
  }
  return out;
}

// Every contract: a row on the Friday before, then a row every 10 minutes from 10:30.
Json contract_reply(const Json& body, double oi_unit = 75.0) {
  // Friday's volume of 999 is there to be noticed: if it were added to the day's running volume,
  // the expected sums would no longer hold.
  Json ts = Json::array({PREV_DAY_END}), close = Json::array({100.0}), vol = Json::array({999.0}),
       oi = Json::array({100 * oi_unit});
  // Ten rows from 10:30 to 12:00. Open interest runs from 110 to 119 units, so the default unit of
  // 75 makes every figure a multiple of the lot.
  for (int i = 0; i < 10; ++i) {
    ts.push_back(T1030 + 600 * i);
    close.push_back(120.0 + i);
    vol.push_back(150.0);
    oi.push_back((110 + i) * oi_unit);
  }
  (void)body;
  return {{"timestamp", ts}, {"close", close}, {"volume", vol}, {"open_interest", oi}};
}

class HistorySnaps : public fixtures::JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    broker().master = master();
    broker().candles = candles();
    broker().chart = [](const Json& body) { return contract_reply(body); };
    // With the clock on a later day, _close_before takes the path through the daily closes instead
    // of today's previous close.
    clock().set(OPEN + 5 * 86400);  // a later day: the day is in the past
  }

  // Uses an each_side of 2, which keeps a run to ten contracts; `reports`, when given, collects
  // the progress calls in order.
  MinuteSeries run(std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>* reports = nullptr,
                   std::optional<std::vector<double>> strikes = std::nullopt) {
    return history_snaps("NIFTY", EXPIRY, DAY, 2,
                         [&](std::int64_t d, std::int64_t t, const std::string& s) {
                           if (reports) reports->emplace_back(d, t, s);
                         },
                         strikes);
  }

  static std::string failure(const std::function<void()>& f) { return testing_support::error_of<common::DataError>(f); }
};

TEST_F(HistorySnaps, RebuildsEveryMinuteOfTheBand) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> reports;
  const MinuteSeries snaps = run(&reports);
  ASSERT_EQ(snaps.size(), 375u);
  // One report for the underlying, one for each of the ten contracts, and one for building the
  // minutes.
  ASSERT_EQ(reports.size(), 12u);
  EXPECT_EQ(reports.front(), std::make_tuple(0, 0, std::string("The underlying's 1-minute data...")));
  EXPECT_EQ(reports[1], std::make_tuple(1, 10, std::string("NIFTY 24400 CE (1/10)")));
  EXPECT_EQ(reports[2], std::make_tuple(2, 10, std::string("NIFTY 24400 PE (2/10)")));
  EXPECT_EQ(reports.back(), std::make_tuple(10, 10, std::string("Building minute snapshots...")));
  // The request starts six days before the tested day, which brings in the Friday row.
  EXPECT_EQ(broker().bodies[0], Json::parse(R"({"securityId":"c24400","exchangeSegment":"NSE_FNO",
      "instrument":"OPTIDX","interval":"1","oi":true,"fromDate":"2024-12-31 09:15:00",
      "toDate":"2025-01-06 15:30:00"})"));
  const ChainSnapshot& first = *snaps.front();
  // The day's range of 24490 to 24510 widened by two steps of 50 gives 24390 to 24610, and five
  // listed strikes lie inside.
  EXPECT_EQ(first.strikes, (Column{24400, 24450, 24500, 24550, 24600}));
  EXPECT_EQ(first.source, "Dhan history");
  EXPECT_EQ(first.lotSource, "FEED");
  EXPECT_EQ(first.band, 2);
  EXPECT_FALSE(first.mock);
  EXPECT_EQ(first.lot, 75);
  EXPECT_EQ(first.ts, OPEN);
  EXPECT_EQ(first.spot, 24500.0);
  EXPECT_TRUE(first.agg.has_value());
  const Json record = to_json(first);
  const std::vector<std::string> keys = testing_support::keys_of(record);
  // The order is checked too: the last four keys follow those that minute_snapshot marks, since
  // they are added once the columns have been filled.
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "ts", "spot", "spotPrev", "lot",
                                            "lotSource", "source", "band", "mock", "strikes", "ce", "pe", "fwd",
                                            "T", "ivSolved", "agg"}));
  const std::vector<std::string> columns = testing_support::keys_of(record["ce"]);
  EXPECT_EQ(columns, (std::vector<std::string>{"ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose"}));
}

TEST_F(HistorySnaps, CarriedValuesRunningVolumeAndOiUnit) {
  const MinuteSeries snaps = run();
  const ChainSnapshot& before = *snaps[70];  // 10:25, before the first trade
  // Price and open interest are unknown until the first row, whereas the running volume starts as
  // a true zero. Friday's 100 appears only as the previous close and must not be carried into the
  // day.
  EXPECT_TRUE(is_null(before.ce.ltp[0]));
  EXPECT_TRUE(is_null(before.ce.oi[0]));
  EXPECT_EQ(before.ce.volume[0], 0.0);
  EXPECT_EQ(before.ce.prevClose[0], 100.0);
  EXPECT_EQ(before.ce.prevOi[0], 100.0) << "7500 in quantity is 100 lots";
  const ChainSnapshot& at = *snaps[80];  // 10:35: the 10:30 row carried
  EXPECT_EQ(at.ce.ltp[0], 120.0);
  EXPECT_EQ(at.ce.oi[0], 110.0);
  // One row of 150 divided by the lot of 75.
  EXPECT_EQ(at.ce.volume[0], 2.0);
  const ChainSnapshot& later = *snaps[86];  // 10:41: two rows so far
  // Index 4 is strike 24600. The 10:40 row has set the price to 121, and two rows of 150 make 300,
  // or 4 lots.
  EXPECT_EQ(later.pe.ltp[4], 121.0);
  EXPECT_EQ(later.pe.volume[4], 4.0);
  EXPECT_TRUE(is_null(later.pe.bid[4]));
}

TEST_F(HistorySnaps, OpenInterestInContractsIsNotDivided) {
  // Open interest of 110 to 119 holds no multiple of 75, so the divisor is 1 and the volume stays
  // at 150 as well.
  broker().chart = [](const Json& body) { return contract_reply(body, 1.0); };
  const MinuteSeries snaps = run();
  EXPECT_EQ(snaps[80]->ce.oi[0], 110.0);
  EXPECT_EQ(snaps[80]->ce.volume[0], 150.0);
}

TEST_F(HistorySnaps, StrikeListGivesBandZero) {
  // 24000 is outside the day's range but is kept because it was asked for; 30000 is not listed and
  // disappears without an error.
  const MinuteSeries snaps = run(nullptr, std::vector<double>{24000, 24550, 30000});
  EXPECT_EQ(snaps.front()->strikes, (Column{24000, 24550}));
  EXPECT_EQ(snaps.front()->band, 0);
}

TEST_F(HistorySnaps, RefusalTable) {
  // With ten contracts a fifth is only 2, so the floor of three decides. When all are refused, the
  // no-data sentence wins because check_answers looks for rows before it counts refusals.
  struct {
    const char* name;
    int refused;  // contracts refused, first ones first
    const char* want;
  } cases[] = {
      {"three of ten tolerated", 3, "(no error)"},
      {"four of ten fail", 4, "Dhan refused 4 of 10 contracts. The day was not stored; it is tried again shortly."},
      {"all refused", 10, "Dhan returned no data for these contracts on that day (10 refused)."},
  };
  for (const auto& c : cases) {
    int seen = 0;
    broker().chart = [&](const Json& body) -> Json {
      // This code is not one of those that end the run, so each throw is counted as a refusal and
      // the loop goes on.
      if (seen++ < c.refused) throw common::BrokerError("no", "DH-905");
      return contract_reply(body);
    };
    EXPECT_EQ(failure([&] { run(); }), c.want) << c.name;
  }
}

TEST_F(HistorySnaps, RefusalsThatEndTheRebuild) {
  EXPECT_EQ(failure([&] {
              broker().chart = [](const Json&) -> Json { throw common::BrokerError("Dhan is offline.", "OFFLINE"); };
              run();
            }),
            "Dhan is offline.");
  EXPECT_EQ(failure([&] {
              broker().chart = [](const Json&) -> Json { throw common::BrokerError("x", "AUTH"); };
              run();
            }),
            "The Dhan login / token has ended. Log in again in Live data.");
  EXPECT_EQ(failure([&] {
              // An answer without any columns is not a refusal, so the sentence has no count in
              // brackets.
              broker().chart = [](const Json&) { return Json::object(); };
              run();
            }),
            "Dhan returned no data for these contracts on that day.");
}

TEST_F(HistorySnaps, AStopDuringARateLimitEndsTheRebuild) {
  std::stop_source stop;
  broker().chart = [&](const Json&) -> Json {
    // The stop arrives during the first contract's request, which then fails. A refused contract
    // skips the pause, so the stop has to be noticed at the top of the loop, before the second
    // request.
    stop.request_stop();
    throw common::BrokerError("Too many requests.", "HTTP429");
  };
  EXPECT_EQ(failure([&] { history_snaps("NIFTY", EXPIRY, DAY, 2, {}, std::nullopt, stop.get_token()); }),
            "The rebuild was stopped.");
  EXPECT_EQ(broker().sends, 1) << "no further contract is asked for";
}

TEST_F(HistorySnaps, BrokerTextsReachTheCallerWithoutTheToken) {
  // The token is masked on both routes by which a broker's text can get out: the contract loop and
  // the fetch of the underlying's candles.
  const std::string refusal = std::string("Dhan refused token ") + fixtures::TOKEN + ".";
  EXPECT_EQ(failure([&] {
              broker().chart = [&](const Json&) -> Json { throw common::BrokerError(refusal, "OFFLINE"); };
              run();
            }),
            "Dhan refused token ***.");
  EXPECT_EQ(failure([&] {
              broker().fetch_error = common::BrokerError(refusal, "HTTP500");
              run();
            }),
            "Dhan refused token ***.");
}

TEST_F(HistorySnaps, WhatIsNeededFirst) {
  // Nine and ten candles lie on either side of the minimum.
  broker().candles = candles(9);
  EXPECT_EQ(failure([&] { run(); }), "2025-01-06: Dhan returned no underlying data (a holiday, or the date is too old).");
  broker().candles = candles(10);
  EXPECT_EQ(run().size(), 10u);
  EXPECT_EQ(failure([&] { history_snaps("NIFTY", "2025-02-27", DAY); }),
            "NIFTY 2025-02-27 contracts are not in Dhan's list (expired contracts' data does not come through this route).");
  broker().fetch_error = common::BrokerError("Too many requests.", "HTTP429");
  EXPECT_EQ(failure([&] { run(); }), "Too many requests.");
  // The fetch error set above is still in place, so getting the login sentence shows that the
  // login is checked before any candles are asked for.
  broker().connected = false;
  EXPECT_EQ(failure([&] { run(); }), "Filling a past day needs a Dhan login.");
}

TEST_F(HistorySnaps, CloseBefore) {
  script([](OutsideCalls& c) {
    c.daily_closes = [](const std::string&, std::int64_t) {
      // The second row falls on the tested day itself and must be passed over; its close of 1.0
      // would give a wrong choice away.
      return Json::array({Json{{"time", OPEN - 2 * 86400}, {"close", 24111.5}}, Json{{"time", OPEN}, {"close", 1.0}}});
    };
    c.previous_close = [](const std::string&) { return std::optional<double>(23999.0); };
  });
  EXPECT_EQ(_close_before("NIFTY", DAY), 24111.5);
  // Both rows are later than this date, so no close qualifies.
  EXPECT_EQ(_close_before("NIFTY", "2024-06-01"), std::nullopt);
  clock().set(OPEN + 100);
  EXPECT_EQ(_close_before("NIFTY", DAY), 23999.0) << "today asks the previous close";
}

}  // namespace
}  // namespace quendal
