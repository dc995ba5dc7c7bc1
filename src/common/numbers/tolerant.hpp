// The tolerant readers of requests, candles and settings: a missing or unreadable value
// gives the default, a non-finite one too, and knobs are clamped, never rejected.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/value/json.hpp"

namespace common {

namespace detail {
// py_float of text: the strict decimal reader.
std::optional<double> py_float_text(const Json& v);
}  // namespace detail

// The dynamic-language float(): ints, floats and bools as numbers, text through the strict
// decimal reader; nullopt where float() would fail. NaN and infinities pass through.
// Inline, as finite_number: a candle loop keeps the value in registers.
inline std::optional<double> py_float(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return *v.get_ptr<const bool*>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      return static_cast<double>(*v.get_ptr<const std::int64_t*>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(*v.get_ptr<const std::uint64_t*>());
    case Json::value_t::number_float:
      return *v.get_ptr<const double*>();
    case Json::value_t::string:
      return detail::py_float_text(v);
    default:
      return std::nullopt;
  }
}

// The dynamic-language int(): bools and ints as they are, floats truncated toward zero,
// text that spells a whole number; nullopt where int() would fail or the value leaves
// the int64 range.
std::optional<std::int64_t> py_int(const Json& v);

// py_float when finite; nullopt otherwise (null, text that is no number, NaN, infinities).
std::optional<double> finite_float(const Json& v);

// finite_float or `def`.
double num_or(const Json& v, double def);

// num_or, then clamped to [lo, hi].
double clamp_num(const Json& v, double def, double lo, double hi);

// clamp_num, then truncated toward zero: counts and lengths.
std::int64_t clamp_count(const Json& v, double def, double lo, double hi);

// The setting reader that keeps kinds: `def` unchanged when `value` is no finite number
// (finite_float), else min(high, x) then max(low, that) as a float, a value at or past a
// bound coming back as that bound itself (an integer bound stays an integer).
Json clamp_json(const Json& value, const Json& def, const Json& low, const Json& high);

// clamp_json on plain numbers: `def` unchanged (never clamped) when `value` is no finite
// number, else min(high, x) then max(low, that), so a low bound above the high one wins.
// clamp_num, by contrast, clamps the default too.
double clamp_or(const Json& value, double def, double low, double high);

// int() of a number value: integers as they are, floats cut toward zero; 0 for a float
// past the int64 range, NaN, and anything that is no number (bools and text too).
std::int64_t whole_part(const Json& number);

// A price as the chart engines take it: an int, a float or a bool (1 or 0), and finite.
// Text never counts.
inline std::optional<double> finite_number(const Json& v) {
  double x = 0.0;
  switch (v.type()) {
    case Json::value_t::boolean:
      return *v.get_ptr<const bool*>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      x = static_cast<double>(*v.get_ptr<const std::int64_t*>());
      break;
    case Json::value_t::number_unsigned:
      x = static_cast<double>(*v.get_ptr<const std::uint64_t*>());
      break;
    case Json::value_t::number_float:
      x = *v.get_ptr<const double*>();
      break;
    default:
      return std::nullopt;
  }
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

// The "truthy" rule: present and not null, false, 0, "", [] or {}.
inline bool truthy(const Json& v) { return !is_empty(v); }

}  // namespace common
