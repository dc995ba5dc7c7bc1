#include "chart_engines/rivolten/rivolten.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "chart_engines/rivolten/stages.hpp"
#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

namespace rivolten {

namespace {

using common::Json;
using namespace detail;
using namespace std::string_view_literals;

constexpr std::size_t MAX_BARS = 40000;
constexpr std::size_t SIGNALS_SENT = 300;
constexpr std::size_t DIVERGENCES_SENT = 200;

// A price is a finite number; a boolean counts as 1 or 0, text never does.
std::optional<double> price_of(const Json& v) {
  if (v.is_number_float()) {
    const double x = *v.get_ptr<const double*>();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
  }
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  auto x = common::number_of(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

struct Bar {
  double h = 0.0, lo = 0.0, c = 0.0;
  const Json* time = nullptr;
};

// One look at each key of the candle; a bar only when all four prices are usable.
std::optional<Bar> read_bar(const Json& candle) {
  if (!candle.is_object()) return std::nullopt;
  Bar bar;
  std::optional<double> open, high, low, close;
  for (auto it = candle.begin(); it != candle.end(); ++it) {
    const std::string_view key = it.key();
    if (key == "open"sv) open = price_of(*it);
    else if (key == "high"sv) high = price_of(*it);
    else if (key == "low"sv) low = price_of(*it);
    else if (key == "close"sv) close = price_of(*it);
    else if (key == "time"sv) bar.time = &*it;
  }
  if (!open || !high || !low || !close) return std::nullopt;
  bar.h = *high;
  bar.lo = *low;
  bar.c = *close;
  return bar;
}

// The accepted candles, newest 40000 at most, in input order.
std::vector<Bar> keep_candles(const Json& candles) {
  if (!candles.is_array() && !candles.is_object() && !candles.is_string()) {
    throw common::ValueError("Rivolten needs the candles as a list.");
  }
  std::vector<Bar> bars;
  if (candles.is_array()) {
    bars.reserve(candles.size());
    for (const auto& c : candles) {
      if (auto bar = read_bar(c)) bars.push_back(*bar);
    }
  }
  if (bars.size() > MAX_BARS) bars.erase(bars.begin(), bars.end() - MAX_BARS);
  return bars;
}

int count_setting(const Json& cfg, const char* key, double def, double low, double high) {
  return static_cast<int>(common::to_int64(_num(common::get(cfg, key), def, low, high)).value_or(0));
}

ZoneMode read_mode(const Json& v) {
  if (!v.is_string()) return ZoneMode::adaptive;
  const std::string mode = common::ascii_lower(v.get_ref<const std::string&>());
  if (mode == "classic") return ZoneMode::classic;
  if (mode == "percentile") return ZoneMode::percentile;
  return ZoneMode::adaptive;
}

// Off only for the boolean false itself.
bool read_switch(const Json& v) { return !(v.is_boolean() && !v.get<bool>()); }

Settings read_settings(const Json& raw) {
  const Json cfg = raw.is_object() ? raw : Json::object();
  Settings s;
  s.length = count_setting(cfg, "length", 14, 2, 100);
  s.signal_len = count_setting(cfg, "signalLength", 9, 1, 100);
  s.mode = read_mode(common::get(cfg, "zones"));
  s.trend_len = count_setting(cfg, "trendLength", 100, 10, 500);
  s.lookback = count_setting(cfg, "lookback", 200, 50, 2000);
  s.left = count_setting(cfg, "left", 5, 1, 30);
  s.right = count_setting(cfg, "right", 3, 1, 30);
  s.min_bars = count_setting(cfg, "minBars", 5, 2, 200);
  s.max_bars = count_setting(cfg, "maxBars", 60, 5, 500);
  s.min_diff = _num(common::get(cfg, "minRsiDiff"), 2.0, 0.0, 50.0);
  s.want_hidden = read_switch(common::get(cfg, "hidden"));
  s.want_regular = read_switch(common::get(cfg, "regular"));
  return s;
}

const char* const BAD_TIME = "A candle time must be a number of seconds or a text holding a whole number.";

// An empty time stands in as the bar's index; anything unreadable is refused.
std::int64_t bar_time(const Json& v, std::size_t index) {
  if (v.type() == Json::value_t::number_integer) {
    const std::int64_t t = *v.get_ptr<const std::int64_t*>();
    return t == 0 ? static_cast<std::int64_t>(index) : t;  // zero is empty
  }
  if (common::is_empty(v)) return static_cast<std::int64_t>(index);
  if (v.is_boolean()) return 1;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw common::ValueError(BAD_TIME);
    }
    return static_cast<std::int64_t>(u);
  }
  std::optional<std::int64_t> t;
  if (v.is_number_float()) t = common::to_int64(v.get<double>());
  if (v.is_string()) t = common::parse_integer(v.get_ref<const std::string&>());
  if (!t) throw common::ValueError(BAD_TIME);
  return *t;
}

Series input_series(const std::vector<Bar>& bars, const Settings& cfg) {
  Series s;
  const std::size_t n = bars.size();
  s.h.reserve(n);
  s.lo.reserve(n);
  s.c.reserve(n);
  s.t.reserve(n);
  for (const Bar& b : bars) {
    s.h.push_back(b.h);
    s.lo.push_back(b.lo);
    s.c.push_back(b.c);
  }
  for (std::size_t i = 0; i < n; ++i) {
    s.t.push_back(bar_time(bars[i].time ? *bars[i].time : common::null_json(), i));
  }
  s.rsi = _rsi(s.c, cfg.length);
  s.sig = _ema(s.rsi, cfg.signal_len);
  s.atr = _atr(s.h, s.lo, s.c);
  s.trend_ema = _ema(s.c, cfg.trend_len);
  return s;
}

// The lists are built as plain arrays in place and moved into the reply whole.
Json round_list(const OptSeries& xs) {
  Json::array_t out;
  out.reserve(xs.size());
  for (const auto& x : xs) {
    if (x) out.emplace_back(common::round_to(*x, 3));
    else out.emplace_back(nullptr);
  }
  return Json(std::move(out));
}

Json line_list(const OptSeries& xs) {
  Json::array_t out;
  out.reserve(xs.size());
  for (const auto& x : xs) {
    if (x) out.emplace_back(*x);
    else out.emplace_back(nullptr);
  }
  return Json(std::move(out));
}

template <class Record>
Json newest(const std::vector<Record>& xs, std::size_t keep) {
  Json::array_t out;
  const std::size_t from = xs.size() > keep ? xs.size() - keep : 0;
  out.reserve(xs.size() - from);
  for (std::size_t i = from; i < xs.size(); ++i) out.push_back(to_json(xs[i]));
  return Json(std::move(out));
}

}  // namespace

Json analyse(const Json& candles, const Json& cfg) {
  const auto bars = keep_candles(candles);
  const Settings settings = read_settings(cfg);
  const std::size_t n = bars.size();
  const auto need = static_cast<std::size_t>(settings.length + settings.left + settings.right + 10);
  if (n < need) throw common::ValueError("Rivolten needs at least " + std::to_string(need) + " candles.");

  const Series s = input_series(bars, settings);
  const Zones z = zone_lines(s, settings.mode, settings.lookback);
  const auto signals = zone_exits(s, z);
  const auto divergences = find_divergences(s, z, settings);
  Json status = status_record(s, z, signals, divergences);

  // Room for every key up front: a growing object would copy the long lists it holds.
  Json reply = Json::object();
  reply.get_ref<Json::object_t&>().reserve(10);
  reply["rsi"] = round_list(s.rsi);
  reply["signal"] = round_list(s.sig);
  reply["ob"] = line_list(z.ob_line);
  reply["os"] = line_list(z.os_line);
  reply["trend"] = Json(z.trend);
  reply["divergences"] = newest(divergences, DIVERGENCES_SENT);
  reply["signals"] = newest(signals, SIGNALS_SENT);
  reply["status"] = std::move(status);
  reply["bars"] = n;
  reply["settings"] = Json{{"length", settings.length},
                           {"zones", mode_name(settings.mode)},
                           {"left", settings.left},
                           {"right", settings.right}};
  return reply;
}

}  // namespace rivolten
