// Building large records in linear time.
#pragma once

#include <string>
#include <utility>

#include "common/value/json.hpp"

namespace common {

// Appends key: value to the object `object` without its key search, for a builder that
// knows the key is new (a repeated key would stand twice).
inline void append_new(Json& object, std::string key, Json value) {
  static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>()).emplace_back(std::move(key), std::move(value));
}

}  // namespace common
