/*
 * Checks the text forms against expected strings, mostly from tables of edge cases. Whole floats
 * are also compared with std::to_chars over random sizes. The byte counter is checked against a
 * plain count made while its input is built, at lengths around the limits of its steps.
 */
#include "common/text/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numbers/rng.hpp"

namespace common {
namespace {

TEST(PyStr, TextFormsOfValues) {
  struct {
    Json v;
    const char* want;
  } cases[] = {
      {Json(5), "5"},           {Json(5.0), "5.0"},       {Json(1e-05), "1e-05"},
      {Json(1e16), "1e+16"},    {Json(true), "True"},     {Json(nullptr), "None"},
      {Json(0.0001), "0.0001"}, {Json(0.1), "0.1"},       {Json(1234567890123456.0), "1234567890123456.0"},
      {Json(-2.5), "-2.5"},     {Json(1.5e-7), "1.5e-07"}, {Json(1e22), "1e+22"},
      {Json("abc"), "abc"},     {Json::array({1, "a", 2.0}), "[1, 'a', 2.0]"},
      {Json{{"k", 2}}, "{'k': 2}"}, {Json(-0.0), "-0.0"}, {Json(123456789.125), "123456789.125"},
      // either side of the positional range
      {Json(9.999999999999999e-05), "9.999999999999999e-05"}, {Json(0.00010000000000000002), "0.00010000000000000002"},
      {Json(-0.0001), "-0.0001"}, {Json(9999999999999998.0), "9999999999999998.0"}, {Json(-1e16), "-1e+16"},
      {Json(1.0000000000000002e16), "1.0000000000000002e+16"}, {Json(70.12345678901234), "70.12345678901234"},
      {Json(5e-324), "5e-324"}, {Json(-1.7976931348623157e308), "-1.7976931348623157e+308"}, {Json(1e100), "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(py_str(c.v), c.want) << c.want;
  // Called directly, so nan and the infinity are checked without a JSON value around them.
  EXPECT_EQ(float_repr(NAN), "nan");
  EXPECT_EQ(float_repr(-INFINITY), "-inf");
}

// Whole floats below 2^53 are written as their digits; the text equals the shortest fixed
// form that every other float in that range takes.
TEST(PyStr, WholeFloatsKeepTheShortestText) {
  // The list goes past 2^53 on purpose: those values skip the integer path and must still end in
  // ".0".
  std::vector<double> xs = {1.0, -1.0, 10.0, 70.0, 1e15, 123456789012345.0, 9007199254740991.0, -9007199254740991.0,
                            9007199254740992.0, 9007199254740994.0, 4503599627370497.0, 1e16 - 2.0};
  Mt19937 g(5);
  for (int i = 0; i < 20000; ++i) {
    // A random power of two from 1 to 2^53 spreads the sizes; with one fixed scale nearly all
    // draws would have about the same number of digits.
    const double scale = std::pow(2.0, static_cast<double>(g.randint(0, 53)));
    xs.push_back(std::floor(g.uniform(-1.0, 1.0) * scale));
  }
  for (double x : xs) {
    // Zeros are skipped because they have fixed texts of their own.
    if (x == 0.0) continue;
    char want[64];
    char* end = std::to_chars(want, want + sizeof want, x, std::chars_format::fixed).ptr;
    // Makes sure the reference has no point, so that adding ".0" to it is right.
    ASSERT_EQ(std::find(want, end, '.'), end) << x;
    ASSERT_EQ(float_repr(x), std::string(want, end) + ".0") << x;
  }
}

TEST(EcmaNumber, MatchesNumberToString) {
  struct {
    double x;
    const char* want;
  } cases[] = {{1e-7, "1e-7"}, {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"},
               {5.0, "5"}, {0.1, "0.1"}, {-1.5, "-1.5"}, {NAN, "NaN"}, {INFINITY, "Infinity"}, {0.000001, "0.000001"}};
  for (const auto& c : cases) EXPECT_EQ(ecma_number(c.x), c.want) << c.want;
}

TEST(Thousands, GroupsTheWholePart) {
  EXPECT_EQ(thousands(1234567.891, 2), "1,234,567.89");
  // -1234.5 lies exactly between two whole numbers and goes to the even one. 0.125, also exact in
  // binary, gives 0.12 below for the same reason.
  EXPECT_EQ(thousands(-1234.5, 0), "-1,234");
  EXPECT_EQ(thousands(999.0, 1), "999.0");
  EXPECT_EQ(thousands(0.125, 2), "0.12");
}

TEST(PercentEncode, ReservedBytesAreEscaped) {
  EXPECT_EQ(percent_encode("^NSEI"), "%5ENSEI");
  EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(percent_encode("a b/c", "/"), "a%20b/c");
  EXPECT_EQ(percent_encode("é"), "%C3%A9");
  // The "&" inside a value must be escaped, or it would read as the start of another pair.
  EXPECT_EQ(query_string({{"q", "tata motors"}, {"n", "5&x"}}), "q=tata+motors&n=5%26x");
}

TEST(Utf8, CutsByCodePoints) {
  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  // The four code points take 1, 2, 4 and 1 bytes, so a count or cut by bytes would fail here.
  EXPECT_EQ(utf8_length(s), 4u);
  EXPECT_EQ(utf8_prefix(s, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix(s, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  // Asking for more code points than there are returns the whole text.
  EXPECT_EQ(utf8_prefix(s, 10), s);
}

}  // namespace
}  // namespace common

// Every byte value and every position within and across the eight-byte steps, and runs long
// enough to pass the 255 steps a count is gathered over.
TEST(CountChar, CountsEveryPlace) {
  for (const int c : {0, int{','}, 0x7f, 0x80, 0xff}) {
    const char ch = static_cast<char>(c);
    // 2040 is 255 steps of eight bytes, one full batch, with a byte less and a byte more beside
    // it. 5000 also passes the 4080 bytes of a full batch in sixteen-byte steps.
    for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 64u, 2039u, 2040u, 2041u, 5000u}) {
      std::string s;
      std::size_t want = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const bool is = (i * 7 + n) % 3 == 0 || i % 255 == 1;
        // A byte that must not count differs from `ch` in one bit, the lowest or the highest, so a
        // comparison that ignores either bit gives a wrong total.
        s += is ? ch : static_cast<char>(ch ^ (i % 2 ? 0x01 : 0x80));
        want += is;
      }
      EXPECT_EQ(common::count_char(s, ch), want) << "char " << c << ", length " << n;
      // With every byte a match, the lanes reach their limit of 255 in a full batch.
      EXPECT_EQ(common::count_char(std::string(n, ch), ch), n) << "char " << c << ", length " << n;
    }
  }
}
