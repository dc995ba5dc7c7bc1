// The model's settlement odds: the ATM IV by spot, the lognormal tail and the strike buckets.
#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "option_engines/saltor/detail.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {

using namespace detail;

std::optional<double> atm_iv(const ChainSnapshot& snap) {
  require(snap, Key::strikes);
  const std::size_t i = dunmere::atm_index(snap.strikes, spot_of(snap));
  const double c = entry(side_of(snap, Key::ce).iv, i, "ce", "iv");
  const double p = entry(side_of(snap, Key::pe).iv, i, "pe", "iv");
  if (is_set(c) && is_set(p)) return (c + p) / 2.0;
  if (is_set(c)) return c;
  if (is_set(p)) return p;
  return std::nullopt;
}

double _lognormal_above(double S, double X, double sigma_t) {
  if (X <= 0.0) return 1.0;
  if (sigma_t <= 0.0) return S > X ? 1.0 : 0.0;
  // The logarithm has no value here; C++ would hand back NaN and the odds would read 0.
  if (S <= 0.0) throw common::ValueError("The settlement odds need a spot above 0.");
  return dunmere::norm_cdf((std::log(S / X) - sigma_t * sigma_t / 2.0) / sigma_t);
}

std::vector<double> pin_probabilities(std::span<const double> strikes, double S, double iv, double T) {
  std::vector<double> out;
  if (strikes.empty()) return out;
  const double sig = iv * std::sqrt(std::max(T, 0.0));
  const std::size_t n = strikes.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = i == 0 ? 1.0 : _lognormal_above(S, (strikes[i - 1] + strikes[i]) / 2.0, sig);
    const double hi = i + 1 == n ? 0.0 : _lognormal_above(S, (strikes[i] + strikes[i + 1]) / 2.0, sig);
    const double chance = lo - hi;
    out.push_back(chance > 0.0 ? chance : 0.0);
  }
  return out;
}

}  // namespace saltor
