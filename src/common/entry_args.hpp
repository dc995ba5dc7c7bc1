// Reading the positional arguments of a host entry, with a sentence naming the argument
// that is missing or of the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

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
// A whole number; absent or null gives `def`.
std::int64_t count_arg(const Json& args, std::size_t i, std::string_view name, std::int64_t def);

}  // namespace common
