// The alerts of the newest closed bar, the 21-key reply, and the ladder entry that runs the
// stages in their order.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/buckets.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin {

namespace {

using common::Json;

// How many of the newest cumulative deltas the reply carries.
constexpr std::size_t kCumDeltaBars = 44;

// The one place that fixes an alert's keys and their order.
Json alert(std::int64_t when, std::string kind, std::string text) {
  return {{"time", when}, {"kind", std::move(kind)}, {"text", std::move(text)}};
}

// Rules 1 to 4 at the alert bar k (k >= 1).
void flow_alerts(const detail::BarTable& b, const detail::BarFlow& f, const detail::ChartBarsOut& out,
                 std::size_t k, Json& list) {
  // The alert carries the bar's opening time, not the time of the call.
  const std::int64_t when = b.bt[k];
  // Reading k - 1 is why the caller must not pass k = 0.
  const double d = f.delta[k], prev = f.delta[k - 1];
  // A previous delta of 0 counts as a flip in either direction: 0 then 5 is bullish, 0 then -5
  // bearish. A delta of 0 at k itself raises neither, and the two rules cannot both fire.
  if (d > 0 && prev <= 0) list.push_back(alert(when, "flipBull", "delta flipped BULLISH \u2014 aggressive buyers stepping in"));
  if (d < 0 && prev >= 0) list.push_back(alert(when, "flipBear", "delta flipped BEARISH \u2014 aggressive sellers stepping in"));
  const Series abs_avg = _sma(out.abs_delta, 20);
  // Rule 4 weighs the sampled buy plus sell, not flow.vol, so a volume supplied with the chart row
  // has no effect on it.
  Series tot_bar(b.nb());
  for (std::size_t i = 0; i < b.nb(); ++i) tot_bar[i] = f.buy[i] + f.sell[i];
  const Series tot_avg = _sma(tot_bar, 20);
  const Series atr14 = _rma(out.tr, 14);
  // The average includes bar k itself. Nineteen bars of 9 and one of 20 average 9.55, and 20
  // exceeds 19.1; a newest bar of 19 meets its limit of 19 exactly and raises nothing. Without a
  // finite average the rule stays silent.
  if (std::isfinite(abs_avg[k]) && out.abs_delta[k] > abs_avg[k] * 2) {
    list.push_back(alert(when, "spike", "order flow delta spike \u2014 possible absorption / exhaustion"));
  }
  // The bar's own high minus low is compared with an average of true ranges, which also count the
  // gap from the previous close.
  if (std::isfinite(tot_avg[k]) && std::isfinite(atr14[k]) && tot_bar[k] > tot_avg[k] * 1.8 &&
      b.h[k] - b.lo[k] < atr14[k] * 0.6) {
    list.push_back(alert(when, "absorption", "heavy volume, tiny range \u2014 absorption at this level"));
  }
}

// Rules 5 to 7 on the bubble of the first bar that opens at the alert bar's time.
void bubble_alerts(const detail::BarTable& b, const detail::ChartBarsOut& out, std::size_t k, Json& list) {
  // keep_samples gives the samples of equally timed bars to the first of them, so the bubble is
  // looked up there. The search needs no bound, since it stops at k at the latest.
  const std::int64_t when = b.bt[k];
  std::size_t at = 0;
  while (b.bt[at] != when) ++at;
  const std::optional<Bubble>& bub = out.bubbles[at];
  if (!bub) return;
  // Absorbing and neutral bubbles are not sided. The names below read "Sell" for them too, but are
  // used only behind this flag.
  const bool sided = bub->side == Side::kBuy || bub->side == Side::kSell;
  const std::string name = bub->side == Side::kBuy ? "Buy" : "Sell";
  const std::string caps = bub->side == Side::kBuy ? "BUY" : "SELL";
  // Size and extremeness are tested separately, so one bubble can raise both alerts, the large one
  // first.
  if (sided && bub->tier == 3) list.push_back(alert(when, "large" + name, "large " + caps + " volume bubble"));
  if (sided && bub->extreme) list.push_back(alert(when, "extreme" + name, "extreme " + caps + " flow bubble"));
  if (bub->side == Side::kAbsorb) list.push_back(alert(when, "bubbleAbsorb", "absorption bubble detected"));
}

// The caller's time, or the wall clock for none or 0; refused when it cannot become the
// whole-second `updated`.
double reference_time(std::optional<double> now) {
  // A NaN is not equal to 0, so it is kept here and reaches the check below instead of being
  // replaced by the clock.
  const double at = now && *now != 0.0 ? *now : common::now();
  // Checking here lets run() dereference the same conversion for `updated` without a test.
  if (!common::to_int64(at)) {
    throw common::ValueError(fmt::format("The reference time {} is not a finite number of seconds.", at));
  }
  return at;
}

Json cum_delta(const Series& cum) {
  Json out = Json::array();
  // The values stay running totals from the oldest kept bar and do not restart at the cut: with
  // 400 bars the first one sent is cum[356].
  const std::size_t from = cum.size() > kCumDeltaBars ? cum.size() - kCumDeltaBars : 0;
  for (std::size_t i = from; i < cum.size(); ++i) out.push_back(cum[i]);
  return out;
}

// The settings are held by value, but cfg and label are references to the entry's arguments, so a
// Request must not outlive the call that made it.
struct Request {
  std::int64_t interval, offset;
  double now;
  const Json& cfg;
  const Json& label;
  LadderSettings set;
};

// Every stage after the bar table, in order, and the reply.
Json run(const Samples& samples, const common::CandleTable& t, const detail::BarTable& bars, const Request& rq) {
  // The later stages read this flow, so it is computed first.
  const detail::BarFlow flow = detail::bar_flow(samples, bars, t, rq.interval, rq.offset, rq.set);
  detail::LadderBlock block = detail::ladder_block(bars, flow, rq.set);
  const detail::ChartBarsOut out = detail::chart_bars(bars, flow, rq.interval, rq.now, rq.cfg);
  // At least one bar is needed for nb - 1; the entries guarantee three through check_enough_rows.
  const std::size_t nb = bars.nb();
  // The key order is part of the reply and is tested. The span and step are sent even when the
  // ladder is empty. Tape speed is trades per minute: 120 trades in a 300-second bar give 120 / 5
  // = 24.
  return {{"ladder", std::move(block.ladder)},
          {"stats", std::move(block.stats)},
          {"rowsCount", rq.set.rows},
          {"step", flow.step},
          {"spanHi", flow.span_hi},
          {"spanLo", flow.span_lo},
          {"lookback", rq.set.lookback},
          {"cumDelta", cum_delta(flow.cum)},
          {"cumNow", flow.cum[nb - 1]},
          {"delta", flow.delta[nb - 1]},
          {"ticksLastBar", out.ticks_last},
          {"tapeSpeed", out.trades_last / (static_cast<double>(rq.interval) / 60)},
          {"barTime", bars.bt[nb - 1]},
          {"interval", rq.interval},
          {"forming", out.forming == Forming::kForming},
          {"close", bars.c[nb - 1]},
          {"bars", detail::bar_records(bars, flow, out)},
          {"footprint", std::move(block.footprint)},
          {"alerts", detail::alerts(bars, flow, out)},
          {"source", rq.label},
          {"updated", *common::to_int64(rq.now)}};
}

// The entry's checks before any work: a positive interval, a usable reference time, the
// settings.
Request request(std::int64_t interval, std::int64_t offset, std::optional<double> now, const Json& cfg,
                const Json& label) {
  // With several bad arguments, this order decides which error the caller sees.
  detail::check_interval(interval);
  const double at = reference_time(now);
  return {interval, offset, at, cfg, label, read_ladder_settings(cfg)};
}

}  // namespace

