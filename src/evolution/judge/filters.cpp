// The masks of one filter gene: where a long and a short signal may stand.
#include <algorithm>
#include <string>

#include "common/numbers/numbers.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/judge/signals.hpp"

namespace marnix {

namespace {

using common::Json;

// Calls pred once per bar index and stores its answer as 0 or 1, the form that the bitwise AND in
// signals.cpp relies on.
template <class Pred>
Mask mask_where(std::size_t n, Pred pred) {
  Mask m(n);
  std::uint8_t* out = m.data();  // a raw pointer: byte stores could alias the vector itself
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(pred(i));
  return m;
}

// For filters that do not depend on the side. The long mask must be copied from m before m is
// moved into the short one.
FilterMasks same_for_both(Mask m) {
  FilterMasks out{m, {}};
  out.short_ok = std::move(m);
  return out;
}

// Both comparisons are strict, so a bar closing exactly on the average, or one whose average is
// NaN, passes neither side.
FilterMasks against_average(const Data& d, const Series& e) {
  const auto& c = d.c();
  return {mask_where(d.n(), [&](std::size_t i) { return c[i] > (*e)[i]; }),
          mask_where(d.n(), [&](std::size_t i) { return c[i] < (*e)[i]; })};
}

// A direction of 0, as before the first renko brick, passes neither side.
FilterMasks directions(const Data& d, const Directions& dr) {
  return {mask_where(d.n(), [&](std::size_t i) { return (*dr)[i] == 1; }),
          mask_where(d.n(), [&](std::size_t i) { return (*dr)[i] == -1; })};
}

enum class Volatility { kRising, kFalling };

// The ATR(14) against its own mean over n bars, cached under "atravg" + n.
FilterMasks volatility(const Data& d, const Json& f, const std::string& what, Volatility want) {
  const SeriesArg n = gene_period(f, "n", what);
  const Series atr = d.atr(14);
  // The cache key carries n as the gene wrote it, while the average itself runs over the whole
  // part of n.
  const auto avg = d.get<std::vector<double>>(series_key("atravg", {n}), [&] { return _sma(*atr, n.period(what)); });
  return same_for_both(mask_where(d.n(), [&](std::size_t i) {
    return want == Volatility::kRising ? (*atr)[i] > (*avg)[i] : (*atr)[i] < (*avg)[i];
  }));
}

// Minutes in [start, start + len) on the 1440-minute circle; every minute when the end
// falls on the start.
FilterMasks time_window(const Data& d, const Json& f, const std::string& what) {
  const std::int64_t start = gene_int(f, "start", what);
  // Start 1380 with len 120 ends at 1500, which wraps to 60, so the window runs over midnight.
  // gene_int bounds both numbers, so the sum cannot overflow.
  const std::int64_t end = common::floor_mod(start + gene_int(f, "len", what), 1440);
  const auto& minute = d.minute();
  if (start < end) {
    return same_for_both(mask_where(d.n(), [&](std::size_t i) { return minute[i] >= start && minute[i] < end; }));
  }
  // Reached when the window wraps, where a minute needs to meet only one of the two bounds. Start
  // 300 with len 1440 also lands here: end is 300 again, and every minute is either >= 300 or <
  // 300.
  return same_for_both(mask_where(d.n(), [&](std::size_t i) { return minute[i] >= start || minute[i] < end; }));
}

FilterMasks volume(const Data& d, const Json& f, const std::string& what) {
  const double min = gene_float(f, "min", what);
  const Series avg = d.sma_v(20);
  const auto& v = d.v();
  // The tiny floor matters where the average volume is 0: without it a bar with no volume would
  // pass as 0 >= 0. With min 1.5 the threshold becomes 1.5e-12, which any real volume clears.
  return same_for_both(mask_where(d.n(), [&](std::size_t i) { return v[i] >= min * std::max((*avg)[i], 1e-12); }));
}

FilterMasks rsi_zone(const Data& d, const Json& f, const std::string& what) {
  const Series r = d.rsi(gene_period(f, "n", what));
  const double cap = gene_float(f, "cap", what);
  // The short bound mirrors the long one around 50. A cap of 70 allows longs below 70 and shorts
  // above 30, so an RSI of 50 passes both.
  const double floor = 100.0 - cap;
  return {mask_where(d.n(), [&](std::size_t i) { return (*r)[i] < cap; }),
          mask_where(d.n(), [&](std::size_t i) { return (*r)[i] > floor; })};
}

}  // namespace

// Picks the mask builder by the gene's type. A missing type throws, but a type that is not text is
// treated like an unknown one and falls through to the last line. The box matters only to
// renko_dir.
FilterMasks _filter(const Data& d, const Json& f, double box) {
  const Json& type = need(f, "type", "filter gene");
  const std::string kind = type.is_string() ? type.get<std::string>() : std::string();
  const std::string what = "filter \"" + kind + "\"";
  if (kind == "trend") return against_average(d, d.ema(gene_period(f, "n", what)));
  // The period is cut to a whole number before it is multiplied: n = 20.7 gives 4 * 20 = 80 bars,
  // not 82.
  if (kind == "htf") return against_average(d, d.ema(4 * gene_whole(f, "n", what)));
  if (kind == "vol_up") return volatility(d, f, what, Volatility::kRising);
  if (kind == "vol_down") return volatility(d, f, what, Volatility::kFalling);
  if (kind == "window") return time_window(d, f, what);
  if (kind == "volume") return volume(d, f, what);
  if (kind == "renko_dir") {
    return directions(d, d.renko(renko_brick(box, f, what)));
  }
  if (kind == "st_dir") {
    const SeriesArg period = gene_period(f, "p", what);
    return directions(d, d.supertrend(period, gene_number(f, "m", what)));
  }
  if (kind == "rsi_zone") return rsi_zone(d, f, what);
  // All ones leave the flags unchanged when signals() ANDs the masks in.
  return same_for_both(Mask(d.n(), 1));
}

}  // namespace marnix
