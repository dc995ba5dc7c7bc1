// Strict readers of a chart reply's parts, for callers that refuse a reply of the wrong
// shape: a missing or empty part reads as empty or 0, any other misfit is a ValueError
// whose sentence names the key and the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/value/json.hpp"

namespace yarvell::detail {

// Row times beyond this are no real time; keeps the grid arithmetic far from overflow.
inline constexpr std::int64_t MAX_STAMP = std::int64_t{1} << 50;

// The value as a message quotes it, cut short so a huge part cannot swell the sentence.
std::string quoted(const common::Json& value);

// `value` when it is a record, an empty record when it is empty; else a ValueError
// "{subject} is not a record: {value}.".
const common::Json& record_value(const common::Json& value, std::string_view subject);

// The record or list under `key` of `record`, which is itself a record or empty.
const common::Json& record_part(const common::Json& record, std::string_view key);
const common::Json& list_part(const common::Json& record, std::string_view key);

// int() of the value under `key`, the fraction dropped; 0 when it is missing or empty.
std::int64_t whole_part(const common::Json& record, std::string_view key);

// Element `i` of the list under `key`: the time of the row, the fraction dropped, within
// the range the grid arithmetic takes.
std::int64_t row_stamp(const common::Json& value, std::string_view key, std::size_t i);
// Element `i` as a price: an int, a float or a bool; nullopt for null or a non-finite
// number, which skip the row; anything else is a ValueError.
std::optional<double> row_price(const common::Json& value, std::string_view key, std::size_t i);
// Element `i` as a volume, read as float() reads it (numeric text too); 0 when it is
// empty or not finite; a value float() refuses is a ValueError.
double row_volume(const common::Json& value, std::string_view key, std::size_t i);

}  // namespace yarvell::detail
