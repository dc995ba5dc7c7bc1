// The side reversal rates, and each followed zone's score, reversal chance and verdict.
#include <algorithm>
#include <cmath>

#include "chart_engines/liquidity/context.hpp"

namespace liquidity::detail {
namespace {

// The zone's own kind (the one its next touch counts under), blended with its side's rate.
void chance_of(const Zone& z, const Tracking& tr, const std::array<SideRate, 2>& rates,
               Evaluation& e) {
  // Touches still at zero select the first-touch kind, matching what the next touch would be.
  const Counts& own = tr.kinds[static_cast<std::size_t>(
      kind_index(z.high, z.pivots.size() >= 2, z.touches == 0))];
  e.samples = own.reversals + own.failures;
  double samples = static_cast<double>(e.samples);
  double weight = std::min(samples / 15, 1.0);
  // Adding 1 and 2 keeps small samples away from 0 and 1. With 6 reversals in 10 and a side rate
  // of 0.55, 7/12 gets weight 2/3 and the chance is about 57.
  double raw = (static_cast<double>(own.reversals) + 1) / (samples + 2) * weight +
               (1 - weight) * rates[z.high ? 1 : 0].rate;
  e.chance = std::max(std::min(raw, 0.95), 0.05) * 100;
}

}  // namespace

// The parts add up to at most 100. Distance, prominence and relative volume must already be set in
// e.
double zone_score(const Zone& z, const Evaluation& e, bool has_volume, double max_distance) {
  double events = static_cast<double>(z.pivots.size()) + static_cast<double>(z.touches);
  double swings = static_cast<double>(z.pivots.size());
  // One swing earns nothing, two earn 12.5 and three or more the full 25.
  double s_pivots = 25 * std::min((swings - 1) * 0.5, 1.0);
  double s_prom = 25 * std::min(e.prom / 3, 1.0);
  // Relative volume scores from 0.8 up to 2.3; without volume data the zone gets a neutral 7.5.
  double s_volume =
      has_volume ? 15 * std::min(1.0, std::max(0.0, (e.rel_vol - 0.8) / 1.5)) : 15 * 0.5;
  double s_fresh = z.touches == 0 ? 15 * 1.0 : z.touches == 1 ? 15 * 0.6 : 15 * 0.3;
  double s_reject = 10 * std::min((z.wick / events) / 0.8, 1.0);
  double s_distance = 10 * std::max(0.0, 1 - std::max(e.distance, 0.0) / max_distance);
  return s_pivots + s_prom + s_volume + s_fresh + s_reject + s_distance;
}

std::array<SideRate, 2> side_rates(const std::array<Counts, 2>& outcomes) {
  std::array<SideRate, 2> rates;
  for (std::size_t side = 0; side < 2; ++side) {
    std::int64_t good = outcomes[side].reversals;
    std::int64_t samples = good + outcomes[side].failures;
    double n = static_cast<double>(samples);
    // With no samples the rate is exactly 0.55, and from 20 samples on that prior no longer
    // counts. For 7 reversals in 10 the rate is about 0.61.
    double weight = std::min(n / 20, 1.0);
    rates[side].rate =
        (static_cast<double>(good) + 1) / (n + 2) * weight + 0.55 * (1 - weight);
    rates[side].samples = samples;
    rates[side].reversals = good;
  }
  return rates;
}

std::optional<Evaluation> evaluate(const Zone& z, const Series& s, const Settings& cfg,
                                   const Tracking& tr, const std::array<SideRate, 2>& rates) {
  std::size_t last = s.n - 1;
  double price = s.c[last];
  // The floor prevents division by zero when the bars have no range.
  double a_last = std::max(s.atr[last], 1e-12);
  if (z.high ? z.top < price : z.bottom > price) return std::nullopt;
  Evaluation e;
  double events = static_cast<double>(z.pivots.size()) + static_cast<double>(z.touches);
  if (s.has_volume) {
    auto p = static_cast<std::size_t>(z.pivots.back());
    e.rel_vol = ((z.volume + z.touch_volume) / events) / std::max(s.vol_avg[p], 1e-12);
  }
  // Measured in ATRs from the zone's near edge, so it is negative while price is inside the zone.
  e.distance = z.high ? (z.bottom - price) / a_last : (price - z.top) / a_last;
  e.swept_recent =
      z.swept_at && static_cast<std::int64_t>(last) - *z.swept_at <= cfg.swept_recent_bars;
  // The far limit is four times the premium one, so distant zones are still evaluated but cannot
  // be premium.
  if (e.distance < -0.5 || e.distance > 4 * cfg.max_distance) return std::nullopt;
  e.prom = prominence(s, static_cast<std::size_t>(z.pivots.front()), z.high);
  for (std::int64_t p : z.pivots) {
    e.prom = std::max(e.prom, prominence(s, static_cast<std::size_t>(p), z.high));
  }
  e.score = zone_score(z, e, s.has_volume, cfg.max_distance);
  chance_of(z, tr, rates, e);
  e.status = z.swept_at ? "swept" : z.touches > 0 ? "tested" : "fresh";
  bool real = z.pivots.size() >= 2 || e.prom >= 2.0;
  // Values exactly on a limit pass. Any sweep rules a zone out, however long ago it happened.
  e.premium = real && !(e.distance > cfg.max_distance) && !(z.touches > cfg.max_touches) &&
              !z.swept_at && !(e.score < cfg.min_score) && !(e.chance < cfg.min_chance);
  e.liquidity = s.has_volume ? z.volume + z.touch_volume : events;
  return e;
}

}  // namespace liquidity::detail