// While the newest bar forms, its delta and range can still change, so the bar before it is
// judged. The list keeps rule order, flow rules before bubble rules.
Json detail::alerts(const BarTable& bars, const BarFlow& flow, const ChartBarsOut& out) {
  Json list = Json::array();
  const std::size_t nb = bars.nb();
  // With fewer than two bars this unsigned subtraction can wrap, so k must not be used before the
  // next check.
  const std::size_t k = out.forming == Forming::kForming ? nb - 2 : nb - 1;
  // Two bars with the newest still forming give k = 0, which has no previous delta to compare
  // with.
  if (nb < 2 || k < 1) return list;
  flow_alerts(bars, flow, out, k, list);
  bubble_alerts(bars, out, k, list);
  return list;
}

Json analyse(const Json& samples, const Json& ohlc, std::int64_t interval, const Json& cfg, const Json& label,
             std::int64_t offset, std::optional<double> now) {
  // The chart is checked before the samples, so a call with too few rows and no samples fails on
  // the rows.
  const Request rq = request(interval, offset, now, cfg, label);
  if (!ohlc.is_array()) throw common::ValueError("The chart rows must be a list.");
  const common::CandleTable t = common::candle_table(ohlc);
  std::vector<std::size_t> rows = detail::kept_rows(t);
  detail::check_enough_rows(rows);
  if (!samples.is_object()) throw common::ValueError("The samples must be a record of arrays.");
  if (!common::has(samples, "t")) throw common::ValueError("The samples lack the key \"t\".");
  const Json& times = common::get(samples, "t");
  // An empty time list is reported as too little flow before the other arrays are read. A value
  // that is not a list goes on to samples_from_json.
  if (times.is_array() && times.empty()) throw common::ValueError(NOT_ENOUGH_FLOW);
  const Samples typed = samples_from_json(samples, SampleKeys::kAll);
  // The bar table is built only after the samples have been read, and it lives until run()
  // returns.
  return run(typed, t, detail::bar_table(t, std::move(rows)), rq);
}

Json analyse(const Samples& samples, const common::CandleTable& ohlc, std::int64_t interval, const Json& cfg,
             const Json& label, std::int64_t offset, std::optional<double> now) {
  // Follows the same order of checks as the JSON entry. Unequal array lengths are left to
  // bar_flow, which calls check_lengths.
  const Request rq = request(interval, offset, now, cfg, label);
  if (!ohlc.is_list()) throw common::ValueError("The chart rows must be a list.");
  std::vector<std::size_t> rows = detail::kept_rows(ohlc);
  detail::check_enough_rows(rows);
  if (samples.size() == 0) throw common::ValueError(NOT_ENOUGH_FLOW);
  return run(samples, ohlc, detail::bar_table(ohlc, std::move(rows)), rq);
}

}  // namespace quorrelin
