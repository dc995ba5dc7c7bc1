#include "common/text/short_float.hpp"

#include <cstddef>
#include <cstdint>

namespace common {

namespace {

constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
static_assert(sizeof POW10 / sizeof POW10[0] == SHORT_FLOAT_PLACES + 1);

constexpr double TWO_POW_50 = 1125899906842624.0;
constexpr double NEAR_WHOLE = 1.0 / TWO_POW_50;

// The places k for which a = m / 10^k, with m set, for the largest k up to the places that
// keeps a·10^k below 2^50; -1 when there is none. m may end in zeros: they go with the text.
// Why the decimal found is the shortest text:
//  - m / 10^k is a division of two exact doubles, so it is correctly rounded: m / 10^k == a
//    means the decimal m·10^-k reads back as a.
//  - a's spacing times 10^k is below 2^50·2^-52 = 1/4, so no second decimal of k places
//    reads back as a. A decimal of fewer places is one of k places too, so the shortest
//    decimal reading back as a, when it has k places or fewer, is m·10^-k.
//  - The product's rounding and a's own half spacing move a·10^k by a·10^k·2^-52 at most,
//    under 1/4, so when such a decimal exists m is its units; and a product farther than
//    scaled·2^-50 from its nearest whole number has none, which spares the division (the
//    difference of two doubles this close is exact).
int find_places(double a, std::uint64_t& m) {
  int k = SHORT_FLOAT_PLACES;
  double scaled = a * POW10[k];
  while (!(scaled < TWO_POW_50)) {
    if (k == 0) return -1;
    scaled = a * POW10[--k];
  }
  // Positive and below 2^50, so adding a half and truncating rounds it to nearest: an
  // off-by-one pick at a tie only fails the checks below.
  const auto units = static_cast<std::uint64_t>(scaled + 0.5);
  const double whole = static_cast<double>(units);
  const double off = scaled > whole ? scaled - whole : whole - scaled;
  if (!(off <= scaled * NEAR_WHOLE) || whole / POW10[k] != a) return -1;
  m = units;
  return k;
}

// The digits of m, two at a time from the right, ending at `end`; returns their start.
char* put_digits_before(char* end, std::uint64_t m) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (m >= 100) {
    const auto pair = static_cast<std::size_t>(m % 100) * 2;
    m /= 100;
    *--end = PAIRS[pair + 1];
    *--end = PAIRS[pair];
  }
  if (m >= 10) {
    *--end = PAIRS[m * 2 + 1];
    *--end = PAIRS[m * 2];
  } else {
    *--end = static_cast<char>('0' + m);
  }
  return end;
}

// Copies [from, to) to `out` a byte at a time (the texts are a few bytes, below what a
// memmove call pays for); returns the end.
char* put_bytes(char* out, const char* from, const char* to) {
  while (from != to) *out++ = *from++;
  return out;
}

// m / 10^k written with the point set and the fraction's trailing zeros dropped, one digit
// kept ("12.5", "3.0", "0.00012").
char* put_decimal(char* out, std::uint64_t m, int k) {
  while (k >= 4 && m % 10000 == 0) {
    m /= 10000;
    k -= 4;
  }
  while (k > 0 && m % 10 == 0) {
    m /= 10;
    --k;
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  char* const first = put_digits_before(end, m);
  const auto count = static_cast<int>(end - first);
  if (k == 0) {
    out = put_bytes(out, first, end);
    *out++ = '.';
    *out++ = '0';
    return out;
  }
  if (count > k) {
    out = put_bytes(out, first, end - k);
    *out++ = '.';
    return put_bytes(out, end - k, end);
  }
  *out++ = '0';
  *out++ = '.';
  for (int i = count; i < k; ++i) *out++ = '0';
  return put_bytes(out, first, end);
}

}  // namespace

char* write_short_float(char* out, double x) {
  const bool negative = x < 0.0;
  const double a = negative ? -x : x;
  // Below 1e-4 the text is scientific; nan fails this test too.
  if (!(a >= 1e-4)) return nullptr;
  std::uint64_t m = 0;
  const int k = find_places(a, m);
  if (k < 0) return nullptr;
  if (negative) *out++ = '-';
  return put_decimal(out, m, k);
}

}  // namespace common
