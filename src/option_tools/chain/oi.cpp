// The open-interest page: each listed strike's OI and its change against the previous
// close or an earlier minute, the buildup class counts, the underlying's class, the
// whole-chain headline figures, the 15-minute activity read and the day's OI lines.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/engines/engine_tools.hpp"

namespace tolvex {

namespace {

using namespace chain_detail;

// The activity read needs this many snapshots of the day, and looks back this far.
constexpr std::size_t kReadMinSnaps = 21;
// In seconds. activity_read scales the day's pace by 15.0 minutes to match, so the two must change
// together.
constexpr double kReadWindow = 900.0;

using ClassCounts = std::array<std::array<std::int64_t, 2>, dunmere::BUILDUP_CLASSES.size()>;

// Turns a label into the first index of ClassCounts. class_table names the slots from the same
// list, which keeps counts and labels in step; an unknown label raises instead of indexing past
// the array.
std::size_t class_slot(std::string_view label) {
  const auto& labels = dunmere::BUILDUP_CLASSES;
  const auto it = std::find(labels.begin(), labels.end(), label);
  if (it == labels.end()) throw common::ValueError(fmt::format("The buildup class {} is not a known class.", label));
  return static_cast<std::size_t>(it - labels.begin());
}

// The reference snapshot of `from`: none for "prev", an empty series or a time before the
// series. On a day without a session the series is the last session day's, so a minute of
// that day is a reference like any other.
SnapshotPtr from_reference(const std::string& from, const Series& series) {
  if (from == "prev" || series.empty()) return nullptr;
  // Text that is no number becomes time 0, which lies before the series and so ends up as no
  // reference, like "prev".
  const double time = _f(Json(from)).value_or(0.0);
  return at_or_before(series, time);
}

// What limits and classifies the bars. `flat` is a fraction, not a percentage, and a bound that is
// null or 0 is open.
struct Listing {
  double flat;
  std::optional<double> low, high;
};

// One side entry of a bar; counts its class.
Json side_entry(const ChainSnapshot& snap, std::size_t i, int side_no, const ChainSnapshot* ref,
                const std::optional<StrikeIndex>& ref_index, double flat, ClassCounts& counts) {
  const quendal::Side& c = side_no == 0 ? snap.ce : snap.pe;
  const double strike = snap.strikes[i];
  // A null OI counts as 0.0 here, so the change is still worked out: against a reference of 500 it
  // is -500.0.
  const Json oi = usable(c.oi[i]) ? cell(c, Col::oi, i) : Json(0.0);
  const Json ltp = cell(c, Col::ltp, i);
  Json ref_oi = nullptr, ref_p = nullptr;
  if (ref) {
    const quendal::Side& r = side_no == 0 ? ref->ce : ref->pe;
    // Looked up by strike value, since the reference chain may hold other strikes at the same
    // positions. bars_of fills ref_index whenever ref is set, which makes the dereference valid.
    ref_oi = cell_at(*ref_index, strike, r, Col::oi);
    ref_p = cell_at(*ref_index, strike, r, Col::ltp);
  } else {
    // With no reference snapshot the contract's own previous columns serve, read at the same
    // position.
    ref_oi = cell(c, Col::prevOi, i);
    ref_p = cell(c, Col::prevClose, i);
  }
  const Json chg = minus(oi, ref_oi);
  std::string_view label = "Neutral";
  // A null on either side, or a reference premium of 0, leaves the label at "Neutral".
  if (!chg.is_null() && !ltp.is_null() && ref_p.is_number() && ref_p.get<double>() != 0.0) {
    const double p0 = ref_p.get<double>();
    // The flat limit is passed in premium points: 1 percent of a reference premium of 165 is 1.65.
    label = dunmere::buildup(ltp.get<double>() - p0, chg.get<double>(), flat * p0);
  }
  // Neutral entries are counted too, so the classes of one side add up to the number of bars
  // listed.
  counts[class_slot(label)][static_cast<std::size_t>(side_no)] += 1;
  return Json{{"oi", oi}, {"chg", chg}, {"buildup", label}};
}

Json bars_of(const ChainSnapshot& snap, const Json& params, const ChainSnapshot* ref, const Listing& l,
             ClassCounts& counts) {
  const std::int64_t each_side = whole_knob(params, "strikes", 10, 0, 100);
  // Built once for the whole listing. The index keeps a pointer to the strikes of `ref`, so that
  // snapshot must outlive it; tool_oi holds it for the whole request.
  std::optional<StrikeIndex> ref_index;
  if (ref) ref_index.emplace(*ref);
  const std::int64_t atm = atm_i(snap);
  Json bars = Json::array();
  // 0 asks for the whole chain; other values are strikes each side of ATM.
  for (std::size_t i : band(snap, each_side == 0 ? std::nullopt : std::optional(each_side))) {
    const double strike = snap.strikes.at(i);
    // The bounds are inclusive and only narrow the band. A strike skipped here is left out of the
    // class counts as well.
    if ((l.low && *l.low != 0.0 && strike < *l.low) || (l.high && *l.high != 0.0 && strike > *l.high)) continue;
    Json bar = reserved_object(4);
    bar["strike"] = strike_json(snap, i);
    bar["atm"] = static_cast<std::int64_t>(i) == atm;
    bar["ce"] = side_entry(snap, i, 0, ref, ref_index, l.flat, counts);
    bar["pe"] = side_entry(snap, i, 1, ref, ref_index, l.flat, counts);
    bars.push_back(std::move(bar));
  }
  return bars;
}

// A total of `snap`, 0 when it has none (an int, as a missing total is read).
Json total_or_zero(const ChainSnapshot* snap, AggKey key) {
  const Json v = snap ? agg_value(*snap, key) : Json(nullptr);
  return v.is_null() ? Json(0) : v;
}

// The whole chain's call and put OI changes against the reference.
std::pair<Json, Json> chain_changes(const ChainSnapshot& snap, const ChainSnapshot* ref) {
  if (ref) {
    return {minus(total_or_zero(&snap, AggKey::ceOi), total_or_zero(ref, AggKey::ceOi)),
            minus(total_or_zero(&snap, AggKey::peOi), total_or_zero(ref, AggKey::peOi))};
  }
  // Without a reference these are the snapshot's stored changes. Both branches return numbers,
  // never null, and tool_oi relies on that when it reads them as doubles.
  return {agg_number(snap, AggKey::ceChg).value_or(0.0), agg_number(snap, AggKey::peChg).value_or(0.0)};
}

std::string_view underlying_class(const ChainSnapshot& snap, const ChainSnapshot* ref, double change) {
  // A reference minute supplies its own spot, otherwise the previous spot is used; when that is
  // null or 0 there is no move to classify.
  const std::optional<double> ref_spot = ref ? std::optional(ref->spot) : snap.spotPrev;
  if (!usable(ref_spot)) return "Neutral";
  return dunmere::buildup(snap.spot - *ref_spot, change);
}

double sum_of(const ChainSnapshot& snap, AggKey a, AggKey b) {
  return agg_number(snap, a).value_or(0.0) + agg_number(snap, b).value_or(0.0);
}

// The last 15 minutes' volume against the day's pace, with the OI change in percent.
std::string activity_read(const Series& series) {
  const std::string normal = "Normal activity";
  if (series.size() < kReadMinSnaps) return normal;
  const ChainSnapshot& last = *series.back();
  // The newest snapshot at least 15 minutes older than the last one. A series can have enough
  // entries and still not reach back that far.
  const SnapshotPtr past = at_or_before(series, last.ts - kReadWindow);
  if (!past) return normal;
  const double volume_now = sum_of(last, AggKey::ceVol, AggKey::peVol);
  // The volume totals are read as running sums over the day, so their difference is what traded
  // since `past`.
  const double volume = volume_now - sum_of(*past, AggKey::ceVol, AggKey::peVol);
  // The floor of one minute keeps the division below from meeting 0.
  const double minutes = std::max((last.ts - series.front()->ts) / 60.0, 1.0);
  // 120000 traded in 60 minutes is a pace of 30000 per 15 minutes; a window volume of 45000 then
  // gives a ratio of 1.5.
  const double pace = volume_now / minutes * 15.0;
  const double oi_now = sum_of(last, AggKey::ceOi, AggKey::peOi);
  const double oi_then = sum_of(*past, AggKey::ceOi, AggKey::peOi);
  // A pace of 0 or an earlier OI of 0 gives 0 instead of a division by zero. OI going from 10000
  // to 10300 is passed as 3.0 percent.
  return std::string(dunmere::volume_oi_read(pace == 0.0 ? 0.0 : volume / pace,
                                             oi_then == 0.0 ? 0.0 : (oi_now - oi_then) / oi_then * 100.0, 0.3));
}

Json oi_lines(const Series& points) {
  Json out = Json::object();
  // Creating the arrays first fixes the key order and gives an empty series six empty arrays.
  for (const char* key : {"ts", "ceOi", "peOi", "ceChg", "peChg", "spot"}) out[key] = Json::array();
  for (const SnapshotPtr& s : points) {
    out["ts"].push_back(quendal::value_json(*s, quendal::Key::ts));
    // A missing total is pushed as null, not skipped or zeroed, so that index k means the same
    // minute in all six arrays.
    out["ceOi"].push_back(agg_value(*s, AggKey::ceOi));
    out["peOi"].push_back(agg_value(*s, AggKey::peOi));
    out["ceChg"].push_back(agg_value(*s, AggKey::ceChg));
    out["peChg"].push_back(agg_value(*s, AggKey::peChg));
    out["spot"].push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  return out;
}

Json class_table(const ClassCounts& counts) {
  Json out = Json::object();
  // Classes with no contracts are listed with zeros, so the table has the same keys on every
  // reply.
  for (std::size_t k = 0; k < counts.size(); ++k) {
    out[std::string(dunmere::BUILDUP_CLASSES[k])] = Json{{"ce", counts[k][0]}, {"pe", counts[k][1]}};
  }
  return out;
}

}  // namespace

ToolReply tool_oi(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  // Must come before bars_of, which indexes the columns by strike position without checking their
  // length.
  require_columns(*snap);
  const SnapshotPtr ref = from_reference(selector_text(params, "from", "prev"), series);
  // `ref` holds the earlier snapshot for the rest of the handler; the helpers below get only a raw
  // pointer to it.
  const Listing listing{knob_number(params, "flat", 1.0, 0, 20) / 100.0, _f(common::get(params, "minStrike")),
                        _f(common::get(params, "maxStrike"))};
  // The braces zero the counters, which bars_of only increments. It has to run before class_table
  // reads them.
  ClassCounts counts{};
  Json bars = bars_of(*snap, params, ref.get(), listing, counts);
  auto [call, put] = chain_changes(*snap, ref.get());
  const std::string_view underlying = underlying_class(*snap, ref.get(), call.get<double>() + put.get<double>());
  const Json lines = oi_lines(resample(series, static_cast<double>(_whole_param(params, "interval", 1))));
  const std::optional<double> pcr = agg_number(*snap, AggKey::pcr);

  Json reply = chain_detail::reserved_object(9);
  reply["bars"] = std::move(bars);
  reply["classes"] = class_table(counts);
  reply["underlying"] = underlying;
  // Reads the full series, not the resampled one, because the minimum count and the look-back are
  // meant for the stored snapshots.
  reply["read"] = activity_read(series);
  reply["kpi"] = Json{{"sentiment", _r(dunmere::oi_sentiment(call.get<double>(), put.get<double>()), 1)},
                      {"ceChg", call},
                      {"peChg", put},
                      {"ceOi", agg_value(*snap, AggKey::ceOi)},
                      {"peOi", agg_value(*snap, AggKey::peOi)},
                      {"pcr", _r(pcr, 3)},
                      {"pcrBand", common::or_null(dunmere::pcr_band(pcr))}};
  reply["series"] = lines;
  // Reports the time of the snapshot actually used, which can be earlier than the one asked for,
  // and "prev" when none was found.
  reply["from"] = ref ? quendal::value_json(*ref, quendal::Key::ts) : Json("prev");
  return ToolReply{std::move(reply), std::move(snap), std::move(series)};
}

}  // namespace tolvex
