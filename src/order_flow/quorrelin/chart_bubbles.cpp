// Volume bubbles on any loaded chart: the usable bars cleaned and repaired, activity from
// the volume or a true-range proxy, the delta from real flow, taker-buy volume or the
// candle, one run of the bubble engine and a label for the flow.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/bubble_stream.hpp"
#include "order_flow/quorrelin/forming.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::CandleKey;
using common::CandleTable;
using common::Json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kFewestBars = 5;

// The number test of bars: integers, reals and booleans (as 0 or 1); text never.
std::optional<double> number_in(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return common::number_of(v);
}

std::optional<double> finite_in(const Json& v) {
  const std::optional<double> x = number_in(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// The per-bar arrays of the usable bars, in the caller's order.
struct ChartBars {
  std::vector<std::int64_t> index;  // position in the caller's list
  Series o, h, lo, c, vol, given, buy;
  Flags marked;
  std::size_t last_row = 0;  // table row of the newest usable bar
};

// Steps 3, 5, 6 and 9: usable bars need four finite prices; high and low are repaired to
// hold the open and the close.
ChartBars usable_bars(const CandleTable& t, std::size_t first_row, std::size_t base) {
  ChartBars b;
  for (std::size_t r = first_row; r < t.size(); ++r) {
    if (!t.is_record(r)) continue;
    const auto open = finite_in(t.at(r, CandleKey::open));
    const auto high = finite_in(t.at(r, CandleKey::high));
    const auto low = finite_in(t.at(r, CandleKey::low));
    const auto close = finite_in(t.at(r, CandleKey::close));
    if (!open || !high || !low || !close) continue;
    b.index.push_back(static_cast<std::int64_t>(base + (r - first_row)));
    b.o.push_back(*open);
    b.c.push_back(*close);
    b.h.push_back(std::max(*high, std::max(*open, *close)));
    b.lo.push_back(std::min(*low, std::min(*open, *close)));
    b.vol.push_back(std::max(finite_in(t.at(r, CandleKey::volume)).value_or(0.0), 0.0));
    b.given.push_back(finite_in(t.at(r, CandleKey::delta)).value_or(kNaN));
    b.buy.push_back(finite_in(t.at(r, CandleKey::buy)).value_or(kNaN));
    const Json& real = t.at(r, CandleKey::real);
    b.marked.push_back(real.is_boolean() && real.get<bool>());
    b.last_row = r;
  }
  return b;
}

// Step 8: fewer than half the bars with volume makes it a market without volume, whose
// activity is the true range (no floor).
bool range_proxy(ChartBars& b) {
  const std::size_t nb = b.c.size();
  const auto with_volume = std::count_if(b.vol.begin(), b.vol.end(), [](double v) { return v != 0.0; });
  if (!(static_cast<double>(with_volume) < static_cast<double>(nb) * 0.5)) return false;
  for (std::size_t i = 0; i < nb; ++i) {
    const double prev_c = i > 0 ? b.c[i - 1] : b.c[0];
    b.vol[i] = std::max(std::max(b.h[i] - b.lo[i], std::fabs(b.h[i] - prev_c)), std::fabs(b.lo[i] - prev_c));
  }
  return true;
}

struct Flow {
  Series delta;
  std::int64_t real = 0;
};

// Steps 10 and 11: the given delta, else the taker-buy split, else the candle estimate.
Flow flow_of(const ChartBars& b, bool proxy) {
  const std::size_t nb = b.c.size();
  Flow f;
  f.delta.resize(nb);
  for (std::size_t i = 0; i < nb; ++i) {
    const double rng = std::max(b.h[i] - b.lo[i], 1e-12);
    const double estimate = b.vol[i] * std::clamp((b.c[i] - b.o[i]) / rng, -1.0, 1.0);
    if (proxy) {
      f.delta[i] = estimate;
    } else if (!std::isnan(b.given[i])) {
      f.delta[i] = b.given[i];
      if (b.marked[i]) ++f.real;
    } else if (!std::isnan(b.buy[i])) {
      f.delta[i] = 2.0 * std::min(std::max(b.buy[i], 0.0), b.vol[i]) - b.vol[i];
      ++f.real;
    } else {
      f.delta[i] = estimate;
    }
  }
  return f;
}

const char* source_of(bool proxy, std::int64_t real, std::size_t nb) {
  if (proxy) return "candle range (this market has no volume)";
  if (static_cast<double>(real) >= static_cast<double>(nb) * 0.9) return "real buy / sell flow";
  if (real > 0) return "real flow + candle estimate";
  return "candle volume \u00b7 buy / sell estimate";
}

ChartBubbles not_enough(std::size_t nb) {
  ChartBubbles out;
  out.count = static_cast<std::int64_t>(nb);
  out.source = "not enough data";
  return out;
}

// Steps 1 to 17 over the rows of `t` from `first_row`, the first of which is the caller's
// entry `base`.
ChartBubbles bubbles_over(const CandleTable& t, std::size_t first_row, std::size_t base, const Json& cfg, double interval,
                  std::optional<double> now) {
  // Too few bars answer before the settings are read; the engine refuses a cfg that is no record.
  const double at = now && *now != 0.0 ? *now : common::now();
  ChartBars b = usable_bars(t, first_row, base);
  const std::size_t nb = b.c.size();
  if (nb < kFewestBars) return not_enough(nb);
  const bool proxy = range_proxy(b);
  const Flow flow = flow_of(b, proxy);
  Flags delta_ok(nb);
  for (std::size_t i = 0; i < nb; ++i) delta_ok[i] = b.vol[i] > 0;
  const Forming forming = detail::forming_of(t.at(b.last_row, CandleKey::time), interval, at);
  const auto series = bubble_series({b.o, b.h, b.lo, b.c, b.vol, flow.delta, delta_ok, std::nullopt}, cfg, forming);
  ChartBubbles out;
  for (std::size_t i = 0; i < nb; ++i) {
    if (series[i]) out.bubbles.push_back({*series[i], b.index[i], b.vol[i], flow.delta[i]});
  }
  out.count = static_cast<std::int64_t>(nb);
  out.proxy = proxy;
  out.source = source_of(proxy, flow.real, nb);
  out.real = flow.real;
  return out;
}

// A positional row: time, open, high, low, close, then volume (0), delta and real when given.
Json record_of_row(const Json& row) {
  return {{"time", row[0]},
          {"open", row[1]},
          {"high", row[2]},
          {"low", row[3]},
          {"close", row[4]},
          {"volume", row.size() > 5 ? row[5] : Json(0)},
          {"delta", row.size() > 6 ? row[6] : Json(nullptr)},
          {"real", row.size() > 7 ? Json(common::truthy(row[7])) : Json(nullptr)}};
}

std::size_t window_start(std::size_t entries) {
  const auto limit = static_cast<std::size_t>(CHART_BUBBLE_LIMIT);
  return entries > limit ? entries - limit : 0;
}

}  // namespace

// Step 13: the newest usable bar is open when its whole-second time plus the interval lies
// after now; a time that is no number, not finite or past 64 bits never forms.
Forming detail::forming_of(const Json& time, double interval, double now) {
  if (interval == 0.0) return Forming::kClosed;
  std::optional<std::int64_t> stamp;
  if (time.is_number_unsigned()) {
    if (time.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) stamp = time.get<std::int64_t>();
  } else if (time.is_number_integer()) {
    stamp = time.get<std::int64_t>();
  } else if (auto x = number_in(time)) {
    stamp = common::to_int64(*x);
  }
  if (!stamp) return Forming::kClosed;
  return static_cast<double>(*stamp) + interval > now ? Forming::kForming : Forming::kClosed;
}

ChartBubbles chart_bubbles(const Json& bars, const Json& cfg, double interval, std::optional<double> now) {
  if (!bars.is_array()) throw common::ValueError("The chart bars must be a list.");
  const std::size_t base = window_start(bars.size());
  const bool rows = std::any_of(bars.begin() + static_cast<std::ptrdiff_t>(base), bars.end(),
                                [](const Json& b) { return b.is_array(); });
  if (!rows) return bubbles_over(common::candle_table(bars), base, base, cfg, interval, now);
  // Positional rows become records; the window alone is copied.
  Json window = Json::array();
  for (std::size_t k = base; k < bars.size(); ++k) {
    const Json& b = bars[k];
    if (b.is_array()) {
      window.push_back(b.size() >= kFewestBars ? record_of_row(b) : Json(nullptr));
    } else {
      window.push_back(b.is_object() ? b : Json(nullptr));
    }
  }
  return bubbles_over(common::candle_table(window), 0, base, cfg, interval, now);
}

ChartBubbles chart_bubbles(const CandleTable& bars, const Json& cfg, double interval, std::optional<double> now) {
  if (!bars.is_list()) throw common::ValueError("The chart bars must be a list.");
  const std::size_t base = window_start(bars.size());
  return bubbles_over(bars, base, base, cfg, interval, now);
}

Json to_json(const ChartBubbles& reply) {
  Json bubbles = Json::array();
  for (const ChartBubble& b : reply.bubbles) {
    Json record = to_json(b.bubble);
    record["i"] = b.i;
    record["volume"] = b.volume;
    record["delta"] = b.delta;
    bubbles.push_back(std::move(record));
  }
  Json out = {{"bubbles", std::move(bubbles)},
              {"count", reply.count},
              {"proxy", reply.proxy ? Json("range") : Json(nullptr)},
              {"source", reply.source}};
  if (reply.real) out["real"] = *reply.real;
  return out;
}

std::string to_text(const ChartBubbles& reply, const common::WriteOptions& options) {
  common::JsonStream out(options);
  out.reserve(reply.bubbles.size() * 200 + 200);
  out.begin_record();
  out.key("bubbles");
  out.begin_list();
  for (const ChartBubble& b : reply.bubbles) {
    out.begin_record();
    detail::write_bubble_fields(out, b.bubble);
    out.key("i");
    out.integer(b.i);
    out.key("volume");
    out.real(b.volume);
    out.key("delta");
    out.real(b.delta);
    out.end_record();
  }
  out.end_list();
  out.key("count");
  out.integer(reply.count);
  out.key("proxy");
  reply.proxy ? out.value("range") : out.null();
  out.key("source");
  out.value(reply.source);
  if (reply.real) {
    out.key("real");
    out.integer(*reply.real);
  }
  out.end_record();
  return out.take();
}

}  // namespace quorrelin
