// Vega of a strike band and its change, delta bands, gamma exposure, historical volatility,
// IV percentile and the 25-delta skew.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

// Marks an IV that could not be found; the sums below test for it and skip the contract.
const double NaN = std::numeric_limits<double>::quiet_NaN();

enum class VegaMode { Oi, Plain, Otm };

VegaMode mode_of(std::string_view mode) {
  if (mode == "oi") return VegaMode::Oi;
  if (mode == "plain") return VegaMode::Plain;
  if (mode == "otm") return VegaMode::Otm;
  throw common::ValueError("The vega mode must be oi, plain or otm.");
}

// Strikes match by exact equality, so both lists must carry identical doubles; a NaN strike
// matches nothing.
bool contains(std::span<const double> set, double k) {
  return std::find(set.begin(), set.end(), k) != set.end();
}

// A membership test for a set walked once per strike: sorted sets (what delta_band and
// move_band hand out) are searched by halves, any other order linearly.
class StrikeSet {
 public:
  // The set is viewed, not copied, so the caller's list must outlive this object and keep its
  // order, which is checked just once here.
  explicit StrikeSet(std::span<const double> set) : set_(set), sorted_(std::is_sorted(set.begin(), set.end())) {}
  bool has(double k) const {
    return sorted_ ? std::binary_search(set_.begin(), set_.end(), k) : contains(set_, k);
  }

 private:
  std::span<const double> set_;
  bool sorted_;
};

// The contract's own IV, else one solved from a live price; NaN when neither.
double contract_iv(const BandQuote& q, double F, double K, double T, double r) {
  // The comparison turns away NaN, zero and negative values; isfinite is still needed for
  // infinity.
  if (q.iv > 0.0 && std::isfinite(q.iv)) return q.iv;
  // A stale price is not solved, and the negated comparison also catches a NaN price.
  if (!q.fresh || !(q.ltp > 0.0)) return NaN;
  return implied_vol(q.ltp, F, K, T, r, q.side).value_or(NaN);
}

// Weight of a contract in the band, 0 when the mode leaves it out.
double weight_of(const BandQuote& q, double centre, double lot, VegaMode mode) {
  // Plain mode leaves out both open interest and lot, so a contract with no OI still counts.
  if (mode == VegaMode::Plain) return 1.0;
  // Strict comparisons keep the centre strike on both sides. With centre 100, a call at 95 and a
  // put at 105 are dropped.
  if (mode == VegaMode::Otm && (q.side == OptionType::kCall ? q.strike < centre : q.strike > centre)) return 0.0;
  // Unknown OI becomes 0, and the callers then skip the contract on its zero weight.
  const double oi = std::isfinite(q.oi) ? q.oi : 0.0;
  return oi * lot;
}

void same_length(std::size_t a, std::size_t b) {
  if (a != b) throw common::ValueError("The lists must be as long as the strikes.");
}

}  // namespace

// Makes one pass over the quotes, adding each contract's Black-76 vega times its weight to the
// total of its side.
std::pair<double, double> vega_lines(std::span<const BandQuote> quotes, double F, double T,
                                     double r, std::span<const double> band_strikes,
                                     double centre, double lot, std::string_view mode) {
  // The mode is read before the early return, so an unknown mode throws even when no time is left.
  const VegaMode m = mode_of(mode);
  double ce = 0.0, pe = 0.0;
  // Written as a negation so that a NaN T also returns zeros.
  if (!(T > 0.0)) return {ce, pe};
  for (const auto& q : quotes) {
    if (!contains(band_strikes, q.strike)) continue;
    const double iv = contract_iv(q, F, q.strike, T, r);
    const double w = weight_of(q, centre, lot, m);
    // One NaN IV let through would turn the whole side's total into NaN.
    if (std::isnan(iv) || w == 0.0) continue;
    (q.side == OptionType::kCall ? ce : pe) += b76(F, q.strike, T, r, iv, q.side).vega * w;
  }
  return {ce, pe};
}

