/*
 * Checks dump, parse and parse_keeping_literals against exact texts, values and error sentences.
 * Writer tests build a tree and compare its text under different WriteOptions; reader tests run
 * tables of inputs, using refusal to turn a thrown ValueError into a string that can be compared.
 * Many tests join both directions, parsing a text and dumping it again, so a change to either side
 * can make them fail. Number tests take std::from_chars as the independent reference. The last
 * tests walk a tree with literals_of to see which values kept their digits.
 */
#include "common/json/json_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/rng.hpp"

namespace common {
namespace {

TEST(JsonWrite, SeparatorsEscapingAndNumbers) {
  Json v = Json::object();
  v["a"] = 1;
  v["b"] = 20.0;
  // The bytes are x, U+1F600, U+00E9 and a line feed. They cover a plain character, a code point
  // that needs a surrogate pair, one that fits a single escape, and a short escape.
  v["c"] = "x\xF0\x9F\x98\x80\xC3\xA9\n";
  v["d"] = Json::array({0.1, nullptr, true});
  EXPECT_EQ(dump(v), R"({"a": 1, "b": 20.0, "c": "x\ud83d\ude00\u00e9\n", "d": [0.1, null, true]})");
  EXPECT_EQ(dump(v, compact_text()), R"({"a":1,"b":20.0,"c":"x\ud83d\ude00\u00e9\n","d":[0.1,null,true]})");
  WriteOptions raw = compact_text();
  raw.ensure_ascii = false;
  EXPECT_EQ(dump(Json("\xC3\xA9"), raw), "\"\xC3\xA9\"");
}

TEST(JsonWrite, NonFiniteTokensOrNull) {
  // With non-finite values refused, dump must throw as soon as it meets the first of these; the
  // other two settings must give all three a text.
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
  // Empty containers must stay on one line as [] and {} even with indentation, because the writer
  // returns before it adds any line break.
  v["empty"] = Json::array();
  v["n"] = Json::object();
  EXPECT_EQ(dump(v, indented_text()),
            "{\n  \"symbols\": [\n    \"NIFTY\",\n    \"BANKNIFTY\"\n  ],\n  \"empty\": [],\n  \"n\": {}\n}");
}

TEST(JsonWrite, SortedKeysAtEveryDepth) {
  // The object inside the array has its keys out of order too, so sorting only the top level would
  // fail. The keys "a" and "a" plus an emoji check that a prefix comes before the longer key.
  const Json v = parse(R"({"b": [{"z": 1, "a": 2}], "\u00e9": 3, "B": {"y": null, "x": true}, "a\ud83d\ude00": 4, "a": 5})");
  WriteOptions o = default_text();
  o.key_order = KeyOrder::kSorted;
  // Code point order: "B" < "a" < "a\U0001F600" < "b" < "\u00e9".
  EXPECT_EQ(dump(v, o), R"({"B": {"x": true, "y": null}, "a": 5, "a\ud83d\ude00": 4, "b": [{"a": 2, "z": 1}], "\u00e9": 3})");
  EXPECT_EQ(dump(v).substr(0, 6), R"({"b": )");  // stored order by default
}

TEST(JsonRead, TokensRoundTripAndTypesSurvive) {
  // 12345678901234567890 is above the largest signed 64-bit value, about 9.22e18, but below 2^64,
  // so it must come back as an unsigned integer and not as a double.
  Json v = parse(R"({"a": NaN, "b": -Infinity, "c": 5, "d": 5.0, "f": 12345678901234567890})");
  EXPECT_TRUE(std::isnan(v["a"].get<double>()));
  EXPECT_EQ(v["b"].get<double>(), -INFINITY);
  EXPECT_TRUE(v["c"].is_number_integer());
  EXPECT_TRUE(v["d"].is_number_float());
  EXPECT_EQ(dump(v["d"]), "5.0");
  EXPECT_TRUE(v["f"].is_number_unsigned());
  // Compares texts, not trees: the tree holds a NaN, which is unequal to itself, so comparing the
  // values would fail even after a perfect round trip.
  EXPECT_EQ(dump(parse(dump(v, compact_text())), compact_text()), dump(v, compact_text()));
  // Key order is kept.
  EXPECT_EQ(dump(parse(R"({"z":1,"a":2})"), compact_text()), R"({"z":1,"a":2})");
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
  // The last two values are the smallest positive and the largest finite double, where a digit too
  // few in the text would change the value or push it out of range. Plain equality is enough, as
  // the list holds no zero and no NaN.
  for (double d : {0.1, 2.675, 1e-300, 123456.789, 5e-324, 1.7976931348623157e308}) {
    EXPECT_EQ(parse(dump(Json(d))).get<double>(), d);
  }
}


// The sentence a refused text gets ("" when it is read).
std::string refusal(std::string_view text, Tokens tokens = Tokens::kAllow) {
  try {
    parse(text, tokens);
  } catch (const ValueError& e) {
    // Only ValueError is turned into a string. An exception of another type leaves the helper and
    // fails the test that called it.
    return e.what();
  }
  return "";
}

// Offsets are zero-based byte positions. In "[01]" the 0 is already a complete number, so the
// reader expects a comma at the 1, at offset 2. A text of blanks only is reported at its end, so
// two spaces and a line feed give offset 3.
TEST(JsonRead, MalformedTextsKeepTheirSentences) {
  struct {
    // A std::string with an explicit length can hold a zero byte inside the text. A plain literal
    // would end at that byte, and the cases with an embedded zero would test a shorter input.
    std::string input;
    std::string want;
  } cases[] = {
      {"", "Invalid JSON: The document is empty. (at offset 0)."},
      {"  \n", "Invalid JSON: The document is empty. (at offset 3)."},
      {"{\"a\":}", "Invalid JSON: Invalid value. (at offset 5)."},
      {"[1] x", "Invalid JSON: extra data after the value (at offset 4)."},
      {"[1,]", "Invalid JSON: Invalid value. (at offset 3)."},
      {"[1 2]", "Invalid JSON: Missing a comma or ']' after an array element. (at offset 3)."},
      {"{\"a\" 1}", "Invalid JSON: Missing a colon after a name of object member. (at offset 5)."},
      {"{1:2}", "Invalid JSON: Missing a name for object member. (at offset 1)."},
      {"{\"a\":1 \"b\"}", "Invalid JSON: Missing a comma or '}' after an object member. (at offset 7)."},
      {"{\"a\":1,}", "Invalid JSON: Missing a name for object member. (at offset 7)."},
      {"\"\\x\"", "Invalid JSON: Invalid escape character in string. (at offset 1)."},
      {"\"a\tb\"", "Invalid JSON: Invalid escape character in string. (at offset 2)."},
      {"\"\\u12G4\"", "Invalid JSON: Incorrect hex digit after \\u escape in string. (at offset 1)."},
      {"\"abc", "Invalid JSON: Missing a closing quotation mark in string. (at offset 4)."},
      {"[1.]", "Invalid JSON: Miss fraction part in number. (at offset 3)."},
      {"[1e]", "Invalid JSON: Miss exponent in number. (at offset 3)."},
      {"[-]", "Invalid JSON: Invalid value. (at offset 2)."},
      {"[01]", "Invalid JSON: Missing a comma or ']' after an array element. (at offset 2)."},
      {"nul", "Invalid JSON: Invalid value. (at offset 3)."},
      {"[Nan]", "Invalid JSON: Invalid value. (at offset 3)."},
      {std::string("[1]\0", 4), "Invalid JSON: extra data after the value (at offset 3)."},
      {std::string("[\0]", 3), "Invalid JSON: Invalid value. (at offset 1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.want) << c.input;
  EXPECT_EQ(refusal("NaN", Tokens::kRefuse), "Invalid JSON: Invalid value. (at offset 0).");
  EXPECT_EQ(refusal("[-Infinity]", Tokens::kRefuse), "Invalid JSON: Invalid value. (at offset 2).");
}

TEST(JsonRead, TokensWhereAllowed) {
  struct {
    std::string input;
    double want;
  } cases[] = {{"NaN", NAN}, {"-NaN", NAN}, {"Infinity", INFINITY}, {"-Infinity", -INFINITY}, {"Inf", INFINITY}};
  for (const auto& c : cases) {
    const Json v = parse(c.input);
    ASSERT_TRUE(v.is_number_float()) << c.input;
    // NaN needs its own branch because EXPECT_EQ on two NaN values fails.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(v.get<double>())) << c.input;
    } else {
      EXPECT_EQ(v.get<double>(), c.want) << c.input;
    }
  }
  // A token is a whole number: nothing may run on from it.
  EXPECT_EQ(refusal("[NaN.5]"), "Invalid JSON: Missing a comma or ']' after an array element. (at offset 4).");
  EXPECT_EQ(refusal("NInf"), "Invalid JSON: Invalid value. (at offset 1).");
}

TEST(JsonRead, NestingIsLimited) {
  // Brackets at offsets 0 to 999 open the 1000 allowed levels, so the one at offset 1000 is
  // refused. The text is far deeper than the limit, so a reader that recursed to the end before
  // checking would risk exhausting the stack.
  const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
  EXPECT_EQ(refusal(deep), "Invalid JSON: nested deeper than 1000 levels (at offset 1000).");
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100'000; ++i) s += "{\"a\":";
    return s + "1" + std::string(100'000, '}');
  }();
  // Each level is the five bytes {"a": and so the brace that opens level 1001 stands at offset
  // 1000 * 5 = 5000.
  EXPECT_EQ(refusal(objects), "Invalid JSON: nested deeper than 1000 levels (at offset 5000).");

  // Exactly 1000 levels must pass in both directions, which pins the reader and the writer to the
  // same limit.
  const std::string limit = std::string(1000, '[') + std::string(1000, ']');
  const Json v = parse(limit);
  EXPECT_EQ(dump(v, compact_text()), limit);

  Json deeper = Json::array();
  // The starting empty array is one level and each round wraps it in one more, giving 1001 levels,
  // one past the limit. The tree is built directly because parse would refuse such a text.
  for (int i = 0; i < 1000; ++i) deeper = Json::array({std::move(deeper)});
  try {
    dump(deeper);
    // Reached only if dump returns normally; without it a missing exception would let the test
    // pass.
    FAIL() << "a value deeper than the reader reads was written";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "The value is nested deeper than 1000 levels and cannot be written as JSON.");
  }
}

// An empty want means that the text must be read. Errors name the first byte of the bad sequence,
// not the byte where it breaks: after [ and " and the letters ab, the cut sequence is reported at
// offset 4. F4 90 80 80 would decode to 0x110000, one past the last code point. For a bad
// surrogate pair the offset is that of the first escape.
TEST(JsonRead, TextsMustBeStrictUtf8) {
  struct {
    std::string input;
    std::string want;
  } cases[] = {
      {"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", ""},
      {"[\"\xC0\xAF\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},      // overlong
      {"[\"\xE0\x80\xAF\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},  // overlong
      {"[\"\xED\xAF\xAF!\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},  // surrogate
      {"[\"ab\xE2\x82\"]", "Invalid JSON: Invalid encoding in string. (at offset 4)."},     // cut short
      {"[\"\xF0\x9F\x98", "Invalid JSON: Invalid encoding in string. (at offset 2)."},      // cut at the end
      {"[\"\x80\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},
      {"[\"\xF4\x90\x80\x80\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},  // above U+10FFFF
      {"[\"\xFF\"]", "Invalid JSON: Invalid encoding in string. (at offset 2)."},
      {"{\"\xED\xA0\x80\":1}", "Invalid JSON: Invalid encoding in string. (at offset 2)."},  // in a key
      {"[\"\\udbef!\"]", "Invalid JSON: The surrogate pair in string is invalid. (at offset 2)."},
      {"[\"\\udc00\"]", "Invalid JSON: The surrogate pair in string is invalid. (at offset 2)."},
      {"[\"\\ud83d\\u0041\"]", "Invalid JSON: The surrogate pair in string is invalid. (at offset 2)."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.want) << c.input;
}

// Long texts are scanned several bytes at a time: a quote, an escape, a control byte or a
// multi-byte sequence is found at every place of such a step.
TEST(JsonRead, LongTextsFindEverySpecialByte) {
  // Moves the special byte through 24 successive positions, so it falls at different places within
  // a block scan and also in later blocks. The 19 bytes of tail keep ordinary text behind it, so
  // it is not found just because the string ends there.
  for (std::size_t at = 0; at < 24; ++at) {
    const std::string head(at, 'a');
    const std::string tail(19, 'b');
    // The opening bracket and quote take offsets 0 and 1, so a byte after a head of 5 characters
    // stands at offset 7.
    const std::string offset = std::to_string(at + 2);
    EXPECT_EQ(parse("[\"" + head + "\",\"" + tail + "\"]"), Json::array({head, tail}));
    EXPECT_EQ(parse("[\"" + head + "\\n\\\"" + tail + "\"]"), Json::array({head + "\n\"" + tail}));
    EXPECT_EQ(parse("[\"" + head + "\xC3\xA9" + tail + "\"]"), Json::array({head + "\xC3\xA9" + tail}));
    EXPECT_EQ(refusal("[\"" + head + '\x1F' + tail + "\"]"),
              "Invalid JSON: Invalid escape character in string. (at offset " + offset + ").");
    EXPECT_EQ(refusal("[\"" + head + "\xFF" + tail + "\"]"),
              "Invalid JSON: Invalid encoding in string. (at offset " + offset + ").");
    // The zero byte is added as a string of length 1, because appending the literal "\0" would add
    // nothing. Its sentence differs from that of other control bytes: it is reported as a missing
    // closing quote.
    EXPECT_EQ(refusal("[\"" + head + std::string(1, '\0') + tail + "\"]"),
              "Invalid JSON: Missing a closing quotation mark in string. (at offset " + offset + ").");
  }
}

// One U+FFFD is expected per bad byte, not per bad sequence. ED AF AF decodes to the surrogate
// 0xDBEF, so the writer replaces ED and moves on one byte; each AF then fails as a start byte,
// giving three replacements. In the last case a real U+FFFD in the input must appear once, not
// three times.
TEST(JsonWrite, NeverWritesWhatTheReaderRefuses) {
  WriteOptions raw = compact_text();
  raw.ensure_ascii = false;
  struct {
    std::string input;
    std::string ascii;
    std::string raw;
  } cases[] = {
      {"\xED\xAF\xAF!", R"("\ufffd\ufffd\ufffd!")", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!\""},
      {"\xC0\xAF", R"("\ufffd\ufffd")", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a\xE2\x82", R"("a\ufffd\ufffd")", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xEF\xBF\xBD\xC3\xA9", R"("\ufffd\u00e9")", "\"\xEF\xBF\xBD\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(Json(c.input)), c.ascii) << c.ascii;
    EXPECT_EQ(dump(Json(c.input), raw), c.raw) << c.ascii;
    // Reads the unescaped form back, where the replacement bytes themselves must pass the reader's
    // strict UTF-8 check.
    EXPECT_NO_THROW(parse(dump(Json(c.input), raw))) << c.ascii;
  }
}

// The spelling decides the type: 9007199254740993 stays an exact integer, but with .0 it becomes a
// double. It lies halfway between ...992 and ...994 and goes to the even one, ...992. Likewise -0
// is the integer 0, while -0.0 keeps its sign. 2.4703282292062328e-324 is just over half the
// smallest double, so it rounds up to 5e-324 and not down to zero.
TEST(JsonRead, NumbersReadCorrectlyRounded) {
  struct {
    std::string input;
    std::string want;  // the value written back in compact text
  } cases[] = {
      {"[0e308]", "[0.0]"},
      {"[-0e308]", "[-0.0]"},
      {"[0.000001e310]", "[1e+304]"},
      {"[184467440737095516159]", "[1.844674407370955e+20]"},  // 10 * 2^64
      {"[10e308]", "[Infinity]"},
      {"[-10e308]", "[-Infinity]"},
      {"[1e400]", "[Infinity]"},
      {"[1e-400]", "[0.0]"},
      {"[-1e-400]", "[-0.0]"},
      {"[1e-99999999999999999999]", "[0.0]"},
      {"[2.4703282292062328e-324]", "[5e-324]"},
      {"[1.7976931348623157e308]", "[1.7976931348623157e+308]"},
      {"[9007199254740993]", "[9007199254740993]"},
      {"[9007199254740993.0]", "[9007199254740992.0]"},
      {"[9223372036854775807]", "[9223372036854775807]"},
      {"[-9223372036854775808]", "[-9223372036854775808]"},
      {"[18446744073709551615]", "[18446744073709551615]"},
      {"[18446744073709551616]", "[1.8446744073709552e+19]"},
      {"[-9223372036854775809]", "[-9.223372036854776e+18]"},
      {"[-0]", "[0]"},
      {"[-0.0]", "[-0.0]"},
      {"[123456789012345678901234567890]", "[1.2345678901234568e+29]"},
      {"[0.1000000000000000055511151231257827]", "[0.1]"},
      {"[22003.417744089387]", "[22003.417744089387]"},
      {"[1E+2, 1e-2, 5E0]", "[100.0,0.01,5.0]"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(parse(c.input), compact_text()), c.want) << c.input;
  // The dumped text cannot show how an integer is stored, so the types at both ends of the 64-bit
  // range are checked separately.
  EXPECT_TRUE(parse("[18446744073709551615]")[0].is_number_unsigned());
  EXPECT_TRUE(parse("[-9223372036854775808]")[0].is_number_integer());
  // Out of range without the tokens is refused, naming where the number starts.
  EXPECT_EQ(refusal("[1, 10e308]", Tokens::kRefuse),
            "Invalid JSON: Number too big to be stored in double. (at offset 4).");
  EXPECT_EQ(refusal("[-1e400]", Tokens::kRefuse), "Invalid JSON: Number too big to be stored in double. (at offset 1).");
  // Too small is not an error even without tokens: the number becomes zero, and only overflow is
  // refused.
  EXPECT_EQ(refusal("[1e-400]", Tokens::kRefuse), "");
}

// A random number text: a sign, 1 to 30 digits with a point anywhere among them, and an
// exponent now and then, mostly near the range where quick conversion applies.
std::string random_number(Mt19937& g) {
  std::string s;
  if (g.randint(0, 1) == 1) s += '-';
  const auto digits = static_cast<int>(g.randint(1, 30));
  // A point at 0 or at digits is never written, since the loop adds one only before a later digit;
  // those draws give texts without a fraction.
  const auto point = static_cast<int>(g.randint(0, digits));
  for (int i = 0; i < digits; ++i) {
    // The first digit may be 0 only when the point follows it directly or it is the sole digit:
    // with 4 digits and point 1, "0.123" can appear, but with point 2 "01.23" cannot, because the
    // reader would refuse it and fail the whole batch.
    if (i == point && i > 0) s += '.';
    // Grammar: no leading zero before more digits of the whole part.
    const bool lead = i == 0 && point != 1;
    s += static_cast<char>('0' + g.randint(lead ? 1 : 0, 9));
  }
  if (g.randint(0, 2) == 0) {
    s += g.randint(0, 1) == 1 ? 'e' : 'E';
    // Exponents up to 340 in size cross both ends of the double range, near 1e308 and 5e-324, so
    // overflow and underflow occur too. The range of 30 keeps the others well inside it.
    const auto range = g.randint(0, 3) == 0 ? 340 : 30;
    s += std::to_string(g.randint(-range, range));
  }
  return s;
}

TEST(JsonRead, NumbersMatchFromChars) {
  // 2,000,000 texts in batches of one array each.
  Mt19937 g(20260101);
  constexpr int kBatches = 2000;
  constexpr int kPerBatch = 1000;
  // The texts are kept beside the joined array so that each parsed element can be checked against
  // its own source and named in a failure. The vector is reused by every batch.
  std::vector<std::string> texts(kPerBatch);
  for (int b = 0; b < kBatches; ++b) {
    std::string array = "[";
    for (int i = 0; i < kPerBatch; ++i) {
      texts[i] = random_number(g);
      if (i > 0) array += ',';
      array += texts[i];
    }
    array += ']';
    const Json values = parse(array);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kPerBatch));
    for (int i = 0; i < kPerBatch; ++i) {
      const std::string& t = texts[i];
      const Json& v = values[i];
      // This test must come before is_number_integer, which is true for unsigned values as well.
      // In the other order, a value above the signed range would be converted into an int64_t and
      // from_chars would report it out of range.
      if (v.is_number_unsigned()) {
        std::uint64_t want = 0;
        // from_chars takes no minus sign for an unsigned type, so a negative text, even "-0",
        // passes only if the reader did not store it as unsigned.
        ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), want).ec, std::errc()) << t;
        ASSERT_EQ(v.get<std::uint64_t>(), want) << t;
        continue;
      }
      if (v.is_number_integer()) {
        std::int64_t want = 0;
        ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), want).ec, std::errc()) << t;
        ASSERT_EQ(v.get<std::int64_t>(), want) << t;
        continue;
      }
      ASSERT_TRUE(v.is_number_float()) << t;
      const double got = v.get<double>();
      double want = 0.0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), want);
      // from_chars leaves want unchanged when it reports out of range, so there is no reference
      // value to compare with. Only the kind of result and its sign can be checked.
      if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range: an infinity or a zero, with the text's sign.
        ASSERT_TRUE(std::isinf(got) || got == 0.0) << t;
        ASSERT_EQ(std::signbit(got), t[0] == '-') << t;
        continue;
      }
      ASSERT_EQ(r.ec, std::errc()) << t;
      // Compares the bytes because == treats 0.0 and -0.0 as equal and would miss a lost sign.
      ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << " read " << got << " want " << want;
    }
  }
}

