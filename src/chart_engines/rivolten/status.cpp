/*
 * Condenses the last bar of an analysis into one record of values and plain words. The zone and
 * momentum words are worked out here from the RSI and the zone lines, while the newest divergence
 * and signal are taken from the ends of the lists that earlier stages filled.
 */
#include "chart_engines/rivolten/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace rivolten::detail {

namespace {

common::Json rounded_or_null(const std::optional<double>& v, int digits) {
  return v ? common::Json(common::round_to(*v, digits)) : common::Json(nullptr);
}

// A missing or zero line reads as the classic level.
double line_or(const std::optional<double>& v, double def) { return v && *v != 0.0 ? *v : def; }

// The top line is tested first and both lines count as inside the zone. Between them, exactly 50
// reads as bullish.
const char* zone_word(const std::optional<double>& r, const Zones& z, std::size_t last) {
  if (!r) return "\u2014";
  if (*r >= line_or(z.ob_line[last], 70)) return "Overbought";
  if (*r <= line_or(z.os_line[last], 30)) return "Oversold";
  if (*r >= 50) return "Bullish";
  return "Bearish";
}

// The three-bar change of the RSI.
common::Json momentum_word(const Series& s, std::size_t last) {
  // The check on last comes first because last - 3 is unsigned and would wrap on a chart of three
  // bars or fewer.
  const auto& r = s.rsi[last];
  if (last < 3 || !r || !s.rsi[last - 3]) return nullptr;
  const double slope = *r - *s.rsi[last - 3];
  if (slope > 1) return "rising";
  if (slope < -1) return "falling";
  return "flat";
}

}  // namespace

common::Json status_record(const Series& s, const Zones& z, const std::vector<Signal>& signals,
                           const std::vector<Divergence>& divergences) {
  if (s.size() == 0) return nullptr;
  const std::size_t last = s.size() - 1;
  const auto& r = s.rsi[last];
  common::Json out = common::Json::object();
  out.get_ref<common::Json::object_t&>().reserve(9);
  out["rsi"] = rounded_or_null(r, 2);
  out["signal"] = rounded_or_null(s.sig[last], 2);
  out["zone"] = zone_word(r, z, last);
  out["trend"] = z.trend[last];
  // The lines go out as they are, so a zero line is reported as 0 even though the zone word read
  // it as 70 or 30.
  out["ob"] = common::or_null(z.ob_line[last]);
  out["os"] = common::or_null(z.os_line[last]);
  out["momentum"] = momentum_word(s, last);
  out["lastDivergence"] = divergences.empty() ? common::Json(nullptr) : to_json(divergences.back());
  out["lastSignal"] = signals.empty() ? common::Json(nullptr) : to_json(signals.back());
  return out;
}

}  // namespace rivolten::detail
