// Candles from one ChartResult: rows floored onto a session grid, the repeated forming
// bar folded into its own slot.
#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace yarvell {

namespace {

// Beyond any real time; keeps the grid arithmetic far from overflow.
constexpr std::int64_t kMaxStamp = std::int64_t{1} << 50;

const Json& empty_list() {
  static const Json e = Json::array();
  return e;
}

const Json& list_at(const Json& record, std::string_view key) {
  const Json& v = common::get(record, key);
  return v.is_array() ? v : empty_list();
}

const Json& first_quote(const Json& result) {
  const Json& quotes = common::get(common::get(result, "indicators"), "quote");
  return common::at(quotes, 0);
}

std::optional<double> price(const Json& v) {
  auto x = common::number_of(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

std::optional<std::int64_t> stamp_of(const Json& v) {
  auto x = common::number_of(v);
  if (!x) return std::nullopt;
  auto t = common::to_int64(*x);
  if (!t || *t > kMaxStamp || *t < -kMaxStamp) return std::nullopt;
  return t;
}

// stamp - ((stamp - opening) mod seconds), or stamp - ((stamp + gmtoffset) mod 86400),
// with each side reduced first so an odd offset from a reply cannot overflow.
std::int64_t bar_start(std::int64_t stamp, std::int64_t seconds, const detail::Grid& grid) {
  using common::floor_mod;
  if (seconds != 0) {
    return stamp - floor_mod(floor_mod(stamp, seconds) - floor_mod(grid.opening, seconds), seconds);
  }
  constexpr std::int64_t kDay = 86400;
  return stamp - floor_mod(floor_mod(stamp, kDay) + floor_mod(grid.gmtoffset, kDay), kDay);
}

double volume_at(const Json& volumes, std::size_t i) {
  if (i >= volumes.size()) return 0.0;
  return common::finite_float(volumes[i]).value_or(0.0);
}

// Folds `bar` into the last candle, appends it, or drops a row that went back in time.
void place(CandleSeries& out, const Candle& bar) {
  if (!out.empty() && out.back().time == bar.time) {
    Candle& last = out.back();
    last.high = std::max(last.high, bar.high);
    last.low = std::min(last.low, bar.low);
    last.close = bar.close;
    last.volume = std::max(last.volume, bar.volume);
  } else if (out.empty() || bar.time > out.back().time) {
    out.push_back(bar);
  }
}

double round2(double x) { return common::round_to(x, 2); }

}  // namespace

namespace detail {

CandleSeries build_candles(const Json& result, std::int64_t seconds, const Grid& grid) {
  const Json& times = list_at(result, "timestamp");
  const Json& quote = first_quote(result);
  const Json& opens = list_at(quote, "open");
  const Json& highs = list_at(quote, "high");
  const Json& lows = list_at(quote, "low");
  const Json& closes = list_at(quote, "close");
  const Json& volumes = list_at(quote, "volume");
  CandleSeries out;
  out.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (i >= opens.size() || i >= highs.size() || i >= lows.size() || i >= closes.size()) break;
    auto o = price(opens[i]), h = price(highs[i]), l = price(lows[i]), c = price(closes[i]);
    if (!o || !h || !l || !c) continue;
    const double top = std::max({*o, *h, *l, *c});
    const double bottom = std::min({*o, *h, *l, *c});
    if (bottom <= 0) continue;
    auto stamp = stamp_of(times[i]);
    if (!stamp) continue;
    place(out, Candle{bar_start(*stamp, seconds, grid), grid.round(*o), grid.round(top),
                      grid.round(bottom), grid.round(*c), volume_at(volumes, i)});
  }
  return out;
}

}  // namespace detail

CandleSeries candles_of(const Json& result, std::int64_t seconds) {
  return detail::build_candles(result, seconds, detail::Grid{OPEN, IST, round2});
}

Json candle_json(const Candle& c) {
  Json j = Json::object();
  j["time"] = c.time;
  j["open"] = c.open;
  j["high"] = c.high;
  j["low"] = c.low;
  j["close"] = c.close;
  j["volume"] = c.volume;
  return j;
}

Json candles_json(const CandleSeries& candles) {
  Json out = Json::array();
  for (const auto& c : candles) out.push_back(candle_json(c));
  return out;
}

}  // namespace yarvell
