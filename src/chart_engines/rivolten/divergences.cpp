/*
 * Pairs each fresh RSI swing with an earlier swing of the same side and records a divergence when
 * price and RSI disagree. find_divergences moves through the bars, keeps separate histories of low
 * and high swings, and hands each new swing to pair_search. That offers the earlier swings,
 * nearest first, to try_pair, which applies the tests, scores and grades the pair and fills the
 * record. The histories must stay in rising bar order, because the search stops at the first gap
 * that is too wide.
 */
#include <algorithm>
#include <cmath>

#include "chart_engines/rivolten/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace rivolten::detail {

namespace {

bool is_hidden(Kind k) { return k == Kind::hbull || k == Kind::hbear; }

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::bull:
      return "bull";
    case Kind::hbull:
      return "hbull";
    case Kind::bear:
      return "bear";
    default:
      return "hbear";
  }
}

// Price and RSI moving apart; strict comparisons, so equal swings give no kind.
std::optional<Kind> classify(bool high, double r1, double r2, double price1, double price2) {
  // Lows at 100 then 99 with RSI 25 then 32 are bull; lows at 99 then 100 with RSI 32 then 25 are
  // hbull.
  if (!high) {
    if (price2 < price1 && r2 > r1) return Kind::bull;
    if (price2 > price1 && r2 < r1) return Kind::hbull;
  } else {
    if (price2 > price1 && r2 < r1) return Kind::bear;
    if (price2 < price1 && r2 > r1) return Kind::hbear;
  }
  return std::nullopt;
}

// Regular kinds want the second swing on its own side of 50, hidden kinds the trend.
bool context_fits(Kind k, double r2, int trend) {
  switch (k) {
    case Kind::bull:
      return r2 < 50;
    case Kind::bear:
      return r2 > 50;
    case Kind::hbull:
      return trend == 1;
    default:
      return trend == -1;
  }
}

double clamp01(double x) { return std::max(0.0, std::min(1.0, x)); }

// How deep the pair sits in its zone, 0 to 1.
double zone_depth(const PairFacts& f) {
  // A line that is null or exactly zero falls back to 70 or 30.
  const double top = f.ob && *f.ob != 0.0 ? *f.ob : 70.0;
  const double bottom = f.os && *f.os != 0.0 ? *f.os : 30.0;
  // With the bottom at 30, depth is 0 at RSI 45, 0.5 at 37.5 and 1 from 30 down; the lower swing
  // counts.
  if (f.kind == Kind::bull) return clamp01((bottom + 15 - std::min(f.r1, f.r2)) / 15);
  if (f.kind == Kind::bear) return clamp01((std::max(f.r1, f.r2) - (top - 15)) / 15);
  // Hidden kinds have no zone to sit in, so they take a flat 0.6, worth 21 of the 35 points.
  return 0.6;
}

}  // namespace

// Adds four terms worth up to 35, 25, 25 and 15 points. f.atr is a divisor, so the caller must
// pass it non-zero, as try_pair does.
std::int64_t divergence_score(const PairFacts& f) {
  double score = 35 * zone_depth(f);
  // Full at 15 RSI points apart; 7 points give 11.67.
  score = score + std::min(25.0, std::fabs(f.r2 - f.r1) * 25 / 15);
  // Full at 4 ATR apart; one ATR gives 6.25.
  score = score + std::min(25.0, std::fabs(f.price2 - f.price1) / f.atr * 25 / 4);
  score = score + (f.gap <= 25 ? 15 : f.gap <= 45 ? 8 : 3);
  score = std::max(0.0, std::min(100.0, score));
  return common::round_to_int(score).value_or(0);
}

char grade_of(std::int64_t score) {
  if (score >= 75) return 'A';
  if (score >= 55) return 'B';
  return 'C';
}

