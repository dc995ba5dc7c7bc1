/*
 * Finds unusually large taker orders in a tape and groups them into campaigns, one row each. The
 * tape becomes parent orders, every order gets a large and a whale threshold at its own index, and
 * orders reaching the large one are kept by index. Buys and sells are then grouped separately,
 * merged by start time and flagged as whales. The cut by time and limit comes last, so the counts
 * in the reply cover the whole tape.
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

struct WhaleSettings {
  double large_frac;  // largePct / 100
  double whale_frac;  // whalePct / 100
  double floor;
  double join_ms;     // joinSec x 1000
  double join_frac;   // joinPct / 100, divided once
  double whale_x;
};

// Percentages become fractions here: 99.8 gives 0.998 for the quantile, and 0.08 gives 0.0008 of
// the price. The upper bounds below 100 keep both quantile fractions inside [0, 1].
WhaleSettings read_settings(const Json& settings) {
  const double large_pct = detail::setting_num(settings, "largePct", 99.8, 90, 99.999);
  const double whale_pct = detail::setting_num(settings, "whalePct", 99.97, 90, 99.9999);
  const double floor = detail::setting_num(settings, "floor", 25000, 0, 1e12);
  const double join_sec = detail::setting_num(settings, "joinSec", 30, 0, 600);
  const double join_pct = detail::setting_num(settings, "joinPct", 0.08, 0, 5);
  const double whale_x = detail::setting_num(settings, "whaleX", 4.0, 1, 100);
  return {large_pct / 100, whale_pct / 100, floor, join_sec * 1000, join_pct / 100, whale_x};
}

// The elementwise larger of a quantile and a bound, a NaN quantile carried through.
double at_least(double quantile, double bound) { return std::isnan(quantile) ? quantile : std::max(quantile, bound); }

// Running totals of one campaign. ms stays at the first order while last moves with each join;
// price is pv / qty after a join, and whale is only set once all joining is done.
struct Campaign {
  std::int64_t ms, last;
  std::int8_t side;
  double usd, qty, pv, price;
  std::int64_t n;
  double lo, hi, large_thr, whale_thr;
  bool whale = false;
};

struct Thresholds {
  std::vector<double> large, whale;
};

// Both lists come from one ranking, in the order of the fractions. With the default settings the
// lower bounds are 25,000 for large and 25,000 x 4 = 100,000 for whale.
Thresholds thresholds(const ParentOrders& orders, const WhaleSettings& s) {
  const double fractions[] = {s.large_frac, s.whale_frac};
  auto q = detail::rolling_quantiles(orders.ms, orders.usd, fractions, DEFAULT_WINDOW_MS, DEFAULT_MIN_PERIODS);
  for (double& v : q[0]) v = at_least(v, s.floor);
  for (double& v : q[1]) v = at_least(v, s.floor * s.whale_x);
  return {std::move(q[0]), std::move(q[1])};
}

Campaign open_campaign(const ParentOrders& o, const Thresholds& thr, std::size_t k) {
  return Campaign{.ms = o.ms[k], .last = o.ms[k], .side = o.side[k], .usd = o.usd[k], .qty = o.qty[k],
                  .pv = o.qty[k] * o.price[k], .price = o.price[k], .n = 1, .lo = o.lo[k], .hi = o.hi[k],
                  .large_thr = thr.large[k], .whale_thr = thr.whale[k]};
}

void join(Campaign& c, const ParentOrders& o, const Thresholds& thr, std::size_t k) {
  c.usd += o.usd[k];
  c.qty += o.qty[k];
  c.pv += o.price[k] * o.qty[k];
  c.n += 1;
  c.last = o.ms[k];
  // Needs pv and qty already updated; the next order's distance is measured from this new average.
  c.price = c.pv / c.qty;
  c.lo = std::min(c.lo, o.lo[k]);
  c.hi = std::max(c.hi, o.hi[k]);
  // The campaign keeps the strictest threshold met by its orders, so a later, lower one cannot
  // make it a whale more easily.
  c.large_thr = std::max(c.large_thr, thr.large[k]);
  c.whale_thr = std::max(c.whale_thr, thr.whale[k]);
}

// Large orders of one side, in tape order, joined while each follows the campaign's last
// order closely enough in time and in price.
void build_side(std::int8_t side, const std::vector<std::size_t>& large, const ParentOrders& o,
                const Thresholds& thr, const WhaleSettings& s, std::vector<Campaign>& out) {
  std::optional<Campaign> open;
  for (std::size_t k : large) {
    if (o.side[k] != side) continue;
    // Time is measured from the last order and price from the running average, so a campaign may
    // outlast join_ms: orders at 0, 20 and 40 s join under a 30 s limit. A NaN on either side
    // fails the test and opens a new campaign.
    if (open && detail::ms_gap(o.ms[k], open->last) <= s.join_ms &&
        std::fabs(o.price[k] - open->price) <= open->price * s.join_frac) {
      join(*open, o, thr, k);
      continue;
    }
    if (open) out.push_back(*open);
    open = open_campaign(o, thr, k);
  }
  // No later order closes the final campaign, so it is handed over here.
  if (open) out.push_back(*open);
}

Json bubble_row(const Campaign& c) {
  return Json::array({c.ms, common::round_to(c.price, 8), common::round_to(c.usd, 2), common::round_to(c.qty, 8),
                      int{c.side}, c.n, c.whale ? 1 : 0, common::round_to(c.lo, 8), common::round_to(c.hi, 8),
                      c.last});
}

// Campaigns whose last order is at or after from_ms, then the newest `limit` of them.
Json cut_rows(const std::vector<Campaign>& campaigns, std::int64_t from_ms, std::int64_t limit) {
  std::vector<const Campaign*> kept;
  for (const Campaign& c : campaigns) {
    if (c.last >= from_ms) kept.push_back(&c);
  }
  std::size_t first = 0;
  // A limit of 0 must skip this, or first would equal the size and drop every row. With 3 kept and
  // a limit of 1, first is 2 and the latest start remains.
  if (limit > 0 && kept.size() > static_cast<std::uint64_t>(limit)) first = kept.size() - static_cast<std::size_t>(limit);
  Json rows = Json::array();
  for (std::size_t k = first; k < kept.size(); ++k) rows.push_back(bubble_row(*kept[k]));
  return rows;
}

}  // namespace

Json whales(const Tape& tape, const Json& settings, std::int64_t from_ms, std::int64_t limit) {
  const WhaleSettings s = read_settings(settings);
  const ParentOrders orders = parent_orders(tape);
  if (orders.size() == 0) return Json{{"bubbles", Json::array()}, {"orders", 0}, {"fills", 0}};
  const Thresholds thr = thresholds(orders, s);
  std::vector<std::size_t> large;
  for (std::size_t k = 0; k < orders.size(); ++k) {
    // A NaN amount or threshold compares false, so such an order is never large.
    if (orders.usd[k] >= thr.large[k]) large.push_back(k);
  }
  std::vector<Campaign> campaigns;
  build_side(1, large, orders, thr, s, campaigns);
  build_side(-1, large, orders, thr, s, campaigns);
  // Stable, so when a buy and a sell campaign start in the same millisecond the buy, built first,
  // stays ahead.
  std::stable_sort(campaigns.begin(), campaigns.end(), [](const Campaign& x, const Campaign& y) { return x.ms < y.ms; });
  std::int64_t whale_count = 0;
  for (Campaign& c : campaigns) {
    // The lower of two bars decides, against the campaign's summed amount. With a large threshold
    // of 30,000, a multiple of 4 and a whale threshold of 200,000, a total of 120,000 is enough.
    c.whale = c.usd >= c.whale_thr || c.usd >= s.whale_x * c.large_thr;
    whale_count += c.whale ? 1 : 0;
  }
  Json out = Json::object();
  out["bubbles"] = cut_rows(campaigns, from_ms, limit);
  out["orders"] = orders.size();
  out["fills"] = tape.t.size();
  out["large"] = large.size();
  out["whales"] = whale_count;
  out["largeThr"] = thr.large.back();
  out["whaleThr"] = thr.whale.back();
  out["from"] = tape.t.front();
  out["to"] = tape.t.back();
  return out;
}

}  // namespace wyndle
