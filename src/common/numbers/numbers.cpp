/*
 * Rounds, divides and parses numbers so that results depend on the exact value of a double, not on
 * intermediate error. round_to tries the integer shortcut round_units first and otherwise prints
 * the value with to_chars and reads it back, which rounds the exact binary value correctly. The
 * parsers check the grammar themselves before from_chars converts. Failures come back as nullopt,
 * except in the integer divisions, which throw. The functions share no mutable state, so they can
 * be called in any order.
 */
#include "common/numbers/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/text/text.hpp"

namespace common {

namespace {

double parse_back(const char* first, const char* last) {
  double out = 0.0;
  std::from_chars(first, last, out);
  return out;
}

// Rounds to a multiple of 10^-digits for digits < 0 via the scientific form, which is exact.
double round_to_tens(double x, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  auto e = s.find('e');
  int exp10 = 0;
  // from_chars refuses a leading '+', which the scientific form writes for exponents of zero and
  // up, so it is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp10);
  // For 1234.5 at -1 the exponent is 3, so keep is 3; printing 1.23e+03 then reads back as 1230.
  int keep = exp10 + digits + 1;  // significant digits that survive
  if (keep <= 0) {
    // |x| < 10^(-digits): compare with half a unit, ties to even (the even multiple is 0).
    double unit = std::pow(10.0, -digits);
    // With keep at 0 the leading digit sits one place below the unit: 51 at -2 becomes 100, while
    // 49 and an exact 50 become 0. With keep below 0, x is under a tenth of the unit and always
    // goes to zero.
    if (std::fabs(x) > unit / 2 && keep == 0) return std::copysign(unit, x);
    return std::copysign(0.0, x);
  }
  r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, keep - 1);
  return parse_back(buf, r.ptr);
}

}  // namespace

double round_to(double x, int digits) {
  if (!std::isfinite(x) || x == 0.0) return x;
  // Neighbouring doubles are at least about 4.9e-324 apart, so rounding this far down cannot reach
  // another double.
  if (digits > 340) return x;
  if (digits < 0) return round_to_tens(x, digits);
  // 2.675 * 100 comes out as exactly 267.5, which looks like a tie, so round_units declines and
  // the printed digits below decide for 2.67.
  if (const auto k = round_units(x, digits)) {
    const double r = static_cast<double>(*k) / POW10_EXACT[digits];
    // An integer k has no negative zero, so the sign of x is put back: -0.001 at 2 gives -0.0.
    return r == 0.0 ? std::copysign(0.0, x) : r;
  }
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  // The buffer runs out only for values with well over 100 integer digits; doubles that large are
  // whole numbers, so x is already its own rounding.
  if (r.ec != std::errc()) return x;
  double out = parse_back(buf, r.ptr);
  return out == 0.0 ? std::copysign(0.0, x) : out;
}

double round_significant(double x, int digits) {
  if (!std::isfinite(x) || x == 0.0) return x;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  return parse_back(buf, r.ptr);
}

std::optional<std::int64_t> round_to_int(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  double r = std::nearbyint(x);  // default rounding mode: ties to even
  // 2^63 is a double but the largest int64 is not, so the upper bound is excluded while -2^63
  // itself is allowed.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

Json round_json(const Json& v, int digits) {
  if (v.is_number_float()) return Json(round_to(v.get<double>(), digits));
  return v;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  if (b == 0) throw ValueError("integer division or modulo by zero");
  // This quotient would be 2^63, which int64 cannot hold, so it must be caught before the
  // division.
  if (a == std::numeric_limits<std::int64_t>::min() && b == -1) {
    throw ValueError("integer division overflow");
  }
  std::int64_t q = a / b;
  // C++ truncates toward zero: -7 / 2 gives -3 with remainder -1, and the differing signs move it
  // down to -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  if (b == 0) throw ValueError("integer division or modulo by zero");
  // The remainder is 0 for any a, and returning early avoids the minimum value % -1, which is
  // undefined in C++.
  if (b == -1) return 0;
  std::int64_t m = a % b;
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

// Both follow the dynamic language's float rules, so -0.5 // 1 is -1.0 and 5.5 % -2 is -0.5.
double floor_mod(double a, double b) {
  // fmod takes the sign of a, so 5.5 and -2 give 1.5, and adding b makes it -0.5. A zero b yields
  // NaN here instead of an exception.
  double m = std::fmod(a, b);
  if (m != 0.0) {
    if ((b < 0) != (m < 0)) m += b;
  } else {
    m = std::copysign(0.0, b);
  }
  return m;
}

double floor_div(double a, double b) {
  double m = std::fmod(a, b);
  double div = (a - m) / b;
  if (m != 0.0 && ((b < 0) != (m < 0))) div -= 1.0;
  if (div != 0.0) {
    double f = std::floor(div);
    // div should be whole, but the division may land just under it; a gap above 0.5 means floor
    // went one too low.
    if (div - f > 0.5) f += 1.0;
    return f;
  }
  return std::copysign(0.0, a / b);
}

std::optional<std::int64_t> to_int64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  double t = std::trunc(x);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

double neumaier_sum(std::span<const double> values) {
  NeumaierSum s;
  for (double v : values) s.add(v);
  return s.value();
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when a decimal that from_chars found out of range is too large rather than too small:
// the power of ten of its leading non-zero digit, exponent included, is above zero.
bool overflows(std::string_view digits, std::string_view exponent) {
  const std::size_t dot = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;
  // Power of ten of the leading digit: "123.4" gives 2 and "0.001" gives -3.
  const std::int64_t lead = first < dot ? static_cast<std::int64_t>(dot - first) - 1 : -static_cast<std::int64_t>(first - dot);
  std::int64_t e = 0;
  const bool negative = !exponent.empty() && exponent.front() == '-';
  for (char c : exponent) {
    // The cap leaves e with at most ten digits, so a long exponent cannot overflow int64.
    if (is_digit(c) && e < 1'000'000'000) e = e * 10 + (c - '0');
  }
  return lead + (negative ? -e : e) > 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view t = strip(text);
  std::size_t i = 0;
  bool negative = false;
  // The sign is kept apart because from_chars refuses '+', and negating at the end also gives "-0"
  // and negative underflows their -0.0.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::size_t start = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  double out = 0.0;
  auto r = std::from_chars(t.data() + start, t.data() + t.size(), out, std::chars_format::general);
  if (r.ptr != t.data() + t.size()) {
    // from_chars reports out-of-range values; the decimal still denotes +-inf or 0.
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow follows from the magnitude: mantissa digits and exponent together.
    const std::string_view digits = t.substr(start, mantissa_end - start);
    const std::string_view exponent = mantissa_end < t.size() ? t.substr(mantissa_end + 1) : std::string_view{};
    out = overflows(digits, exponent) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -out : out;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::string_view t = strip(text);
  bool plus = !t.empty() && t.front() == '+';
  if (plus) t.remove_prefix(1);
  std::size_t first = !plus && !t.empty() && t.front() == '-' ? 1 : 0;
  // A digit must follow the single sign, so "+-5" stops here; from_chars itself takes the '-'.
  if (t.size() <= first || !(t[first] >= '0' && t[first] <= '9')) return std::nullopt;
  std::int64_t out = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return out;
}

}  // namespace common