// The reader takes a quicker path where the text leaves room to read ahead: near and on
// ties between two doubles, short and long texts give the same value as from_chars.
TEST(JsonRead, NumbersWithRoomToReadAheadMatchShortTexts) {
  // The mix covers exact ties such as 9007199254740993.0, neighbours just above and below them,
  // digits beyond what a double holds, signed zeros and plain integers, which have to stay
  // integers.
  const char* const cases[] = {
      "9007199254740993.0",  "9007199254740993.1", "9007199254740992.9", "-9007199254740995.00",
      "9007199254740994.5",  "1844674407370955.1615", "0.1000000000000000055", "22003.417744089387",
      "0.30000000000000004", "123456789.123456789", "1.5", "-0.0", "0", "-0", "7", "1234567890123456",
      "999999999999999.9999", "0.000000000000000000001", "4.35", "1e5", "1.25E-3", "12345678.87654321",
  };
  for (const char* text : cases) {
    double want = 0.0;
    std::from_chars(text, text + std::strlen(text), want);
    const Json brief = parse(std::string("[") + text + "]");
    // The 48 blanks change nothing in the value but put many readable bytes after the number; in
    // the brief text only the closing bracket follows. Any difference between the two results
    // therefore comes from how the reader got there.
    const Json roomy = parse(std::string("[") + text + std::string(48, ' ') + "]");
    EXPECT_EQ(dump(roomy, compact_text()), dump(brief, compact_text())) << text;
    EXPECT_EQ(roomy[0].type(), brief[0].type()) << text;
    if (brief[0].is_number_float()) {
      // Equal bits, not just equal values, are needed for -0.0. Integers skip this check and rest
      // on the text and type comparisons above.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(roomy[0].get<double>()), std::bit_cast<std::uint64_t>(want)) << text;
    }
  }
}

