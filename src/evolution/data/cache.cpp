/*
 * Carries the numeric arguments of the indicator series: reads them from JSON, writes them into
 * cache keys and cuts them to bar counts. An argument stays either whole or real for its lifetime,
 * and its text shows which, so 1 and 1.0 lead to different keys even where they mean the same
 * period.
 */
#include "evolution/data/cache.hpp"

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <cmath>

#include "common/errors.hpp"
#include "common/text/text.hpp"

namespace marnix {

SeriesArg SeriesArg::from_json(const common::Json& v, std::string_view what) {
  // Unsigned first: is_number_integer() also holds for numbers past the int64 range.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    // Such numbers become reals, because reading them as int64 would change their value.
    return SeriesArg(static_cast<double>(v.get<std::uint64_t>()));
  }
  if (v.is_number_integer()) return SeriesArg(v.get<std::int64_t>());
  if (v.is_number_float()) return SeriesArg(v.get<double>());
  throw common::ValueError(fmt::format("The {} must be a number, not {}.", what, common::py_repr(v)));
}

std::string SeriesArg::text() const {
  std::string out;
  append_text(out);
  return out;
}

void SeriesArg::append_text(std::string& out) const {
  if (!whole_) {
    common::append_float_repr(out, d_);
    return;
  }
  // The longest int64 has 20 characters with its sign, so the conversion always fits and its error
  // code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, i_).ptr;
  out.append(digits, end);
}

std::string series_key(std::string_view prefix, std::initializer_list<SeriesArg> args) {
  std::string key;
  key.reserve(prefix.size() + 12 * args.size());
  key.append(prefix);
  bool first = true;
  for (const SeriesArg& a : args) {
    // The separator keeps neighbours apart: without it 1, 26 and 12, 6 would share a key. The
    // first argument follows the prefix directly, as in macd12_26_9.7.
    if (!first) key.push_back('_');
    first = false;
    a.append_text(key);
  }
  return key;
}

std::int64_t SeriesArg::period(std::string_view what) const {
  const double cut = whole_ ? static_cast<double>(i_) : std::trunc(d_);
  // The test runs on the cut value, so 9.7 passes as 9 and 0.5 fails as 0. NaN fails both
  // comparisons, and the upper bound keeps the cast below in range.
  if (!(cut >= 1.0 && cut <= static_cast<double>(INT_MAX))) {
    throw common::ValueError(fmt::format("The {} must be a whole number from 1 to {}, not {}.", what, INT_MAX, text()));
  }
  return static_cast<std::int64_t>(cut);
}

}  // namespace marnix
