/*
 * Checks the averages, their refusal of a length below 1, and the small sign and index helpers.
 * The averages run from a table of inputs and expected series, compared item by item with exact
 * equality. Gaps, NaN and infinity have rows of their own because they take different paths
 * through the running total and the smoothing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "screener/screener.hpp"

namespace screener {
namespace {

constexpr auto N = std::nullopt;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Equal item by item, NaN matching NaN.
void expect_series(const Series& got, const Series& want, const char* name) {
  // The assertions return from this helper on a mismatch, so the loop never indexes past the
  // shorter series or reads an empty item.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].has_value(), want[i].has_value()) << name << " at " << i;
    if (!got[i]) continue;
    if (std::isnan(*want[i])) {
      EXPECT_TRUE(std::isnan(*got[i])) << name << " at " << i;
    } else {
      // Exact equality is meant: a change in the order of the floating-point steps may show up
      // here.
      EXPECT_EQ(*got[i], *want[i]) << name << " at " << i;
    }
  }
}

TEST(Series, Averages) {
  // The three averages share one signature, so a plain function pointer selects the one under
  // test. In the first ema row n = 3 gives the weight 0.5: the seed is 2, then 0.5 * 4 + 0.5 * 2 =
  // 3.
  struct {
    const char* name;
    Series (*fn)(const Series&, std::int64_t);
    Series xs;
    std::int64_t n;
    Series want;
  } cases[] = {
      {"sma pairs", sma, {1, 2, 3, 4}, 2, {N, 1.5, 2.5, 3.5}},
      {"sma window never fills", sma, {1, 2, 3, 4}, 5, {N, N, N, N}},
      {"sma gap blanks its windows", sma, {1, N, 3, 4, 5}, 2, {N, N, N, 3.5, 4.5}},
      {"sma empty", sma, {}, 3, {}},
      {"sma NaN stays in the total", sma, {1, NaN, 3, 4}, 2, {N, NaN, NaN, NaN}},
      {"sma infinity then NaN once it left", sma, {1, Inf, 3, 4}, 2, {N, Inf, Inf, NaN}},
      {"ema seeded with the mean", ema, {1, 2, 3, 4, 5}, 3, {N, N, 2.0, 3.0, 4.0}},
      {"rma skips gaps in the seed", rma, {N, 2, N, 4, 6, N, 8}, 2, {N, N, N, 3.0, 4.5, 4.5, 6.25}},
      {"rma too few values", rma, {1, N, 2}, 3, {N, N, N}},
      {"ema too few values", ema, {N, 1, 2}, 3, {N, N, N}},
      {"ema NaN from then on", ema, {1, 2, NaN, 4}, 1, {1.0, 2.0, NaN, NaN}},
      {"rma infinite seed", rma, {Inf, 1, 2}, 2, {N, Inf, Inf}},
  };
  for (const auto& c : cases) expect_series(c.fn(c.xs, c.n), c.want, c.name);
}

TEST(Series, SeedIsACompensatedSum) {
  // A plain left-to-right sum of these gives 0.0; the compensated one keeps the 1.
  Series xs{1e100, 1.0, -1e100};
  // With n = 3 the whole input is the seed, so the only average is the compensated total 1 divided
  // by 3.
  expect_series(rma(xs, 3), {N, N, 1.0 / 3.0}, "compensated seed");
}

TEST(Series, LengthBelowOneIsRefused) {
  for (auto fn : {sma, ema, rma}) {
    try {
      // The one value would be a valid input, so only the length 0 can cause the error. FAIL is
      // reached when nothing is thrown.
      fn({1.0}, 0);
      FAIL() << "no error";
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "The length of an average must be at least 1.");
    }
  }
}

TEST(Series, SignAndIndexedRead) {
  EXPECT_EQ(detail::_sig(2.0, 1.0), 1);
  EXPECT_EQ(detail::_sig(1.0, 2.0), -1);
  EXPECT_EQ(detail::_sig(1.0, 1.0), 0);
  EXPECT_EQ(detail::_sig(N, 1.0), 0);
  EXPECT_EQ(detail::_sig(1.0, N), 0);
  EXPECT_EQ(detail::_sig(NaN, 1.0), 0);

  const Series five{1, 2, N, 4, 5};
  struct {
    std::int64_t i;
    std::optional<double> want;
  } reads[] = {{-1, 5.0}, {-5, 1.0}, {0, 1.0}, {2, N}, {5, N}, {-6, N}};
  // The table covers both ends of the range, -5 and -6 as well as 5, and a gap inside it, which
  // reads as empty too.
  for (const auto& r : reads) EXPECT_EQ(detail::_at(five, r.i), r.want) << "i=" << r.i;
  EXPECT_EQ(detail::_at({}, 0), N);
  EXPECT_EQ(detail::_at({}, -1), N);
}

}  // namespace
}  // namespace screener
