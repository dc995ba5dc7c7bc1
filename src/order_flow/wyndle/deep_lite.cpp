/*
 * Turns a trade tape into marks of large orders: a parent order of at least the big size becomes a
 * filled mark, and a run of smaller orders on one side that reaches it together becomes a hollow
 * one. deep_lite cuts the parent orders to a window with a lead-in, fixes the big size from that
 * window, collects both kinds of mark, and then filters, sorts and limits them. The lead-in has to
 * stay until the big size and the bursts are done, so marks before from_ms are dropped only
 * afterwards.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

using common::Json;

// Orders before from_ms that still feed the big size and the bursts.
constexpr std::int64_t kLeadIn = 10 * MINUTE;
// Slack on a burst's price test, so a distance of exactly burstTicks steps passes.
constexpr double kPriceSlack = 1e-12;

struct DeepSettings {
  double big_frac;  // bigPct / 100
  double big;       // manual big size; 0 takes the percentile
  double burst_ms;
  double burst_ticks;
};

DeepSettings read_settings(const Json& settings) {
  const double big_pct = detail::setting_num(settings, "bigPct", 99.0, 50, 99.99);
  const double big = detail::setting_num(settings, "big", 0, 0, 1e12);
  const double burst_ms = detail::setting_num(settings, "burstMs", 1000, 0, 60000);
  const double burst_ticks = detail::setting_num(settings, "burstTicks", 2, 0, 1000);
  return {big_pct / 100, big, burst_ms, burst_ticks};
}

// The window's orders: time, side, quantity and price, in tape order.
struct Window {
  // The four lists run in parallel: index k is the same order in each of them.
  std::vector<std::int64_t> ms;
  std::vector<std::int8_t> side;
  std::vector<double> qty, price;
};

Window window_of(const ParentOrders& o, std::int64_t from_ms) {
  // The subtraction is done in 128 bits because a from_ms near the lowest 64-bit value would
  // overflow, which is undefined for signed integers.
  const __int128 start = static_cast<__int128>(from_ms) - kLeadIn;
  Window w;
  for (std::size_t k = 0; k < o.size(); ++k) {
    if (o.ms[k] < start) continue;
    w.ms.push_back(o.ms[k]);
    w.side.push_back(o.side[k]);
    w.qty.push_back(o.qty[k]);
    w.price.push_back(o.price[k]);
  }
  return w;
}

double big_size(const Window& w, const DeepSettings& s) {
  if (s.big != 0.0) return s.big;
  if (w.ms.empty()) return 1.0;
  // quantile_of gets a copy, so w.qty keeps lining up with the other lists whatever happens to its
  // argument.
  std::vector<double> scratch = w.qty;
  return detail::quantile_of(scratch, s.big_frac);
}

enum class Kind { kFilled, kHollow };

struct Mark {
  std::int64_t ms;
  double price, qty;
  std::int8_t side;
  Kind kind;
  std::int64_t orders;
};

// ms is the time of the first order and last that of the latest one joined. pv sums price *
// quantity, so price = pv / qty is the weighted average, and agg counts the orders.
struct Burst {
  std::int64_t ms, last;
  double qty, pv, price;
  std::int64_t agg;
};

// Small orders of one side joined while each follows the burst's latest one closely in
// time and lies within burstTicks steps of its price; a burst is kept when it adds up to
// the big size from more than one order.
void hollow_side(std::int8_t side, const Window& w, double big, double tick, const DeepSettings& s,
                 std::vector<Mark>& out) {
  std::optional<Burst> open;
  // close leaves open as it is; the caller must replace it or stop, otherwise the same burst could
  // be written twice.
  const auto close = [&] {
    if (open && open->qty >= big && open->agg > 1) {
      out.push_back({open->ms, open->price, open->qty, side, Kind::kHollow, open->agg});
    }
  };
  for (std::size_t k = 0; k < w.ms.size(); ++k) {
    // Skipped orders do not end the open burst. The negated test also skips a NaN quantity, and
    // skips everything when big is NaN.
    if (w.side[k] != side || !(w.qty[k] < big)) continue;
    // The gap runs from the latest order, so a burst may last longer than burst_ms in total. The
    // price is held against the average so far: after equal orders at 100.00 and 100.01 that is
    // 100.005, and 100.02 is 0.015 away, within 2 steps of 0.01.
    if (open && detail::ms_gap(w.ms[k], open->last) <= s.burst_ms &&
        std::fabs(w.price[k] - open->price) <= s.burst_ticks * tick + kPriceSlack) {
      open->qty += w.qty[k];
      open->agg += 1;
      open->pv += w.price[k] * w.qty[k];
      open->last = w.ms[k];
      open->price = open->pv / open->qty;
      continue;
    }
    close();
    open = Burst{w.ms[k], w.ms[k], w.qty[k], w.qty[k] * w.price[k], w.price[k], 1};
  }
  // The last burst has no later order to close it.
  close();
}

Json mark_row(const Mark& m) {
  return Json::array({m.ms, common::round_to(m.price, 8), common::round_to(m.qty, 8), int{m.side},
                      m.kind == Kind::kFilled ? "filled" : "hollow", m.orders});
}

}  // namespace

Json deep_lite(const Tape& tape, const Json& settings, std::int64_t from_ms, std::int64_t limit) {
  const DeepSettings s = read_settings(settings);
  const ParentOrders orders = parent_orders(tape);
  // Returning here also keeps front() and back() below from running on an empty tape.
  if (orders.size() == 0) {
    return Json{{"marks", Json::array()}, {"big", 0}, {"events", 0}, {"kinds", {{"filled", 0}, {"hollow", 0}}}};
  }
  double tick = detail::setting_num(settings, "tick", 0, 0, 1e9);
  // The step is derived from the prices of the whole tape, not just those in the window.
  if (tick == 0.0) tick = tick_of(tape.p);
  const Window w = window_of(orders, from_ms);
  const double big = big_size(w, s);
  std::vector<Mark> marks;
  for (std::size_t k = 0; k < w.ms.size(); ++k) {
    if (w.qty[k] >= big) marks.push_back({w.ms[k], w.price[k], w.qty[k], w.side[k], Kind::kFilled, 1});
  }
  // Filled marks come first, then side 1, then side -1. The stable sort below keeps that order
  // among marks of the same millisecond.
  hollow_side(1, w, big, tick, s, marks);
  hollow_side(-1, w, big, tick, s, marks);
  // A burst carries the time of its first order, so one that begins before from_ms goes even if it
  // runs on past it.
  std::erase_if(marks, [&](const Mark& m) { return m.ms < from_ms; });
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& x, const Mark& y) { return x.ms < y.ms; });
  // A limit of 0 or less keeps all marks. Otherwise the oldest go: 2500 marks with limit 2000
  // start at index 500.
  const std::size_t first =
      limit > 0 && marks.size() > static_cast<std::uint64_t>(limit) ? marks.size() - static_cast<std::size_t>(limit) : 0;
  Json rows = Json::array();
  // Counted over the rows that are returned, so the totals agree with the marks after the limit.
  std::int64_t filled = 0, hollow = 0;
  for (std::size_t k = first; k < marks.size(); ++k) {
    rows.push_back(mark_row(marks[k]));
    (marks[k].kind == Kind::kFilled ? filled : hollow) += 1;
  }
  Json out = Json::object();
  out["marks"] = std::move(rows);
  out["big"] = big;
  out["tick"] = tick;
  // events counts the window's orders including the lead-in, while fills counts the trades of the
  // whole tape.
  out["events"] = w.ms.size();
  out["fills"] = tape.t.size();
  out["from"] = tape.t.front();
  out["to"] = tape.t.back();
  out["kinds"] = Json{{"filled", filled}, {"hollow", hollow}};
  return out;
}

}  // namespace wyndle
