/*
 * Folds per-timeframe read-outs into one bias by averaging their trends, each weighted by its
 * timeframe. Every counted frame adds its weight to the divisor, so a neutral trend of 0 still
 * pulls the average towards the middle. The bull and bear tallies are unweighted and match only
 * trends of exactly 1 and -1.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "chart_engines/loskin/loskin.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace loskin {

namespace {

// A timeframe's weight in the bias; a timeframe outside the table weighs 1.
double weight_of(const Json& tf) {
  static constexpr std::pair<std::string_view, double> WEIGHTS[] = {
      {"1m", 1}, {"5m", 1}, {"15m", 2}, {"30m", 2}, {"1h", 3}, {"4h", 3}, {"1d", 4}};
  if (!tf.is_string()) return 1;
  const auto& text = tf.get_ref<const std::string&>();
  for (const auto& [name, w] : WEIGHTS)
    if (name == text) return w;
  return 1;
}

double trend_of(const Json& frame) {
  const Json& v = common::get(frame, "trend");
  // A boolean trend is taken as a number, so true tallies as a bullish frame.
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  auto x = common::number_of(v);
  if (!x) throw common::ValueError("The trend of a frame must be a number.");
  if (!std::isfinite(*x)) throw common::ValueError("The trend of a frame must be a finite number.");
  return *x;
}

}  // namespace

Json summary(const Json& frames) {
  if (!frames.is_array()) throw common::ValueError("The frames must be a list of read-outs.");
  std::int64_t good = 0, bull = 0, bear = 0;
  double total = 0, weighted = 0;
  for (const Json& frame : frames) {
    if (!common::has(frame, "trend")) continue;
    if (!common::has(frame, "tf")) throw common::ValueError("A frame with a trend lacks the key \"tf\".");
    const double trend = trend_of(frame);
    const double w = weight_of(common::get(frame, "tf"));
    ++good;
    bull += trend == 1 ? 1 : 0;
    bear += trend == -1 ? 1 : 0;
    total += w;
    weighted += w * trend;
  }
  // With no usable frame the divisor becomes 1, giving a net of 0 and "MIXED" instead of a NaN.
  // Trends of 1 on 1d and -1 on 1h give (4 - 3) / 7, about 0.14, also "MIXED".
  const double net = weighted / (total == 0 ? 1 : total);
  // Finite trends can still overflow once weighted and added up.
  if (!std::isfinite(net)) throw common::ValueError("The trends of the frames are too large to weigh.");
  const char* bias = net >= 0.35 ? "BULLISH" : net <= -0.35 ? "BEARISH" : "MIXED";
  Json out = Json::object();
  out["bull"] = bull;
  out["bear"] = bear;
  out["side"] = good - bull - bear;
  out["net"] = common::round_to(net, 2);
  out["bias"] = bias;
  // Without the count check an empty list would pass as aligned, since 0 equals 0.
  out["aligned"] = good > 0 && (bull == good || bear == good);
  return out;
}

}  // namespace loskin
