// The Option Score, a buyer's view from 0 to 100. Each part earns weight x fit, fit in [0, 1]:
//   delta:     1 - | |delta| - 0.45 | / 0.45    (workable deltas near 0.45 score best)
//   iv:        1.5 - iv / atm_iv                (cheaper than the at-the-money IV is better)
//   theta:     1 - (|theta| / premium) / 0.1    (10 % of the premium lost a day scores 0)
//   liquidity: as given
//   trend:     (trend x side + 1) / 2           (calls like a rising market, puts a falling one)
//   reach:     1 - reach / 2                    (two expected moves away scores 0)
//   buildup:   rising premium classes favour the buyer
// Each fit is clamped to [0, 1]; a missing input fits 0.5.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/numbers/numbers.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5; }

double fit_delta(std::optional<double> delta) {
  if (!delta || !std::isfinite(*delta)) return 0.5;
  return clamp01(1.0 - std::fabs(std::fabs(*delta) - 0.45) / 0.45);
}

double fit_iv(std::optional<double> iv, std::optional<double> atm_iv) {
  if (!iv || !atm_iv || !(*iv > 0.0) || !(*atm_iv > 0.0)) return 0.5;
  return clamp01(1.5 - *iv / *atm_iv);
}

double fit_theta(std::optional<double> theta, double premium) {
  if (!theta || !std::isfinite(*theta) || !(premium > 0.0)) return 0.5;
  return clamp01(1.0 - std::fabs(*theta) / premium / 0.1);
}

double fit_buildup(std::string_view cls) {
  if (cls == BUILDUP_CLASSES[0]) return 1.0;   // Long Buildup
  if (cls == BUILDUP_CLASSES[2]) return 0.75;  // Short Covering
  if (cls == BUILDUP_CLASSES[3]) return 0.25;  // Long Unwinding
  if (cls == BUILDUP_CLASSES[1]) return 0.0;   // Short Buildup
  return 0.5;
}

}  // namespace

common::Json score_weights_json() {
  common::Json out = common::Json::object();
  for (const auto& w : SCORE_WEIGHTS) out[std::string(w.name)] = w.weight;
  return out;
}

std::vector<double> rank01(std::span<const double> values) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::isfinite(values[i])) order.push_back(i);
  std::vector<double> out(values.size(), 0.0);
  const std::size_t n = order.size();
  if (n == 1) out[order[0]] = 0.5;
  if (n < 2) return out;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && values[order[j + 1]] == values[order[i]]) ++j;
    const double rank = 0.5 * static_cast<double>(i + j) / static_cast<double>(n - 1);
    for (std::size_t k = i; k <= j; ++k) out[order[k]] = rank;
    i = j + 1;
  }
  return out;
}

ScoreResult option_score(OptionType type, double premium, std::optional<double> delta,
                         std::optional<double> iv, std::optional<double> atm_iv,
                         std::optional<double> theta, double liquidity, double trend,
                         std::string_view buildup, double reach) {
  const double cp = type == OptionType::kPut ? -1.0 : 1.0;
  const double fits[] = {
      fit_delta(delta),
      fit_iv(iv, atm_iv),
      fit_theta(theta, premium),
      clamp01(liquidity),
      std::isfinite(trend) ? clamp01((std::clamp(trend, -1.0, 1.0) * cp + 1.0) / 2.0) : 0.5,
      std::isfinite(reach) ? clamp01(1.0 - reach / 2.0) : 0.5,
      fit_buildup(buildup),
  };
  ScoreResult out{0.0, common::Json::object()};
  double total = 0.0;
  for (std::size_t i = 0; i < SCORE_WEIGHTS.size(); ++i) {
    const double points = SCORE_WEIGHTS[i].weight * fits[i];
    total += points;
    out.parts[std::string(SCORE_WEIGHTS[i].name)] = common::round_to(points, 1);
  }
  out.score = common::round_to(total, 1);
  return out;
}

}  // namespace dunmere
