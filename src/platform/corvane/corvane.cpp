// The gamma-prime stand-in: real per-minute figures from each minute's own chain.
#include "platform/corvane/corvane.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace corvane {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Strikes shown on each side of the at-the-money strike.
constexpr std::size_t BAND_EACH_SIDE = 10;

// Zero counts as missing here, just like NaN and infinity, so an empty quote or volatility is not
// taken for a real figure.
bool usable(double v) { return std::isfinite(v) && v != 0.0; }

// Falls back to the spot when the snapshot has no usable forward.
double forward(const quendal::ChainSnapshot& s) {
  return s.fwd && usable(*s.fwd) ? *s.fwd : s.spot;
}
// A missing expiry time becomes 0, which side_greeks turns into NaN greeks.
double years(const quendal::ChainSnapshot& s) { return s.T && usable(*s.T) ? *s.T : 0.0; }

// A column may be shorter than the strike list; positions past its end read as NaN.
double at(const quendal::Column& c, std::size_t i) { return i < c.size() ? c[i] : NaN; }

struct SideGreeks {
  std::vector<double> delta, gamma;
};

// Gives one delta and one gamma per strike. Strikes without a usable volatility or time to expiry
// get NaN instead of being left out, because callers index these lists by strike position.
SideGreeks side_greeks(const quendal::ChainSnapshot& s, const quendal::Side& side, double r, dunmere::OptionType type) {
  SideGreeks g;
  const double F = forward(s), T = years(s);
  for (std::size_t i = 0; i < s.strikes.size(); ++i) {
    const double iv = at(side.iv, i);
    if (!usable(iv) || T <= 0.0) {
      g.delta.push_back(NaN);
      g.gamma.push_back(NaN);
      continue;
    }
    const dunmere::Greeks b = dunmere::b76(F, s.strikes[i], T, r, iv, type);
    g.delta.push_back(b.delta);
    g.gamma.push_back(b.gamma);
  }
  return g;
}

// Pads with NaN or cuts the column to exactly n entries, so that it lines up with the strikes.
std::vector<double> column(const quendal::Column& c, std::size_t n) {
  std::vector<double> out(n, NaN);
  std::copy_n(c.begin(), std::min(n, c.size()), out.begin());
  return out;
}

// The volume traded since the minute before at strike position i (0 without one).
double traded(const quendal::Column& now, const quendal::Column* before, std::size_t i, double k,
              const quendal::ChainSnapshot* prev) {
  const double v = at(now, i);
  if (!std::isfinite(v)) return 0.0;
  // The first minute has nothing to compare with, so its volume counts as 0 and not as newly
  // traded.
  if (!before || !prev) return 0.0;
  std::size_t j = i;
  // The same position is tried first, as strike lists often match between minutes. If the list has
  // shifted, a binary search finds the strike, which needs the previous strikes in ascending
  // order. A strike that was not listed a minute ago gives 0.
  if (j >= prev->strikes.size() || prev->strikes[j] != k) {
    const auto it = std::lower_bound(prev->strikes.begin(), prev->strikes.end(), k);
    if (it == prev->strikes.end() || *it != k) return 0.0;
    j = static_cast<std::size_t>(it - prev->strikes.begin());
  }
  const double p = at(*before, j);
  // The volumes are running totals: 500 now against 420 before means 80 traded. A total that fell,
  // or a missing earlier one, gives 0, so the result is never negative.
  return std::isfinite(p) && v > p ? v - p : 0.0;
}

double percentile(std::vector<double> values, double pct) {
  if (values.empty()) return NaN;
  std::sort(values.begin(), values.end());
  // Interpolates linearly between the two nearest ranks, with pct expected in 0 to 100. For 10,
  // 20, 30, 40 and pct 50 the rank is 1.5, so the result is 20 + 10 * 0.5 = 25.
  const double rank = pct / 100.0 * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(rank));
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

// One contract-minute's traded premium.
struct Print {
  double ts, strike;
  // Points at the literal "CE" or "PE", so there is nothing to free.
  const char* side;
  double premium;
};

struct Minute {
  dunmere::GexResult gex;
  double delta = 0.0, prem = 0.0, cvol = 0.0, pvol = 0.0;
};

