#include "evolution/genome/draws.hpp"

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace marnix {

namespace {

// The step of a whole-number jitter, as the generator's choice sees it.
const common::Json& steps() {
  static const common::Json list = common::Json::array({-1, 1});
  return list;
}

// A clamped whole-number spec value rounded half to even; the clamp keeps it finite and
// within the gene spec's small bounds.
common::Json whole(double x) { return common::Json(common::round_to_int(x).value_or(0)); }

}  // namespace

double clamp_low_first(double x, double lo, double hi) {
  const double low_kept = x > lo ? x : lo;
  return low_kept < hi ? low_kept : hi;
}

double number_in(const common::Json& value, std::string_view what) {
  if (const auto x = common::py_float(value)) return *x;
  throw common::ValueError(fmt::format("{} must be a number, not {}.", what, common::py_repr(value)));
}

common::Json two_places(double x) { return common::Json(common::round_to(x, 2)); }

common::Json _rand_param(Rng& rng, const GeneSpec& spec) {
  if (spec.kind == ParamKind::kWhole) {
    return common::Json(rng.randint(static_cast<std::int64_t>(spec.lo), static_cast<std::int64_t>(spec.hi)));
  }
  return two_places(rng.uniform(spec.lo, spec.hi));
}

common::Json _jitter(Rng& rng, const common::Json& value, const GeneSpec& spec, double scale) {
  const double current = number_in(value, "A gene value");
  const double u = rng.uniform(-scale, scale);
  double v = current * (1 + u);
  if (spec.kind == ParamKind::kWhole && rng.random() < 0.3) {
    v += picked(steps(), rng.choice(steps())).get<double>();
  }
  v = clamp_low_first(v, spec.lo, spec.hi);
  if (spec.kind == ParamKind::kWhole) return whole(v);
  return two_places(v);
}

}  // namespace marnix
