// The JSON-like record every module takes and returns.
// Objects keep insertion order; integers, floats and booleans stay distinct.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "common/value/json_release.hpp"

namespace common {

using Json = nlohmann::ordered_json;

// A shared null for lookups that find nothing.
const Json& null_json();

// The value at `key` of an object, or null when `j` is not an object or lacks the key.
const Json& get(const Json& j, std::string_view key);

// The element `i` of an array, or null when `j` is not an array or too short.
const Json& at(const Json& j, std::size_t i);

// True when the object `j` holds `key` (null counts as present).
bool has(const Json& j, std::string_view key);

// The dynamic-language "empty" rule: absent, null, false, 0, 0.0, "", [] and {}.
bool is_empty(const Json& j);

// The value when present, else null.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// A number value (int, unsigned or float) as a double; nullopt otherwise (bools are not numbers).
std::optional<double> number_of(const Json& j);

}  // namespace common
