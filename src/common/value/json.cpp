/*
 * Looks up and classifies JSON values without throwing on a wrong type or a missing key. Lookups
 * return references, either into the argument or to one shared null, so the argument must outlive
 * the result.
 */
#include "common/value/json.hpp"

namespace common {

const Json& null_json() {
  static const Json kNull = nullptr;
  return kNull;
}

const Json& get(const Json& j, std::string_view key) {
  if (!j.is_object()) return null_json();
  auto it = j.find(key);
  // A missing key and a stored null look the same here; `has` tells them apart.
  return it == j.end() ? null_json() : *it;
}

const Json& at(const Json& j, std::size_t i) {
  // The bound is checked first because indexing a const array past its end is undefined.
  if (!j.is_array() || i >= j.size()) return null_json();
  return j[i];
}

bool has(const Json& j, std::string_view key) { return j.is_object() && j.contains(key); }

bool is_empty(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return true;
    case Json::value_t::boolean:
      return !j.get<bool>();
    case Json::value_t::number_integer:
      return j.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned:
      return j.get<std::uint64_t>() == 0;
    case Json::value_t::number_float:
      // NaN compares unequal to 0.0, so it counts as not empty.
      return j.get<double>() == 0.0;
    case Json::value_t::string:
      return j.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return j.empty();
  }
  return true;
}

std::optional<double> number_of(const Json& j) {
  switch (j.type()) {
    case Json::value_t::number_integer:
      // Integers beyond 2^53 may be rounded to the nearest double.
      return static_cast<double>(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(j.get<std::uint64_t>());
    case Json::value_t::number_float:
      return j.get<double>();
    default:
      return std::nullopt;
  }
}

}  // namespace common
