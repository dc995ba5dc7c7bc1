/*
 * Checks funding_table, which puts the funding rates of Binance, Bybit and OKX side by side for
 * the leading coins. The coins helper fixes which coins are asked for and in what order; premium,
 * bybit and okx then supply rates, intervals and next funding times. Rates become percent and are
 * scaled to a year by their interval for the mean and the spread. A failing Bybit or OKX leaves
 * empty cells and a sentence in errors, while malformed times, or no prices at all, end the call
 * with an exception. Loops over cases reset the cached state between runs.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/test_venues.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

constexpr const char* kOkxPath = "/api/v5/public/funding-rate";
constexpr const char* kBybitTickers = "/v5/market/tickers";
constexpr const char* kInstruments = "/v5/market/instruments-info";

std::string bybit_list(const std::string& rows) {
  return R"({"retCode": 0, "retMsg": "OK", "result": {"list": )" + rows + "}}";
}

std::string okx_data(const std::string& rows) { return R"({"code": "0", "msg": "", "data": )" + rows + "}"; }

class FundingTable : public VenueTest {
 protected:
  // Binance's tickers list `coins`, the first with the largest turnover.
  void coins(const std::vector<std::string>& names) {
    Json rows = Json::array();
    for (std::size_t k = 0; k < names.size(); ++k) {
      // Turnover falls by one per name, 1000, 999, 998, so the order of the names becomes the
      // order of the table's rows.
      rows.push_back(Json{{"symbol", names[k] + "USDT"}, {"quoteVolume", std::to_string(1000 - k)}});
    }
    server_.reply("/fapi/v1/ticker/24hr", json_reply(rows.dump()));
  }
  void premium(const std::string& rows) { server_.reply("/fapi/v1/premiumIndex", json_reply(rows)); }
  void bybit(const std::string& instruments, const std::string& tickers) {
    server_.reply(kInstruments, json_reply(bybit_list(instruments)));
    server_.reply(kBybitTickers, json_reply(bybit_list(tickers)));
  }
  // OKX's record list by instrument; an instrument not named gets OKX's error envelope.
  void okx(std::map<std::string, std::string> by_instrument) {
    // The handler runs after okx has returned, so it holds its own copy of the map rather than a
    // reference to the parameter.
    server_.on(kOkxPath, [by_instrument](const testing_support::Received& r) {
      // Keeps what follows the first equals sign: instId=BTC-USDT-SWAP is looked up as
      // BTC-USDT-SWAP.
      auto it = by_instrument.find(r.query.substr(r.query.find('=') + 1));
      if (it == by_instrument.end()) return json_reply(R"({"code": "51001", "msg": "Instrument ID does not exist"})");
      return json_reply(okx_data(it->second));
    });
  }
  static std::string row_text(const Json& table, std::size_t i) { return table.at("rows").at(i).dump(); }
};

TEST_F(FundingTable, ThreeVenuesSideBySide) {
  coins({"BTC"});
  premium(R"([{"symbol": "BTCUSDT", "lastFundingRate": "0.0001", "nextFundingTime": 1800003600000}])");
  bybit(R"([{"symbol": "BTCUSDT", "fundingInterval": "240"}])",
        R"([{"symbol": "BTCUSDT", "fundingRate": "0.0002", "nextFundingTime": "1800007200000"}])");
  // OKX names no interval; it is the gap between the two times: 28800000 ms is 8 hours. The next
  // funding shown is fundingTime, not nextFundingTime.
  okx({{"BTC-USDT-SWAP", R"([{"fundingRate": "0.0001", "fundingTime": "1800000000000", "nextFundingTime": "1800028800000"}])"}});
  server_.reply("/fapi/v1/fundingInfo", json_reply("[]"));
  const Json table = funding_table();
  // An interval of 8 hours pays 3 times a day, so 0.01 percent gives 0.01 * 3 * 365 = 10.95 a
  // year. Bybit's 240 minutes are 4 hours, 6 payments a day: 0.02 * 6 * 365 = 43.8. The mean is
  // 65.7 / 3 = 21.9 and the spread, highest less lowest, 32.85.
  EXPECT_EQ(table.dump(),
            R"({"rows":[{"coin":"BTC","avgAnn":21.9,"spreadAnn":32.85,)"
            R"("binance":{"rate":0.01,"hours":8.0,"ann":10.95,"next":1800003600},)"
            R"("bybit":{"rate":0.02,"hours":4.0,"ann":43.8,"next":1800007200},)"
            R"("okx":{"rate":0.01,"hours":8.0,"ann":10.95,"next":1800000000}}],"errors":[]})");
  EXPECT_EQ(server_.requests().back().query, "instId=BTC-USDT-SWAP");
  const std::size_t asked = server_.requests().size();
  advance(10);
  EXPECT_EQ(funding_table(), table);
  EXPECT_EQ(server_.requests().size(), asked);  // every read from the cache
}

TEST_F(FundingTable, RowsFollowTheCoinsAndNeedOneFiniteRate) {
  coins({"AAA", "BBB", "CCC", "DDD"});
  // ZZZ has a rate but is not among the coins, so it must not add a row; DDD has its Binance rate
  // as the one figure.
  premium(R"([{"symbol": "AAAUSDT", "nextFundingTime": "1800003600999"},
              {"symbol": "DDDUSDT", "lastFundingRate": "0.0001"},
              {"symbol": "ZZZUSDT", "lastFundingRate": "0.0001"}])");
  bybit(R"([{"symbol": "CCCUSDT", "fundingInterval": 480}])",
        R"([{"symbol": "CCCUSDT", "fundingRate": "-0.0001"}, {"symbol": "AAAUSDT", "fundingRate": ""},
            {"symbol": "BBBUSDT", "fundingRate": "x"}])");
  // DDD gets an empty list and the others the error envelope; both count as no rate, and since no
  // coin has one, a single sentence reports it.
  okx({{"DDD-USDT-SWAP", "[]"}});
  const Json table = funding_table();
  ASSERT_EQ(table.at("rows").size(), 2u) << table.dump();
  // Bybit alone: its yearly rate, no spread.
  EXPECT_EQ(row_text(table, 0), R"({"coin":"CCC","avgAnn":-10.95,"spreadAnn":null,"binance":null,)"
                                R"("bybit":{"rate":-0.01,"hours":8.0,"ann":-10.95,"next":null},"okx":null})");
  // AAA (no Binance rate, an empty Bybit rate) and BBB (a Bybit rate that is no number) have
  // no row.
  EXPECT_EQ(table.at("rows").at(1).at("coin"), "DDD");
  EXPECT_EQ(table.at("errors"), Json::parse(R"(["OKX: no funding rates came back."])"));
}

TEST_F(FundingTable, ARateMissingOnBinanceStaysOutOfTheFigures) {
  coins({"BTC"});
  // The Binance cell stays because its record exists, with a null rate beside the interval and
  // next funding. The mean is then Bybit's alone, and the spread needs two rates.
  premium(R"([{"symbol": "BTCUSDT", "nextFundingTime": "1800003600999"}])");
  bybit("[]", R"([{"symbol": "BTCUSDT", "fundingRate": "0.0001"}])");
  okx({});
  EXPECT_EQ(row_text(funding_table(), 0),
            R"({"coin":"BTC","avgAnn":10.95,"spreadAnn":null,"binance":{"rate":null,"hours":8.0,"ann":null,"next":1800003600},)"
            R"("bybit":{"rate":0.01,"hours":8.0,"ann":10.95,"next":null},"okx":null})");
}

TEST_F(FundingTable, SpreadOfTheYearlyRates) {
  const struct {
    const char* name;
    const char* binance_rate;
    const char* bybit_tickers;  // with an instrument of -60 minutes for XUSDT
    const char* okx_rate;
    const char* want;  // avgAnn and spreadAnn
  } cases[] = {
      // Equal rates give a spread of zero, never a negative zero.
      {"zeros of both signs", "0", "[]", "-0", R"({"avgAnn":0.0,"spreadAnn":0.0})"},
      // Bybit's interval of no length leaves its yearly rate unknown: no mean and no spread,
      // whichever venue it sits between.
      {"an unknown yearly rate", "0.0001", R"([{"symbol": "XUSDT", "fundingRate": "0.0001"}])", "0.0002",
       R"({"avgAnn":null,"spreadAnn":null})"},
  };
  for (const auto& c : cases) {
    detail::reset_state();
    coins({"X"});
    premium(Json::array({Json{{"symbol", "XUSDT"}, {"lastFundingRate", c.binance_rate}}}).dump());
    server_.reply("/fapi/v1/fundingInfo", json_reply("[]"));
    // A negative interval is not replaced by 8 hours as a zero one is in IntervalRules. In the
    // second case Binance and OKX do have yearly rates, 10.95 and 21.9, yet the single unknown one
    // still empties both figures.
    bybit(R"([{"symbol": "XUSDT", "fundingInterval": "-60"}])", c.bybit_tickers);
    okx({{"X-USDT-SWAP", Json::array({Json{{"fundingRate", c.okx_rate}}}).dump()}});
    const Json row = funding_table().at("rows").at(0);
    EXPECT_EQ(Json({{"avgAnn", row.at("avgAnn")}, {"spreadAnn", row.at("spreadAnn")}}).dump(), c.want) << c.name;
  }
}

// The venues state the interval in different ways: Bybit in minutes (60 is 1 hour), Binance in
// hours, OKX as the gap between two times (14400000 ms is 4 hours). An absent, blank, unreadable
// or zero value falls back to 8 hours, and so does an OKX gap that is zero, negative or lacks one
// of its times.
TEST_F(FundingTable, IntervalRules) {
  const struct {
    const char* name;
    const char* instruments;  // Bybit's records for XUSDT
    const char* okx;          // OKX's record for X
    const char* binance_info;
    double bybit_hours, okx_hours, binance_hours;
    // Null where OKX gives no fundingTime: nextFundingTime alone does not fill the next funding.
    Json okx_next;
  } cases[] = {
      {"named", R"([{"symbol": "XUSDT", "fundingInterval": "60"}])",
       R"({"fundingRate": 0.0001, "fundingTime": 1800000000000, "nextFundingTime": 1800014400000})",
       R"([{"symbol": "XUSDT", "fundingIntervalHours": 4}])", 1.0, 4.0, 4.0, 1800000000},
      {"absent", "[]", R"({"fundingRate": 0.0001, "fundingTime": 1800000000000})", "[]", 8.0, 8.0, 8.0, 1800000000},
      {"blank", R"([{"symbol": "XUSDT"}])",
       R"({"fundingRate": 0.0001, "fundingTime": 1800000000000, "nextFundingTime": 1800000000000})", "[]", 8.0, 8.0, 8.0,
       1800000000},
      {"not a number", R"([{"symbol": "XUSDT", "fundingInterval": "abc"}])",
       R"({"fundingRate": 0.0001, "fundingTime": 1800000000000, "nextFundingTime": 1799999000000})", "[]", 8.0, 8.0, 8.0,
       1800000000},
      {"zero", R"([{"symbol": "XUSDT", "fundingInterval": 0}])",
       R"({"fundingRate": 0.0001, "nextFundingTime": 1800014400000})", "[]", 8.0, 8.0, 8.0, nullptr},
  };
  for (const auto& c : cases) {
    detail::reset_state();
    coins({"X"});
    premium(R"([{"symbol": "XUSDT", "lastFundingRate": "0.0001"}])");
    server_.reply("/fapi/v1/fundingInfo", json_reply(c.binance_info));
    bybit(c.instruments, R"([{"symbol": "XUSDT", "fundingRate": "0.0001"}])");
    okx({{"X-USDT-SWAP", std::string("[") + c.okx + "]"}});
    const Json row = funding_table().at("rows").at(0);
    EXPECT_EQ(row.at("bybit").at("hours"), c.bybit_hours) << c.name;
    EXPECT_EQ(row.at("okx").at("hours"), c.okx_hours) << c.name;
    EXPECT_EQ(row.at("binance").at("hours"), c.binance_hours) << c.name;
    // Json compares 8 and 8.0 as equal, so the type is checked separately to keep the text 8.0 in
    // the output.
    EXPECT_TRUE(row.at("okx").at("hours").is_number_float()) << c.name;
    EXPECT_EQ(row.at("okx").at("next"), c.okx_next) << c.name;
  }
}

TEST_F(FundingTable, NextFunding) {
  const struct {
    const char* name;
    // A numeric 0 from Binance means no time and gives null, while the text 0 from Bybit is read
    // as time 0. Texts may carry blanks around the number.
    Json binance, bybit, want_binance, want_bybit;
  } cases[] = {
      {"zero and the text 0", 0, "0", nullptr, 0},
      {"999 ms past a second", 1800003600999LL, "1800003600999", 1800003600, 1800003600},
      {"empty text and null", "", nullptr, nullptr, nullptr},
      {"texts", "1800003600000", "  1800003600000 ", 1800003600, 1800003600},
  };
  for (const auto& c : cases) {
    detail::reset_state();
    coins({"BTC"});
    premium(Json::array({Json{{"symbol", "BTCUSDT"}, {"lastFundingRate", "0.0001"}, {"nextFundingTime", c.binance}}}).dump());
    bybit("[]", Json::array({Json{{"symbol", "BTCUSDT"}, {"fundingRate", "0.0001"}, {"nextFundingTime", c.bybit}}}).dump());
    okx({});
    const Json row = funding_table().at("rows").at(0);
    // Comparing the dumped texts also tells 1800003600 from 1800003600.0, which a comparison of
    // values would not.
    EXPECT_EQ(row.at("binance").at("next").dump(), c.want_binance.dump()) << c.name;
    EXPECT_EQ(row.at("bybit").at("next").dump(), c.want_bybit.dump()) << c.name;
  }
}

TEST_F(FundingTable, ANextFundingThatIsNoTimeIsRefused) {
  const struct {
    Json binance, bybit;
    const char* want;
  } cases[] = {
      {"soon", "0", "The next funding time of BTCUSDT on Binance is not a number: 'soon'."},
      {1e300, "0", "The next funding time of BTCUSDT on Binance is not a number: 1e+300."},
      {0, "later", "The next funding time of BTCUSDT on Bybit is not a number: 'later'."},
      {0, Json::array({1}), "The next funding time of BTCUSDT on Bybit is not a number: [1]."},
  };
  for (const auto& c : cases) {
    detail::reset_state();
    coins({"BTC"});
    premium(Json::array({Json{{"symbol", "BTCUSDT"}, {"lastFundingRate", "0.0001"}, {"nextFundingTime", c.binance}}}).dump());
    bybit("[]", Json::array({Json{{"symbol", "BTCUSDT"}, {"fundingRate", "0.0001"}, {"nextFundingTime", c.bybit}}}).dump());
    okx({});
    // Unlike a refusing venue, an unreadable time is not gathered in errors: the whole call
    // throws.
    EXPECT_EQ(error_of<common::ValueError>([] { funding_table(); }), c.want);
  }
}

TEST_F(FundingTable, OkxDownOrMissingSomeCoins) {
  coins({"BTC", "ETH", "SOL"});
  premium(R"([{"symbol": "BTCUSDT", "lastFundingRate": "0.0001"}, {"symbol": "ETHUSDT", "lastFundingRate": "0.0001"},
              {"symbol": "SOLUSDT", "lastFundingRate": "0.0001"}])");
  server_.reply(kInstruments, json_reply(R"({"retCode": 10006, "retMsg": "Too many visits"})"));
  okx({{"ETH-USDT-SWAP", R"([{"fundingRate": "0.0003", "fundingTime": 1800000000000}])"}});
  const Json some = funding_table();
  // OKX answered for ETH, so its failures for BTC and SOL add no sentence; OKX is reported only
  // when no coin gets a rate.
  EXPECT_EQ(some.at("errors"), Json::parse(R"(["Bybit: Too many visits"])"));
  EXPECT_EQ(server_.count(kBybitTickers), 0u);  // no tickers after a failed instruments read
  EXPECT_EQ(some.at("rows").at(1).at("okx").at("rate"), 0.03);
  for (const std::size_t i : {0u, 2u}) EXPECT_TRUE(some.at("rows").at(i).at("okx").is_null()) << i;
  EXPECT_EQ(server_.count(kOkxPath), 3u);

  detail::reset_state();
  const Venues live = venues();
  // Points OKX alone at dead_base() and leaves the other two on the test server. Failing to reach
  // OKX at all ends in the same sentence as getting no usable record from it.
  set_venues(Venues{live.binance, live.bybit, dead_base()});
  const Json none = funding_table();
  EXPECT_EQ(none.at("errors"), Json::parse(R"(["Bybit: Too many visits", "OKX: no funding rates came back."])"));
  for (const Json& row : none.at("rows")) EXPECT_TRUE(row.at("okx").is_null()) << row.dump();
  EXPECT_EQ(none.at("rows").size(), 3u);
}

TEST_F(FundingTable, BybitRefusingLeavesItsCellsEmpty) {
  coins({"BTC"});
  premium(R"([{"symbol": "BTCUSDT", "lastFundingRate": "0.0001"}])");
  server_.reply(kInstruments, json_reply("{}", 403));
  // Usable tickers stand ready, so the empty Bybit cell and the count of zero come from the
  // refused instruments read that precedes them.
  server_.reply(kBybitTickers, json_reply(bybit_list(R"([{"symbol": "BTCUSDT", "fundingRate": "0.0001"}])")));
  okx({});
  const Json table = funding_table();
  EXPECT_EQ(table.at("errors"), Json::array({host() + " refused the request (403). Try again in a little while.",
                                             "OKX: no funding rates came back."}));
  EXPECT_TRUE(table.at("rows").at(0).at("bybit").is_null());
  EXPECT_EQ(server_.count(kBybitTickers), 0u);
}

TEST_F(FundingTable, BinanceDownTakesTheCoinsFromBybit) {
  detail::binance_state().down_until.store(now() + 100);
  // Coins are ranked by turnover24h, so BTC with 9 comes before ETH with 5 although the venue
  // lists ETH first.
  bybit("[]", R"([{"symbol": "ETHUSDT", "fundingRate": "0.0001", "turnover24h": "5"},
                  {"symbol": "BTCUSDT", "fundingRate": "0.0002", "turnover24h": "9"}])");
  okx({{"ETH-USDT-SWAP", R"([{"fundingRate": "0.0001"}])"}});
  const Json table = funding_table();
  EXPECT_EQ(table.at("errors"), Json::array());
  ASSERT_EQ(table.at("rows").size(), 2u);
  EXPECT_EQ(table.at("rows").at(0).at("coin"), "BTC");
  EXPECT_EQ(table.at("rows").at(1).at("okx").at("rate"), 0.01);
  for (const Json& row : table.at("rows")) EXPECT_TRUE(row.at("binance").is_null()) << row.dump();
  EXPECT_EQ(server_.count("/fapi/v1/premiumIndex"), 0u);
}

TEST_F(FundingTable, NoPricesAnywhereEndsTheCall) {
  detail::binance_state().down_until.store(now() + 100);
  // Bybit is the last source of coins, so with both gone there are no rows to build and its own
  // sentence is thrown.
  server_.reply(kBybitTickers, json_reply(R"({"retCode": 10001, "retMsg": "params error"})"));
  EXPECT_EQ(error_of<DataError>([] { funding_table(); }), "Bybit: params error");
}

}  // namespace
}  // namespace zephrin