TEST(JsonRead, DuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
  EXPECT_EQ(dump(parse(R"({"a":1,"b":2,"a":3})"), compact_text()), R"({"a":3,"b":2})");
  // The same rule where the reader indexes the keys.
  std::string text = "{";
  // Forty keys, each followed by a comma, so that the repeated keys can be added directly. This is
  // meant to be enough for the reader to use its key index instead of comparing keys one by one.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // k3 now has three values in turn: 3, "last" and []. Only [] may remain, and k3 must still be
  // the fourth member, with the object's size unchanged at 40.
  text += R"("k3":"last","k39":null,"k3":[]})";
  const Json v = parse(text);
  ASSERT_EQ(v.size(), 40u);
  EXPECT_EQ(v.begin().key(), "k0");
  EXPECT_EQ(dump(v["k3"]), "[]");
  EXPECT_TRUE(v["k39"].is_null());
  EXPECT_EQ(std::next(v.begin(), 3).key(), "k3");
}

// No key repeats, so all 80,000 members must survive in text order. Lookup that slowed down with
// each added key would also show here as a very long run.
TEST(JsonRead, ManyDistinctKeysReadInOrder) {
  std::string text = "{";
  for (int i = 0; i < 80'000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  const Json v = parse(text);
  ASSERT_EQ(v.size(), 80'000u);
  int want = 0;
  for (auto it = v.begin(); it != v.end(); ++it, ++want) {
    ASSERT_EQ(it.key(), std::to_string(want));
    ASSERT_EQ(it.value().get<int>(), want);
  }
}

}  // namespace
}  // namespace common

