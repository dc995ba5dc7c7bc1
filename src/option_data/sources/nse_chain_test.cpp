/*
 * Feeds small hand-made replies to from_nse and checks the resulting snapshot column by column.
 * build fixes every argument but the reply and the clock, one_leg wraps a single call block into a
 * full reply, and text turns a column value into JSON text so that null and the float form can be
 * compared as strings. The tables cover the rule for each column, the reading of time and spot,
 * and the sentence raised for each kind of malformed reply.
 */
#include "option_data/sources/nse_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/json/json_text.hpp"
#include "option_data/sources/sources_fixture.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// The default clock has a fraction, so a fallback to it shows up as the whole second 1736310600.
ChainSnapshot build(const Json& data, double now = 1736310600.7) {
  return from_nse(data, "NIFTY", "2025-01-09", {"2025-01-09", "2025-01-16"}, 75, "TABLE", now);
}

// One row at strike 100 with only a call block, so the tested value is at index 0 of its column in
// ce.
Json one_leg(const Json& ce) {
  return {{"records", {{"underlyingValue", 100}, {"data", {{{"strikePrice", 100}, {"CE", ce}}}}}}};
}

// NaN compares unequal even to itself, so null values are checked by this text instead of by
// number.
std::string text(double v) { return std::isnan(v) ? "null" : Json(v).dump(); }

TEST(FromNse, EmptyReplyKeepsShapeAndClock) {
  // A reply without records and one with null records must both give an empty chain, not an error.
  for (const Json& reply : {Json::object(), Json{{"records", nullptr}}}) {
    const ChainSnapshot s = build(reply);
    EXPECT_TRUE(s.strikes.empty());
    EXPECT_EQ(s.spot, 0.0);
    EXPECT_EQ(s.ts, 1736310600.0);
    // Empty strikes must come with empty columns on both sides, or the indexes would no longer
    // match.
    for (std::size_t c = 0; c < 8; ++c) EXPECT_TRUE(s.ce.column(c)->empty() && s.pe.column(c)->empty());
  }
}

TEST(FromNse, KeyOrderAndFloatColumns) {
  const Json out = to_json(build(fixtures::nse_reply(3)));
  const std::vector<std::string> keys = testing_support::keys_of(out);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "expiries", "ts", "spot", "lot",
                                            "lotSource", "source", "band", "mock", "strikes", "oiFeedUnit", "ce",
                                            "pe"}));
  EXPECT_EQ(out["ce"]["oi"].dump(), "[2000.0,2010.0,2020.0]");
  EXPECT_EQ(out["strikes"].dump(), "[23000.0,23050.0,23100.0]");
  // Two seconds before build's clock, which shows that the reply's own stamp was used.
  EXPECT_EQ(out["ts"].dump(), "1736310598");  // 09:59:58 IST
  EXPECT_EQ(out["exchange"], "NSE");
  EXPECT_EQ(out["source"], "NSE");
  EXPECT_EQ(out["band"].dump(), "0");
  EXPECT_EQ(out["mock"], false);
  EXPECT_EQ(out["oiFeedUnit"], "contracts");
  const std::vector<std::string> side = testing_support::keys_of(out["pe"]);
  EXPECT_EQ(side, (std::vector<std::string>{"ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose"}));
}

TEST(FromNse, RowsSortedSkippedAndDuplicatesKept) {
  Json data = Json::array();
  // Of these eight strikes 410, 390 and the two 400s stay; null, 0, "0" and "abc" are dropped, as
  // is the row without a strike added below.
  for (Json k : {Json(410), Json(390), Json(nullptr), Json(0), Json("0"), Json("abc"), Json(400), Json(400)}) {
    data.push_back({{"strikePrice", k}, {"PE", {{"lastPrice", 5}}}});
  }
  data.push_back({{"PE", {{"lastPrice", 5}}}});
  // Entries 6 and 7 are the two rows at 400. After sorting they are at index 1 and 2, and the
  // prices 1 and 2 show that their order was kept.
  data[6]["CE"] = {{"lastPrice", 1}};
  data[7]["CE"] = {{"lastPrice", 2}};
  const ChainSnapshot s = build({{"records", {{"data", data}}}});
  EXPECT_EQ(Json(s.strikes).dump(), "[390.0,400.0,400.0,410.0]");
  EXPECT_EQ(text(s.ce.ltp[1]), "1.0");
  EXPECT_EQ(text(s.ce.ltp[2]), "2.0");
  EXPECT_TRUE(std::isnan(s.ce.oi[0]) && std::isnan(s.ce.volume[0]));  // a row with only a put block
}

