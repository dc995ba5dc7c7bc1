/*
 * Checks the tolerant number reader, the rule that detects open interest given in quantity, and
 * the building of a snapshot from a broker chain. Chains come from a shared fixture or are written
 * inline, are passed through from_broker, and are judged by the snapshot's fields or by its record
 * form. The error cases compare whole sentences, so rewording a message breaks them.
 */
#include "option_data/sources/broker_chain.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "option_data/test_fixtures.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// Blanks around a number are accepted, but a thousands comma is not, so "1,234" gives no value
// instead of 1 or 1234.
TEST(TolerantNumber, ReadsFiniteNumbersOnly) {
  struct {
    Json input;
    std::optional<double> want;
  } cases[] = {
      {" 12.5 ", 12.5}, {true, 1.0},           {false, 0.0},        {7, 7.0},
      {"1e3", 1000.0},  {"1,234", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {Json::array(), std::nullopt}, {nullptr, std::nullopt}, {"", std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_f(c.input), c.want) << c.input.dump();
}

// Only the call side's `oi` is filled. The other three columns that the rule counts stay empty, so
// the values given are all that it sees.
ChainSnapshot with_oi(const std::vector<double>& values) {
  ChainSnapshot s;
  s.ce.oi = values;
  return s;
}

// In the case with fractions, zeros and nulls, twelve values go in and four are ignored, leaving 8
// multiples of 8. If those four were counted, 8 of 12 would be about 0.67 and the answer would
// turn to false.
TEST(OiInQuantity, NinetyPercentOfAtLeastEightWholeValues) {
  struct {
    const char* name;
    std::vector<double> oi;
    std::int64_t lot;
    bool want;
  } cases[] = {
      {"eight multiples", {75, 150, 225, 300, 375, 450, 525, 600}, 75, true},
      {"seven multiples", {75, 150, 225, 300, 375, 450, 525}, 75, false},
      {"nine of ten", {75, 150, 225, 300, 375, 450, 525, 600, 675, 1}, 75, true},
      {"eight of ten", {75, 150, 225, 300, 375, 450, 525, 600, 2, 1}, 75, false},
      {"fractions, zeros and nulls do not count",
       {75, 150, 225, 300, 375, 450, 525, 600, 0.5, 0, NULL_VALUE, -75}, 75, true},
      {"lot of one", {1, 2, 3, 4, 5, 6, 7, 8}, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(_oi_in_quantity(with_oi(c.oi), c.lot), c.want) << c.name;
}

// Key order is part of the record form, so moving a mark in from_broker breaks this test. The
// Greeks come after the eight fixed columns.
TEST(FromBroker, BuildsTheSnapshotInKeyOrder) {
  ChainSnapshot s = from_broker(fixtures::broker_chain(3), 1736134516.75);
  Json j = to_json(s);
  const std::vector<std::string> keys = testing_support::keys_of(j);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "expiries", "ts", "spot", "lot",
                                            "lotSource", "source", "band", "mock", "strikes", "ce", "ceSid", "pe",
                                            "peSid", "oiFeedUnit"}));
  EXPECT_EQ(j["ts"], Json(1736134516));
  EXPECT_EQ(j["strikes"], Json({24000.0, 24050.0, 24100.0}));
  EXPECT_EQ(j["ceSid"], Json({"40000", "40001", "40002"}));
  EXPECT_EQ(j["peSid"], Json({"50000", "50001", "50002"}));
  const std::vector<std::string> cols = testing_support::keys_of(j["ce"]);
  EXPECT_EQ(cols, (std::vector<std::string>{"ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose",
                                            "bdelta", "bvega"}));
  EXPECT_EQ(j["oiFeedUnit"], "contracts");
}

// The id list is present but empty, because building a side always yields one, whereas the Greek
// columns are absent because no leg reported them.
TEST(FromBroker, EmptyChain) {
  ChainSnapshot s = from_broker(Json::object(), 100.0);
  EXPECT_TRUE(s.strikes.empty());
  EXPECT_TRUE(s.ceSid->empty());
  EXPECT_TRUE(s.ce.ltp.empty());
  EXPECT_FALSE(s.ce.bdelta.has_value());
  EXPECT_FALSE(s.pe.bvega.has_value());
  EXPECT_EQ(s.oiFeedUnit, "contracts");
  EXPECT_EQ(s.exchange, "NSE");
  EXPECT_EQ(s.source, "Dhan");
  EXPECT_EQ(s.spot, 0.0);
  EXPECT_EQ(s.lot, 1);
}

TEST(FromBroker, RowsAndLegs) {
  // The first four strikes are dropped as zero, null or unreadable. The text "100" is read as a
  // number and sorts to index 0, so indexes 1 and 2 below are the two rows at 200, in the order
  // given.
  Json chain = {{"lot", 50},
                {"strikes",
                 {{{"strike", 0}}, {{"strike", nullptr}}, {{"strike", "abc"}}, {{"strike", "nan"}},
                  {{"strike", 200.0}, {"ce", {{"ltp", 5.0}, {"bid", -1.0}, {"iv", -0.2}, {"delta", -0.4}}}},
                  {{"strike", "100"}, {"ce", {{"ltp", 9.0}}}, {"pe", {{"ltp", 1.0}, {"vega", 3.0}}}},
                  {{"strike", 200.0}, {"ce", {{"ltp", 6.0}}}}}}};
  ChainSnapshot s = from_broker(chain, 0.0);
  ASSERT_EQ(s.strikes, (Column{100.0, 200.0, 200.0}));
  EXPECT_EQ(s.ce.ltp, (Column{9.0, 5.0, 6.0}));  // equal strikes keep chain order
  EXPECT_TRUE(is_null(s.ce.bid[1]));            // a negative bid is no value
  EXPECT_EQ(s.ce.iv[1], -0.2);                  // a negative source IV stays for enrich
  ASSERT_TRUE(s.ce.bdelta.has_value());
  EXPECT_EQ((*s.ce.bdelta)[1], -0.4);
  EXPECT_TRUE(is_null((*s.ce.bdelta)[0]));
  EXPECT_FALSE(s.ce.bvega.has_value());
  ASSERT_TRUE(s.pe.bvega.has_value());
  EXPECT_EQ((*s.pe.bvega)[0], 3.0);  // one vega gives the whole column, nulls included
  EXPECT_TRUE(is_null((*s.pe.bvega)[1]) && is_null((*s.pe.bvega)[2]));
  EXPECT_TRUE(is_null(s.pe.ltp[1]));  // a strike without a put leg
  // No leg carries a security id, yet there is one "" for each strike, which keeps the ids aligned
  // with the strikes.
  EXPECT_EQ(*s.peSid, (std::vector<std::string>{"", "", ""}));
}

TEST(FromBroker, LotAndUnit) {
  struct {
    Json lot;
    std::int64_t want;
  } lots[] = {{nullptr, 1}, {0, 1}, {"x", 1}, {75.9, 75}, {0.5, 1}, {-75, 1}, {"65", 65}};
  for (const auto& c : lots) {
    Json chain = fixtures::broker_chain(2);
    chain["lot"] = c.lot;
    EXPECT_EQ(from_broker(chain, 0.0).lot, c.want) << c.lot.dump();
  }

  // Quantities: every oi and prevOi a multiple of the lot; counts and volume are divided.
  Json chain = fixtures::broker_chain(2);
  // Two strikes with two sides and two counted columns give 8 values, exactly the least number the
  // rule accepts. 7500 is 100 lots and 150 is 2. The volume of 100 is no multiple of 75, but
  // volume is not counted as evidence and is still divided.
  chain["lot"] = 75;
  for (auto& row : chain["strikes"]) {
    for (const char* side : {"ce", "pe"}) {
      row[side]["oi"] = 7500;
      row[side]["prevOi"] = 150;
      row[side]["volume"] = 100;
    }
  }
  ChainSnapshot q = from_broker(chain, 0.0);
  EXPECT_EQ(q.oiFeedUnit, "quantity");
  EXPECT_EQ(q.ce.oi[0], 100.0);
  EXPECT_EQ(q.pe.prevOi[1], 2.0);
  EXPECT_DOUBLE_EQ(q.ce.volume[0], 100.0 / 75.0);

  // The same quantities are left undivided for MCX, while the lower-case name does not match and
  // goes through the usual rule.
  chain["exchange"] = "MCX";
  EXPECT_EQ(from_broker(chain, 0.0).oiFeedUnit, "contracts");
  chain["exchange"] = "mcx";
  EXPECT_EQ(from_broker(chain, 0.0).oiFeedUnit, "quantity");
}

TEST(FromBroker, LeavesTheChainUnchanged) {
  const Json chain = fixtures::broker_chain(4);
  const Json before = chain;
  (void)from_broker(chain, 10.0);
  EXPECT_EQ(chain, before);
}

// Shapes are checked as the build reaches them. The bad leg is found only because its strike of
// 100 is kept, since the legs of dropped rows are never read.
TEST(FromBroker, ShapeErrorsAreSentences) {
  const struct {
    Json chain;
    const char* sentence;
  } cases[] = {
      {Json::array(), "The broker chain must be a record."},
      {{{"strikes", {{"strike", 1}}}}, "The broker chain's \"strikes\" must be a list of strike rows."},
      {{{"strikes", {1, 2}}}, "Each strike row of the broker chain must be a record."},
      {{{"strikes", {{{"strike", 100}, {"ce", "x"}}}}}, "Each leg of a broker strike row must be a record."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { from_broker(c.chain, 0.0); }, c.sentence))
        << c.chain.dump();
  }
  // The chain here is a valid empty record, because its shape is checked before the time and would
  // otherwise raise its own sentence first.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { from_broker(Json::object(), std::nan("")); },
      "The chain's reading time must be a finite number of seconds."));
}

}  // namespace
}  // namespace quendal
