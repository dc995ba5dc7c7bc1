// The option chain table: one row per strike of the band, each contract against the
// previous close or the same contract some minutes earlier, with the whole-chain totals,
// the largest OI strikes, the ATM figures and the Option Score's best strikes.
#include <algorithm>
#include <numeric>

#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

// Where a contract's changes are measured from: a base snapshot, else the previous close.
struct Reference {
  SnapshotPtr base;
  std::optional<StrikeIndex> index;
};

// The newest snapshot of the day at most 30 s after `window` minutes before the minute shown.
Reference reference(const Json& params, const std::string& vs, const ChainSnapshot& snap, const Series& series) {
  if (vs == "prev" || series.empty()) return {};
  const std::int64_t window = whole_knob(params, "vs", 15, 1, 375);
  SnapshotPtr base = at_or_before(series, snap.ts - 60.0 * static_cast<double>(window));
  if (!base) return {};
  Reference out{base, StrikeIndex(*base)};
  return out;
}

// Missing, null, "all", "0" and a number equal to 0 (false too) ask for every strike.
bool whole_chain(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v == "all" || v == "0";
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  return false;
}

struct SideRef {
  const quendal::Side* columns;
  const quendal::SideGreeks* greeks;
  const quendal::Side* base;  // the base snapshot's same side, or none
};

// One contract's ChainRowSide.
Json row_side(const SideRef& s, const Reference& ref, double strike, std::size_t i, double flat) {
  const quendal::Side& c = *s.columns;
  const Json ltp = cell(c, Col::ltp, i);
  const Json oi = cell(c, Col::oi, i);
  const Json ref_p = s.base ? cell_at(*ref.index, strike, *s.base, Col::ltp) : cell(c, Col::prevClose, i);
  const Json ref_oi = s.base ? cell_at(*ref.index, strike, *s.base, Col::oi) : cell(c, Col::prevOi, i);
  const bool priced_ref = ref_p.is_number() && ref_p.get<double>() != 0.0;
  const Json change = priced_ref ? minus(ltp, ref_p) : Json(nullptr);
  const Json oi_change = minus(oi, ref_oi);
  std::string_view cls;
  if (!change.is_null() && !oi_change.is_null()) {
    cls = dunmere::buildup(change.get<double>(), oi_change.get<double>(), flat * ref_p.get<double>());
  }
  const double iv = c.iv[i];
  Record out(14);
  out.add("ltp", ltp)
      .add("chg", _r(change, 2))
      .add("chgPct", change.is_null() ? Json(nullptr) : _r(change.get<double>() / ref_p.get<double>() * 100.0, 2))
      .add("oi", oi)
      .add("oiChg", oi_change)
      .add("volume", cell(c, Col::volume, i))
      .add("iv", usable(iv) ? _r(iv * 100.0, 2) : Json(nullptr))
      .add("delta", _r(s.greeks->delta.at(i), 3))
      .add("gamma", _r(s.greeks->gamma.at(i), 6))
      .add("theta", _r(s.greeks->theta.at(i), 2))
      .add("vega", _r(s.greeks->vega.at(i), 2))
      .add("bid", cell(c, Col::bid, i))
      .add("ask", cell(c, Col::ask, i))
      .add("buildup", cls);
  return out.take();
}

Json rows_of(const ChainSnapshot& snap, const std::vector<std::size_t>& idx, const Reference& ref, double flat) {
  const quendal::Greeks& g = greeks(snap);
  const SideRef sides[] = {{&snap.ce, &g.ce, ref.base ? &ref.base->ce : nullptr},
                           {&snap.pe, &g.pe, ref.base ? &ref.base->pe : nullptr}};
  const std::int64_t atm = atm_i(snap);
  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(idx.size());
  for (std::size_t i : idx) {
    const double strike = snap.strikes.at(i);
    Record row(4);
    row.add("strike", strike_json(snap, i))
        .add("atm", static_cast<std::int64_t>(i) == atm)
        .add("ce", row_side(sides[0], ref, strike, i, flat))
        .add("pe", row_side(sides[1], ref, strike, i, flat));
    rows.push_back(row.take());
  }
  return rows;
}

// The three strikes of the side with the most OI over the whole chain (a missing OI as 0),
// largest first, the lower strike first on ties.
Json top_strikes(const ChainSnapshot& snap, const quendal::Side& side) {
  std::vector<std::size_t> order(snap.strikes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto oi = [&](std::size_t i) { return quendal::is_null(side.oi[i]) ? 0.0 : side.oi[i]; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return oi(a) > oi(b); });
  Json out = Json::array();
  for (std::size_t k = 0; k < order.size() && k < 3; ++k) out.push_back(strike_json(snap, order[k]));
  return out;
}

// The snapshot's totals; a snapshot without them, or with an empty record, gets them on a
// private copy, since the loaded one is shared by the caches.
SnapshotPtr with_totals(SnapshotPtr snap) {
  if (snap->agg && !snap->agg->empty()) return snap;
  auto own = std::make_shared<ChainSnapshot>(*snap);
  quendal::aggregate(*own);
  return own;
}

std::optional<double> priced(double v) {
  if (quendal::is_null(v)) return std::nullopt;
  return v;
}

}  // namespace

ToolReply tool_chain(ToolContext& ctx, const Json& params) {
  const std::string vs = selector_text(params, "vs", "prev");
  auto [snap, series] = load(ctx, vs != "prev");
  require_columns(*snap);
  const Reference ref = reference(params, vs, *snap, series);
  const double flat = knob_number(params, "flat", 1.0, 0, 20) / 100.0;
  const Json& strikes = common::get(params, "strikes");
  const std::vector<std::size_t> idx =
      band(*snap, whole_chain(strikes) ? std::nullopt : std::optional(whole_knob(params, "strikes", 15, 1, 100)));
  greeks(*snap);
  Json rows = rows_of(*snap, idx, ref, flat);

  snap = with_totals(std::move(snap));
  const std::optional<double> pcr = quendal::total_value(snap->agg->pcr);
  const auto a = static_cast<std::size_t>(atm_i(*snap));
  const std::optional<double> straddle = dunmere::straddle(priced(snap->ce.ltp.at(a)), priced(snap->pe.ltp.at(a)));
  const std::vector<double> scored = band_strikes(*snap, whole_knob(params, "scoreStrikes", 8, 2, 30));

  Json reply = chain_detail::reserved_object(12);
  reply["rows"] = std::move(rows);
  reply["top"] = Json{{"ce", top_strikes(*snap, snap->ce)}, {"pe", top_strikes(*snap, snap->pe)}};
  reply["totals"] = quendal::agg_json(*snap->agg);
  reply["atmIv"] = atm_iv_percent(quendal::atm_iv(*snap));
  reply["straddle"] = _r(straddle, 2);
  reply["em"] = _r(dunmere::expected_move(straddle), 2);
  reply["pcrBand"] = common::or_null(dunmere::pcr_band(pcr));
  reply["vs"] = vs;
  reply["baseTs"] = ref.base ? quendal::value_json(*ref.base, quendal::Key::ts) : Json(nullptr);
  reply["best"] = _best(_score_rows(*snap, scored).items);
  return ToolReply{std::move(reply), std::move(snap), vs == "prev" ? Series{} : std::move(series)};
}

}  // namespace tolvex