namespace common {
namespace {

// Each value of `tree` that has a literal, as "path=literal", in document order.
void literals_of(const Json& v, const NumberLiterals& literals, const std::string& path, std::vector<std::string>& out) {
  // find goes by address, so v has to be the node inside the tree that was read. The recursion
  // passes references all the way down; a copy of a value would have no literal.
  if (const std::string* literal = literals.find(v)) out.push_back(path + "=" + *literal);
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) literals_of(v[i], literals, path + "/" + std::to_string(i), out);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) literals_of(it.value(), literals, path + "/" + it.key(), out);
  }
}

// Being large is not enough for a literal: the text must be a whole number that fits neither
// 64-bit type. 1e22 has an exponent and gets none, and 12345678901234567890 fits unsigned.
// 18446744073709551616 is 2^64 and -9223372036854775809 is one below the signed minimum, so both
// are the first to need one. A number at the root has an empty path, hence "=1000...".
TEST(JsonRead, WholeNumbersBeyond64BitsKeepTheirLiterals) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"10000000000000000000000", {"=10000000000000000000000"}},
      {"[1, 10000000000000000000000, 1e22, 12345678901234567890, -9223372036854775809, 18446744073709551616]",
       {"/1=10000000000000000000000", "/4=-9223372036854775809", "/5=18446744073709551616"}},
      {R"({"a": {"b": [[0, 123456789012345678901234567890]], "c": -100000000000000000000}, "d": 2.5})",
       {"/a/b/0/1=123456789012345678901234567890", "/a/c=-100000000000000000000"}},
      // Lists of numbers read on without the general dispatch; their elements keep places too.
      {"[[100000000000000000000, 2, 300000000000000000000], [], {}, 400000000000000000000]",
       {"/0/0=100000000000000000000", "/0/2=300000000000000000000", "/3=400000000000000000000"}},
      // A key given twice takes its last value, and only that one's literal.
      {R"({"a": 100000000000000000000, "b": 1, "a": 1e20})", {}},
      {R"({"a": 1e20, "b": [100000000000000000001], "a": 100000000000000000000, "b": 2})", {"/a=100000000000000000000"}},
      {R"({"k0": 0, "k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8, "k9": 9, "k10": 10,
           "k11": 11, "k12": 12, "k13": 13, "k14": 14, "k15": 15, "k16": 16, "k17": 100000000000000000000, "k3": 0})",
       {"/k17=100000000000000000000"}},
      {R"(["a", 1.5, null, {"x": true}])", {}},
  };
  for (const auto& c : cases) {
    Json into;
    const NumberLiterals literals = parse_keeping_literals(c.text, into);
    // Keeping literals must not alter the tree itself, so both entry points have to give equal
    // values.
    EXPECT_EQ(into, parse(c.text)) << c.text;  // the same values as parse reads
    std::vector<std::string> got;
    literals_of(into, literals, "", got);
    EXPECT_EQ(got, c.want) << c.text;
    // Checks the table itself and not just the walk: a leftover entry for an overwritten duplicate
    // would not show up in got, but it would make empty() false.
    EXPECT_EQ(literals.empty(), c.want.empty()) << c.text;
  }
}

TEST(JsonRead, LiteralsBeyondTheDoubleRange) {
  // This is 10^400, beyond the largest double. The tree can hold only an infinity, so the literal
  // is the one place where the digits survive.
  const std::string big = "1" + std::string(400, '0');
  Json into;
  const NumberLiterals literals = parse_keeping_literals("[" + big + "]", into);
  EXPECT_EQ(into[0].get<double>(), std::numeric_limits<double>::infinity());
  // Stops the test on a null result, since the next line dereferences the pointer.
  ASSERT_NE(literals.find(into[0]), nullptr);
  EXPECT_EQ(*literals.find(into[0]), big);
  EXPECT_THROW(parse_keeping_literals("[" + big + "]", into, Tokens::kRefuse), ValueError);
  // A text that fails leaves the tree as it was.
  Json kept = Json::array({1});
  // The text breaks off after the comma, so the error comes only once a number and its literal
  // have been read. The earlier contents of kept must still be there, which means that a caller's
  // tree is replaced only on success.
  EXPECT_THROW(parse_keeping_literals("[100000000000000000000000,", kept), ValueError);
  EXPECT_EQ(kept, Json::array({1}));
}

}  // namespace
}  // namespace common
