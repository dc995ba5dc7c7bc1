/*
 * Checks the quick float writer and the full one against a reference built on std::to_chars alone.
 * A table pins which doubles the quick writer takes and which it declines. A randomised test then
 * draws from several families of awkward doubles and compares the texts. The quick writer may
 * decline a drawn value, but whatever it writes must match the reference, and float_repr must
 * match it for every value drawn.
 */
#include "common/text/short_float.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "common/numbers/rng.hpp"
#include "common/text/text.hpp"

namespace common {
namespace {

// The text as std::to_chars alone gives it, with no quick path of ours in between.
std::string plain_repr(double x) {
  // The special values are handled first because to_chars would write zero as "0", without the
  // ".0" expected here.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  char buf[64];
  const double a = std::fabs(x);
  // Fixed form is kept to this range, where it is short; for 1e300 it would need 301 digits and
  // overrun the buffer.
  if (a >= 1e-4 && a < 1e16) {
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed).ptr);
    // A whole number comes out of to_chars without a point, so 7 becomes "7.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific).ptr);
}

// Gives "(none)" for a declined value, so that the table can expect a refusal as plain text.
std::string quick(double x) {
  char buf[FLOAT_REPR_MAX];
  char* end = write_short_float(buf, x);
  return end == nullptr ? "(none)" : std::string(buf, end);
}

// Hex form shows the exact double in a failure message, where two neighbours could print alike in
// decimal.
std::string hex(double x) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::hex).ptr);
}

TEST(ShortFloat, WritesDecimalsAndLeavesTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {64000.1, "64000.1"},
      {123.45678, "123.45678"},
      {-2.5, "-2.5"},
      {7.0, "7.0"},
      {-7.0, "-7.0"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.0123456789, "0.0123456789"},
      {1e15, "1000000000000000.0"},
      {1125899906842623.0, "1125899906842623.0"},
      {99999.99999, "99999.99999"},
      {0.1 + 0.2, "(none)"},                       // 0.30000000000000004: 17 digits
      {0.00012345678, "(none)"},                   // 11 places
      {1125899906842624.0, "(none)"},              // 2^50
      {9.999999999999999e-05, "(none)"},           // scientific
      {std::nextafter(0.0001, 0.0), "(none)"},
      {1e16, "(none)"},
      {0.0, "(none)"},
      {-0.0, "(none)"},
      {5e-324, "(none)"},
      {inf, "(none)"},
      {-inf, "(none)"},
      {std::numeric_limits<double>::quiet_NaN(), "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quick(c.x), c.want) << hex(c.x);
    // The full writer must give the right text for the declined rows too, as it then falls back to
    // its slower path.
    EXPECT_EQ(float_repr(c.x), plain_repr(c.x)) << hex(c.x);
  }
}

// Draws of one kind of awkward double.
struct Family {
  const char* name;
  std::function<double(Mt19937&)> draw;
};

double pow10_of(int e) {
  double p = 1.0;
  for (int i = 0; i < std::abs(e); ++i) p *= 10.0;  // exact up to 10^22
  // For exponents down to -22 the divisor is exact, so the result is rounded only once.
  return e < 0 ? 1.0 / p : p;
}

// A decimal of 1 to 17 digits and 0 to 22 places, signed, as the division gives it.
double random_decimal(Mt19937& g) {
  const int digits = static_cast<int>(g.randint(1, 17));
  // Adding one keeps zero out: with 2 digits the units run from 1 to 100. Units of 17 digits can
  // pass 2^53 and are then rounded to a double.
  const double units = static_cast<double>(g.randbelow(static_cast<std::uint64_t>(pow10_of(digits))) + 1);
  const double x = units / pow10_of(static_cast<int>(g.randint(0, 22)));
  return g.getrandbits(1) ? -x : x;
}

// A decimal of the sizes replies carry: 0 to 9 places and up to 17 digits in all.
double reply_decimal(Mt19937& g) {
  const int places = static_cast<int>(g.randint(0, 9));
  // Up to 9 places and 12 more digits would make 21, so the count is capped at 17.
  const int digits = std::min(places + static_cast<int>(g.randint(0, 12)), 17);
  const double units = static_cast<double>(g.randbelow(static_cast<std::uint64_t>(pow10_of(digits))) + 1);
  return units / pow10_of(places);
}

