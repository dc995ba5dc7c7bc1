// The scan row: the newest bar's readings, the strength sparkline, the trend flips of the
// whole history with their win record, the current leg, divergence and volume.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/value/json_build.hpp"
#include "common/numbers/numbers.hpp"
#include "screener/scan/scan.hpp"

namespace screener::detail {

namespace {

using common::CandleTable;
using common::round_to;

// One trend flip: bar k whose trend differs from the bar before.
struct FlipEvent {
  std::int64_t time = 0;
  int trend = 0;
  double price = 0.0;
  std::size_t i = 0;
  std::optional<double> move;
  std::size_t bars = 0;
  bool open = false;
};


// A record or list with room for its known count of items, so building it does not regrow it.
Json record_of(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}
Json list_of(std::size_t items) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(items);
  return out;
}

Json votes_json(const Votes& sig) {
  Json out = record_of(VOTES);
  for (std::size_t k = 0; k < VOTES; ++k) common::append_new(out, VOTE_KEYS[k], sig[k]);
  return out;
}

// The percent move from close `from` to close `to` in the direction of `trend`.
std::optional<double> leg_move(double from, double to, int trend) {
  if (trend == 0 || from == 0) return std::nullopt;
  return round_to((to / from - 1) * 100 * trend, 2);
}

std::vector<FlipEvent> flip_events(const Scan& s, const Bars& bars) {
  const std::size_t last = s.n - 1;
  std::size_t flips = 0;
  for (std::size_t k = 1; k <= last; ++k) flips += s.trends[k] != s.trends[k - 1] ? 1 : 0;
  std::vector<FlipEvent> events;
  events.reserve(flips);  // one allocation, not one per doubling
  for (std::size_t k = 1; k <= last; ++k) {
    if (s.trends[k] == s.trends[k - 1]) continue;
    FlipEvent e;
    e.time = bar_time(bars, k);
    e.trend = s.trends[k];
    e.price = s.c[k];
    e.i = k;
    events.push_back(e);
  }
  // Each flip runs to the bar of the next one; the newest, still open, to the newest bar.
  for (std::size_t j = 0; j < events.size(); ++j) {
    FlipEvent& e = events[j];
    const std::size_t stop_i = j + 1 < events.size() ? events[j + 1].i : last;
    e.move = leg_move(e.price, s.c[stop_i], e.trend);
    e.bars = stop_i - e.i;
    e.open = j + 1 == events.size();
  }
  return events;
}

Json record_json(const std::vector<FlipEvent>& events, std::size_t n) {
  std::int64_t signals = 0, wins = 0;
  common::NeumaierSum moves;
  for (const FlipEvent& e : events) {
    if (e.trend == 0 || e.open) continue;
    ++signals;
    const double move = e.move.value_or(0.0);
    if (move > 0) ++wins;
    moves.add(move);
  }
  Json r = record_of(5);
  common::append_new(r, "signals", signals);
  common::append_new(r, "wins", wins);
  const double rate = signals ? round_to(static_cast<double>(wins * 100) / static_cast<double>(signals), 1) : 0.0;
  common::append_new(r, "winRate", signals ? Json(rate) : Json());
  common::append_new(r, "avgMove", signals ? Json(round_to(moves.value() / static_cast<double>(signals), 2)) : Json());
  common::append_new(r, "bars", static_cast<std::int64_t>(n));
  return r;
}

Json history_json(const std::vector<FlipEvent>& events) {
  const std::size_t keep = std::min<std::size_t>(events.size(), 6);
  Json out = list_of(keep);
  for (std::size_t j = 0; j < keep; ++j) {
    const FlipEvent& e = events[events.size() - 1 - j];
    Json item = record_of(6);
    common::append_new(item, "time", e.time);
    common::append_new(item, "trend", e.trend);
    common::append_new(item, "price", e.price);
    common::append_new(item, "move", common::or_null(e.move));
    common::append_new(item, "bars", static_cast<std::int64_t>(e.bars));
    common::append_new(item, "open", e.open);
    out.push_back(std::move(item));
  }
  return out;
}

Json signal_json(const Scan& s, const ScanSettings& p, bool forming, std::size_t flip, std::int64_t flip_time) {
  const std::size_t last = s.n - 1;
  const int trend = s.trends[last];
  Json sig = record_of(11);
  common::append_new(sig, "time", flip_time);
  common::append_new(sig, "price", s.c[flip]);
  common::append_new(sig, "trend", trend);
  common::append_new(sig, "bars", static_cast<std::int64_t>(last - flip));
  common::append_new(sig, "move", common::or_null(leg_move(s.c[flip], s.c[last], trend)));
  common::append_new(sig, "stop", common::or_null(s.stops[last]));
  const auto& avg = s.vol_avg[flip];
  common::append_new(sig, "rvol", avg && *avg != 0 ? Json(s.v[flip] / *avg) : Json());
  common::append_new(sig, "strength", strength_at(s, flip, signals(s, flip)));  // one decimal already
  common::append_new(sig, "pending", s.pending);
  common::append_new(sig, "forming", forming);
  common::append_new(sig, "logic", p.logic);
  return sig;
}

// +1 for a lower close with a higher RSI, -1 for a higher close with a lower RSI.
int divergence(const Scan& s, std::int64_t lookback) {
  const auto last = static_cast<std::int64_t>(s.n - 1);
  if (last - lookback < 0) return 0;
  const std::int64_t then = last - lookback;
  const auto rsi_then = _at(s.rsi, then);
  const auto& rsi_now = s.rsi[s.n - 1];
  if (!rsi_then || !rsi_now) return 0;
  const double c_now = s.c[s.n - 1], c_then = s.c[static_cast<std::size_t>(then)];
  if (c_now < c_then && *rsi_now > *rsi_then) return 1;
  if (c_now > c_then && *rsi_now < *rsi_then) return -1;
  return 0;
}

// strength_at already gives one decimal, so the sparkline takes its values as they are.
Json spark_json(const Scan& s) {
  Json out = list_of(SPARK);
  for (std::size_t i = s.n > SPARK ? s.n - SPARK : 0; i < s.n; ++i) out.push_back(strength_at(s, i, signals(s, i)));
  return out;
}

Json changes_json(const Scan& s) {
  Json out = list_of(5);
  for (std::size_t i = std::max<std::size_t>(s.n > 5 ? s.n - 5 : 0, 1); i < s.n; ++i) {
    out.push_back(s.c[i - 1] == 0 ? 0.0 : round_to((s.c[i] - s.c[i - 1]) / s.c[i - 1] * 100, 3));
  }
  return out;
}

}  // namespace