// One minute's exposure, delta flow, premium and volumes against the minute before.
Minute minute_figures(const quendal::ChainSnapshot& s, const quendal::ChainSnapshot* prev, double r,
                      std::vector<Print>& prints, std::vector<double>& premiums) {
  const std::size_t n = s.strikes.size();
  const SideGreeks ce = side_greeks(s, s.ce, r, dunmere::OptionType::kCall),
                   pe = side_greeks(s, s.pe, r, dunmere::OptionType::kPut);
  Minute m{dunmere::gex(s.strikes, column(s.ce.oi, n), column(s.pe.oi, n), ce.gamma, pe.gamma,
                        static_cast<double>(s.lot), s.spot)};
  // The calls are walked in full before the puts, and prints keeps that order within a minute.
  for (auto [side, greeks, name, prev_side] :
       {std::tuple{&s.ce, &ce, "CE", prev ? &prev->ce : nullptr}, std::tuple{&s.pe, &pe, "PE", prev ? &prev->pe : nullptr}}) {
    for (std::size_t i = 0; i < n; ++i) {
      const double vol = traded(side->volume, prev_side ? &prev_side->volume : nullptr, i, s.strikes[i], prev);
      if (vol <= 0.0) continue;
      const double ltp = at(side->ltp, i);
      // A volume of 100 at a price of 12.5 with lot 75 gives a premium of 93750. Without a price
      // the premium is 0, but the volume still counts and the zero still enters the percentile
      // pool.
      const double premium = std::isfinite(ltp) ? vol * ltp * static_cast<double>(s.lot) : 0.0;
      const double d = greeks->delta[i];
      // Put deltas are negative, so traded puts pull the minute's delta flow down while calls push
      // it up. A NaN delta is skipped, since adding it would turn the whole sum into NaN.
      if (std::isfinite(d)) m.delta += d * vol * static_cast<double>(s.lot);
      m.prem += premium;
      (name[0] == 'C' ? m.cvol : m.pvol) += vol;
      premiums.push_back(premium);
      prints.push_back(Print{s.ts, s.strikes[i], name, premium});
    }
  }
  return m;
}

double atm_iv(const quendal::ChainSnapshot& s) {
  if (s.strikes.empty() || !std::isfinite(s.spot)) return NaN;
  // The strike is chosen by the forward, whereas expected_move picks its straddle strike by the
  // spot. With both volatilities usable the result is their mean; with one, that one alone; with
  // none, NaN.
  const std::size_t i = dunmere::atm_index(s.strikes, forward(s));
  const double c = at(s.ce.iv, i), p = at(s.pe.iv, i);
  if (usable(c) && usable(p)) return (c + p) / 2.0;
  return usable(c) ? c : usable(p) ? p : NaN;
}

common::Json expected_move(const Frame& f, const Settings& settings) {
  const quendal::ChainSnapshot& last = *f.minutes.back();
  const std::size_t i = dunmere::atm_index(last.strikes, last.spot);
  const std::optional<double> straddle = dunmere::straddle(
      usable(at(last.ce.ltp, i)) ? std::optional(at(last.ce.ltp, i)) : std::nullopt,
      usable(at(last.pe.ltp, i)) ? std::optional(at(last.pe.ltp, i)) : std::nullopt);
  const std::optional<double> move = dunmere::expected_move(straddle);
  std::int64_t iv_moves = 0;
  for (std::size_t m = 1; m < f.minutes.size(); ++m) {
    const double a = atm_iv(*f.minutes[m - 1]), b = atm_iv(*f.minutes[m]);
    // Volatilities are fractions, and the factor 100 turns them into points: 0.130 to 0.133 is 0.3
    // points and counts at a threshold of 0.25. A pair with a missing side is not counted.
    if (std::isfinite(a) && std::isfinite(b) && std::fabs(b - a) * 100.0 >= settings.ivMove) ++iv_moves;
  }
  common::Json em = common::Json::object();
  em["atm"] = last.strikes[i];
  em["straddle"] = common::or_null(straddle);
  em["move"] = common::or_null(move);
  em["upper"] = move ? common::Json(last.spot + *move) : common::Json(nullptr);
  em["lower"] = move ? common::Json(last.spot - *move) : common::Json(nullptr);
  em["iv"] = std::isfinite(atm_iv(last)) ? common::Json(atm_iv(last) * 100.0) : common::Json(nullptr);
  em["ivMoves"] = iv_moves;
  return em;
}

common::Json levels_of(const dunmere::GexResult& g, const std::vector<double>& strikes) {
  std::vector<std::size_t> order(strikes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Missing exposures rank as -1, behind real ones. Comparing NaN directly would break the strict
  // ordering that the sort requires.
  const auto mag = [&](std::size_t i) { return std::isfinite(g.net[i]) ? std::fabs(g.net[i]) : -1.0; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mag(a) > mag(b); });
  const auto strike_or_null = [&](std::size_t rank) {
    // A strike with zero or missing exposure is not a level, so the result is null instead.
    return rank < order.size() && mag(order[rank]) > 0.0 ? common::Json(strikes[order[rank]]) : common::Json(nullptr);
  };
  common::Json out = common::Json::object();
  out["callWall"] = common::or_null(g.call_wall);
  out["putWall"] = common::or_null(g.put_wall);
  out["major"] = strike_or_null(0);
  out["minor"] = strike_or_null(1);
  return out;
}

}  // namespace

