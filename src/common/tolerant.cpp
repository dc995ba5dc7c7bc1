/*
 * Reads loosely typed JSON values as numbers. The readers build on each other: finite_float
 * filters py_float, num_or adds the default, and the clamps bound the result.
 */
#include "common/tolerant.hpp"

#include <algorithm>
#include <cmath>

#include "common/numbers.hpp"

namespace common {

namespace detail {

std::optional<double> py_float_text(const Json& v) { return parse_decimal(v.get_ref<const std::string&>()); }

}  // namespace detail

std::optional<std::int64_t> py_int(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // An unsigned value above INT64_MAX would turn negative in the cast.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float:
      return to_int64(v.get<double>());
    case Json::value_t::string:
      return parse_integer(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<double> finite_float(const Json& v) {
  auto f = py_float(v);
  if (!f || !std::isfinite(*f)) return std::nullopt;
  return f;
}

double num_or(const Json& v, double def) { return finite_float(v).value_or(def); }

double clamp_num(const Json& v, double def, double lo, double hi) {
  // The default is clamped too. `lo` must not exceed `hi`, or std::clamp is undefined.
  return std::clamp(num_or(v, def), lo, hi);
}

std::int64_t clamp_count(const Json& v, double def, double lo, double hi) {
  return to_int64(clamp_num(v, def, lo, hi)).value_or(0);
}

Json clamp_json(const Json& value, const Json& def, const Json& low, const Json& high) {
  const std::optional<double> x = finite_float(value);
  if (!x) return def;
  const auto as_double = [](const Json& n) { return number_of(n).value_or(std::nan("")); };
  Json v = *x;
  // The negated comparisons make equality pick the bound itself: with integer bounds 1 and 5, 5.0
  // and 7 give the integer 5, while 3 gives 3.0. The low bound is applied last, so it wins if the
  // two cross.
  if (!(*x < as_double(high))) v = high;
  if (!(as_double(v) > as_double(low))) v = low;
  return v;
}

std::int64_t whole_part(const Json& number) {
  // True for unsigned values as well; one past the int64 range ends as 0.
  if (number.is_number_integer()) return py_int(number).value_or(0);
  return to_int64(number_of(number).value_or(std::nan(""))).value_or(0);
}

}  // namespace common
