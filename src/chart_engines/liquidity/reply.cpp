// Zone rows, the per-side pick, sweep markers, the broken-zone history and the reply.
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_engines/liquidity/context.hpp"
#include "common/numbers/numbers.hpp"

namespace liquidity::detail {
namespace {

using common::Json;

// The key holds plain copies of the values pick_side compares, so picking needs no JSON lookups.
// All rows are kept, picked or not, because sweep_markers reads them too.
struct Row {
  Json json;
  RowKey key;
  bool recent_sweep;
};

// Rounds to an integer; when the rounding yields no value the field becomes null.
Json whole(double x) {
  auto r = common::round_to_int(x);
  return common::or_null(r);
}

// An unset bar gives null. A set one must lie inside the series, since the index is not checked.
Json bar_time(const Series& s, const std::optional<std::int64_t>& bar) {
  return bar ? Json(s.t[static_cast<std::size_t>(*bar)]) : Json(nullptr);
}

Row make_row(const Zone& z, const Series& s, const Evaluation& e) {
  double distance = common::round_to(e.distance, 2);
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(21);  // a growing record would copy its fields
  j["side"] = z.high ? "BSL" : "SSL";
  j["top"] = z.top;
  j["bottom"] = z.bottom;
  j["level"] = z.level;
  // Swings are appended as the bars advance, so the back is the newest and the front the oldest:
  // pivots {3, 6} give fromTime from bar 6 and firstTime from bar 3.
  j["fromTime"] = s.t[static_cast<std::size_t>(z.pivots.back())];
  j["firstTime"] = s.t[static_cast<std::size_t>(z.pivots.front())];
  j["bornTime"] = s.t[static_cast<std::size_t>(z.born)];
  j["prominence"] = common::round_to(e.prom, 2);
  j["pivots"] = z.pivots.size();
  j["touches"] = z.touches;
  j["liquidity"] = e.liquidity;
  j["relVol"] = common::round_to(e.rel_vol, 2);
  j["score"] = whole(e.score);
  j["chance"] = whole(e.chance);
  j["status"] = e.status;
  j["sweptTime"] = bar_time(s, z.swept_at);
  j["lastTouchTime"] = bar_time(s, z.last_touch);
  j["distanceAtr"] = distance;
  j["weak"] = !e.premium;
  j["samples"] = e.samples;
  j["recentSweep"] = e.swept_recent;
  RowKey key;
  key.high = z.high;
  key.weak = !e.premium;
  key.swept = z.swept_at.has_value();
  // A score that cannot be rounded gets the smallest integer, so it sorts behind all real scores.
  // The key holds the rounded score, so two rows that display the same score are ordered by
  // nearness.
  key.score = common::round_to_int(e.score).value_or(std::numeric_limits<std::int64_t>::min());
  double near = std::fabs(distance);
  // NaN compares false with everything, which would break the ordering std::stable_sort relies on.
  // Infinity puts such a row last among equal scores.
  key.near = std::isnan(near) ? std::numeric_limits<double>::infinity() : near;
  return Row{std::move(j), key, e.swept_recent};
}

// Rows follow tr.active, which the tracker keeps in birth order. Both the tie order in pick_side
// and the choice of the last markers rest on that.
std::vector<Row> make_rows(const Series& s, const Settings& cfg, const Tracking& tr,
                           const std::array<SideRate, 2>& rates) {
  std::vector<Row> rows;
  rows.reserve(tr.active.size());
  for (std::size_t id : tr.active) {
    const Zone& z = tr.zones[id];
    // A zone without an evaluation gets no row, so there can be fewer rows than active zones.
    if (auto e = evaluate(z, s, cfg, tr, rates)) rows.push_back(make_row(z, s, *e));
  }
  return rows;
}

// Keeps the tail in its order: 10 items with most = 6 drop the first 4. The size test stops the
// unsigned subtraction from wrapping on short lists.
Json last_of(std::vector<Json> items, std::size_t most) {
  std::size_t from = items.size() > most ? items.size() - most : 0;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(from));
  return Json(std::move(items));
}

// Draws on every row, including weak ones and those pick_side left out. Rows come in birth order,
// so the limit of six favours the latest born zones, not the latest sweeps.
Json sweep_markers(const std::vector<Row>& rows, const Settings& cfg) {
  std::vector<Json> markers;
  if (cfg.show_swept) {
    for (const Row& r : rows) {
      if (!r.recent_sweep || r.json["sweptTime"].is_null()) continue;
      markers.push_back(Json{{"side", r.json["side"]},
                             {"level", r.json["level"]},
                             {"time", r.json["sweptTime"]},
                             {"chance", r.json["chance"]},
                             {"samples", r.json["samples"]}});
    }
  }
  return last_of(std::move(markers), 6);
}

// The newest 400 broken zones that had two or more swings or a prominent one, oldest first:
// found from the newest back, so older ones are never looked at or written.
Json history(const Series& s, const Tracking& tr) {
  constexpr std::size_t kMost = 400;
  std::vector<std::size_t> shown;
  // k is lowered inside the test, so the body sees size - 1 down to 0 and an empty list never
  // enters. With 450 qualifying zones it stops after index 50.
  for (std::size_t k = tr.retired.size(); k-- > 0 && shown.size() < kMost;) {
    const Zone& z = tr.zones[tr.retired[k]];
    // The pivot count is tested first, so zones with several swings skip the scan over later bars
    // in prominence.
    if (z.pivots.size() == 1 &&
        prominence(s, static_cast<std::size_t>(z.pivots.front()), z.high) < 1.5) {
      continue;
    }
    shown.push_back(tr.retired[k]);
  }
  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(shown.size());
  // The ids were gathered newest first; walking them backwards restores oldest first.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const Zone& z = tr.zones[*it];
    Json j = Json::object();
    j.get_ref<Json::object_t&>().reserve(8);
    j["side"] = z.high ? "BSL" : "SSL";
    j["top"] = z.top;
    j["bottom"] = z.bottom;
    j["fromTime"] = s.t[static_cast<std::size_t>(z.pivots.back())];
    j["endTime"] = bar_time(s, z.broken_at);
    j["sweptTime"] = bar_time(s, z.swept_at);
    j["pivots"] = z.pivots.size();
    j["touches"] = z.touches;
    rows.push_back(std::move(j));
  }
  return rows;
}