CallCounts& calls() {
  static CallCounts counts;
  return counts;
}

Frame frame(const quendal::MinuteSeries& minutes) {
  // Counted before the check for emptiness, so a call that throws is included.
  ++calls().frame;
  if (minutes.empty()) throw common::ValueError("The gamma view needs at least one minute.");
  Frame f;
  for (const auto& m : minutes) {
    f.strikes.insert(f.strikes.end(), m->strikes.begin(), m->strikes.end());
    f.ts.push_back(m->ts);
    f.spot.push_back(m->spot);
  }
  std::sort(f.strikes.begin(), f.strikes.end());
  // unique drops only adjacent duplicates and therefore needs the sort above. Minutes with strikes
  // 100, 110 and 110, 120 give the axis 100, 110, 120.
  f.strikes.erase(std::unique(f.strikes.begin(), f.strikes.end()), f.strikes.end());
  f.step = dunmere::strike_step(f.strikes);
  f.lot = minutes.back()->lot;
  f.minutes = minutes;
  return f;
}

Result analyse(const Frame& f, const Settings& settings, double rate) {
  ++calls().analyse;
  Result out;
  std::vector<Print> prints;
  std::vector<double> premiums;
  dunmere::GexResult last;
  for (std::size_t m = 0; m < f.minutes.size(); ++m) {
    const quendal::ChainSnapshot& s = *f.minutes[m];
    Minute fig = minute_figures(s, m ? f.minutes[m - 1].get() : nullptr, rate, prints, premiums);
    // Moves the minute's exposures from its own strike list to the shared axis. Strikes that the
    // minute did not list stay NaN, so the rows all have the same length.
    std::vector<double> row(f.strikes.size(), NaN);
    for (std::size_t i = 0; i < s.strikes.size(); ++i) {
      const auto it = std::lower_bound(f.strikes.begin(), f.strikes.end(), s.strikes[i]);
      if (it != f.strikes.end() && *it == s.strikes[i]) row[static_cast<std::size_t>(it - f.strikes.begin())] = fig.gex.net[i];
    }
    out.gex.push_back(std::move(row));
    out.net.push_back(fig.gex.net_total);
    out.zero.push_back(fig.gex.flip.value_or(NaN));
    out.delta.push_back(fig.delta);
    out.prem.push_back(fig.prem);
    out.cvol.push_back(fig.cvol);
    out.pvol.push_back(fig.pvol);
    // Counts the minutes missing before this one: timestamps 180 seconds apart give 3 - 1 = 2.
    // Spacing up to 90 seconds is treated as ordinary jitter.
    out.gap.push_back(m && f.ts[m] - f.ts[m - 1] > 90.0 ? std::floor((f.ts[m] - f.ts[m - 1]) / 60.0) - 1.0 : 0.0);
    // Moving comes last because the figures above still read fig.gex; after the loop this holds
    // the final minute, for the levels.
    last = std::move(fig.gex);
  }
  const double pct = percentile(premiums, settings.flowPct);
  // The percentile can only raise the threshold above minPremium. If it comes to 1800000 with a
  // minimum of 2500000, the minimum holds; it also applies when nothing traded.
  out.flowThr = std::isfinite(pct) ? std::max(settings.minPremium, pct) : settings.minPremium;
  out.flows = common::Json::array();
  // The flows need a second pass, since the threshold is known only after the premiums of the
  // whole day are collected.
  for (const Print& p : prints) {
    if (p.premium < out.flowThr || p.premium <= 0.0) continue;
    out.flows.push_back({{"ts", p.ts}, {"strike", p.strike}, {"side", p.side}, {"premium", p.premium}});
  }
  out.flowCount = static_cast<std::int64_t>(out.flows.size());
  out.levels = levels_of(last, f.minutes.back()->strikes);
  out.em = expected_move(f, settings);
  out.settings = {{"minPremium", settings.minPremium}, {"flowPct", settings.flowPct}, {"ivMove", settings.ivMove}};
  return out;
}

std::vector<std::size_t> band(const Frame& f, const Result&) {
  ++calls().band;
  if (f.strikes.empty()) return {};
  const std::size_t atm = dunmere::atm_index(f.strikes, f.spot.back());
  // The positions are unsigned, so atm - 10 would wrap around near the lower end. With atm 3 the
  // band runs from 0 to 13; with atm 50 on a long axis, from 40 to 60.
  const std::size_t from = atm > BAND_EACH_SIDE ? atm - BAND_EACH_SIDE : 0;
  const std::size_t to = std::min(f.strikes.size(), atm + BAND_EACH_SIDE + 1);
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

}  // namespace corvane
