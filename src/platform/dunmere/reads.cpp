// Small reads of a chain: straddle and expected move, break-even and reach, the buildup
// class, the volume/OI reading, OI sentiment and the PCR band.
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

bool priced(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }

}  // namespace

OptionType option_type(std::string_view side) {
  // Changes case but trims nothing, so " CE" is refused.
  const std::string up = common::ascii_upper(side);
  if (up == "CE") return OptionType::kCall;
  if (up == "PE") return OptionType::kPut;
  throw common::ValueError("The side must be CE or PE.");
}

std::optional<double> straddle(std::optional<double> ce, std::optional<double> pe) {
  // One missing, zero or non-finite leg voids the sum, since half a straddle would understate the
  // move.
  if (!priced(ce) || !priced(pe)) return std::nullopt;
  return *ce + *pe;
}

std::optional<double> expected_move(std::optional<double> straddle) {
  if (!straddle || !std::isfinite(*straddle)) return std::nullopt;
  return EM_FACTOR * *straddle;
}

double breakeven(OptionType type, double strike, double premium) {
  return strike + sign(type) * premium;
}

double reach(OptionType type, double strike, double premium, double under,
             double expected_move) {
  const int cp = sign(type);
  // The negated comparison also catches NaN, which would slip past expected_move <= 0.
  if (!(expected_move > 0.0) || !std::isfinite(under))
    return std::numeric_limits<double>::quiet_NaN();
  // Distance still to go, positive in the direction that pays. For strike 24000, premium 150 and
  // price 23950 a call needs 200 and a put 100; past the break-even it is negative and reads as 0.
  const double need = cp * (strike + cp * premium - under);
  return std::max(need, 0.0) / expected_move;
}

std::string_view buildup(double premium_change, double oi_change, std::optional<double> eps_p) {
  const double eps = eps_p && std::isfinite(*eps_p) ? std::fabs(*eps_p) : DEFAULT_EPS_P;
  if (!std::isfinite(premium_change) || !std::isfinite(oi_change)) return BUILDUP_CLASSES[4];
  // A premium change equal to eps is Neutral, while OI must be exactly 0 to count as unchanged.
  if (std::fabs(premium_change) <= eps || oi_change == 0.0) return BUILDUP_CLASSES[4];
  const bool up = premium_change > 0.0, added = oi_change > 0.0;
  if (up && added) return BUILDUP_CLASSES[0];
  if (!up && added) return BUILDUP_CLASSES[1];
  if (up) return BUILDUP_CLASSES[2];
  return BUILDUP_CLASSES[3];
}

std::string_view volume_oi_read(double volume_ratio, double oi_change_pct, double flat) {
  if (!std::isfinite(volume_ratio) || !std::isfinite(oi_change_pct)) return "No reading";
  // A burst is volume at 1.5 times its usual pace or more.
  const bool heavy = volume_ratio >= 1.5;
  // A change equal to the band on either side still reads as flat.
  const double band = std::isfinite(flat) ? std::fabs(flat) : 0.3;
  if (oi_change_pct > band)
    return heavy ? "Heavy volume with fresh positions" : "Fresh positions being added";
  if (oi_change_pct < -band)
    return heavy ? "Heavy volume with positions closing" : "Positions being closed";
  return heavy ? "Heavy volume, open interest flat (intraday churn)"
               : "Quiet: little change in positions";
}

double oi_sentiment(double call_oi_change, double put_oi_change) {
  if (!std::isfinite(call_oi_change) || !std::isfinite(put_oi_change))
    return std::numeric_limits<double>::quiet_NaN();
  // Dividing by the sum of sizes keeps the result within -100 to 100: calls 100 and puts 300 give
  // 200 / 400, so 50.
  const double scale = std::fabs(put_oi_change) + std::fabs(call_oi_change);
  // No change on either side would divide 0 by 0.
  if (scale == 0.0) return 0.0;
  return (put_oi_change - call_oi_change) / scale * 100.0;
}

std::optional<std::string_view> pcr_band(std::optional<double> pcr) {
  if (!pcr || !std::isfinite(*pcr)) return std::nullopt;
  // The first match wins, so the bounds must rise through the table; a PCR equal to a bound falls
  // in the next band.
  for (const auto& band : DEFAULT_PCR_BANDS)
    if (*pcr < band.upper) return band.label;
  return DEFAULT_PCR_BANDS.back().label;
}

common::Json pcr_bands_json() {
  common::Json rows = common::Json::array();
  for (const auto& band : DEFAULT_PCR_BANDS)
    rows.push_back(common::Json::array({band.upper, band.label, band.tone}));
  return rows;
}

}  // namespace dunmere
