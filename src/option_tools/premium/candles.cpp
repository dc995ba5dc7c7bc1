// Premium candles on the session grid: buckets of whole minutes from 09:15 IST of the first
// minute's day, reaching back before the open too; only the last candle takes a minute.
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

namespace {

struct Candle {
  double time = 0.0;
  Json time_json;
  Num open, high, low, close;
};

// The start of the bucket of minute time t. A whole t keeps integer arithmetic, so the
// time prints as an integer; a time outside the int64 range comes back as a float.
std::pair<double, Json> bucket_start(double t, std::int64_t origin, std::int64_t interval) {
  const std::optional<std::int64_t> whole = common::to_int64(t);
  if (whole && static_cast<double>(*whole) == t) {
    const __int128 width = static_cast<__int128>(interval) * 60;
    const __int128 offset = static_cast<__int128>(*whole) - origin;
    __int128 q = offset / width;
    if (offset % width != 0 && offset < 0) --q;
    const __int128 start = origin + q * width;
    if (start >= std::numeric_limits<std::int64_t>::min() && start <= std::numeric_limits<std::int64_t>::max()) {
      const auto s = static_cast<std::int64_t>(start);
      return {static_cast<double>(s), Json(s)};
    }
    return {static_cast<double>(start), Json(static_cast<double>(start))};
  }
  const double width = static_cast<double>(interval) * 60.0;
  const double o = static_cast<double>(origin);
  const double start = o + common::floor_div(t - o, width) * width;
  return {start, Json(start)};
}

void take(std::vector<Candle>& candles, double time, Json time_json, Num v) {
  if (!candles.empty() && candles.back().time == time) {
    Candle& c = candles.back();
    if (v.v > c.high.v) c.high = v;
    if (v.v < c.low.v) c.low = v;
    c.close = v;
    return;
  }
  candles.push_back(Candle{time, std::move(time_json), v, v, v, v});
}

}  // namespace

std::int64_t candle_width(const Json& params, std::string_view key, std::int64_t dflt) {
  const std::int64_t width = _whole_param(params, key, dflt);
  if (width < 1) throw common::ValueError(std::string(CANDLE_WIDTH_ERROR));
  return width;
}

Json _candles(std::span<const double> ts, std::span<const Cell> values, std::int64_t interval) {
  if (interval < 1) throw common::ValueError(std::string(CANDLE_WIDTH_ERROR));
  Json out = Json::array();
  if (ts.empty()) return out;
  const std::int64_t origin = quendal::session_start(quendal::ist_day(ts.front()));
  std::vector<Candle> candles;
  const std::size_t n = std::min(ts.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]) continue;
    auto [time, time_json] = bucket_start(ts[i], origin, interval);
    take(candles, time, std::move(time_json), *values[i]);
  }
  for (Candle& c : candles) {
    out.push_back(Json{{"time", std::move(c.time_json)},
                       {"open", to_json(c.open)},
                       {"high", to_json(c.high)},
                       {"low", to_json(c.low)},
                       {"close", to_json(c.close)}});
  }
  return out;
}

}  // namespace tolvex