namespace {

// Holds references only, so it must not outlive the inputs and the Swings object in
// find_divergences.
struct Pairing {
  const Series& s;
  const Zones& z;
  const Settings& cfg;
  const Swings& sw;
};

// The tests of one candidate pair in their documented order; the record when all pass.
std::optional<Divergence> try_pair(const Pairing& ctx, std::ptrdiff_t p1, std::ptrdiff_t p,
                                   bool high) {
  const auto& s = ctx.s;
  const auto up = static_cast<std::size_t>(p);
  const PricePoint second = ctx.sw.price_at(p, high);
  const PricePoint first = ctx.sw.price_at(p1, high);
  // Both RSI values are read unchecked, so p1 and p must be bars that Swings::swing accepted.
  const double r2 = *s.rsi[up];
  const double r1 = *s.rsi[static_cast<std::size_t>(p1)];
  // A zero ATR would divide by zero in the score.
  const double atr = s.atr[up] == 0.0 ? 1e-9 : s.atr[up];
  if (std::fabs(r2 - r1) < ctx.cfg.min_diff) return std::nullopt;
  if (std::fabs(second.price - first.price) < 0.1 * atr) return std::nullopt;
  const auto kind = classify(high, r1, r2, first.price, second.price);
  if (!kind) return std::nullopt;
  if (is_hidden(*kind) ? !ctx.cfg.want_hidden : !ctx.cfg.want_regular) return std::nullopt;
  if (!context_fits(*kind, r2, ctx.z.trend[up])) return std::nullopt;
  if (!ctx.sw.clear_sight(p1, p, high)) return std::nullopt;

  // This is the bar the outer loop stands on, so the index is within the series.
  const std::ptrdiff_t confirm = p + ctx.cfg.right;
  Divergence d;
  d.kind = *kind;
  d.i1 = p1;
  d.i2 = p;
  d.confirm_index = confirm;
  d.from_time = s.t[static_cast<std::size_t>(p1)];
  d.to_time = s.t[up];
  d.time = s.t[static_cast<std::size_t>(confirm)];
  // Only the record is rounded; the score below uses the full RSI values.
  d.rsi1 = common::round_to(r1, 2);
  d.rsi2 = common::round_to(r2, 2);
  d.price1 = first.price;
  d.price2 = second.price;
  d.price_time1 = s.t[static_cast<std::size_t>(first.bar)];
  d.price_time2 = s.t[static_cast<std::size_t>(second.bar)];
  d.score = divergence_score(
      {*kind, r1, r2, first.price, second.price, atr, p - p1, ctx.z.ob_line[up], ctx.z.os_line[up]});
  d.grade = grade_of(d.score);
  return d;
}

// Walks the earlier swings of the same side from the nearest; the first pair that passes wins.
std::optional<Divergence> pair_search(const Pairing& ctx, const std::vector<std::ptrdiff_t>& history,
                                      std::ptrdiff_t p, bool high) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const std::ptrdiff_t gap = p - *it;
    // Too near only skips this swing, since older ones lie further back; too far ends the walk,
    // since every older gap is wider still.
    if (gap < ctx.cfg.min_bars) continue;
    if (gap > ctx.cfg.max_bars) break;
    if (auto d = try_pair(ctx, *it, p, high)) return d;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Divergence> find_divergences(const Series& s, const Zones& z, const Settings& cfg) {
  const Swings sw(s, cfg.left, cfg.right);
  const Pairing ctx{s, z, cfg, sw};
  std::vector<std::ptrdiff_t> lows, highs;
  std::vector<Divergence> out;
  const auto n = static_cast<std::ptrdiff_t>(s.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // A swing is judged only once cfg.right bars follow it, so results come out in order of
    // confirmation.
    const std::ptrdiff_t p = i - cfg.right;
    if (p < cfg.left) continue;
    for (bool high : {false, true}) {
      if (!sw.swing(p, high)) continue;
      auto& history = high ? highs : lows;
      if (auto d = pair_search(ctx, history, p, high)) out.push_back(*d);
      // Stored after the search so a swing never meets itself, and stored whether or not it
      // paired, so it can open a later pair.
      history.push_back(p);
    }
  }
  return out;
}

common::Json to_json(const Divergence& d) {
  const bool buy = d.kind == Kind::bull || d.kind == Kind::hbull;
  // The grade is a char and goes in as a one-letter string, because a bare char would become a
  // number in the JSON.
  return record({{"kind", kind_name(d.kind)},
                      {"side", buy ? "buy" : "sell"},
                      {"hidden", is_hidden(d.kind)},
                      {"i1", d.i1},
                      {"i2", d.i2},
                      {"fromTime", d.from_time},
                      {"toTime", d.to_time},
                      {"time", d.time},
                      {"confirmIndex", d.confirm_index},
                      {"rsi1", d.rsi1},
                      {"rsi2", d.rsi2},
                      {"price1", d.price1},
                      {"price2", d.price2},
                      {"priceTime1", d.price_time1},
                      {"priceTime2", d.price_time2},
                      {"score", d.score},
                      {"grade", std::string(1, d.grade)}});
}

}  // namespace rivolten::detail