// Works like vega_lines, but scales each vega by the IV move since the start: from 0.18 to 0.20 is
// 2 points. Today's IV sets the vega, not the starting one.
std::pair<double, double> vega_change(std::span<const BandQuote> quotes, const IvMap& start_iv,
                                      double F, double T, double r,
                                      std::span<const double> band_strikes, double centre,
                                      double lot, std::string_view mode) {
  const VegaMode m = mode_of(mode);
  double ce = 0.0, pe = 0.0;
  if (!(T > 0.0)) return {ce, pe};
  for (const auto& q : quotes) {
    const auto start = start_iv.find({q.strike, q.side});
    // A contract with no starting IV has no change to measure and is left out, not counted from
    // zero.
    if (start == start_iv.end() || !contains(band_strikes, q.strike)) continue;
    const double iv = contract_iv(q, F, q.strike, T, r);
    const double w = weight_of(q, centre, lot, m);
    if (std::isnan(iv) || !std::isfinite(start->second) || w == 0.0) continue;
    // Vega per point times the IV move in points.
    const double moved = b76(F, q.strike, T, r, iv, q.side).vega * (iv - start->second) * 100.0;
    (q.side == OptionType::kCall ? ce : pe) += moved * w;
  }
  return {ce, pe};
}

std::pair<std::vector<double>, std::vector<double>> delta_band(
    std::span<const double> strikes, std::span<const double> ce_delta,
    std::span<const double> pe_delta, double lo, double hi) {
  // Both lengths are checked up front because the loop indexes all three lists by the strike's
  // position.
  same_length(strikes.size(), ce_delta.size());
  same_length(strikes.size(), pe_delta.size());
  std::vector<double> calls, puts;
  for (std::size_t i = 0; i < strikes.size(); ++i) {
    // Put deltas are negative, so their size is compared with the same bounds. A NaN delta fails
    // both comparisons and drops out.
    const double c = ce_delta[i], p = std::fabs(pe_delta[i]);
    if (c >= lo && c <= hi) calls.push_back(strikes[i]);
    if (p >= lo && p <= hi) puts.push_back(strikes[i]);
  }
  // Ascending order is part of the result: StrikeSet can then search it by halves.
  std::sort(calls.begin(), calls.end());
  std::sort(puts.begin(), puts.end());
  return {calls, puts};
}

double vega_of(std::span<const double> strikes, std::span<const double> vegas,
               std::span<const double> chosen) {
  same_length(strikes.size(), vegas.size());
  // Built once before the loop, so the order check is not repeated for each strike.
  const StrikeSet set(chosen);
  double total = 0.0;
  for (std::size_t i = 0; i < strikes.size(); ++i)
    if (std::isfinite(vegas[i]) && set.has(strikes[i])) total += vegas[i];
  return total;
}

std::vector<double> move_band(std::span<const double> first_strikes, std::int64_t first_atm,
                              std::span<const double> last_strikes, std::int64_t last_atm,
                              std::span<const double> chosen) {
  // Positions far past any chain would overflow the shift below.
  constexpr std::int64_t kFar = std::int64_t{1} << 53;
  // Within 2^53 either way, the index arithmetic below stays far inside 64 bits.
  if (first_atm < -kFar || first_atm > kFar || last_atm < -kFar || last_atm > kFar) {
    throw common::ValueError("The ATM positions lie too far outside the strike lists.");
  }
  std::vector<double> out;
  const auto n_last = static_cast<std::int64_t>(last_strikes.size());
  for (std::size_t i = 0; i < first_strikes.size(); ++i) {
    if (!contains(chosen, first_strikes[i])) continue;
    // Keeps the distance from the ATM strike: index 2 with the ATM moving from 1 to 2 becomes 2 -
    // 1 + 2 = 3.
    const std::int64_t to = static_cast<std::int64_t>(i) - first_atm + last_atm;
    // A target off either end is dropped, not clamped to the last strike, so the moved band can be
    // shorter.
    if (to >= 0 && to < n_last) out.push_back(last_strikes[static_cast<std::size_t>(to)]);
  }
  // Sorting must come first, since unique removes just neighbouring duplicates.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace dunmere