TEST(FromNse, ColumnRules) {
  // Each case builds a call block with just the fields it needs and reads one column: 0 ltp, 1 oi,
  // 2 prevOi, 3 volume, 4 iv, 5 bid, 6 ask, 7 prevClose. For example, a price of 120.5 with a
  // change of -10 gives a previous close of 120.5 + 10 = 130.5.
  struct {
    const char* name;
    Json leg;
    std::size_t column;  // index in SIDE_FIELDS
    const char* want;
  } cases[] = {
      {"prevClose from change", {{"lastPrice", 120.5}, {"change", 20.25}}, 7, "100.25"},
      {"negative change", {{"lastPrice", 120.5}, {"change", -10}}, 7, "130.5"},
      {"change equal to ltp", {{"lastPrice", 120.5}, {"change", 120.5}}, 7, "null"},
      {"change above ltp", {{"lastPrice", 120.5}, {"change", 130}}, 7, "null"},
      {"no change", {{"lastPrice", 120.5}}, 7, "null"},
      {"no change keeps ltp", {{"lastPrice", 120.5}}, 0, "120.5"},
      {"rounded half even", {{"lastPrice", 10.333}, {"change", 0.111}}, 7, "10.22"},
      {"zero ltp", {{"lastPrice", 0}, {"change", -3}}, 0, "null"},
      {"zero ltp prevClose", {{"lastPrice", 0}, {"change", -3}}, 7, "null"},
      {"oi", {{"openInterest", 1500}, {"changeinOpenInterest", 300}}, 1, "1500.0"},
      {"prevOi", {{"openInterest", 1500}, {"changeinOpenInterest", 300}}, 2, "1200.0"},
      {"prevOi zero", {{"openInterest", 1500}, {"changeinOpenInterest", 1500}}, 2, "0.0"},
      {"prevOi negative", {{"openInterest", 1500}, {"changeinOpenInterest", 1600}}, 2, "null"},
      {"prevOi without change", {{"openInterest", 1500}}, 2, "null"},
      {"oi zero stays", {{"openInterest", 0}}, 1, "0.0"},
      {"volume zero stays", {{"totalTradedVolume", 0}}, 3, "0.0"},
      {"iv zero", {{"impliedVolatility", 0}}, 4, "null"},
      {"iv kept as quoted", {{"impliedVolatility", 12.5}}, 4, "12.5"},
      {"bid zero", {{"buyPrice1", 0}}, 5, "null"},
      {"ask zero", {{"sellPrice1", 0}}, 6, "null"},
      {"numeric text", {{"lastPrice", "245.50"}}, 0, "245.5"},
      {"lone dash", {{"lastPrice", "-"}}, 0, "null"},
  };
  for (const auto& c : cases) {
    const ChainSnapshot s = build(one_leg(c.leg));
    EXPECT_EQ(text((*s.ce.column(c.column))[0]), c.want) << c.name;
  }
}

TEST(FromNse, TimeStampAndSpot) {
  // A wanted time of 1736310600 means that the stamp was refused and build's clock was used.
  // Stamps are read as Indian time: 15:29:58 on 5 January 2026 is 09:59:58 UTC, which is
  // 1767607198.
  struct {
    Json stamp;
    Json spot;
    double want_ts;
    double want_spot;
  } cases[] = {
      {"05-Jan-2026 15:29:58", 100.5, 1767607198.0, 100.5},
      {"2026-01-05 15:29:58", nullptr, 1736310600.0, 0.0},
      {"", 0, 1736310600.0, 0.0},
      {nullptr, "-", 1736310600.0, 0.0},
      {"5-jan-2026 9:05:07", -0.0, 1767584107.0, 0.0},
      {"05-Jan-2026  15:29:58", "-0", 1767607198.0, 0.0},  // any run of blanks between day and time
      {"05-Jan-2026 15:29:60", 1, 1736310600.0, 1.0},      // no such second
      {"05-Jan-2026 15:29:58 ", 1, 1736310600.0, 1.0},
  };
  for (const auto& c : cases) {
    Json records = {{"underlyingValue", c.spot}};
    // A null stamp leaves the key out altogether, so this case covers a reply without a time.
    if (!c.stamp.is_null()) records["timestamp"] = c.stamp;
    const ChainSnapshot s = build({{"records", records}});
    EXPECT_EQ(s.ts, c.want_ts) << c.stamp.dump();
    // Compared as text because -0.0 == 0.0 holds for numbers, while their JSON texts differ.
    EXPECT_EQ(Json(s.spot).dump(), Json(c.want_spot).dump()) << c.stamp.dump();
  }
}

TEST(FromNse, ReplyOutsideTheShapeIsRefused) {
  // The cases go inward from the reply to records, rows, one row and a block; each level has its
  // own sentence.
  const struct {
    Json reply;
    const char* sentence;
  } cases[] = {
      {Json::array(), "NSE's option chain reply is not a record."},
      {Json{{"records", 5}}, "NSE's option chain reply has records that is not a record."},
      {Json{{"records", {{"data", 5}}}}, "NSE's option chain reply has rows that are not a list."},
      {Json{{"records", {{"data", {nullptr}}}}}, "NSE's option chain reply has a row that is not a record."},
      {Json{{"records", {{"data", {{{"strikePrice", 1}, {"CE", "x"}}}}}}},
       "NSE's option chain reply has a call block that is not a record."},
  };
  for (const auto& c : cases) {
    // Both the error type and its exact sentence must match.
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { build(c.reply); }, c.sentence))
        << c.reply.dump();
  }
}

}  // namespace
}  // namespace quendal
