// Gamma exposure in rupees crore per 1 % move: gamma x OI x lot x spot^2 x 0.01 / 1e7.
// Dealers are taken long the calls and short the puts, so calls count positive.
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Finds the strike with the largest positive exposure on one side. best starts at 0 and the
// comparison is strict, so NaN and non-positive entries never win, a side without a positive entry
// gives nullopt, and of equal peaks the first in list order stays: {2, NaN, 5, 5} gives
// strikes[2].
std::optional<double> wall(std::span<const double> strikes, const std::vector<double>& side) {
  std::optional<double> at;
  double best = 0.0;
  for (std::size_t i = 0; i < side.size(); ++i)
    if (side[i] > best) best = side[i], at = strikes[i];
  return at;
}

// Where the running net total walked up the strikes changes sign, the crossing nearest spot.
std::optional<double> flip_level(std::span<const double> strikes, const std::vector<double>& net,
                                 double spot) {
  std::optional<double> best;
  double run = 0.0, prev_run = 0.0;
  bool started = false;
  for (std::size_t i = 0; i < net.size(); ++i) {
    // A missing net leaves the running total as it was, so one NaN does not spoil the later
    // strikes.
    if (!std::isfinite(net[i])) continue;
    prev_run = run;
    run += net[i];
    if (started && i > 0 && ((prev_run < 0.0 && run > 0.0) || (prev_run > 0.0 && run < 0.0))) {
      const double k0 = strikes[i - 1], k1 = strikes[i];
      // Linear interpolation between the two strikes: with totals of -3 at 100 and 1 at 110 the
      // level is 100 + 10 x 3 / 4 = 107.5. The signs differ strictly, so the divisor is never 0.
      const double at = k0 + (k1 - k0) * (-prev_run) / (run - prev_run);
      if (!best || std::fabs(at - spot) < std::fabs(*best - spot)) best = at;
    }
    started = true;
  }
  return best;
}

}  // namespace

GexResult gex(std::span<const double> strikes, std::span<const double> ce_oi,
              std::span<const double> pe_oi, std::span<const double> ce_gamma,
              std::span<const double> pe_gamma, double lot, double spot) {
  const std::size_t n = strikes.size();
  if (ce_oi.size() != n || pe_oi.size() != n || ce_gamma.size() != n || pe_gamma.size() != n)
    throw common::ValueError("The OI and gamma lists must be as long as the strikes.");
  const double scale = lot * spot * spot * 0.01 / 1e7;
  GexResult g{{}, {}, {}, {}, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < n; ++i) {
    // Missing OI counts as 0, while a missing gamma gives NaN, so that strike shows as unknown
    // rather than flat.
    const double co = std::isfinite(ce_oi[i]) ? ce_oi[i] : 0.0;
    const double po = std::isfinite(pe_oi[i]) ? pe_oi[i] : 0.0;
    const double c = std::isfinite(ce_gamma[i]) ? ce_gamma[i] * co * scale : NaN;
    const double p = std::isfinite(pe_gamma[i]) ? pe_gamma[i] * po * scale : NaN;
    g.ce.push_back(c);
    g.pe.push_back(p);
    g.net.push_back(c - p);
    g.abs.push_back(c + p);
    // c - p is finite only when both sides are, so a strike lacking either gamma is left out of
    // both totals, though its known side still reaches ce or pe and can be a wall.
    if (std::isfinite(c - p)) g.net_total += c - p, g.abs_total += c + p;
  }
  g.call_wall = wall(strikes, g.ce);
  g.put_wall = wall(strikes, g.pe);
  g.flip = flip_level(strikes, g.net, spot);
  return g;
}

common::Json to_json(const GexResult& g) {
  common::Json out = common::Json::object();
  out["net"] = g.net;
  out["abs"] = g.abs;
  out["ce"] = g.ce;
  out["pe"] = g.pe;
  out["netTotal"] = g.net_total;
  out["absTotal"] = g.abs_total;
  out["callWall"] = common::or_null(g.call_wall);
  out["putWall"] = common::or_null(g.put_wall);
  out["flip"] = common::or_null(g.flip);
  out["unit"] = std::string(GEX_UNIT);
  return out;
}

}  // namespace dunmere
