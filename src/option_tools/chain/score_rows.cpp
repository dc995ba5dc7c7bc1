// The Option Score rows: every priced contract of the chosen strikes, scored by dunmere
// with the liquidity ranked across the rows of one call. The one scorer of three pages.
#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "option_tools/chain/chain_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SideView {
  const quendal::Side* columns;
  const quendal::SideGreeks* greeks;
  dunmere::OptionType type;
};

// A row's inputs before the ranks are known.
struct Pending {
  std::size_t i;
  const SideView* side;
  double ltp;
  double spread;  // NaN when the quotes are unusable
  std::string_view buildup;
};

std::optional<double> present(double v) {
  if (quendal::is_null(v)) return std::nullopt;
  return v;
}

// Fills the reply's figures of the whole snapshot: move, trend, ATM IV, under and the
// expected move, in that order.
void snapshot_figures(const ChainSnapshot& snap, ScoreRows& out) {
  out.atm_iv = quendal::atm_iv(snap);
  out.move = usable(snap.spotPrev) ? (snap.spot / *snap.spotPrev - 1.0) * 100.0 : 0.0;
  out.trend = std::tanh(out.move / 0.6);
  const bool fwd = usable(snap.fwd);
  out.under = fwd ? *snap.fwd : snap.spot;
  out.under_json = quendal::value_json(snap, fwd ? quendal::Key::fwd : quendal::Key::spot);
  const auto a = static_cast<std::size_t>(atm_i(snap));
  out.em = dunmere::expected_move(dunmere::straddle(present(snap.ce.ltp.at(a)), present(snap.pe.ltp.at(a))));
}

// The chain's indices whose strike is among `strikes`, in the chain's order.
std::vector<std::size_t> chosen(const ChainSnapshot& snap, std::span<const double> strikes) {
  std::vector<double> wanted(strikes.begin(), strikes.end());
  std::sort(wanted.begin(), wanted.end());
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < snap.strikes.size(); ++i) {
    if (std::binary_search(wanted.begin(), wanted.end(), snap.strikes[i])) out.push_back(i);
  }
  return out;
}

// The contract's spread, buildup and price; nothing for an unpriced contract.
std::optional<Pending> pending(std::size_t i, const SideView& s) {
  const quendal::Side& c = *s.columns;
  const double ltp = c.ltp[i], bid = c.bid[i], ask = c.ask[i];
  if (!usable(ltp)) return std::nullopt;
  const double spread = usable(bid) && usable(ask) && ask >= bid ? (ask - bid) / ((ask + bid) / 2.0) * 100.0 : kNaN;
  const double close = c.prevClose[i], prev_oi = c.prevOi[i], oi = c.oi[i];
  std::string_view cls;
  if (usable(close) && !quendal::is_null(prev_oi)) {
    const double oi_change = (usable(oi) ? oi : 0.0) - prev_oi;
    cls = dunmere::buildup(ltp - close, oi_change, 0.01 * close);
  }
  return Pending{i, &s, ltp, spread, cls};
}

double or_zero(double v) { return usable(v) ? v : 0.0; }

// The finished row: the score from the row's unrounded inputs, then the display rounding.
Json finish(const ChainSnapshot& snap, const ScoreRows& f, const Pending& p, double volume_rank, double oi_rank) {
  const quendal::Side& c = *p.side->columns;
  const dunmere::OptionType type = p.side->type;
  const std::string_view side = dunmere::side_name(type);
  const double strike = snap.strikes[p.i];
  const double tight =
      std::isnan(p.spread) ? 0.5 : std::max(0.0, std::min(1.0, 1.0 - (p.spread - 0.5) / 4.5));
  const double liquidity = 0.5 * volume_rank + 0.3 * oi_rank + 0.2 * tight;
  const double reach = dunmere::reach(type, strike, p.ltp, f.under, f.em.value_or(kNaN));
  const std::optional<double> delta = present(p.side->greeks->delta.at(p.i));
  const std::optional<double> theta = present(p.side->greeks->theta.at(p.i));
  const std::optional<double> iv = present(c.iv[p.i]);
  dunmere::ScoreResult score =
      dunmere::option_score(type, p.ltp, delta, iv, f.atm_iv, theta, liquidity, f.trend, p.buildup, reach);
  const Json breakeven = _r(dunmere::breakeven(type, strike, p.ltp), 2);
  Json need = nullptr;
  if (f.under != 0.0 && breakeven.is_number()) {
    need = _r(std::max(0.0, (breakeven.get<double>() - f.under) * dunmere::sign(type)) / f.under * 100.0);
  }
  Json row = reserved_object(18);  // with room for the score page's two keys
  row["strike"] = strike_json(snap, p.i);
  row["side"] = side;
  row["ltp"] = cell(c, Col::ltp, p.i);
  row["delta"] = _r(delta, 3);
  row["theta"] = _r(theta);
  row["iv"] = usable(iv) ? _r(*iv * 100.0) : Json(nullptr);
  row["volume"] = usable(c.volume[p.i]) ? cell(c, Col::volume, p.i) : Json(0.0);
  row["oi"] = usable(c.oi[p.i]) ? cell(c, Col::oi, p.i) : Json(0.0);
  row["spread"] = _r(p.spread);
  row["buildup"] = p.buildup;
  row["score"] = score.score;
  row["parts"] = std::move(score.parts);
  row["breakeven"] = breakeven;
  row["reach"] = _r(reach, 3);
  row["needPct"] = std::move(need);
  row["thetaPct"] = theta ? _r(std::fabs(*theta) / p.ltp * 100.0) : Json(nullptr);
  return row;
}

}  // namespace

ScoreRows _score_rows(const ChainSnapshot& snap, std::span<const double> strikes) {
  require_columns(snap);
  const quendal::Greeks& g = greeks(snap);
  ScoreRows out;
  snapshot_figures(snap, out);
  const SideView sides[] = {{&snap.ce, &g.ce, dunmere::OptionType::kCall},
                              {&snap.pe, &g.pe, dunmere::OptionType::kPut}};

  std::vector<Pending> rows;
  for (std::size_t i : chosen(snap, strikes)) {
    for (const SideView& s : sides) {
      if (std::optional<Pending> p = pending(i, s)) rows.push_back(*p);
    }
  }
  std::vector<double> volumes, ois;
  for (const Pending& p : rows) {
    volumes.push_back(or_zero(p.side->columns->volume[p.i]));
    ois.push_back(or_zero(p.side->columns->oi[p.i]));
  }
  const std::vector<double> volume_ranks = dunmere::rank01(volumes);
  const std::vector<double> oi_ranks = dunmere::rank01(ois);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out.items.push_back(finish(snap, out, rows[r], volume_ranks.at(r), oi_ranks.at(r)));
  }
  return out;
}

Json em_percent(const ScoreRows& rows) {
  if (!usable(rows.em) || rows.under == 0.0) return nullptr;
  return _r(*rows.em / rows.under * 100.0);
}

}  // namespace tolvex
