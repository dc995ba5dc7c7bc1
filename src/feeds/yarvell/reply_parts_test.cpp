/*
 * Checks the strict part readers directly on small JSON values, without a server or a clock. For
 * each kind of part it covers what is accepted, what counts as empty and, for row values, the
 * exact sentence of a refusal, including the key, the position and the quoted value.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "common/errors.hpp"
#include "feeds/yarvell/reply_parts.hpp"
#include "testing/sentences.hpp"

namespace yarvell::detail {
namespace {

using common::Json;

constexpr auto error_of = &testing_support::error_of<common::ValueError>;

TEST(YarvellReplyParts, QuotesAreCutByCodePoints) {
  EXPECT_EQ(quoted(Json("abc")), "'abc'");
  // The repr's quote and 59 two-byte letters are kept whole, then the cut is marked.
  std::string text;
  // 70 letters of two bytes each; with the two quotes the repr has 72 code points, over the limit
  // of 60.
  for (int i = 0; i < 70; ++i) text += "\xc3\xa9";
  // substr counts bytes, so the 59 letters kept after the opening quote are 118 bytes. A cut made
  // by bytes would give a different text.
  EXPECT_EQ(quoted(Json(text)), "'" + text.substr(0, 59 * 2) + "...");
  // 58 letters and two quotes make exactly 60, the longest text that is not cut.
  const std::string sixty(58, 'x');
  EXPECT_EQ(quoted(Json(sixty)), "'" + sixty + "'");
}

TEST(YarvellReplyParts, EmptyPartsStandInForMissingOnes) {
  const Json reply = {{"meta", nullptr}, {"timestamp", ""}, {"indicators", Json::array()}, {"n", false}};
  EXPECT_EQ(record_part(reply, "meta"), Json::object());
  // The part is an empty list but is asked for as a record; emptiness outweighs the type.
  EXPECT_EQ(record_part(reply, "indicators"), Json::object());
  EXPECT_EQ(record_part(reply, "absent"), Json::object());
  EXPECT_EQ(list_part(reply, "timestamp"), Json::array());
  EXPECT_EQ(list_part(reply, "meta"), Json::array());
  EXPECT_EQ(whole_part(reply, "n"), 0);
  EXPECT_EQ(whole_part(reply, "absent"), 0);
  // Zero is also empty, so it reads as an empty record and not as a misfit.
  EXPECT_EQ(record_value(Json(0), "The chart reply"), Json::object());
}

TEST(YarvellReplyParts, RowValues) {
  EXPECT_EQ(row_stamp(Json(1704685800.9), "timestamp", 0), 1704685800);
  EXPECT_EQ(row_stamp(Json("-1704685800"), "timestamp", 0), -1704685800);
  // The limit is inclusive; the next check goes one past it and must be refused.
  EXPECT_EQ(row_stamp(Json(MAX_STAMP), "timestamp", 0), MAX_STAMP);
  EXPECT_EQ(error_of([] { row_stamp(Json(MAX_STAMP + 1), "timestamp", 4); }),
            "The chart reply's \"timestamp\" at position 4 is out of range: 1125899906842625.");
  // This value does not fit int64, so the conversion itself fails. The wording matches the
  // MAX_STAMP check above but comes from whole_misfit.
  EXPECT_EQ(error_of([] { row_stamp(Json(18446744073709551615u), "timestamp", 0); }),
            "The chart reply's \"timestamp\" at position 0 is out of range: 18446744073709551615.");
  EXPECT_EQ(row_price(Json(2.5), "open", 0), 2.5);
  EXPECT_EQ(row_price(Json(true), "open", 0), 1.0);
  EXPECT_EQ(row_price(Json(nullptr), "open", 0), std::nullopt);
  // Infinity is a number, so it is not refused; it yields no price, just as null does.
  EXPECT_EQ(row_price(Json(std::numeric_limits<double>::infinity()), "open", 0), std::nullopt);
  EXPECT_EQ(error_of([] { row_price(Json::array({1}), "high", 2); }),
            "The chart reply's \"high\" at position 2 is not a number: [1].");
  // Text is read as float() would read it, exponent included.
  EXPECT_EQ(row_volume(Json("1e3"), "volume", 0), 1000.0);
  EXPECT_EQ(row_volume(Json(0), "volume", 0), 0.0);
  // The value is quoted as a Python repr, hence single quotes around the key instead of JSON's
  // double ones.
  EXPECT_EQ(error_of([] { row_volume(Json{{"v", 1}}, "volume", 3); }),
            "The chart reply's \"volume\" at position 3 is not a number: {'v': 1}.");
}

}  // namespace
}  // namespace yarvell::detail
