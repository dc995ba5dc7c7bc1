// Reading the request body: a blank value (missing, null, false, 0, "", [] or {}) takes
// its default, any other value is taken in its text form.
#pragma once

#include <string>
#include <string_view>

#include "common/value/json.hpp"

namespace tolvex::detail {

// The body's `key` as text, or `fallback` when blank.
std::string text_or(const common::Json& body, std::string_view key, std::string_view fallback);

// The body's `params`, or an empty record when blank.
common::Json params_of(const common::Json& body);

// The body's symbol cleaned by the broker module; "NIFTY" when blank or cleaned away.
std::string clean_symbol(const common::Json& body);

}  // namespace tolvex::detail
