/*
 * Checks the tolerant JSON readers case by case, mostly through tables of input and expected
 * result. The cases centre on the edges: unreadable or non-finite values, int64 limits, and bounds
 * that cross or are NaN. They also fix where the readers differ, such as in their treatment of
 * bools and text.
 */
#include "common/numbers/tolerant.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Tolerant, FloatAndIntReaders) {
  EXPECT_EQ(py_float(Json(true)), 1.0);
  EXPECT_EQ(py_float(Json(" 2.5 ")), 2.5);
  EXPECT_EQ(py_float(Json("x")), std::nullopt);
  EXPECT_EQ(py_float(Json::array()), std::nullopt);
  EXPECT_EQ(finite_float(Json(NAN)), std::nullopt);
  EXPECT_EQ(num_or(Json(nullptr), 7.0), 7.0);
  EXPECT_EQ(clamp_num(Json(50), 5, 1, 10), 10.0);
  // Clamping leaves 3.9 alone, then truncation gives 3; rounding would give 4.
  EXPECT_EQ(clamp_count(Json(3.9), 5, 1, 10), 3);
  EXPECT_EQ(clamp_count(Json("inf"), 5, 1, 10), 5);

  // Floats are truncated but text must spell a whole number, so 2.9 gives 2 while "12.5" gives
  // nothing. The largest uint64 is refused instead of wrapping to -1.
  struct {
    Json v;
    std::optional<std::int64_t> want;
  } ints[] = {
      {Json(true), 1},        {Json(-7), -7},          {Json(2.9), 2},           {Json(-2.9), -2},
      {Json(" 12 "), 12},     {Json("12.5"), std::nullopt}, {Json(NAN), std::nullopt}, {Json(1e30), std::nullopt},
      {Json(nullptr), std::nullopt}, {Json(18446744073709551615ull), std::nullopt},
  };
  for (const auto& c : ints) EXPECT_EQ(py_int(c.v), c.want) << c.v.dump();
}

TEST(Tolerant, ClampJsonKeepsTheBoundsKinds) {
  // Comparing dumps exposes the number kind: 7 comes back as the float 7.0, while 20.0 meets the
  // high bound and returns the integer 20 as given.
  struct {
    Json value;
    const char* want;  // the dump of the result
  } cases[] = {
      {Json(7), "7.0"},         {Json("7"), "7.0"},    {Json(true), "2"},  {Json(50), "20"},
      {Json(20.0), "20"},       {Json(-1), "2"},       {Json(2), "2"},     {Json(nullptr), "5"},
      {Json("x"), "5"},         {Json(NAN), "5"},      {Json(INFINITY), "5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_json(c.value, Json(5), Json(2), Json(20)).dump(), c.want) << c.value.dump();
  }
  // Integer bounds must not turn a fraction between them into an integer.
  EXPECT_EQ(clamp_json(Json(0.05), Json(0.25), Json(0), Json(10)).dump(), "0.05");
}

TEST(Tolerant, ClampOrLeavesTheDefaultAndLetsTheLowBoundWin) {
  // With low 10 and high 1, both 3 and 30 fail x < high, and as high is not above low the low
  // bound is returned. A NaN bound fails its comparisons too, so the low bound comes back, even
  // when it is the NaN itself.
  struct {
    const char* name;
    Json value;
    double def, low, high, want;
  } cases[] = {
      {"inside keeps its fraction", 7.25, 5, 2, 20, 7.25},
      {"numeric text", " 12.5 ", 5, 2, 20, 12.5},
      {"true reads 1, below the low bound", true, 5, 2, 20, 2},
      {"above the high bound", 50, 5, 2, 20, 20},
      {"at the low bound", 2, 5, 2, 20, 2},
      {"null gives the default", nullptr, 5, 2, 20, 5},
      {"a default outside the bounds stays", nullptr, 500, 2, 20, 500},
      {"infinity gives the default", INFINITY, 5, 2, 20, 5},
      {"inside bounds that cross", 3, 0, 10, 1, 10},
      {"above bounds that cross", 30, 0, 10, 1, 10},
      {"a NaN high bound", 7, 5, 2, NAN, 2},
      {"a NaN low bound", 7, 5, NAN, 20, NAN},
  };
  for (const auto& c : cases) {
    const double got = clamp_or(c.value, c.def, c.low, c.high);
    // NaN never equals itself, so an expected NaN needs its own check.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(Tolerant, WholePartAndFiniteNumber) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The two readers part on bools, where true is 0 as a whole part but 1.0 as a number, and on
  // 1e30, which is finite yet past int64. The max row shows integers skip the double path, which
  // would round it up to 2^63.
  struct {
    Json v;
    std::int64_t whole;
    std::optional<double> number;
  } cases[] = {
      {Json(7), 7, 7.0},
      {Json(-2.9), -2, -2.9},
      {Json(2.9), 2, 2.9},
      {Json(max), max, static_cast<double>(max)},
      {Json(NAN), 0, std::nullopt},
      {Json(1e30), 0, 1e30},
      {Json(true), 0, 1.0},
      {Json(false), 0, 0.0},
      {Json("3"), 0, std::nullopt},
      {Json(nullptr), 0, std::nullopt},
      {Json(-INFINITY), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_part(c.v), c.whole) << c.v.dump();
    EXPECT_EQ(finite_number(c.v), c.number) << c.v.dump();
  }
}

}  // namespace
}  // namespace common
