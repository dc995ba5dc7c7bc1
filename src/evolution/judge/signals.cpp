/*
 * Turns a genome into long and short flags and a stop distance for every bar. The trigger proposes
 * entries, and each later step can only clear flags: the filters, the side, the session rules and
 * the warm-up cut. The stop distance is worked out in the middle of that chain, because a swing
 * stop looks at the long flags to choose its side. Series come from the Data object, which caches
 * them.
 */
#include "evolution/judge/signals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/gene_args.hpp"

namespace marnix {

namespace {

using common::Json;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Flags {
  Mask L, S;
};

Mask turned(const Directions& dr, std::int8_t to) { return _turn(*dr, to); }

// q[i] = rank[i] < pct; quiet[i] when q held on one of the five bars before i.
Mask quiet_bars(const std::vector<double>& rank, double pct) {
  // The bar itself does not count, only those before it: a low rank at bar 10 alone makes bars 11
  // to 15 quiet. Bar 0 has no earlier bar and stays 0.
  Mask quiet(rank.size(), 0);
  for (std::size_t i = 1; i < rank.size(); ++i) {
    for (std::size_t back = 1; back <= 5 && back <= i; ++back) {
      if (rank[i - back] < pct) quiet[i] = 1;
    }
  }
  return quiet;
}

// Clears flags and never sets one. Both masks hold 0 or 1 per bar, and ok must be at least as long
// as flags, since only the length of flags is used.
void keep_where(Mask& flags, const Mask& ok) {
  // Raw pointers and a local length: byte stores could alias the vectors' own fields.
  std::uint8_t* out = flags.data();
  const std::uint8_t* keep = ok.data();
  const std::size_t n = flags.size();
  for (std::size_t i = 0; i < n; ++i) out[i] &= keep[i];
}

// b is taken by value so that the result can be built in it, leaving a free to be used again for
// the other side.
Mask both(const Mask& a, Mask b) {
  keep_where(b, a);
  return b;
}

// The short level mirrors the long one: with level 30 a long needs the RSI to rise through 30 and
// a short needs it to fall through 70.
Flags rsi_levels(const std::vector<double>& r, double level) {
  return {_cross_up(r, level), _cross_dn(r, 100.0 - level)};
}

Flags orb_flags(const Data& d, const SeriesPair& range) {
  std::vector<double> hi = range.first;
  std::vector<double> lo = range.second;
  // Bars without a range get bounds no close can break, so they never fire. They also count as
  // being inside the range, which lets the first bar with a real range register a break. The
  // series are copied above because they must not be altered for other readers.
  for (double& x : hi) x = std::isnan(x) ? kInf : x;
  for (double& x : lo) x = std::isnan(x) ? -kInf : x;
  return {_cross_up(d.c(), hi), _cross_dn(d.c(), lo)};
}

Flags price_triggers(const Data& d, const std::string& kind, const Json& t, double box) {
  const auto& c = d.c();
  const std::string what = "trigger \"" + kind + "\"";
  if (kind == "donchian") {
    const SeriesArg n = gene_period(t, "n", what);
    // The channel has to be that of the bars before: a close cannot lie above its own bar's high,
    // so a channel including the bar would never be broken.
    return {_cross_up(c, *d.hh(n)), _cross_dn(c, *d.ll(n))};
  }
  if (kind == "squeeze") {
    const auto bands = d.bbwidth_rank(gene_period(t, "n", what));
    const Mask quiet = quiet_bars(bands->rank, gene_float(t, "pct", what));
    // The quiet spell and the break are separate conditions, and the breakout bar's own rank plays
    // no part in the first.
    return {both(quiet, _cross_up(c, bands->upper)), both(quiet, _cross_dn(c, bands->lower))};
  }
  if (kind == "supertrend") {
    const SeriesArg period = gene_period(t, "p", what);
    const auto dr = d.supertrend(period, gene_number(t, "m", what));
    return {turned(dr, 1), turned(dr, -1)};
  }
  if (kind == "renko") {
    const auto dr = d.renko(renko_brick(box, t, what));
    return {turned(dr, 1), turned(dr, -1)};
  }
  if (kind == "vwap") {
    const auto vw = d.vwap();
    return {_cross_up(c, *vw), _cross_dn(c, *vw)};
  }
  if (kind == "orb") return orb_flags(d, *d.opening_range(gene_whole(t, "bars", what)));
  // An unknown kind gives empty flags rather than an error, so such a genome simply never trades.
  return {Mask(d.n(), 0), Mask(d.n(), 0)};
}

// The trigger's flags by the trigger table; an unknown type never fires.
Flags trigger_flags(const Data& d, const Json& t, double box) {
  const Json& type = need(t, "type", "trigger");
  const std::string kind = type.is_string() ? type.get<std::string>() : std::string();
  const std::string what = "trigger \"" + kind + "\"";
  const auto& c = d.c();
  if (kind == "ema_cross") {
    const Series f = d.ema(gene_period(t, "fast", what));
    const Series s = d.ema(gene_period(t, "slow", what));
    return {_cross_up(*f, *s), _cross_dn(*f, *s)};
  }
  if (kind == "pullback") {
    const Series e = d.ema(gene_period(t, "ema", what));
    const Series r = d.rsi(gene_period(t, "rsi", what));
    Flags out = rsi_levels(*r, gene_float(t, "level", what));
    for (std::size_t i = 0; i < c.size(); ++i) {
      // The RSI cross counts only on the trend's side of the average, longs above and shorts
      // below. A close exactly on the average clears both.
      out.L[i] &= static_cast<std::uint8_t>(c[i] > (*e)[i]);
      out.S[i] &= static_cast<std::uint8_t>(c[i] < (*e)[i]);
    }
    return out;
  }
  if (kind == "rsi_cross") {
    const Series r = d.rsi(gene_period(t, "n", what));
    return rsi_levels(*r, gene_float(t, "level", what));
  }
  if (kind == "macd") {
    const SeriesArg fast = gene_period(t, "fast", what);
    const SeriesArg slow = gene_period(t, "slow", what);
    const auto m = d.macd(fast, slow, gene_period(t, "sig", what));
    return {_cross_up(m->first, m->second), _cross_dn(m->first, m->second)};
  }
  // Kinds not matched above are looked up here, and unknown ones end there too.
  return price_triggers(d, kind, t, box);
}

// The stop distance: k ATRs, or the swing to the last n bars' extreme but at least one ATR.
std::vector<double> stop_distance(const Data& d, const Json& stop, const Mask& L) {
  const Series atr = d.atr(14);
  const Json& type = need(stop, "type", "stop");
  std::vector<double> dist(d.n());
  // Any other type, even one that is not text, is handled as a swing stop and must therefore have
  // an "n".
  if (type.is_string() && type.get<std::string>() == "atr") {
    const double k = gene_float(stop, "k", "stop \"atr\"");
    for (std::size_t i = 0; i < dist.size(); ++i) dist[i] = (*atr)[i] * k;
    return dist;
  }
  const std::int64_t n = gene_whole(stop, "n", "swing stop");
  const Series lw = d.lowest(n);
  const Series hw = d.highest(n);
  const auto& c = d.c();
  for (std::size_t i = 0; i < dist.size(); ++i) {
    // With a close of 100, a lowest low of 97 and an ATR of 2 the distance is 3; with a low of 99
    // the ATR wins and it is 2.
    const double long_dist = std::max(c[i] - (*lw)[i], (*atr)[i]);
    const double short_dist = std::max((*hw)[i] - c[i], (*atr)[i]);
    // A bar with both flags gets the long distance, and a bar with no long flag gets the short one
    // even if nothing fires there.
    dist[i] = L[i] ? long_dist : short_dist;
  }
  return dist;
}

}  // namespace

// The order of steps matters. The side is applied before the stop distance, so a short-only genome
// gets short distances throughout, and the session and warm-up cuts come after it, so they do not
// alter the distances.
EntrySignals signals(const Data& d, const Json& g, double box, EntryRules rules) {
  Flags f = trigger_flags(d, need(g, "trigger", "genome"), box);
  const Json& filters = need(g, "filters", "genome");
  if (!filters.is_array()) throw common::ValueError("The genome's \"filters\" must be a list of filter genes.");
  for (const Json& gene : filters) {
    const FilterMasks m = _filter(d, gene, box);
    // Masks are ANDed in, so a bar must pass every filter and the order of the filters does not
    // change the flags.
    keep_where(f.L, m.long_ok);
    keep_where(f.S, m.short_ok);
  }
  const Json& side = need(g, "side", "genome");
  // The view points into the genome's own string, so nothing is copied. Any value other than
  // "long" or "short" keeps both sides.
  const std::string_view side_text = side.is_string() ? std::string_view(side.get_ref<const std::string&>()) : "";
  if (side_text == "long") std::fill(f.S.begin(), f.S.end(), 0);
  if (side_text == "short") std::fill(f.L.begin(), f.L.end(), 0);
  std::vector<double> dist = stop_distance(d, need(g, "stop", "genome"), f.L);
  // Raw mode skips only this step; the warm-up cut below applies in both modes.
  if (rules == EntryRules::kSessions) {
    keep_where(f.L, d.entry_ok());
    keep_where(f.S, d.entry_ok());
  }
  // Capped at the number of bars, since a set shorter than the warm-up would otherwise be filled
  // past its end. Such a set gets no signals at all.
  const auto warm = static_cast<std::ptrdiff_t>(std::min<std::size_t>(WARMUP, d.n()));
  std::fill(f.L.begin(), f.L.begin() + warm, 0);
  std::fill(f.S.begin(), f.S.begin() + warm, 0);
  return {std::move(f.L), std::move(f.S), std::move(dist)};
}

}  // namespace marnix
