/*
 * Derives a forward and time to expiry for a chain, then replaces both IV columns with
 * volatilities solved from the prices, falling back to the source's own IV. Both sides are solved
 * on the same forward, so it is worked out before either. atm_iv does not enrich; it averages
 * whatever IV the snapshot holds.
 */
#include "option_data/snapshot/enrich.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/store/settings.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

// A T of 0 counts as set, but a forward of 0 does not: such a snapshot is solved again.
bool already_enriched(const ChainSnapshot& snap) {
  const bool fwd_set = snap.fwd && !is_null(*snap.fwd) && *snap.fwd != 0.0;
  const bool t_set = snap.T && !is_null(*snap.T);
  return fwd_set && t_set && snap.ivSolved.value_or(false);
}

double years_to_expiry(const ChainSnapshot& snap) {
  if (!snap.has(Key::expiry) || snap.expiry.empty()) return 0.0;
  require(snap, Key::ts);
  return dunmere::year_fraction(snap.expiry, snap.ts);
}

// A source IV above 3 is a percentage; inside (0.005, 5) it is usable.
std::optional<double> source_iv(double b) {
  if (is_null(b) || b == 0.0) return std::nullopt;
  // 18.5 becomes 0.185, while 500 becomes 5.0 and fails the open upper bound.
  if (b > 3.0) b = b / 100.0;
  if (b > 0.005 && b < 5.0) return b;
  return std::nullopt;
}

void solve_side(Side& side, const Column& strikes, double F, double T, double rate,
                dunmere::OptionType type) {
  // The shortest column sets the length, so the result may cover fewer strikes than the chain.
  const std::size_t n = std::min({strikes.size(), side.ltp.size(), side.iv.size()});
  Column out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = side.ltp[i];
    std::optional<double> iv;
    if (!is_null(p) && p != 0.0) iv = dunmere::implied_vol(p, F, strikes[i], T, rate, type);
    if (!iv) iv = source_iv(side.iv[i]);
    out.push_back(iv && *iv != 0.0 ? common::round_to(*iv, 5) : NULL_VALUE);
  }
  side.iv = std::move(out);
  // Bit 4 is iv in SIDE_FIELDS. The solved values are floats, so marks left from integer input
  // must go, or a value such as 3.0 would be written as 3.
  side.whole_columns &= static_cast<std::uint16_t>(~(1U << 4));
  side.whole_entries[4].clear();
}

}  // namespace

ChainSnapshot& enrich(ChainSnapshot& snap, std::optional<double> r) {
  if (already_enriched(snap)) return snap;
  for (Key k : {Key::strikes, Key::spot, Key::ce, Key::pe}) require(snap, k);
  const double rate_used = r ? *r : rate();
  const double T = years_to_expiry(snap);
  const double F = snap.strikes.empty()
                       ? snap.spot
                       : dunmere::synthetic_forward(snap.strikes, snap.ce.ltp, snap.pe.ltp, snap.spot, T, rate_used);
  solve_side(snap.ce, snap.strikes, F, T, rate_used, dunmere::OptionType::kCall);
  solve_side(snap.pe, snap.strikes, F, T, rate_used, dunmere::OptionType::kPut);
  // A replaced fwd or T that was read as an integer must now be written as a float.
  snap.whole_keys &= ~((1U << static_cast<unsigned>(Key::fwd)) | (1U << static_cast<unsigned>(Key::T)));
  snap.set<Key::fwd>(F);
  snap.set<Key::T>(T);
  snap.set<Key::ivSolved>(true);
  return snap;
}

std::optional<double> atm_iv(const ChainSnapshot& snap) {
  if (snap.strikes.empty()) return std::nullopt;
  const bool fwd_set = snap.fwd && !is_null(*snap.fwd) && *snap.fwd != 0.0;
  if (!fwd_set) require(snap, Key::spot);
  for (Key k : {Key::ce, Key::pe}) require(snap, k);
  const double price = fwd_set ? *snap.fwd : snap.spot;
  const std::size_t i = dunmere::atm_index(snap.strikes, price);
  double sum = 0.0;
  int count = 0;
  for (const Column* iv : {&snap.ce.iv, &snap.pe.iv}) {
    // A zero or null side is left out of the mean: 0.18 and 0 give 0.18, not 0.09.
    if (i < iv->size() && !is_null((*iv)[i]) && (*iv)[i] != 0.0) {
      sum += (*iv)[i];
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

}  // namespace quendal
