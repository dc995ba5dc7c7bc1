/*
 * Pins down the text dump() writes and the values parse() reads. The writing tests compare exact
 * strings for separators, escapes, non-finite numbers and indentation; the reading tests cover
 * number types, key order, refusals and floats that must survive a round trip unchanged.
 */
#include "common/json_text.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "common/errors.hpp"

namespace common {
namespace {

TEST(JsonWrite, SeparatorsEscapingAndNumbers) {
  Json v = Json::object();
  v["a"] = 1;
  v["b"] = 20.0;
  // The first four bytes encode U+1F600, which lies above U+FFFF and so is escaped as a surrogate
  // pair.
  v["c"] = "x\xF0\x9F\x98\x80\xC3\xA9\n";
  v["d"] = Json::array({0.1, nullptr, true});
  EXPECT_EQ(dump(v), R"({"a": 1, "b": 20.0, "c": "x\ud83d\ude00\u00e9\n", "d": [0.1, null, true]})");
  EXPECT_EQ(dump(v, compact_text()), R"({"a":1,"b":20.0,"c":"x\ud83d\ude00\u00e9\n","d":[0.1,null,true]})");
  WriteOptions raw = compact_text();
  raw.ensure_ascii = false;
  EXPECT_EQ(dump(Json("\xC3\xA9"), raw), "\"\xC3\xA9\"");
}

TEST(JsonWrite, NonFiniteTokensOrNull) {
  Json v = Json::array({NAN, INFINITY, -INFINITY});
  EXPECT_EQ(dump(v, compact_text()), "[NaN,Infinity,-Infinity]");
  WriteOptions o = compact_text();
  o.non_finite = NonFinite::kNull;
  EXPECT_EQ(dump(v, o), "[null,null,null]");
  o.non_finite = NonFinite::kRefuse;
  EXPECT_THROW(dump(v, o), ValueError);
}

TEST(JsonWrite, IndentTwo) {
  Json v = Json::object();
  v["symbols"] = Json::array({"NIFTY", "BANKNIFTY"});
  v["empty"] = Json::array();
  v["n"] = Json::object();
  EXPECT_EQ(dump(v, indented_text()),
            "{\n  \"symbols\": [\n    \"NIFTY\",\n    \"BANKNIFTY\"\n  ],\n  \"empty\": [],\n  \"n\": {}\n}");
}

TEST(JsonRead, TokensRoundTripAndTypesSurvive) {
  // The value of "f" exceeds the signed 64-bit maximum, 9223372036854775807, but fits unsigned, so
  // integer() keeps it exact on its second try.
  Json v = parse(R"({"a": NaN, "b": -Infinity, "c": 5, "d": 5.0, "f": 12345678901234567890})");
  EXPECT_TRUE(std::isnan(v["a"].get<double>()));
  EXPECT_EQ(v["b"].get<double>(), -INFINITY);
  EXPECT_TRUE(v["c"].is_number_integer());
  EXPECT_TRUE(v["d"].is_number_float());
  EXPECT_EQ(dump(v["d"]), "5.0");
  EXPECT_TRUE(v["f"].is_number_unsigned());
  // Texts are compared because the NaN in v equals nothing, not even itself.
  EXPECT_EQ(dump(parse(dump(v, compact_text())), compact_text()), dump(v, compact_text()));
  // Key order is kept.
  EXPECT_EQ(dump(parse(R"({"z":1,"a":2})"), compact_text()), R"({"z":1,"a":2})");
  // The halves join as (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
  EXPECT_EQ(parse("\"\\ud83d\\ude00\"").get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(JsonRead, RefusalsAreSentences) {
  EXPECT_THROW(parse("NaN", Tokens::kRefuse), ValueError);
  EXPECT_THROW(parse("{\"a\":}"), ValueError);
  EXPECT_THROW(parse("[1] x"), ValueError);
  EXPECT_THROW(parse(""), ValueError);
  EXPECT_NO_THROW(parse("  [1]  \n"));
}

TEST(JsonRead, FloatsRoundTripToTheBit) {
  // Both conversions are exercised: 0.1 is one exact division, 1 / 10, while 5e-324 has a power
  // far outside quick_double's range and goes to floating().
  for (double d : {0.1, 2.675, 1e-300, 123456.789, 5e-324, 1.7976931348623157e308}) {
    EXPECT_EQ(parse(dump(Json(d))).get<double>(), d);
  }
}

}  // namespace
}  // namespace common
