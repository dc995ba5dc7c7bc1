// The gamma view: Black-76 gammas at each contract's own IV, the option math's exposure
// record, and how close spot sits to the flip.
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/saltor/detail.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {

using namespace detail;

namespace {

// One side's gammas along the strikes, 0.0 where the IV is not set or no time is left.
std::vector<double> side_gammas(const ChainSnapshot& snap, const quendal::Side& side, dunmere::OptionType type, double F,
                                double T, double rate) {
  const std::size_t n = std::min(snap.strikes.size(), side.iv.size());
  std::vector<double> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double iv = side.iv[i];
    out.push_back(is_set(iv) && T > 0.0 ? dunmere::b76(F, snap.strikes[i], T, rate, iv, type).gamma : 0.0);
  }
  return out;
}

}  // namespace

Json gamma_view(const ChainSnapshot& snap, double rate, std::optional<double> em) {
  require(snap, Key::strikes);
  require(snap, Key::lot);
  const double S = spot_of(snap);
  const double F = forward_of(snap);
  const double T = t_of(snap);
  const quendal::Side& ce = side_of(snap, Key::ce);
  const quendal::Side& pe = side_of(snap, Key::pe);
  const std::vector<double> ce_g = side_gammas(snap, ce, dunmere::OptionType::kCall, F, T, rate);
  const std::vector<double> pe_g = side_gammas(snap, pe, dunmere::OptionType::kPut, F, T, rate);
  Json out = dunmere::to_json(
      dunmere::gex(snap.strikes, ce.oi, pe.oi, ce_g, pe_g, static_cast<double>(snap.lot), S));
  if (!out.contains("flip")) throw common::ValueError("The gamma exposure record has no flip.");
  const std::optional<double> flip = common::number_of(out["flip"]);
  bool accel = false;
  if (flip && is_set(em)) accel = std::fabs(S - *flip) < ACCEL * *em;
  out["accel"] = accel;
  out["flipDistance"] = flip ? rounded(std::fabs(S - *flip), 1) : Json(nullptr);
  return out;
}

}  // namespace saltor
