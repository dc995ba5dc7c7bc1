/*
 * Pins down how loosely typed settings are read, how the average true range is seeded and
 * smoothed, and where the grades change. The settings tests run tables of small records through
 * _settings and name the failing case; text dumps are used where the kind of number matters as
 * well as its value.
 */
#include "chart_engines/blevantor/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "common/json/json_text.hpp"

namespace blevantor {
namespace {

using common::Json;

TEST(Settings, EmptyRecordGivesTheDefaults) {
  // Null, a list and a bare text must behave just like an empty record, without throwing.
  for (const Json& cfg : {Json::object(), Json(nullptr), Json::array(), Json("swing")}) {
    const OrderBlockConfig s = _settings(cfg);
    EXPECT_EQ(s.swing, 5);
    EXPECT_EQ(s.minDisp, 1.0);
    // Compared as text because 1 and 1.0 are equal as numbers but print differently.
    EXPECT_EQ(common::dump(s.minDispEcho), "1.0");
    EXPECT_EQ(s.perSide, 4);
    EXPECT_FALSE(s.body);
    EXPECT_EQ(s.invalidation, "close");
    EXPECT_TRUE(s.breakers);
    EXPECT_EQ(s.keepBroken, 0);
    EXPECT_EQ(s.minScore, 0);
    EXPECT_EQ(s.overlap, 0.6);
  }
}

TEST(Settings, NumbersAreReadTolerantlyAndClamped) {
  struct Case {
    const char* name;
    Json cfg;
    std::int64_t swing;
    double min_disp;
    double overlap;
    double min_score;
  };
  // Readable numbers beyond a range go to the nearest bound, so true reads as 1 and becomes the
  // lowest swing, 2. Text that parses as "nan" or "inf" is not finite and gives the default
  // instead of a bound.
  const Case cases[] = {
      {"swing text", {{"swing", "7"}}, 7, 1.0, 0.6, 0},
      {"swing truncated", {{"swing", 7.9}}, 7, 1.0, 0.6, 0},
      {"swing high", {{"swing", 100}}, 30, 1.0, 0.6, 0},
      {"swing low", {{"swing", 1}}, 2, 1.0, 0.6, 0},
      {"swing junk", {{"swing", "abc"}}, 5, 1.0, 0.6, 0},
      {"swing null", {{"swing", nullptr}}, 5, 1.0, 0.6, 0},
      {"swing nan text", {{"swing", "nan"}}, 5, 1.0, 0.6, 0},
      {"swing blanks", {{"swing", " 9 "}}, 9, 1.0, 0.6, 0},
      {"swing true", {{"swing", true}}, 2, 1.0, 0.6, 0},
      {"overlap low", {{"maxOverlap", 0}}, 5, 1.0, 0.1, 0},
      {"overlap high", {{"maxOverlap", 5}}, 5, 1.0, 1.0, 0},
      {"min score kept", {{"minScore", 72.5}}, 5, 1.0, 0.6, 72.5},
      {"displacement low", {{"minDisplacement", -3}}, 5, 0, 0.6, 0},
      {"displacement inf", {{"minDisplacement", "inf"}}, 5, 1.0, 0.6, 0},
  };
  for (const auto& c : cases) {
    const OrderBlockConfig s = _settings(c.cfg);
    EXPECT_EQ(s.swing, c.swing) << c.name;
    EXPECT_EQ(s.minDisp, c.min_disp) << c.name;
    EXPECT_EQ(s.overlap, c.overlap) << c.name;
    EXPECT_EQ(s.minScore, c.min_score) << c.name;
  }
}

// The bounds are whole numbers, so -3 comes back as "0" and 10.0 as "10", while 2 lies inside the
// range and is returned as a double, "2.0". A null returns the default untouched.
TEST(Settings, BoundsComeBackAsTheBoundsThemselves) {
  EXPECT_EQ(common::dump(_settings({{"minDisplacement", -3}}).minDispEcho), "0");
  EXPECT_EQ(common::dump(_settings({{"minDisplacement", 10.0}}).minDispEcho), "10");
  EXPECT_EQ(common::dump(_settings({{"minDisplacement", 2}}).minDispEcho), "2.0");
  EXPECT_EQ(common::dump(_num(Json(nullptr), 3, 1, 50)), "3");
}

TEST(Settings, FlagsAndInvalidation) {
  struct Case {
    const char* name;
    Json cfg;
    std::string invalidation;
    bool breakers;
    bool body;
  };
  // The two flags treat odd values differently: bodyOnly follows truthiness, so the text "false"
  // turns it on, while breakers stays on for anything but a real false.
  const Case cases[] = {
      {"wick", {{"invalidation", "wick"}}, "wick", true, false},
      {"wick capitals", {{"invalidation", "WiCK"}}, "wick", true, false},
      {"wick with a blank", {{"invalidation", " wick"}}, "close", true, false},
      {"body", {{"invalidation", "body"}}, "close", true, false},
      {"zero", {{"invalidation", 0}}, "close", true, false},
      {"null", {{"invalidation", nullptr}}, "close", true, false},
      {"breakers false", {{"breakers", false}}, "close", false, false},
      {"breakers zero", {{"breakers", 0}}, "close", true, false},
      {"breakers null", {{"breakers", nullptr}}, "close", true, false},
      {"breakers text", {{"breakers", "false"}}, "close", true, false},
      {"body text false", {{"bodyOnly", "false"}}, "close", true, true},
      {"body zero", {{"bodyOnly", 0}}, "close", true, false},
      {"body true", {{"bodyOnly", true}}, "close", true, true},
  };
  for (const auto& c : cases) {
    const OrderBlockConfig s = _settings(c.cfg);
    EXPECT_EQ(s.invalidation, c.invalidation) << c.name;
    EXPECT_EQ(s.breakers, c.breakers) << c.name;
    EXPECT_EQ(s.body, c.body) << c.name;
  }
}

TEST(Atr, SeededByTheRunningMeanThenWilder) {
  EXPECT_TRUE(_atr({}, {}, {}).empty());
  EXPECT_EQ(_atr({5}, {2}, {3}), std::vector<double>{3.0});

  std::vector<double> h, lo, c;
  // The ranges cycle through 2, 3 and 4, and each close lies within the next bar, so true range
  // equals high minus low.
  for (int k = 0; k < 15; ++k) {
    h.push_back(101 + k % 3);
    lo.push_back(99);
    c.push_back(100);
  }
  h[14] = 120;  // true range 21 on the 15th bar
  const auto atr = _atr(h, lo, c);
  ASSERT_EQ(atr.size(), 15u);
  double sum = 0;
  for (int k = 0; k < 14; ++k) sum += h[k] - lo[k];
  // The first 14 ranges add up to 41, a mean of about 2.93.
  EXPECT_DOUBLE_EQ(atr[13], sum / 14);
  // The 15th bar moves the value a fourteenth of the way towards 21, to about 4.22.
  EXPECT_DOUBLE_EQ(atr[14], atr[13] + (21 - atr[13]) / 14);
}

TEST(Atr, AGapUpReachesBackToThePreviousClose) {
  // Bar 1 trades 105..106 after a close of 100: its true range is 6, not 1.
  const auto atr = _atr({101, 106}, {99, 105}, {100, 105.5});
  // Both bars fall in the seeding stretch, so the result is the plain mean of 2 and 6, which is 4.
  EXPECT_DOUBLE_EQ(atr[1], (2.0 + 6.0) / 2);
}

TEST(Grade, EachBoundBelongsToTheHigherGrade) {
  struct Case {
    double score;
    const char* want;
  };
  const Case cases[] = {{80, "A+"}, {79.99, "A"}, {65, "A"}, {64.9, "B"},
                        {50, "B"},  {49.9, "C"},  {0, "C"}};
  // Compares the characters, since _grade returns a C string and comparing pointers would prove
  // nothing.
  for (const auto& c : cases) EXPECT_STREQ(_grade(c.score), c.want) << c.score;
}

}  // namespace
}  // namespace blevantor
