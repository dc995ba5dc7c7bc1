/*
 * Carries snapshot doubles over to 64-bit whole numbers and JSON values for the engine. Each
 * conversion to a whole number ends in a result that fits or in a ValueError, so callers do not go
 * on with a wrapped figure. stored is the lenient one: what does not fit an integer stays a
 * double.
 */
#include "option_engines/vimmer/detail.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace vimmer::detail {

std::int64_t whole_ts(const quendal::ChainSnapshot& snap) {
  require(snap, quendal::Key::ts);
  const auto t = common::to_int64(snap.ts);
  if (!t) throw common::ValueError("The chain snapshot's ts must be a finite number.");
  return *t;
}

std::int64_t add_whole(std::int64_t a, std::int64_t b, std::string_view what) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    throw common::ValueError(fmt::format("The {} is too large to count.", what));
  return sum;
}

std::int64_t sub_whole(std::int64_t a, std::int64_t b, std::string_view what) {
  std::int64_t diff = 0;
  if (__builtin_sub_overflow(a, b, &diff))
    throw common::ValueError(fmt::format("The {} is too large to count.", what));
  return diff;
}

std::int64_t whole_of(double x, std::string_view what) {
  const auto v = common::round_to_int(x);
  if (!v) throw common::ValueError(fmt::format("The {} is too large to count.", what));
  return *v;
}

common::Json stored(double v, bool whole) {
  if (quendal::is_null(v)) return nullptr;
  // With whole set, 100.0 comes back as 100 and 100.5 stays 100.5.
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (auto i = common::to_int64(v)) return *i;
  }
  return v;
}

}  // namespace vimmer::detail
