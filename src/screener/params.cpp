/*
 * Turns a loose settings record into a complete one in which each knob is present and within its
 * bounds. params() reads known keys only, through clamped() for fractions, whole() for lengths and
 * weights_of() for the vote weights, so unknown keys never reach the result.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/reading.hpp"
#include "screener/screener.hpp"

namespace screener {

namespace {

using detail::float_of;

struct Knob {
  const char* key;
  double def;
  double low;
  double high;
};

// A knob: default when missing, unreadable or not finite, then clamped.
double clamped(const Json& cfg, const Knob& k) {
  // The conditional yields a temporary Json, which this reference keeps alive to the end of the
  // function.
  const Json& raw = common::has(cfg, k.key) ? common::get(cfg, k.key) : Json(k.def);
  auto v = float_of(raw);
  // Infinity falls back to the default rather than a bound: dmiLen "inf" gives 14, while a finite
  // 1e300 would give 50.
  const double x = v && std::isfinite(*v) ? *v : k.def;
  return std::max(k.low, std::min(k.high, x));
}

// A whole-number knob: clamped, then rounded half to even (the bounds are whole).
std::int64_t whole(const Json& cfg, const Knob& k) {
  // Clamping first keeps the value small enough to convert: divLookback 2.5 becomes 3.0, then 3.
  return common::round_to_int(clamped(cfg, k)).value_or(static_cast<std::int64_t>(k.def));
}

Json weights_of(const Json& cfg) {
  static constexpr std::string_view KEYS[] = {"m", "h", "r", "s", "c", "o", "v", "f", "conf"};
  const Json& raw = common::get(cfg, "weights");
  Json out = Json::object();
  for (std::string_view key : KEYS) {
    const Json& w = raw.is_object() && common::has(raw, key) ? common::get(raw, key) : Json(1.0);
    auto v = float_of(w);
    // No test for non-finite weights: min(5.0, NaN) keeps 5.0, so NaN and +inf give 5.0.
    out[std::string(key)] = v ? std::max(0.0, std::min(5.0, *v)) : 1.0;
  }
  return out;
}

}  // namespace

Json params(const Json& cfg) {
  Json p = Json::object();
  p["dmiLen"] = whole(cfg, {"dmiLen", 14, 2, 50});
  p["adxSmooth"] = whole(cfg, {"adxSmooth", 14, 2, 50});
  p["adxThreshold"] = clamped(cfg, {"adxThreshold", 20, 5, 50});
  p["rsiLen"] = whole(cfg, {"rsiLen", 14, 2, 50});
  p["momLen"] = whole(cfg, {"momLen", 10, 2, 50});
  p["emaLen"] = whole(cfg, {"emaLen", 50, 5, 200});
  p["divLookback"] = whole(cfg, {"divLookback", 10, 3, 50});
  p["volSpikeMult"] = clamped(cfg, {"volSpikeMult", 1.5, 1, 5});
  p["weights"] = weights_of(cfg);
  const Json& logic = common::get(cfg, "logic");
  // The type test must come first, since get_ref throws on a value that is no string.
  p["logic"] = logic.is_string() && logic.get_ref<const std::string&>() == "classic" ? "classic" : "pro";
  p["atrMult"] = clamped(cfg, {"atrMult", 3.0, 1, 8});
  return p;
}

}  // namespace screener
