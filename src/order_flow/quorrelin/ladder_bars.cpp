// The ladder's chart bars: the newest bar's ticks and trades, each bar's absolute delta and
// true range, whether the newest bar still forms, the bubbles and the bar records.
#include <algorithm>
#include <cmath>

#include "order_flow/quorrelin/forming.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin::detail {

namespace {

using common::Json;

// The first bar takes its own close as the previous one, and its true range is its range.
Series true_range(const BarTable& b) {
  const std::size_t nb = b.nb();
  Series tr(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    const double prev = b.c[i > 0 ? i - 1 : 0];
    tr[i] = std::max(std::max(b.h[i] - b.lo[i], std::fabs(b.h[i] - prev)), std::fabs(b.lo[i] - prev));
  }
  tr[0] = b.h[0] - b.lo[0];
  return tr;
}

}  // namespace

ChartBarsOut chart_bars(const BarTable& bars, const BarFlow& flow, std::int64_t interval, double now,
                        const Json& cfg) {
  const std::size_t nb = bars.nb();
  ChartBarsOut out;
  out.ticks_last = flow.ticks[nb - 1];
  const auto newest = static_cast<std::int64_t>(nb - 1);
  for (std::size_t j = 0; j < flow.idx.size(); ++j) {
    if (flow.idx[j] == newest) out.trades_last += flow.cnt[j];
  }
  out.abs_delta.resize(nb);
  for (std::size_t i = 0; i < nb; ++i) out.abs_delta[i] = std::fabs(flow.delta[i]);
  out.tr = true_range(bars);
  out.forming = forming_of(Json(bars.bt[nb - 1]), static_cast<double>(interval), now);
  Flags delta_ok(nb);
  for (std::size_t i = 0; i < nb; ++i) delta_ok[i] = flow.ticks[i] > 1;
  const BubbleBars engine{bars.o, bars.h, bars.lo, bars.c, flow.vol, flow.delta, delta_ok,
                          std::span<const double>(flow.vwap)};
  out.bubbles = bubble_series(engine, cfg, out.forming);
  return out;
}

Json bar_records(const BarTable& bars, const BarFlow& flow, const ChartBarsOut& out) {
  Json records = Json::array();
  records.get_ref<Json::array_t&>().reserve(bars.nb());
  for (std::size_t i = 0; i < bars.nb(); ++i) {
    const double tot = flow.buy[i] + flow.sell[i];
    const double strength = tot > 0 ? std::fabs(flow.delta[i]) / tot : 0.0;
    records.push_back({{"time", bars.bt[i]},
                       {"open", bars.o[i]},
                       {"high", bars.h[i]},
                       {"low", bars.lo[i]},
                       {"close", bars.c[i]},
                       {"volume", flow.vol[i]},
                       {"buy", flow.buy[i]},
                       {"sell", flow.sell[i]},
                       {"delta", flow.delta[i]},
                       {"ticks", flow.ticks[i]},
                       {"strength", strength},
                       {"bubble", out.bubbles[i] ? to_json(*out.bubbles[i]) : Json(nullptr)}});
  }
  return records;
}

}  // namespace quorrelin::detail
