/*
 * Checks the number functions against tables of hand-picked cases and, for rounding and
 * compensated sums, against a second way of computing the same result. The random tests use fixed
 * seeds, so a failing value or run comes up again on the next execution. Rounding is compared with
 * the decimal that to_chars prints from the exact binary value, and the sums with a branching form
 * of the same algorithm. Comparisons are exact, without tolerance, because a difference in the
 * last bit counts as a failure.
 */
#include "common/numbers/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/rng.hpp"

namespace common {
namespace {

// 2.675 and 1.005 are stored slightly below the tie they appear to be, so they round down. 0.125,
// 2.5, 1235 at -1 and 1250 at -2 are true ties and go to the even neighbour.
TEST(RoundTo, HalfEvenOnTheExactBinaryValue) {
  struct {
    double x;
    int digits;
    double want;
  } cases[] = {
      {2.675, 2, 2.67},    {0.125, 2, 0.12},   {0.375, 2, 0.38},   {101.255, 2, 101.25},
      {2.5, 0, 2.0},       {3.5, 0, 4.0},      {-2.5, 0, -2.0},    {1.005, 2, 1.0},
      {0.5, 0, 0.0},       {1.5, 0, 2.0},      {123.456, 1, 123.5}, {-0.125, 2, -0.12},
      {1234.5, -1, 1230.0}, {1235.0, -1, 1240.0}, {1250.0, -2, 1200.0}, {49.0, -2, 0.0},
      {51.0, -2, 100.0},   {1e300, 2, 1e300},  {5e-324, 2, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to(c.x, c.digits), c.want) << c.x << " at " << c.digits;
  }
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
  EXPECT_EQ(round_to(INFINITY, 2), INFINITY);
}

// The fast path must agree with rounding the exact decimal expansion everywhere.
TEST(RoundTo, AgreesWithExactDecimalRounding) {
  common::Mt19937 g(11);
  char buf[512];
  for (int i = 0; i < 200000; ++i) {
    int digits = static_cast<int>(g.randbelow(9));
    double scale = std::pow(10.0, static_cast<double>(g.randbelow(12)) - 4);
    double x = (g.random() - 0.5) * scale;
    // Snapping to thousandths and adding or subtracting half of one gives values such as 1.2345,
    // which is nearly a tie at 3 digits. These push round_to off its quick path.
    if (i % 3 == 0) x = std::nearbyint(x * 1000) / 1000 + 0.0005 * (i % 2 ? 1 : -1);  // near ties
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
    double want = 0;
    std::from_chars(buf, r.ptr, want);
    ASSERT_EQ(round_to(x, digits), want) << x << " at " << digits;
  }
}

// round_units decides where it can and gives the units of the exactly rounded decimal;
// a value near a tie (the 2^50 range and the tie margin) is left undecided.
TEST(RoundUnits, AgreesWithExactDecimalRoundingOnMillions) {
  common::Mt19937 g(20261228);
  char buf[512];
  long decided = 0;
  constexpr int kValues = 2'000'000;
  for (int i = 0; i < kValues; ++i) {
    const int digits = static_cast<int>(g.randbelow(7));
    const double scale = std::pow(10.0, static_cast<double>(g.randbelow(16)) - 4);
    double x = (g.random() - 0.5) * scale;
    // Every third value within a few ulps of a tie of its decimals.
    if (i % 3 == 0) x = std::nextafter(std::nearbyint(x * 1e3) / 1e3 + 0.0005, static_cast<double>(g.randbelow(3)) - 1.0);
    const auto k = round_units(x, digits);
    // An undecided value is no failure, as round_to then uses the printed digits; the count after
    // the loop keeps the test from passing by declining nearly everything.
    if (!k) continue;
    ++decided;
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
    std::string units(buf, r.ptr);
    // Without its point the decimal reads as a number of units: "-0.05" at 2 becomes "-005", which
    // parses as -5 and must equal k.
    std::erase(units, '.');
    std::int64_t want = 0;
    ASSERT_EQ(std::from_chars(units.data(), units.data() + units.size(), want).ec, std::errc()) << x;
    ASSERT_EQ(*k, want) << x << " at " << digits;
  }
  // The undecided ones are the near ties only.
  EXPECT_GT(decided, kValues / 2);
}

// 1234567.8 at 6 digits prints as 1.23457e+06, so the read-back must handle the exponent form to
// give 1234570.
TEST(RoundSignificant, GeneralFormReadBack) {
  struct {
    double x;
    int digits;
    double want;
  } cases[] = {
      {12.3456789, 6, 12.3457},        {987.6543, 6, 987.654},   {0.000123456789, 6, 0.000123457},
      {123.4565, 6, 123.457},          {1234567.8, 6, 1234570.0}, {-2.5e-7, 6, -2.5e-7},
      {2.4999999999999998e-06, 10, 2.5e-06}, {0.8999999999999999, 10, 0.9}, {0.0, 6, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_significant(c.x, c.digits), c.want) << c.x << " at " << c.digits;
  }
  EXPECT_TRUE(std::isnan(round_significant(std::nan(""), 6)));
  EXPECT_EQ(round_significant(-INFINITY, 6), -INFINITY);
}

// The type is checked apart from the value: 20.0 has nothing to round away but must not turn into
// an integer.
TEST(RoundJson, IntStaysIntFloatStaysFloat) {
  EXPECT_TRUE(round_json(Json(5), 2).is_number_integer());
  EXPECT_EQ(round_json(Json(5), 2), Json(5));
  Json f = round_json(Json(20.0), 2);
  EXPECT_TRUE(f.is_number_float());
  EXPECT_EQ(round_json(Json(2.675), 2).get<double>(), 2.67);
  EXPECT_EQ(round_json(Json("x"), 2), Json("x"));
}

TEST(RoundToInt, TiesToEvenAndRefusals) {
  EXPECT_EQ(round_to_int(2.5), 2);
  EXPECT_EQ(round_to_int(3.5), 4);
  // nearbyint gives -0.0 here, which becomes a plain 0 as an integer.
  EXPECT_EQ(round_to_int(-0.5), 0);
  EXPECT_FALSE(round_to_int(std::nan("")));
  // 1e19 lies above 2^63, about 9.22e18, so it is refused although it is finite and whole.
  EXPECT_FALSE(round_to_int(1e19));
}

// Each integer row satisfies a = q * b + m with m taking the sign of b, for example -7 = -4 * 2 +
// 1. Changing the quotient and the remainder separately would break that identity.
TEST(FloorDivMod, SignOfTheDivisor) {
  struct {
    std::int64_t a, b, q, m;
  } cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {6, 3, 2, 0}, {-6, 3, -2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(floor_div(c.a, c.b), c.q) << c.a << " // " << c.b;
    EXPECT_EQ(floor_mod(c.a, c.b), c.m) << c.a << " % " << c.b;
  }
  // The explicit int64 arguments select the integer overload; plain int literals would be
  // ambiguous between it and the double one.
  EXPECT_THROW(floor_div(std::int64_t{1}, std::int64_t{0}), ValueError);
  EXPECT_EQ(floor_div(-0.5, 1.0), -1.0);
  EXPECT_EQ(floor_mod(5.5, -2.0), -0.5);
  EXPECT_EQ(floor_mod(-1.0, 86400.0), 86399.0);
  EXPECT_EQ(floor_div(-1.0, 86400.0), -1.0);
}

TEST(ToInt64, RefusesWhatCannotConvert) {
  EXPECT_EQ(to_int64(2.9), 2);
  EXPECT_EQ(to_int64(-2.9), -2);
  EXPECT_FALSE(to_int64(std::nan("")));
  EXPECT_FALSE(to_int64(INFINITY));
  EXPECT_FALSE(to_int64(9.3e18));
}

TEST(NeumaierSum, KeepsWhatNaiveSumLoses) {
  // Adding 1e100 pushes the first 1.0 out of the sum and into the compensation, and the next 1.0
  // follows it. After -1e100 the sum is 0 and the compensation 2, where a plain sum would return
  // 0.
  double v[] = {1.0, 1e100, 1.0, -1e100};
  EXPECT_EQ(neumaier_sum(v), 2.0);
  double w[] = {0.1, 0.2, 0.3};
  EXPECT_EQ(neumaier_sum(w), 0.6);
}

// The branch-free correction gives the sum of Neumaier's branch form, specials included.
TEST(NeumaierSum, SameSumAsTheBranchForm) {
  // Reference version: it picks the correction formula by which operand is larger, so that the low
  // bits lost are those of the smaller one. Its value() must apply the same finite check as
  // NeumaierSum, or infinities would compare differently.
  struct Branchy {
    double sum = 0.0, comp = 0.0;
    void add(double x) {
      const double t = sum + x;
      comp += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
      sum = t;
    }
    double value() const { return comp != 0.0 && std::isfinite(comp) ? sum + comp : sum; }
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, 1e308, -1e308, 1.7e308, inf, -inf, std::nan(""), 5e-324, 1e-300, 3.0};
  Mt19937 g(17);
  for (int run = 0; run < 2000; ++run) {
    NeumaierSum fast;
    Branchy slow;
    const int count = 1 + static_cast<int>(g.randint(0, 30));
    for (int k = 0; k < count; ++k) {
      double x = g.uniform(-1.0, 1.0) * std::pow(10.0, static_cast<double>(g.randint(-20, 20)));
      // The index runs to 10, the last of the eleven specials, so the bound has to change along
      // with the array. Huge entries can also overflow a running sum to infinity midway.
      if (g.randint(0, 9) == 0) x = specials[g.randint(0, 10)];
      fast.add(x);
      slow.add(x);
    }
    const double a = fast.value(), b = slow.value();
    // NaN never equals itself and == treats 0.0 and -0.0 as equal, hence the separate NaN and sign
    // tests.
    ASSERT_TRUE((std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b))) << "run " << run;
  }
}

// Feeds every lane and a separate NeumaierSum the same values, spread over some 24 powers of ten
// so that low bits are lost and the compensation matters. Each lane must then match its own sum
// exactly.
template <std::size_t N>
void expect_lanes_match(Mt19937& g) {
  NeumaierLanes<N> lanes;
  NeumaierSum one[N];
  for (int j = 0; j < 20; ++j) {
    double xs[N];
    for (std::size_t k = 0; k < N; ++k) {
      xs[k] = g.uniform(-1.0, 1.0) * std::pow(10.0, static_cast<double>(g.randint(-12, 12)));
      one[k].add(xs[k]);
    }
    lanes.add(xs);
  }
  for (std::size_t k = 0; k < N; ++k) EXPECT_EQ(lanes.value(k), one[k].value()) << N << " lanes, lane " << k;
}

TEST(NeumaierSum, LanesAreSumsOfTheirOwn) {
  Mt19937 g(5);
  for (int run = 0; run < 50; ++run) {
    // Widths 1 and 3 run the scalar loop of NeumaierLanes, and 4 runs the paired vector one.
    expect_lanes_match<1>(g);
    expect_lanes_match<3>(g);
    expect_lanes_match<4>(g);
  }
}

// The long rows show that the exponent's sign alone does not settle the direction. 400 zeros after
// the point put the leading digit at 10^-401, and e5 only lifts it to 10^-396, still zero. 400
// nines start at 10^399, and e-5 leaves 10^394, still infinite.
TEST(ParseDecimal, StrictGrammar) {
  struct {
    // Some rows build their text at run time, so each row owns its string; a view would dangle
    // once the temporary is gone.
    std::string text;
    std::optional<double> want;
  } cases[] = {
      {"1.5", 1.5},   {"  -2 ", -2.0}, {"+3.25", 3.25}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0},
      {"1E-2", 0.01}, {"-0", -0.0},    {"", std::nullopt}, {" ", std::nullopt}, {"0x10", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"1,234", std::nullopt}, {"1e", std::nullopt},
      {"--1", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1e999", INFINITY},
      {"1e-999", 0.0}, {"-1e-999", -0.0}, {"1e+999", INFINITY},
      // Out of range by the mantissa's length, whatever the exponent's sign says.
      {"0." + std::string(400, '0') + "1", 0.0}, {"0." + std::string(400, '0') + "1e5", 0.0},
      {std::string(400, '9') + "e-5", INFINITY}, {"-" + std::string(400, '1') + ".5", -INFINITY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal(c.text), c.want) << '"' << c.text << '"';
  }
  EXPECT_EQ(parse_integer(" 42 "), 42);
  EXPECT_EQ(parse_integer("+-5"), std::nullopt);
  EXPECT_EQ(parse_integer("4.2"), std::nullopt);
}

}  // namespace
}  // namespace common
