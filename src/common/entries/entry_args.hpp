// Reading the positional arguments of a host entry, with a sentence naming the argument
// that is missing or of the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"

namespace common {

// The longest text an entry takes as a name (a symbol, a day, an expiry, a source): names
// end up in keys and replies, many times over.
inline constexpr std::size_t kMaxNameBytes = 256;

// A text argument naming something; ValueError when absent, not a text or over kMaxNameBytes.
std::string text_arg(const Json& args, std::size_t i, std::string_view name);
// A number argument (bools are not numbers); ValueError otherwise.
double number_arg(const Json& args, std::size_t i, std::string_view name);
// null or absent -> nullopt; a number -> its value; anything else: ValueError.
std::optional<double> optional_number_arg(const Json& args, std::size_t i, std::string_view name);
// What count_arg makes of a number with a fraction: refuses it, or cuts it to its whole
// part (2.5 -> 2, -2.5 -> -2).
enum class Fraction { kRefuse, kCut };
// A whole number; absent or null gives `def`. ValueError for anything else, or for a
// number past the 64-bit range.
std::int64_t count_arg(const Json& args, std::size_t i, std::string_view name, std::int64_t def,
                       Fraction fraction = Fraction::kRefuse);

// A list of numbers, null elements read as NaN; ValueError for anything else (bools are not
// numbers).
std::vector<double> number_list_arg(const Json& args, std::size_t i, std::string_view name);

}  // namespace common
