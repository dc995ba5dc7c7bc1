#pragma once

#include <utility>

#include <simdjson.h>

namespace common {

// Thrown by the fast text readers for anything they leave to the general reader.
struct TextDecline {};

// The value of a simdjson result, or TextDecline when simdjson reports an error.
template <class T>
T take(simdjson::simdjson_result<T>&& r) {
  T v;
  if (std::move(r).get(v) != simdjson::SUCCESS) throw TextDecline{};
  return v;
}

}  // namespace common
