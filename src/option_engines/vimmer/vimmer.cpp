// The unusual-activity reply: the rows with opening or closing and the bullish mark, the
// premium totals by side estimate, the net path, blocks, sweeps and the rules.
#include "option_engines/vimmer/vimmer.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/vimmer/detail.hpp"

namespace vimmer {

using namespace detail;
using quendal::Key;

namespace {

constexpr const char* VIEW = "1-minute view from chain snapshots";

// A reply row: the burst with its OI reading.
struct Row {
  // Not owned: points into the vector of bursts held by analyze, which must outlive the rows and
  // must not be resized while they are in use.
  const BurstRow* burst;
  std::optional<std::int64_t> oi_change;
  const char* open;
  std::optional<bool> bullish;
};

// Compares the contract's OI in the snapshot just before the burst's first minute with the one
// just after its last, so the burst's own minutes never serve as a reading. A burst touching
// either end of the series, or a reading that is missing, leaves "pending" and no change. With
// 1000 before and 2500 after, the row gets 1500 and "opening". Both burst times must be keys of
// pos, since at() throws otherwise.
Row read_row(const BurstRow& b, const MinuteSeries& snaps, const std::unordered_map<std::int64_t, std::size_t>& pos) {
  const std::size_t i0 = pos.at(b.start), i1 = pos.at(b.end);
  const std::optional<double> before = i0 > 0 ? _oi_at(*snaps[i0 - 1], b.flag.side, b.flag.strike_value) : std::nullopt;
  const std::optional<double> after =
      i1 + 1 < snaps.size() ? _oi_at(*snaps[i1 + 1], b.flag.side, b.flag.strike_value) : std::nullopt;
  Row r{&b, std::nullopt, "pending", std::nullopt};
  if (before && after) {
    r.oi_change = detail::whole_of(*after - *before, "OI change");
    r.open = *after > *before ? "opening" : *after < *before ? "closing" : "unchanged";
  }
  // Equality of two tests covers the four cases: a bought call (true, true) and a sold put (false,
  // false) are bullish, a sold call and a bought put are not. Without a side estimate the mark
  // stays empty, which is different from false.
  if (b.flag.trade != Trade::none) r.bullish = (b.flag.side == "ce") == (b.flag.trade == Trade::bought);
  return r;
}

Json row_json(const Row& r) {
  Json out = to_json(*r.burst);
  out["oiChange"] = common::or_null(r.oi_change);
  out["open"] = r.open;
  out["bullish"] = common::or_null(r.bullish);
  return out;
}

// Rows without a side estimate enter none of the four totals, so the sum of the totals can be less
// than the premium of all rows.
Json premium_totals(const std::vector<Row>& rows) {
  std::int64_t cb = 0, cs = 0, pb = 0, ps = 0;
  for (const Row& r : rows) {
    const FlagRecord& f = r.burst->flag;
    if (f.trade == Trade::none) continue;
    const bool call = f.side == "ce", bought = f.trade == Trade::bought;
    std::int64_t& total = call ? (bought ? cb : cs) : (bought ? pb : ps);
    total = detail::add_whole(total, f.premium, "premium");
  }
  return {{"callsBought", cb}, {"callsSold", cs}, {"putsBought", pb}, {"putsSold", ps}};
}

// Running sum in order of burst start: bullish premium is added, bearish subtracted. Sold calls of
// 500000, bought puts of 1000000 and sold puts of 2400000 give -500000, -1500000 and 900000. Rows
// sharing a start each add their own point, in the order they arrived.
Json net_path(const std::vector<Row>& rows) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows[a].burst->start < rows[b].burst->start; });
  Json out = Json::array();
  std::int64_t net = 0;
  for (std::size_t i : order) {
    const Row& r = rows[i];
    if (!r.bullish) continue;
    const std::int64_t premium = r.burst->flag.premium;
    net = *r.bullish ? detail::add_whole(net, premium, "net premium")
                     : detail::sub_whole(net, premium, "net premium");
    out.push_back({{"ts", r.burst->start}, {"net", net}});
  }
  return out;
}

// One sweep covers several strikes, each with its own row, so the set folds rows of equal start,
// side and trade: three calls bought in the same minute count as 1.
std::int64_t sweep_count(const std::vector<Row>& rows) {
  std::set<std::tuple<std::int64_t, std::string, Trade>> seen;
  for (const Row& r : rows)
    if (r.burst->flag.sweep) seen.insert({r.burst->start, r.burst->flag.side, r.burst->flag.trade});
  return static_cast<std::int64_t>(seen.size());
}

Json spot_path(const MinuteSeries& snaps) {
  Json out = Json::array();
  for (const auto& s : snaps) {
    require(*s, Key::spot);
    // The snapshot keeps one bit per key telling whether the value came as a whole number;
    // stored() takes it along with the double.
    const bool whole = (s->whole_keys >> static_cast<unsigned>(Key::spot)) & 1U;
    out.push_back({{"ts", whole_ts(*s)}, {"spot", stored(s->spot, whole)}});
  }
  return out;
}

