// The tolerant readers of requests, candles and settings: a missing or unreadable value
// gives the default, a non-finite one too, and knobs are clamped, never rejected.
#pragma once

#include <cstdint>
#include <optional>

#include "common/json.hpp"

namespace common {

// The dynamic-language float(): ints, floats and bools as numbers, text through the strict
// decimal reader; nullopt where float() would fail. NaN and infinities pass through.
std::optional<double> py_float(const Json& v);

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

// int() of a number value: integers as they are, floats cut toward zero; 0 for a float
// past the int64 range, NaN, and anything that is no number (bools and text too).
std::int64_t whole_part(const Json& number);

// A price as the chart engines take it: an int, a float or a bool (1 or 0), and finite.
// Text never counts.
std::optional<double> finite_number(const Json& v);

// The "truthy" rule: present and not null, false, 0, "", [] or {}.
inline bool truthy(const Json& v) { return !is_empty(v); }

}  // namespace common
