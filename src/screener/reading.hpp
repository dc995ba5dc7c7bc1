// How the screener reads loose values: float() and int() of settings and candle fields.
#pragma once

#include <optional>
#include <string_view>

#include "common/value/json.hpp"

namespace screener::detail {

// float() of a value: common's reader, plus the texts "nan", "inf" and "infinity" (any
// case, optional sign), which float() also reads.
std::optional<double> float_of(const common::Json& v);

// int() of a text: blanks around, a sign, decimal digits of any script with single "_"
// between them. Counts past 10^30 saturate there; nothing of the screener reaches them.
std::optional<__int128> int_of_text(std::string_view text);

// A candle `time` as int() reads it after the "empty is 0" rule.
struct CandleTime {
  enum class Kind { value, not_whole };  // not_whole: a text or NaN that int() refuses
  Kind kind;
  __int128 t;
};
// ValueError naming `what` for a time of no integer kind (a list, a record) or one too
// large to be a time.
CandleTime candle_time(const common::Json& v, const char* what);

// The calendar day of epoch second t in IST; ValueError outside the years 1 to 9999.
std::int64_t ist_day(__int128 t);

}  // namespace screener::detail
