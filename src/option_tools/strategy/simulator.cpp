// The position simulator: the page's legs entered at the last traded prices of a chosen
// minute of the shown expiry and valued at every later minute up to the shown one. No
// model prices anything.
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex {

namespace {

constexpr double kSlack = 30.0;

struct ReplayLeg {
  double strike = 0.0;
  std::string type;  // "CE" or "PE"
  std::string side_key;  // "ce" or "pe"
  int side = -1;
  double qty = 1.0;  // a whole number of lots, as large as the page sends
  Num entry;
  Cell now;
};

// The entry minute: the last one at or before the entry time (30 s allowance), else the
// day's first, else the shown one for a day without minutes.
SnapshotPtr entry_minute(const Json& params, const Series& full, const SnapshotPtr& snap) {
  const Json& asked = common::get(params, "entry");
  std::optional<double> entry_ts = common::truthy(asked) ? _f(asked) : std::nullopt;
  if (!entry_ts) entry_ts = full.empty() ? snap->ts : full.front()->ts;
  if (SnapshotPtr at = at_or_before(full, *entry_ts)) return at;
  return full.empty() ? snap : full.front();
}

// A replayed leg buys only on the text "buy" in any case; every other value sells, the
// texts "1" and "+1" and the number 1 included (the builder reads those as buy).
int replay_side(const Json& side) {
  return side.is_string() && common::ascii_lower(side.get<std::string>()) == "buy" ? 1 : -1;
}

// A replayed leg's lots: the page's number truncated toward zero, null and 0 counting as 1,
// at least 1. There is no upper bound (the builder's cap is its own), so the count stays the
// double it was read as; every whole double is exact, and the P&L takes it as it is.
double replay_qty(const Json& qty) {
  const std::optional<double> q = _f(qty);
  if (!q || *q == 0.0) return 1.0;
  const double whole = std::trunc(*q);
  return whole < 1.0 ? 1.0 : whole;
}

// The lot count as a whole number where JSON integers reach (int64, then uint64); past
// them, the same value as a float.
Json qty_json(double qty) {
  constexpr double kUint64End = 18446744073709551616.0;  // 2^64
  if (const std::optional<std::int64_t> n = common::to_int64(qty)) return *n;
  if (qty < kUint64End) return static_cast<std::uint64_t>(qty);
  return qty;
}

// The page's legs priced at the entry minute; legs without a strike or a price there are
// left out.
std::vector<ReplayLeg> replay_legs(const Json& params, const ChainSnapshot& entry) {
  std::vector<ReplayLeg> out;
  for (const Json* p : page_legs(common::get(params, "legs"))) {
    const Json& leg = *p;
    const std::optional<double> K = _f(common::get(leg, "strike"));
    const std::string type = leg_type(common::get(leg, "type"));
    if (!K || *K == 0.0) continue;
    const std::string side_key = type == "CE" ? "ce" : "pe";
    const Cell price = stored_at(entry, *K, side_key);
    if (!price) continue;
    out.push_back(ReplayLeg{*K, type, side_key, replay_side(common::get(leg, "side")),
                            replay_qty(common::get(leg, "qty")), *price, std::nullopt});
  }
  return out;
}

struct Curve {
  Json ts = Json::array();
  Json pnl = Json::array();
  Json spot = Json::array();
};

// The position's P&L at each minute from the entry on, stopping past the shown minute; a
// minute where a leg has no price gets no point.
Curve replay(const Series& full, const ChainSnapshot& entry, std::span<const ReplayLeg> legs, const ToolContext& ctx,
             double lot) {
  Curve c;
  const bool shown_minute = ctx.ts && *ctx.ts != 0.0;
  for (const SnapshotPtr& s : full) {
    if (s->ts < entry.ts) continue;
    if (shown_minute && s->ts > *ctx.ts + kSlack) break;
    double total = 0.0;
    bool priced = true;
    for (const ReplayLeg& l : legs) {
      const std::optional<double> px = value_at(*s, l.strike, l.side_key);
      if (!px) {
        priced = false;
        break;
      }
      total += static_cast<double>(l.side) * l.qty * lot * (*px - l.entry.v);
    }
    if (!priced) continue;
    c.ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    c.pnl.push_back(_r(total, 2));
    c.spot.push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  return c;
}

// The largest (or smallest) P&L of the curve; nulls are passed over.
Json extreme(const Json& pnl, bool largest) {
  Json best = nullptr;
  for (const Json& v : pnl) {
    if (v.is_null()) continue;
    if (best.is_null() || (largest ? v.get<double>() > best.get<double>() : v.get<double>() < best.get<double>())) best = v;
  }
  return best;
}

Json legs_json(std::span<const ReplayLeg> legs) {
  Json out = Json::array();
  for (const ReplayLeg& l : legs) {
    out.push_back(Json{{"strike", l.strike}, {"type", l.type}, {"side", l.side}, {"qty", qty_json(l.qty)},
                       {"entry", to_json(l.entry)}, {"now", to_json(l.now)}});
  }
  return out;
}

}  // namespace

ToolReply tool_simulator(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const Series full = data().day_series(ctx.symbol, snap->expiry, ctx.source, ctx.day);
  const SnapshotPtr entry = entry_minute(params, full, snap);
  std::vector<ReplayLeg> legs = replay_legs(params, *entry);
  const double lot = static_cast<double>(snap->lot);
  Curve curve = replay(full, *entry, legs, ctx, lot);
  for (ReplayLeg& l : legs) l.now = stored_at(*snap, l.strike, l.side_key);
  Json reply = Json::object();
  reply["legs"] = legs_json(legs);
  reply["entryTs"] = quendal::value_json(*entry, quendal::Key::ts);
  Json max = extreme(curve.pnl, true), min = extreme(curve.pnl, false);
  reply["ts"] = std::move(curve.ts);
  reply["pnl"] = std::move(curve.pnl);
  reply["spot"] = std::move(curve.spot);
  reply["strikes"] = quendal::value_json(*snap, quendal::Key::strikes);
  reply["lot"] = snap->lot;
  reply["max"] = std::move(max);
  reply["min"] = std::move(min);
  return ToolReply{std::move(reply), snap, std::move(series)};
}

}  // namespace tolvex
