// The module's settings reader and its 8-decimal number form.
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/tolerant.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

enum class Pick { kValue, kDefault, kLow, kHigh };

struct Clamped {
  Pick pick;
  double value;  // the read number when pick is kValue
};

// Upper limit first, then the lower one, so a low bound above the high one always wins.
Clamped clamp_pick(const common::Json& value, double low, double high) {
  const std::optional<double> x = common::finite_float(value);
  if (!x) return {Pick::kDefault, 0.0};
  if (!(*x < high)) return high > low ? Clamped{Pick::kHigh, 0.0} : Clamped{Pick::kLow, 0.0};
  if (!(*x > low)) return {Pick::kLow, 0.0};
  return {Pick::kValue, *x};
}

// The caller's own default or bound is handed back as given, so a whole-number bound stays whole.
template <class T>
T chosen(const Clamped& c, const T& def, const T& low, const T& high) {
  switch (c.pick) {
    case Pick::kValue: return T(c.value);
    case Pick::kDefault: return def;
    case Pick::kLow: return low;
    case Pick::kHigh: return high;
  }
  return def;
}

double bound_of(const common::Json& bound, const char* name) {
  const std::optional<double> b = common::number_of(bound);
  if (!b) throw common::ValueError(std::string("The ") + name + " of a setting must be a number.");
  return *b;
}

}  // namespace

common::Json _clamp(const common::Json& value, const common::Json& def, const common::Json& low,
                    const common::Json& high) {
  const double lower = bound_of(low, "lower bound");
  return chosen(clamp_pick(value, lower, bound_of(high, "upper bound")), def, low, high);
}

double _clamp(const common::Json& value, double def, double low, double high) {
  return chosen(clamp_pick(value, low, high), def, low, high);
}

std::optional<double> _f(const common::Json& value) {
  const std::optional<double> x = common::py_float(value);
  if (!x) throw common::ValueError("Cannot read " + common::py_repr(value) + " as a number.");
  if (!std::isfinite(*x)) return std::nullopt;
  return common::round_to(*x, 8);
}

}  // namespace quorrelin
