/*
 * Checks upper-casing, filtering and digit values against small tables of literal text, covering
 * both the ASCII shortcuts and the ICU paths.
 */
#include "common/text/unicode.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Unicode, UpperCaseIsTheFullMapping) {
  // The ligature and "ß" grow from one character to two letters, while the empty and plain rows
  // stay on the ASCII path.
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"reliance", "RELIANCE"}, {"m&m", "M&M"},       {"straße", "STRASSE"},
               {"éclair", "ÉCLAIR"},     {"ﬁ", "FI"},           {"", ""},
               {"nse:tcs", "NSE:TCS"},   {"ǆ", "Ǆ"},            {"ıi", "II"}};
  for (const auto& c : cases) EXPECT_EQ(unicode_upper(c.in), c.want) << c.in;
}

TEST(Unicode, LettersAndDigitsOfEveryScript) {
  // The row with four non-ASCII characters holds one each of L, Nd, No and Nl. Literals are split
  // after a hex escape because a following C or A would be read as part of it.
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"BTC/USDT", "BTCUSDT"}, {"TATA MOTORS", "TATAMOTORS"}, {"M&M", "M&M"},
               {"BRK.B", "BRK.B"},      {"BAJAJ-AUTO", "BAJAJ-AUTO"},  {"A_B", "A_B"},
               {"É٣²Ⅻ", "É٣²Ⅻ"},        {"A·B\xc2\xa0" "C", "ABC"},        {"\xff" "A", "A"}};
  for (const auto& c : cases) EXPECT_EQ(keep_alnum_or(c.in, "&-._"), c.want) << c.in;
  EXPECT_EQ(keep_alnum_or("A_B", "&-."), "AB");
}

TEST(Unicode, DecimalDigits) {
  EXPECT_EQ(unicode_decimal(U'7'), 7);
  EXPECT_EQ(unicode_decimal(U'\u0663'), 3);  // Arabic-Indic three
  EXPECT_EQ(unicode_decimal(U'\u00b2'), -1);  // superscript two is no decimal digit
  EXPECT_EQ(unicode_decimal(U'x'), -1);
}

}  // namespace
}  // namespace common