Json strikes_of(const ChainSnapshot& s) {
  require(s, Key::strikes);
  const bool whole = (s.whole_keys >> static_cast<unsigned>(Key::strikes)) & 1U;
  Json out = Json::array();
  for (double k : s.strikes) out.push_back(stored(k, whole));
  return out;
}

Json rules() {
  return {{"z", Z_MIN},           {"ratio", RATIO_MIN},          {"minHistory", MIN_HIST},
          {"window", WINDOW},     {"minPremium", MIN_PREMIUM},   {"sweepStrikes", SWEEP_STRIKES}};
}

// Latest start first, then larger premium; full ties keep burst order. Pointers are sorted instead
// of the rows, because net_path relies on the original order for its own ties.
Json rows_json(const std::vector<Row>& rows) {
  std::vector<const Row*> order;
  for (const Row& r : rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const Row* a, const Row* b) {
    return std::make_pair(a->burst->start, a->burst->flag.premium) >
           std::make_pair(b->burst->start, b->burst->flag.premium);
  });
  Json out = Json::array();
  for (const Row* r : order) out.push_back(row_json(*r));
  return out;
}

}  // namespace

// An empty series is answered before the block is looked at, so a bad block raises only when there
// is data. The null check has to precede flag_minutes and the loops below, which dereference the
// snapshots.
Json analyze(const MinuteSeries& snaps, const Json& block) {
  if (snaps.empty()) return {{"noData", true}};
  const std::optional<double> rupees = common::number_of(block);
  if (!rupees) throw common::ValueError("The block size must be a number of rupees.");
  for (const auto& s : snaps)
    if (!s) throw common::ValueError("A minute of the series is missing.");
  const std::vector<BurstRow> bursts_of_day = bursts(flag_minutes(snaps, *rupees), *rupees);
  std::unordered_map<std::int64_t, std::size_t> pos;
  // Should two snapshots share a timestamp, the later index wins.
  for (std::size_t i = 0; i < snaps.size(); ++i) pos[whole_ts(*snaps[i])] = i;
  std::vector<Row> rows;
  rows.reserve(bursts_of_day.size());
  for (const BurstRow& b : bursts_of_day) rows.push_back(read_row(b, snaps, pos));
  Json out = Json::object();
  out["rows"] = rows_json(rows);
  out["premium"] = premium_totals(rows);
  const Json& p = out["premium"];
  // Both sums are read through p before out gains another key, since an insertion may move the
  // members and invalidate the reference.
  const std::int64_t bullish =
      detail::add_whole(p["callsBought"].get<std::int64_t>(), p["putsSold"].get<std::int64_t>(), "premium");
  const std::int64_t bearish =
      detail::add_whole(p["putsBought"].get<std::int64_t>(), p["callsSold"].get<std::int64_t>(), "premium");
  out["bullish"] = bullish;
  out["bearish"] = bearish;
  // Equals the last point of netPath when there is one, as rows without a side estimate are left
  // out of both.
  out["net"] = detail::sub_whole(bullish, bearish, "net premium");
  out["netPath"] = net_path(rows);
  out["blocks"] = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.burst->flag.block; });
  out["sweeps"] = sweep_count(rows);
  out["spotPath"] = spot_path(snaps);
  out["strikes"] = strikes_of(*snaps.back());
  // The caller's own value, not the parsed rupees, so 2500000 does not come back as 2500000.0.
  out["block"] = block;
  out["rules"] = rules();
  out["view"] = VIEW;
  return out;
}

// Every failed lookup gives none instead of 0, which read_row would take for a real reading and
// report as opening or closing. The strike is matched by exact equality, so K must be the value as
// the snapshot holds it.
std::optional<double> _oi_at(const ChainSnapshot& snap, std::string_view side, double K) {
  const Key k = side == "ce" ? Key::ce : Key::pe;
  if ((side != "ce" && side != "pe") || !snap.has(k)) return std::nullopt;
  const auto it = std::find(snap.strikes.begin(), snap.strikes.end(), K);
  if (it == snap.strikes.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - snap.strikes.begin());
  const quendal::Column& oi = k == Key::ce ? snap.ce.oi : snap.pe.oi;
  if (i >= oi.size() || quendal::is_null(oi[i])) return std::nullopt;
  return oi[i];
}

Json to_json(const FlagRecord& f) {
  Json out = Json::object();
  out["ts"] = f.ts;
  out["side"] = f.side;
  out["strike"] = f.strike;
  out["lots"] = f.lots;
  out["price"] = f.price;
  out["bid"] = f.bid;
  out["ask"] = f.ask;
  out["premium"] = f.premium;
  out["z"] = f.z;
  // trade_name gives an empty string for none; the reply carries null instead.
  out["trade"] = f.trade == Trade::none ? Json(nullptr) : Json(trade_name(f.trade));
  out["strength"] = f.strength;
  out["how"] = how_name(f.how);
  out["block"] = f.block;
  out["sweep"] = f.sweep;
  return out;
}

// The flag's keys come first, then the burst's; row_json appends its three after these, and the
// key order is part of the reply.
Json to_json(const BurstRow& r) {
  Json out = to_json(r.flag);
  out["start"] = r.start;
  out["end"] = r.end;
  out["minutes"] = r.minutes;
  return out;
}

}  // namespace vimmer
