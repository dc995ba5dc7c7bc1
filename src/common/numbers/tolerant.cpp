#include "common/numbers/tolerant.hpp"

#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"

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
  return std::clamp(num_or(v, def), lo, hi);
}

std::int64_t clamp_count(const Json& v, double def, double lo, double hi) {
  return to_int64(clamp_num(v, def, lo, hi)).value_or(0);
}

namespace {

enum class Pick { kValue, kDefault, kLow, kHigh };

// What the setting clamp gives for `x`: min(high, x) then max(low, that), so a low bound at
// or above the high one wins, and a bound that is NaN gives the low bound.
Pick clamp_pick(std::optional<double> x, double low, double high) {
  if (!x) return Pick::kDefault;
  if (!(*x < high)) return high > low ? Pick::kHigh : Pick::kLow;
  return *x > low ? Pick::kValue : Pick::kLow;
}

// The caller's own default or bound is handed back as given, so an integer bound stays one.
template <class T>
T chosen(Pick pick, double x, const T& def, const T& low, const T& high) {
  switch (pick) {
    case Pick::kValue: return T(x);
    case Pick::kDefault: return def;
    case Pick::kLow: return low;
    case Pick::kHigh: return high;
  }
  return def;
}

template <class T>
T clamped(const Json& value, const T& def, const T& low, const T& high, double lo, double hi) {
  const std::optional<double> x = finite_float(value);
  return chosen(clamp_pick(x, lo, hi), x.value_or(0.0), def, low, high);
}

}  // namespace

Json clamp_json(const Json& value, const Json& def, const Json& low, const Json& high) {
  const auto as_double = [](const Json& n) { return number_of(n).value_or(std::nan("")); };
  return clamped(value, def, low, high, as_double(low), as_double(high));
}

double clamp_or(const Json& value, double def, double low, double high) {
  return clamped(value, def, low, high, low, high);
}

std::int64_t whole_part(const Json& number) {
  if (number.is_number_integer()) return py_int(number).value_or(0);
  return to_int64(number_of(number).value_or(std::nan(""))).value_or(0);
}

}  // namespace common