Json rate_json(const SideRate& r) {
  return Json{{"rate", r.rate}, {"samples", r.samples}, {"reversals", r.reversals}};
}

}  // namespace

// Live levels by score then nearness; with showWeak, a fallback of unswept rows.
std::vector<std::size_t> pick_side(const std::vector<RowKey>& rows, const Settings& cfg,
                                   bool high) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].high == high && !rows[i].weak) kept.push_back(i);
  }
  // The stable sort leaves full ties in row order, so the same input gives the same pick.
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    if (rows[a].score != rows[b].score) return rows[a].score > rows[b].score;
    return rows[a].near < rows[b].near;
  });
  if (kept.size() > static_cast<std::size_t>(cfg.per_side)) kept.resize(cfg.per_side);
  // The fallback runs only when the strong pass kept nothing, so the next loop fills an empty
  // list.
  if (!kept.empty() || !cfg.show_weak) return kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].high == high && !rows[i].swept) kept.push_back(i);
  }
  double limit = cfg.max_distance;
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    // Rows beyond the limit are moved behind the near ones, not removed. With a limit of 5, a
    // score of 40 at distance 3 comes before a score of 90 at distance 7.
    bool a_far = rows[a].near > limit;
    bool b_far = rows[b].near > limit;
    if (a_far != b_far) return b_far;
    if (rows[a].score != rows[b].score) return rows[a].score > rows[b].score;
    return rows[a].near < rows[b].near;
  });
  // The fallback shows at most two rows, or fewer when per_side is lower.
  auto most = static_cast<std::size_t>(std::min<std::int64_t>(cfg.per_side, 2));
  if (kept.size() > most) kept.resize(most);
  return kept;
}

Json build_reply(const Series& s, const Settings& cfg, const Tracking& tr) {
  auto rates = side_rates(tr.outcomes);
  std::vector<Row> rows = make_rows(s, cfg, tr, rates);
  Json zones = Json::array();
  std::int64_t premium = 0;
  std::vector<RowKey> keys;
  for (const Row& r : rows) keys.push_back(r.key);
  // High zones are written first, then low ones, each side in its picked order.
  for (bool high : {true, false}) {
    for (std::size_t i : pick_side(keys, cfg, high)) {
      // Copied, not moved, because sweep_markers still reads the same rows below.
      zones.push_back(rows[i].json);
      if (!rows[i].key.weak) ++premium;
    }
  }
  // Needs at least one bar: with n = 0 the subtraction would wrap and the reads of s.c and s.atr
  // would run out of range.
  std::size_t last = s.n - 1;
  Json stats = Json::object();
  stats.get_ref<Json::object_t&>().reserve(7);
  // Index 1 is the high side and 0 the low side, as the tracker counts its outcomes.
  stats["buySide"] = rate_json(rates[1]);
  stats["sellSide"] = rate_json(rates[0]);
  // Counts every zone ever born. Pruned zones are in neither active nor retired, so this can
  // exceed the two together.
  stats["candidates"] = tr.zones.size();
  stats["active"] = tr.active.size();
  // Must be read before zones is moved into the reply.
  stats["shown"] = zones.size();
  stats["premium"] = premium;
  stats["bars"] = s.n;
  Json reply = Json::object();
  reply.get_ref<Json::object_t&>().reserve(7);
  reply["zones"] = std::move(zones);
  reply["sweeps"] = sweep_markers(rows, cfg);
  reply["history"] = history(s, tr);
  reply["price"] = s.c[last];
  reply["atr"] = s.atr[last];
  reply["hasVolume"] = s.has_volume;
  reply["stats"] = std::move(stats);
  return reply;
}

}  // namespace liquidity::detail