Json scan_row(const Scan& s, const ScanSettings& p, bool forming, const CandleTable&, const Bars& bars) {
  return scan_row(s, p, forming, bars);
}

Json scan_row(const Scan& s, const ScanSettings& p, bool forming, const Bars& bars) {
  const std::size_t last = s.n - 1;
  Json spark = spark_json(s);
  const Votes sig = signals(s, last);
  const double bull = round_to(side_weight(s, sig, 1), 2);
  const double bear = round_to(side_weight(s, sig, -1), 2);
  std::size_t dit = 0;
  while (dit < last && s.trends[last - dit - 1] == s.trends[last]) ++dit;
  const std::size_t flip = last - dit;
  const std::vector<FlipEvent> events = flip_events(s, bars);
  const std::int64_t flip_time = bar_time(bars, flip);
  Json signal = signal_json(s, p, forming, flip, flip_time);
  Json record = record_json(events, s.n);
  Json history = history_json(events);
  const int div = divergence(s, p.div_lookback);
  const auto& avg_v = s.vol_avg[last];
  const double chg = s.c[last - 1] == 0 ? 0.0 : (s.c[last] - s.c[last - 1]) / s.c[last - 1] * 100;
  int net = 0;
  for (int x : sig) net += x;

  // Room for the engine's 27 keys and the 14 a poll adds (names, scores, grade): a record
  // that regrows copies every nested record, its keys being const.
  Json row = record_of(27 + 14);
  common::append_new(row, "price", s.c[last]);
  common::append_new(row, "chg", chg);
  common::append_new(row, "rsi", common::or_null(s.rsi[last]));
  common::append_new(row, "mom", common::or_null(s.mom[last]));
  common::append_new(row, "adx", common::or_null(s.adx[last]));
  common::append_new(row, "diPlus", common::or_null(s.di_p[last]));
  common::append_new(row, "diMinus", common::or_null(s.di_m[last]));
  common::append_new(row, "ema", common::or_null(s.ema_t[last]));
  common::append_new(row, "trend", s.trends[last]);
  common::append_new(row, "prevTrend", s.trends[last - 1]);
  common::append_new(row, "strength", spark.back());
  common::append_new(row, "sig", votes_json(sig));
  common::append_new(row, "net", net);
  common::append_new(row, "bull", bull);
  common::append_new(row, "bear", bear);
  common::append_new(row, "vol", avg_v && s.v[last] > *avg_v * p.vol_spike_mult ? 1 : 0);
  common::append_new(row, "div", div);
  common::append_new(row, "rvol", avg_v && *avg_v > 0 ? Json(s.v[last] / py_max(*avg_v, 1.0)) : Json());
  common::append_new(row, "dit", static_cast<std::int64_t>(dit));
  common::append_new(row, "spark", std::move(spark));
  common::append_new(row, "time", bar_time(bars, last));
  common::append_new(row, "bars", static_cast<std::int64_t>(s.n));
  common::append_new(row, "trendFlipAt", flip_time);
  common::append_new(row, "signal", std::move(signal));
  common::append_new(row, "record", std::move(record));
  common::append_new(row, "history", std::move(history));
  common::append_new(row, "hist", changes_json(s));
  return row;
}

}  // namespace screener::detail
