#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "common/json_text.hpp"
#include "screener/screener.hpp"
#include "screener/test_scans.hpp"

namespace screener {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

Json call(const std::string& name, const Json& args) {
  common::Registry r;
  register_host_entries(r);
  const common::Entry* entry = r.find(name);
  if (entry == nullptr) throw std::runtime_error("no entry " + name);
  return (*entry)(args);
}

std::string refusal(const std::string& name, const Json& args) {
  try {
    call(name, args);
  } catch (const common::ValueError& e) {
    return e.what();
  }
  return "";
}

TEST(HostEntries, SeriesTakeAListAndALength) {
  EXPECT_EQ(call("screener.sma", Json::parse("[[1, 2, 3, 4], 2]")).dump(), "[null,1.5,2.5,3.5]");
  EXPECT_EQ(call("screener.ema", Json::parse("[[1, 2, 3, 4, 5], 3]")).dump(), "[null,null,2.0,3.0,4.0]");
  EXPECT_EQ(call("screener.rma", Json::parse("[[null, 2, null, 4], 2]")).dump(), "[null,null,null,3.0]");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1, \"x\"], 2]")),
            "Every item of the series must be a number or null.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[5, 2]")), "The series must be a list of numbers.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1]]")), "The argument \"length\" must be a whole number.");
  EXPECT_EQ(refusal("screener.sma", Json::parse("[[1], 1.5]")), "The argument \"length\" must be a whole number.");
  EXPECT_EQ(refusal("screener.ema", Json::parse("[[1], 0]")), "The length of an average must be at least 1.");
}

TEST(HostEntries, ParamsTakeTheSettingsRecord) {
  EXPECT_EQ(call("screener.params", Json::parse(R"([{"dmiLen": 14.5}])"))["dmiLen"], 14);
  EXPECT_EQ(call("screener.params", Json::array())["emaLen"], 50);
  EXPECT_EQ(refusal("screener.params", Json::parse("[[1]]")), "The settings must be a record.");
}

TEST(HostEntries, UniverseWatchlistAndMembers) {
  const Json u = call("screener.universe", Json::parse(R"(["WATCHLIST", "nse:tcs"])"));
  EXPECT_EQ(u.dump(),
            R"([[{"key":"NSE:TCS","provider":"indian","symbol":"TCS","exchange":"NSE","sector":"WATCH","label":"TCS","alts":[]}],)"
            R"({"key":"NSE:NIFTY","provider":"indian","symbol":"NIFTY","exchange":"NSE","sector":"INDEX","label":"NIFTY","alts":[]}])");
  EXPECT_EQ(call("screener.universe", Json::parse(R"(["CRYPTO"])"))[0].size(), 39u);
  EXPECT_EQ(refusal("screener.universe", Json::parse(R"(["WATCHLIST", null])")),
            "The watchlist is empty. Add symbols in Settings, e.g. NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD");
  EXPECT_EQ(refusal("screener.universe", Json::parse("[5]")), "The argument \"market\" must be a text.");
  EXPECT_EQ(call("screener.parse_watchlist", Json::parse(R"(["BTCUSDT, BTC/USDT"])")).size(), 1u);
  EXPECT_EQ(call("screener.parse_watchlist", Json::array()).dump(), "[]");
  const Json m = call("screener.sector_members", Json::array());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].size(), 12u);
  EXPECT_EQ(m[0].begin().key(), "NIFTY BANK");
  EXPECT_TRUE(m[1].is_boolean());
}

TEST(HostEntries, IntervalsBarTimingAndWeeks) {
  EXPECT_EQ(call("screener.scan_interval", Json::parse(R"([" 15M "])")), "15m");
  EXPECT_EQ(call("screener.scan_interval", Json::array()), "1d");
  const Json candles = Json::parse(R"([{"time": 1735516800}])");
  EXPECT_EQ(call("screener.bar_open", Json::array({candles, "15m", "binance", 1735516800 + 899})), true);
  EXPECT_EQ(call("screener.bar_open", Json::array({candles, "15m", "binance", 1735516800 + 900})), false);
  EXPECT_EQ(refusal("screener.bar_open", Json::array({candles, "15m", "binance", "soon"})),
            "The argument \"now\" must be a number or null.");
  EXPECT_EQ(refusal("screener.bar_open", Json::array({candles, 15, "binance"})),
            "The argument \"interval\" must be a text.");
  EXPECT_EQ(call("screener.weekly", Json::array({candles})), candles);
  EXPECT_EQ(refusal("screener.weekly", Json::array()), "The daily candles must be a list.");
}

TEST(HostEntries, EngineGradeAndMovePower) {
  const Json candles = test_scans::walk(60);
  const Json p = params(Json::object());
  const Json row = call("screener.engine", Json::array({candles, p}));
  EXPECT_EQ(row, engine(candles, p));
  EXPECT_EQ(call("screener.engine", Json::array({candles, p, true})), engine(candles, p, NewestBar::forming));
  EXPECT_EQ(call("screener.engine", Json::array({candles, p, nullptr})), row);
  EXPECT_EQ(call("screener.engine", Json::array({test_scans::walk(29), p})), nullptr);
  EXPECT_EQ(refusal("screener.engine", Json::array({candles, p, 1})), "The argument \"forming\" must be true or false.");
  // The text form reads the candles straight from the request and answers the same bytes.
  common::Registry r;
  register_host_entries(r);
  const common::TextEntry* text = r.find_text("screener.engine");
  ASSERT_NE(text, nullptr);
  const std::string body = common::dump(Json::array({candles, p, true}), common::compact_text());
  const auto reply = (*text)(body, common::compact_text());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, common::dump(engine(candles, p, NewestBar::forming), common::compact_text()));

  EXPECT_EQ(call("screener.grade", Json::array({row})), grade(row));
  EXPECT_EQ(call("screener.grade", Json::array()), "");
  EXPECT_EQ(call("screener.move_power", Json::array({row})), move_power(row, "High"));
  EXPECT_EQ(call("screener.move_power", Json::array({row, "Low"})), move_power(row, "Low"));
  EXPECT_EQ(call("screener.move_power", Json::array({row, 5})), move_power(row, "5"));
  EXPECT_EQ(refusal("screener.move_power", Json::array({Json::object()})), "Move power needs the row's \"net\".");
}

}  // namespace
}  // namespace screener
