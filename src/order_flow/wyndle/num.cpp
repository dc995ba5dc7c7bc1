/*
 * Turns a JSON setting of any type into a double within given bounds. detail::setting finds the
 * value, read_value converts it, and _num replaces an unreadable value or NaN with the fallback
 * before clamping the rest. A key that is absent, a null and settings that are no record all end
 * at the same fallback.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/numbers/numbers.hpp"
#include "common/text/py_strip.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

// The words float() takes for the non-finite values, with an optional sign.
std::optional<double> non_finite_word(std::string_view text) {
  double sign = 1.0;
  // Only this function's copy of the view loses its sign, so parse_decimal still sees the sign of
  // "-5".
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1.0 : 1.0;
    text.remove_prefix(1);
  }
  std::string lower(text);
  // The cast matters: tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "inf" || lower == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

std::optional<double> read_value(const common::Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return common::number_of(value);
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = common::py_strip(value.get_ref<const std::string&>());
  if (auto word = non_finite_word(text)) return word;
  return common::parse_decimal(text);
}

}  // namespace

double _num(const common::Json& value, double fallback, double low, double high) {
  const std::optional<double> x = read_value(value);
  // NaN must leave here, since the comparisons below would turn it into low. The fallback is
  // returned unclamped.
  if (!x || std::isnan(*x)) return fallback;
  // Raised to low, then lowered to high: with low above high the answer is high.
  const double raised = *x > low ? *x : low;
  return raised < high ? raised : high;
}

namespace detail {

const common::Json& setting(const common::Json& settings, const char* key) {
  // Static because a reference to it is returned.
  static const common::Json kAbsent = nullptr;
  if (!settings.is_object()) return kAbsent;
  const auto it = settings.find(key);
  return it == settings.end() ? kAbsent : *it;
}

double setting_num(const common::Json& settings, const char* key, double fallback, double low, double high) {
  return _num(setting(settings, key), fallback, low, high);
}

}  // namespace detail

}  // namespace wyndle
