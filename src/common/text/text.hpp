// Text forms of values: the dynamic-language repr/str used in messages and keys, the
// ECMAScript number text, thousands separators, percent-encoding and UTF-8 cutting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/value/json.hpp"

namespace common {

// Shortest round-trip text of a float in the dynamic-language style: "5.0", "0.1",
// "1e-05", "1e+16", "1234567890123456.0", "nan", "inf", "-inf".
std::string float_repr(double x);
void append_float_repr(std::string& out, double x);
// The same text written at `out`, which has room for FLOAT_REPR_MAX characters; returns
// the end of what was written.
inline constexpr std::size_t FLOAT_REPR_MAX = 32;
char* write_float_repr(char* out, double x);

// str() of a value: 5 -> "5", 5.0 -> "5.0", true -> "True", null -> "None", a string is
// itself, lists and objects as their repr ("[1, 'a']", "{'k': 2}").
std::string py_str(const Json& v);

// A value's text: `fallback` when it is blank (absent, null, false, 0, "", [] or {}), the
// text itself, or py_str of any other value.
std::string text_or(const Json& v, std::string_view fallback);

// repr() of a value: strings are quoted ('a'), the rest as py_str.
std::string py_repr(const Json& v);

// ECMAScript Number::toString: 1e-7 -> "1e-7", 1e21 -> "1e+21", 5.0 -> "5", NaN -> "NaN".
std::string ecma_number(double x);

// A fixed-decimal number with "," between thousands: thousands(1234567.891, 2) -> "1,234,567.89".
std::string thousands(double x, int decimals);

// Percent-encodes every byte except A-Z a-z 0-9 "_.-~" and the bytes in `safe`.
std::string percent_encode(std::string_view s, std::string_view safe = "");

// A query string from (key, value) pairs with spaces as "+", as forms encode them.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs);

// The number of code points of UTF-8 text, and its first `n` code points.
std::size_t utf8_length(std::string_view s);
std::string utf8_prefix(std::string_view s, std::size_t n);

// Lower and upper case of ASCII letters only (no locale).
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// Removes blanks at both ends, as str.strip() does for ASCII white space.
std::string_view strip(std::string_view s);

// The pieces of `s` between the `sep` characters, empty ones included ("a::b" -> a, "", b).
std::vector<std::string_view> split(std::string_view s, char sep);

// How many times `c` stands in `s`; eight bytes a step, as fast on a list dense with it as on
// one without.
std::size_t count_char(std::string_view s, char c);

}  // namespace common