// Moves x by that many neighbouring doubles, down for a negative count; zero steps return x
// unchanged.
double step_ulps(double x, std::int64_t steps) {
  const double toward = steps < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  for (std::int64_t i = 0; i < std::abs(steps); ++i) x = std::nextafter(x, toward);
  return x;
}

// Half the draws start at a power of ten from 1e-6 to 1e17, the rest at a bound where a writer
// changes its form or a whole number's spacing changes. Up to 40 steps either way then cover both
// sides of it.
double near_edge(Mt19937& g) {
  static const double edges[] = {1e-4, 1e16, 1125899906842624.0, 9007199254740992.0, 0.5, 1.0, 2.0};
  double x = 0.0;
  if (g.getrandbits(1)) {
    x = pow10_of(static_cast<int>(g.randint(-6, 17)));
  } else {
    x = edges[g.randbelow(sizeof edges / sizeof edges[0])];
  }
  return step_ulps(x, g.randint(-40, 40));
}

double any_bits(Mt19937& g) {
  // All 64 bits are drawn, so nan, infinities and huge exponents turn up as well.
  const std::uint64_t bits = g.getrandbits(64);
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

double subnormal(Mt19937& g) {
  // 52 random fraction bits and a random sign leave the exponent bits zero, which makes a
  // subnormal or, if the fraction is zero too, a signed zero.
  const std::uint64_t bits = g.getrandbits(52) | (g.getrandbits(1) << 63);
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Samples per family; a long run outside CI sets OSTREVANE_SHORT_FLOAT_SAMPLES.
std::int64_t samples() {
  const char* set = std::getenv("OSTREVANE_SHORT_FLOAT_SAMPLES");
  return set != nullptr ? std::atoll(set) : 300000;
}

TEST(ShortFloat, AgreesWithToCharsOnAwkwardDoubles) {
  const Family families[] = {
      {"decimal", random_decimal},
      {"reply decimal", reply_decimal},
      {"decimal's neighbour", [](Mt19937& g) { return step_ulps(random_decimal(g), g.randint(-3, 3)); }},
      {"reply decimal's neighbour", [](Mt19937& g) { return step_ulps(reply_decimal(g), g.randint(-3, 3)); }},
      {"near a half",
       [](Mt19937& g) {
         // Below 2^40 adding a half is exact. Divided by 10^10, such a value is back near a half
         // when the quick writer multiplies by 10^10, as far from a whole number as it can be.
         const double units = static_cast<double>(g.randbelow(1ULL << 40)) + 0.5;
         return step_ulps(units / pow10_of(static_cast<int>(g.randint(0, 12))), g.randint(-2, 2));
       }},
      {"product by a power of ten",
       [](Mt19937& g) {
         // A negative power of ten is itself rounded, so this product is rounded twice and may
         // land beside the double of the short decimal.
         const double units = static_cast<double>(g.randbelow(1ULL << 50));
         return units * pow10_of(-static_cast<int>(g.randint(0, 16)));
       }},
      {"near a power of ten or an edge", near_edge},
      {"any bits", any_bits},
      {"subnormal", subnormal},
  };
  // The fixed seed repeats the same draws on each run. The families share the generator, so
  // another sample count or order changes what the later ones draw.
  Mt19937 g(18);
  const std::int64_t n = samples();
  for (const auto& family : families) {
    // Only printed, not asserted: it shows whether a family reaches the quick path at all.
    std::int64_t quick_ones = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double x = family.draw(g);
      const std::string want = plain_repr(x);
      char buf[FLOAT_REPR_MAX];
      if (char* end = write_short_float(buf, x)) {
        ++quick_ones;
        ASSERT_EQ(std::string(buf, end), want) << family.name << " " << hex(x);
      }
      ASSERT_EQ(float_repr(x), want) << family.name << " " << hex(x);
    }
    std::printf("%s: %lld of %lld written by the quick path\n", family.name, static_cast<long long>(quick_ones),
                static_cast<long long>(n));
  }
}

}  // namespace
}  // namespace common
