// The vega page: the band's vega on the clock marks, the vega table of the chosen minute
// and the change record of two strike sets since the day's first minute.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/greeks/greek_tools.hpp"

namespace tolvex {

namespace {

using quendal::Key;

constexpr std::string_view UNIT_OI = "Rs per 1 vol point (OI x lot weighted)";
constexpr std::string_view UNIT_PLAIN = "per 1 vol point, per unit";

// A number that remembers whether it is an integer, so products of stored integers and
// the integer defaults come out as integers, as the page expects.
struct Num {
  double value;
  bool whole;
  // A product is whole only if both factors are: open interest 1500 times lot 75 stays the integer
  // 112500, but any fractional vega makes the result a decimal.
  Num operator*(const Num& o) const { return {value * o.value, whole && o.whole}; }
};

Json rounded(const Num& n, int digits = 2) {
  // A whole value too large for 64 bits falls through to the decimal form; digits matters only
  // there.
  if (n.whole) {
    if (const auto i = common::to_int64(n.value)) return *i;
  }
  return _r(n.value, digits);
}

// A column entry as stored; null (and zero) count as the integer 0.
Num entry_or_zero(const quendal::Side& side, std::size_t column, std::size_t j) {
  const quendal::Column& c = *side.column(column);
  if (j >= c.size() || quendal::is_null(c[j]) || c[j] == 0.0) return {0.0, true};
  // Whole needs both the column's bit in whole_columns and a value without a fraction, so one
  // fractional entry is not cut to an integer.
  return {c[j], ((side.whole_columns >> column) & 1U) != 0 && c[j] == std::trunc(c[j])};
}

// These positions select both the column and its bit in whole_columns, so they must follow the
// column order of quendal::Side.
constexpr std::size_t OI_COLUMN = 1;
constexpr std::size_t IV_COLUMN = 4;

// The page's settings with their defaults. choose_sets may still rewrite pick, so the struct is
// passed on as mutable.
struct Knobs {
  std::int64_t n = 2;
  std::string mode = "oi";
  std::optional<double> centre;
  std::int64_t interval = 1;
  DeltaRange delta;
  GreekSource source = GreekSource::own;
  bool anchor_open = false;
  std::string pick = "delta";
  bool both_sides = false;
};

bool is_text(const Json& v, std::string_view text) { return v.is_string() && v.get_ref<const std::string&>() == text; }

// Unknown texts are not errors: a setting that matches none of the accepted words keeps its
// default.
Knobs read_knobs(const Json& params) {
  Knobs k;
  const Json n = _param(params, "n", 2, 1, 4);
  // Truncates instead of rounding, so 3.7 gives a band width of 3.
  k.n = static_cast<std::int64_t>(std::trunc(common::number_of(n).value_or(2.0)));
  const Json& mode = common::get(params, "mode");
  if (is_text(mode, "plain") || is_text(mode, "otm")) k.mode = mode.get<std::string>();
  // The strike is read only for a fixed centre; otherwise centre stays empty and each minute uses
  // its own ATM strike.
  if (is_text(common::get(params, "centre"), "fixed")) k.centre = _f(common::get(params, "strike"));
  k.interval = _whole_param(params, "interval", 1);
  k.delta = _delta_range(params);
  if (is_text(common::get(params, "greeks"), "broker")) k.source = GreekSource::broker;
  k.anchor_open = is_text(common::get(params, "strikes"), "open");
  const Json& pick = common::get(params, "pick");
  // Any text is accepted here; choose_sets turns one that is no ATM pick into "delta".
  if (!common::is_empty(pick)) k.pick = common::py_str(pick);
  k.both_sides = is_text(common::get(params, "sides"), "both");
  return k;
}

Json difference(const Json& a, const Json& b) {
  if (a.is_null() || b.is_null()) return nullptr;
  return _r(common::number_of(a).value_or(0.0) - common::number_of(b).value_or(0.0), 2);
}

// Takes its own copy, so sorting leaves the caller's set as it was.
Json strike_list(const ChainSnapshot& s, std::vector<double> strikes) {
  std::sort(strikes.begin(), strikes.end());
  Json out = Json::array();
  for (double k : strikes) out.push_back(strike_json(s, k));
  return out;
}

Json atm_strike(const ChainSnapshot& s) { return strike_json(s, s.strikes.at(static_cast<std::size_t>(atm_i(s)))); }

// The position of the first strike equal to `centre`, else the ATM position.
std::int64_t centre_index(const ChainSnapshot& s, std::optional<double> centre) {
  if (centre) {
    // Compares exactly: with strikes every 50, a centre of 24010 matches nothing and the ATM
    // position is used.
    const auto it = std::find(s.strikes.begin(), s.strikes.end(), *centre);
    if (it != s.strikes.end()) return it - s.strikes.begin();
  }
  return atm_i(s);
}

Json table_side(const ChainSnapshot& S, const quendal::Side& side, const quendal::Column& vegas, std::size_t j,
                const Knobs& k) {
  // A null, zero or absent vega becomes the integer 0, which shows as 0 rather than as an empty
  // cell.
  const bool known = j < vegas.size() && !quendal::is_null(vegas[j]) && vegas[j] != 0.0;
  const Num vega = known ? Num{vegas[j], false} : Num{0.0, true};
  // In "oi" mode the cell is vega times open interest times lot: 12.5 x 1000 x 75 = 937500. The
  // other modes show the plain vega per unit.
  const Num weight = k.mode == "oi" ? entry_or_zero(side, OI_COLUMN, j) * Num{static_cast<double>(S.lot), true}
                                    : Num{1.0, true};
  return rounded(vega * weight);
}

Json table_iv(const quendal::Side& side, std::size_t j) {
  const Json v = rounded(entry_or_zero(side, IV_COLUMN, j) * Num{100.0, true});
  // Tested after rounding, so an IV that would show as 0.00 becomes null as well: 0.00004 is 0.004
  // percent.
  if (v.is_null() || common::number_of(v).value_or(0.0) == 0.0) return nullptr;
  return v;
}

// Lists both sides of each strike in the band, whatever the mode, around the fixed centre if it is
// listed and otherwise around this snapshot's ATM.
Json vega_table(const ChainSnapshot& S, const Knobs& k) {
  const quendal::Greeks& g = greeks(S);
  Json rows = Json::array();
  for (std::size_t j : dunmere::band_indices(S.strikes, centre_index(S, k.centre), k.n)) {
    Json row = Json::object();
    row["strike"] = strike_json(S, S.strikes[j]);
    row["ce"] = table_side(S, S.ce, g.ce.vega, j, k);
    row["pe"] = table_side(S, S.pe, g.pe.vega, j, k);
    row["ceIv"] = table_iv(S.ce, j);
    row["peIv"] = table_iv(S.pe, j);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The at-the-money pick "atm1" to "atm4": its k, or none.
std::optional<std::int64_t> atm_pick(const std::string& pick) {
  static constexpr std::array<std::string_view, 4> PICKS = {"atm1", "atm2", "atm3", "atm4"};
  for (std::size_t i = 0; i < PICKS.size(); ++i) {
    if (pick == PICKS[i]) return static_cast<std::int64_t>(i + 1);
  }
  return std::nullopt;
}

// Unless both sides are asked for, calls come from ATM upwards and puts from ATM downwards, with
// ATM in both. A band of 23900 to 24100 in steps of 50 around 24000 gives calls 24000, 24050,
// 24100 and puts 23900, 23950, 24000.
StrikeSets atm_sets(const ChainSnapshot& F, std::int64_t width, bool both) {
  const double atm = F.strikes.at(static_cast<std::size_t>(atm_i(F)));
  StrikeSets sets;
  for (std::size_t i : dunmere::band_indices(F.strikes, atm_i(F), width)) {
    const double K = F.strikes[i];
    if (both || K >= atm) sets.calls.push_back(K);
    if (both || K <= atm) sets.puts.push_back(K);
  }
  for (auto* set : {&sets.calls, &sets.puts}) {
    // Sorting must come first, since unique removes only neighbouring duplicates.
    std::sort(set->begin(), set->end());
    set->erase(std::unique(set->begin(), set->end()), set->end());
  }
  return sets;
}

// The strike sets chosen on the first snapshot, carried to the latest one unless anchored.
StrikeSets choose_sets(const Series& series, Knobs& k) {
  const std::optional<std::int64_t> width = atm_pick(k.pick);
  // Written back so that the reply names the pick really used, also when the text was unknown or
  // the day has no minutes yet.
  if (!width || series.empty()) k.pick = "delta";
  if (series.empty()) return {};
  const ChainSnapshot& F = *series.front();
  StrikeSets sets = width ? atm_sets(F, *width, k.both_sides) : _vega_band(F, k.delta.lo, k.delta.hi, k.source);
  // Shifts the sets using the ATM positions of both snapshots; anchored sets keep the strikes
  // picked on the first minute.
  if (!k.anchor_open) {
    const ChainSnapshot& L = *series.back();
    sets.calls = dunmere::move_band(F.strikes, atm_i(F), L.strikes, atm_i(L), sets.calls);
    sets.puts = dunmere::move_band(F.strikes, atm_i(F), L.strikes, atm_i(L), sets.puts);
  }
  return sets;
}

// Looks at the call side only; the result feeds the count in brokerGreeks and does not influence
// the totals.
bool has_broker_vega(const ChainSnapshot& s) { return s.ce.bvega && !s.ce.bvega->empty(); }

// One pair of strike sets is used for the base and for all marks, so the lines show vega changing
// on fixed strikes. From a base of 100 and 250, totals of 130 and 240 give call 30, put -10 and
// diff -40.
Json change_record(const Series& series, const Series& marks, Knobs& k) {
  // Has to run before pick is written to the reply, because it may change k.pick.
  const StrikeSets sets = choose_sets(series, k);
  std::optional<std::pair<double, double>> base;
  // The base is the first minute of the full series, not the first mark, which may be a later
  // minute.
  if (!series.empty()) base = _vega_totals(*series.front(), sets.calls, sets.puts, k.source);
  Json call = Json::array(), put = Json::array(), diff = Json::array(), fut = Json::array();
  std::int64_t broker = 0;
  for (const SnapshotPtr& m : marks) {
    const auto [c, p] = _vega_totals(*m, sets.calls, sets.puts, k.source);
    call.push_back(base ? _r(c - base->first, 2) : Json(nullptr));
    put.push_back(base ? _r(p - base->second, 2) : Json(nullptr));
    diff.push_back(difference(put.back(), call.back()));
    fut.push_back(_r(forward_json(*m), 2));
    if (has_broker_vega(*m)) ++broker;
  }
  const bool any = !series.empty();
  const ChainSnapshot* F = any ? series.front().get() : nullptr;
  const ChainSnapshot* L = any ? series.back().get() : nullptr;
  Json out = Json::object();
  out["call"] = std::move(call);
  out["put"] = std::move(put);
  out["diff"] = std::move(diff);
  out["fut"] = std::move(fut);
  out["since"] = any ? quendal::value_json(*F, Key::ts) : Json(nullptr);
  out["delta"] = Json::array({k.delta.lo, k.delta.hi});
  out["pick"] = k.pick;
  out["sides"] = k.both_sides ? "both" : "otm";
  out["base"] = base ? Json::array({_r(base->first, 2), _r(base->second, 2)}) : Json(nullptr);
  // The strikes are written with the snapshot they belong to: the first when anchored, else the
  // latest one they were moved to.
  const ChainSnapshot* owner = !any ? nullptr : k.anchor_open ? F : L;
  Json strikes = Json::object();
  strikes["call"] = owner ? strike_list(*owner, sets.calls) : Json::array();
  strikes["put"] = owner ? strike_list(*owner, sets.puts) : Json::array();
  out["strikes"] = std::move(strikes);
  out["greeks"] = k.source == GreekSource::broker ? "broker" : "own";
  out["anchor"] = k.anchor_open ? "open" : "latest";
  out["atm"] = any ? Json::array({atm_strike(*F), atm_strike(*L)}) : Json(nullptr);
  out["brokerGreeks"] = broker;
  return out;
}

}  // namespace

// Combines three views: the band's vega per mark, the table of the chosen minute and the change
// since the first minute. The first two share centre, n and mode; the change record uses its own
// strike sets and greek source.
ToolReply tool_vega(ToolContext& ctx, const Json& params) {
  auto [S, series] = load(ctx, true, true);
  Knobs k = read_knobs(params);
  const Series marks = resample_marks(series, static_cast<double>(k.interval));
  Json ts = Json::array(), call = Json::array(), put = Json::array(), diff = Json::array(), atm = Json::array();
  for (const SnapshotPtr& m : marks) {
    // Without a fixed centre the band follows each minute's ATM, so this line also moves when the
    // strikes in the band change. The atm list records the centre used.
    VegaPoint v = _vega_point(*m, k.n, k.mode, k.centre);
    ts.push_back(quendal::value_json(*m, Key::ts));
    call.push_back(_r(v.calls, 2));
    put.push_back(_r(v.puts, 2));
    diff.push_back(difference(put.back(), call.back()));
    atm.push_back(std::move(v.centre));
  }
  Json table = vega_table(*S, k);
  Json change = change_record(series, marks, k);
  Json reply = Json::object();
  reply["ts"] = std::move(ts);
  reply["call"] = std::move(call);
  reply["put"] = std::move(put);
  reply["diff"] = std::move(diff);
  reply["change"] = std::move(change);
  reply["morning"] = ctx.morning ? *ctx.morning : Json(nullptr);
  reply["atm"] = std::move(atm);
  reply["table"] = std::move(table);
  reply["mode"] = k.mode;
  reply["n"] = k.n;
  reply["unit"] = k.mode == "oi" ? UNIT_OI : UNIT_PLAIN;
  reply["strikes"] = quendal::value_json(*S, Key::strikes);
  // The series is given away only here, after the marks and the change record have been built from
  // it.
  return ToolReply{std::move(reply), S, std::move(series)};
}

}  // namespace tolvex
