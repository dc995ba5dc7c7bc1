// The module's settings reader and its 8-decimal number form.
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

// A setting's bounds are the module's own numbers; anything else is a slip in the caller.
void check_bound(const common::Json& bound, const char* name) {
  if (!common::number_of(bound)) {
    throw common::ValueError(std::string("The ") + name + " of a setting must be a number.");
  }
}

}  // namespace

common::Json _clamp(const common::Json& value, const common::Json& def, const common::Json& low,
                    const common::Json& high) {
  check_bound(low, "lower bound");
  check_bound(high, "upper bound");
  return common::clamp_json(value, def, low, high);
}

double _clamp(const common::Json& value, double def, double low, double high) {
  return common::clamp_or(value, def, low, high);
}

std::optional<double> _f(const common::Json& value) {
  const std::optional<double> x = common::py_float(value);
  if (!x) throw common::ValueError("Cannot read " + common::py_repr(value) + " as a number.");
  if (!std::isfinite(*x)) return std::nullopt;
  return common::round_to(*x, 8);
}

}  // namespace quorrelin
