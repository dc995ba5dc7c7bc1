/*
 * Pins the plan table's exact JSON text, the fallback for unknown keys, and the day numbers and
 * refusals on both clocks. The day cases go through _day_key, so reading the value and computing
 * the day are tested together.
 */
#include "challenge/plans.hpp"

#include <gtest/gtest.h>

#include "challenge/kestrov.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "testing/sentences.hpp"

namespace kestrov {
namespace {

using common::Json;

// The whole text is compared, so a changed value, key order or number form (1.0 against 1) fails
// here.
TEST(Plans, TablesInTheirKeyOrder) {
  EXPECT_EQ(common::dump(plans(), common::compact_text()),
            R"({"plans":{"classic":{"name":"Classic 2-step","phases":[0.08,0.05],"daily":0.05,"maxLoss":0.1,)"
            R"("trailing":false,"minDays":4,"bestDay":0.4,"slRequired":false,"riskWarn":0.02},)"
            R"("onestep":{"name":"1-step","phases":[0.1],"daily":0.04,"maxLoss":0.06,"trailing":true,"minDays":5,)"
            R"("bestDay":0.35,"slRequired":true,"riskWarn":0.02},)"
            R"("practice":{"name":"Practice","phases":[],"daily":0.05,"maxLoss":0.1,"trailing":false,"minDays":0,)"
            R"("bestDay":1.0,"slRequired":false,"riskWarn":0.02}},"sizes":{"USD":[10000,25000,50000,100000]}})");
  EXPECT_EQ(plan_named("onestep").name, "1-step");
  EXPECT_EQ(plan_named("None").key, "classic");
}

// On the INR clock day 1 begins at 86400 - 19800 = 66600, so 66599 is still day 0, while 66600 is
// day 0 for USD. The -1 case guards the rounding down.
TEST(DayKey, CountsDaysOnTheAccountClock) {
  const struct {
    Json t;
    Json cur;
    std::int64_t want;
  } cases[] = {
      {0, "USD", 0},
      {0, "INR", 0},
      {86400 - 19800 - 1, "INR", 0},
      {86400 - 19800, "INR", 1},
      {86400 - 19800, "USD", 0},
      {86399.9, "USD", 0},
      {86400, "USD", 1},
      {-1, "USD", -1},
      {86400, "inr", 1},
      {86400 - 1, "inr", 0},
      {86400 - 1, nullptr, 0},
      {"86400", "USD", 1},
      {" 86400.5 ", "INR", 1},
      {true, "USD", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(_day_key(c.t, c.cur), c.want) << c.t << " " << c.cur;
}

// The text "nan" is refused as no number, but the double NaN is a number without a day, so the two
// get different sentences.
TEST(DayKey, RefusesTimesWithoutADay) {
  const struct {
    Json t;
    const char* want;
  } cases[] = {
      {nullptr, "The time None is not a number."},
      {Json::array(), "The time [] is not a number."},
      {"soon", "The time soon is not a number."},
      {"nan", "The time nan is not a number."},
      {std::nan(""), "The time nan has no trading day."},
      {1e300, "The time 1e+300 has no trading day."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _day_key(c.t, "USD"); }), c.want);
  }
}

}  // namespace
}  // namespace kestrov
