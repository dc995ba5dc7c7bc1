/*
 * Checks the letter grade and the move power score on hand-made rows, at the edges of each
 * threshold and cap. Both functions read loose JSON but differ on bad input: grade treats an
 * unusable value as no point, while move_power throws a ValueError naming the key.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "screener/screener.hpp"
#include "testing/sentences.hpp"

namespace screener {
namespace {

// A blank trend gives no grade at all, even when the other three fields would earn an A. Both
// number limits include their edge: strength 60 and rvol 1.0 score, 59.9 doesn't. A strength given
// as text, or a list where a record belongs, earns nothing instead of raising an error.
TEST(Grade, PointsForStrengthAlignmentAndVolume) {
  struct {
    const char* row;  // JSON text
    const char* want;
  } cases[] = {
      {R"({"trend": 0, "strength": 90, "loskin": {"aligned": true}, "signal": {"rvol": 2}})", ""},
      {R"({"strength": 90})", ""},
      {R"({"trend": null, "strength": 90})", ""},
      {R"({"trend": 1, "strength": 65, "loskin": {"aligned": true}, "signal": {"rvol": 1.2}})", "A"},
      {R"({"trend": -1, "strength": 59.9, "loskin": {"aligned": true}, "signal": {"rvol": 1.2}})", "B"},
      {R"({"trend": 1, "strength": 59.9, "loskin": {"aligned": false}, "signal": {"rvol": 1.2}})", "C"},
      {R"({"trend": 1, "strength": 60, "signal": {"rvol": 1.0}})", "B"},
      {R"({"trend": 1, "strength": 60, "signal": {"rvol": null}})", "C"},
      {R"({"trend": 1, "strength": null, "loskin": {}, "signal": {}})", "C"},
      {R"({"trend": 1, "strength": 70, "loskin": {"aligned": true}, "signal": null})", "B"},
      {R"({"trend": 1, "strength": 70, "loskin": {"aligned": true}})", "B"},
      {R"({"trend": 1, "strength": "70", "loskin": [1], "signal": [1]})", "C"},
  };
  for (const auto& c : cases) EXPECT_EQ(grade(Json::parse(c.row)), c.want) << c.row;
  EXPECT_EQ(grade(Json::array()), "");
}

// The first row adds 3 / 9 * 30 = 10 for net, 0.5 * 55 = 27.5 for chg and 20 * 1.05 = 21 for adx,
// 58.5 in all; High makes it 69.03 and Low 47.97. Lower-case "high" isn't recognised and keeps
// 58.5. With net 9, chg and adx both hit their cap of 35, and 118 is cut to 100. A NaN in chg or
// adx ends at 100, even on Low.
TEST(MovePower, ScoresAgreementChangeAndAdx) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct {
    Json row;
    const char* sensitivity;
    double want;  // to two decimals
  } cases[] = {
      {{{"net", 3}, {"chg", 0.5}, {"adx", 20}}, "High", 69.03},
      {{{"net", 3}, {"chg", 0.5}, {"adx", 20}}, "Low", 47.97},
      {{{"net", 3}, {"chg", 0.5}, {"adx", 20}}, "high", 58.5},
      {{{"net", -3}, {"chg", -0.5}, {"adx", 20}}, "High", 69.03},
      {{{"net", 9}, {"chg", 0.7}, {"adx", 34}}, "High", 100.0},
      {{{"net", 0}, {"chg", 0}, {"adx", nullptr}}, "High", 0.0},
      {{{"net", 0}, {"chg", NaN}, {"adx", 10}}, "Low", 100.0},
      {{{"net", 0}, {"chg", 0.1}, {"adx", NaN}}, "", 100.0},
  };
  // The products aren't exact in binary, so the score is rounded to two decimals before the exact
  // comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(common::round_to(move_power(c.row, c.sensitivity), 2), c.want) << c.row.dump() << " " << c.sensitivity;
  }
  // Leaving the sensitivity out must mean High, not the neutral factor that an unknown word gets.
  EXPECT_EQ(move_power(Json{{"net", 3}, {"chg", 0.5}, {"adx", 20}}), move_power(Json{{"net", 3}, {"chg", 0.5}, {"adx", 20}}, "High"));
}

// A missing key and a value that isn't a number get different sentences. A null chg is refused,
// whereas a null adx counts as 0 in the table above.
TEST(MovePower, NeedsItsKeys) {
  using testing_support::throws_sentence;
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { move_power(Json{{"chg", 1}, {"adx", 1}}); },
                                                  "Move power needs the row's \"net\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { move_power(Json{{"net", 1}, {"adx", 1}}); },
                                                  "Move power needs the row's \"chg\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { move_power(Json{{"net", 1}, {"chg", 1}}); },
                                                  "Move power needs the row's \"adx\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { move_power(Json{{"net", "x"}, {"chg", 1}, {"adx", 1}}); },
                                                  "The row's \"net\" must be a number."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { move_power(Json{{"net", 1}, {"chg", nullptr}, {"adx", 1}}); },
                                                  "The row's \"chg\" must be a number."));
}

}  // namespace
}  // namespace screener
