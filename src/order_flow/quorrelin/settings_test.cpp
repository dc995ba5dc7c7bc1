/*
 * Pins how _clamp reads loosely typed settings and how _f turns a value into a number of 8
 * decimals. They treat unusable input differently: _clamp falls back to the default, while _f
 * throws for what it cannot read and returns no value for NaN and infinities. Both overloads of
 * _clamp are covered, the one with Json bounds and the one with plain doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

using common::Json;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Clamp, ReadsNumbersTextsAndBooleansAndGivesTheCallersOwnLimits) {
  // The default 5 lies strictly between the limits 1 and 10, so a fallback cannot be mistaken for
  // a clamped value. Infinity must give 5, not the upper limit 10.
  struct {
    const char* name;
    Json value;
    Json want;
  } cases[] = {
      {"null", nullptr, 5},
      {"text with no number", "abc", 5},
      {"NaN", std::nan(""), 5},
      {"infinity", kInf, 5},
      {"infinity as text", "inf", 5},
      {"a record", Json::object(), 5},
      {"a list", Json::array({1}), 5},
      {"numeric text above", " 12.5 ", 10},
      {"zero below", 0, 1},
      {"inside, as a real", 7, 7.0},
      {"true", true, 1},
      {"false", false, 1},
      {"at the high bound", 10.0, 10},
      {"at the low bound", 1, 1},
      {"text inside", "2.5", 2.5},
  };
  for (const auto& c : cases) {
    const Json got = _clamp(c.value, Json(5), Json(1), Json(10));
    EXPECT_EQ(got, c.want) << c.name;
    // The type tells 7 from 7.0: a value inside the limits comes back as a real, while a limit
    // keeps the integer type the caller gave it.
    EXPECT_EQ(got.type(), c.want.type()) << c.name;
  }
}

TEST(Clamp, ALowBoundAboveTheHighOneAlwaysWins) {
  EXPECT_EQ(_clamp(Json(3), Json(0), Json(10), Json(1)), Json(10));
  // Capping 30 to 1 and then raising it to 10 gives 10. Applying the low bound first and the high
  // one last would give 1.
  EXPECT_EQ(_clamp(Json(30), Json(0), Json(10), Json(1)), Json(10));
  EXPECT_EQ(_clamp(Json(3), 0.0, 10.0, 1.0), 10.0);
}

TEST(Clamp, PlainNumberFormAgrees) {
  EXPECT_EQ(_clamp(Json("12.5"), 5.0, 1.0, 10.0), 10.0);
  EXPECT_EQ(_clamp(Json(nullptr), 5.0, 1.0, 10.0), 5.0);
  // The fraction survives although the default and the limits are whole numbers.
  EXPECT_EQ(_clamp(Json(20.9), 20.0, 5.0, 300.0), 20.9);
}

TEST(Clamp, RefusesBoundsThatAreNoNumbers) {
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] { _clamp(Json(1), Json(0), Json("a"), Json(2)); }, "The lower bound of a setting must be a number."));
}

TEST(F, RoundsToEightDecimalsAndGivesNullWhenNotFinite) {
  EXPECT_EQ(_f(Json(0.123456789)), 0.12345679);
  EXPECT_EQ(_f(Json("2.5")), 2.5);
  EXPECT_EQ(_f(Json(true)), 1.0);
  EXPECT_EQ(_f(Json(std::nan(""))), std::nullopt);
  EXPECT_EQ(_f(Json(-kInf)), std::nullopt);
}

TEST(F, RefusesWhatIsNoNumber) {
  // The sentence shows the value in Python's notation, null as None and text in single quotes.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { _f(Json(nullptr)); },
                                                                   "Cannot read None as a number."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { _f(Json("x")); },
                                                                   "Cannot read 'x' as a number."));
}

}  // namespace
}  // namespace quorrelin
