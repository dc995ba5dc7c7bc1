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

// The "truthy" rule: present and not null, false, 0, "", [] or {}.
inline bool truthy(const Json& v) { return !is_empty(v); }

}  // namespace common
