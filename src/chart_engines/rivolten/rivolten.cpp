/*
 * Turns a candle table and raw settings into the engine's full reply, either as a Json object or
 * directly as text. Both entry points call run, which filters the candles, reads the settings,
 * builds the series and then takes them through zone lines, zone exits, divergences and status,
 * each stage using the results before it. The two forms differ only in how they output the shared
 * Analysis, so a key added to one must be added to the other. Long series may be written as
 * separate pieces first and placed into the text afterwards.
 */
#include "chart_engines/rivolten/rivolten.hpp"

#include <array>
#include <cmath>
#include <span>
#include <limits>
#include <string>
#include <vector>

#include "chart_engines/rivolten/stages.hpp"
#include "common/errors.hpp"
#include "common/json/json_stream.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace rivolten {

namespace {

using common::Json;
using namespace detail;

// Limits the accepted bars; the two limits below cut only what is sent, after the status has been
// worked out from the complete lists.
constexpr std::size_t MAX_BARS = 40000;
constexpr std::size_t SIGNALS_SENT = 300;
constexpr std::size_t DIVERGENCES_SENT = 200;

// A price is a finite number; a boolean counts as 1 or 0, text never does.
std::optional<double> price_of(const Json& v) {
  // NaN and infinity are refused here, so they cannot spread through the running averages.
  if (v.is_number_float()) {
    const double x = *v.get_ptr<const double*>();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
  }
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  auto x = common::number_of(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// `time` points into the candle table and is not owned, so a Bar must not outlive that table.
struct Bar {
  double h = 0.0, lo = 0.0, c = 0.0;
  const Json* time = nullptr;
};

// A bar only when all four prices are usable.
std::optional<Bar> read_bar(const common::CandleTable& candles, std::size_t row) {
  using common::CandleKey;
  if (!candles.is_record(row)) return std::nullopt;
  const auto open = price_of(candles.at(row, CandleKey::open));
  const auto high = price_of(candles.at(row, CandleKey::high));
  const auto low = price_of(candles.at(row, CandleKey::low));
  const auto close = price_of(candles.at(row, CandleKey::close));
  // The open is required although no later stage uses it; a candle without a usable one is
  // dropped.
  if (!open || !high || !low || !close) return std::nullopt;
  Bar bar;
  bar.h = *high;
  bar.lo = *low;
  bar.c = *close;
  bar.time = &candles.at(row, CandleKey::time);
  return bar;
}

// The accepted candles, newest 40000 at most, in input order. A record or a text stands for
// a list with no usable candle.
std::vector<Bar> keep_candles(const common::CandleTable& candles) {
  if (candles.shape() == common::CandleTable::Shape::other) {
    throw common::ValueError("Rivolten needs the candles as a list.");
  }
  std::vector<Bar> bars;
  bars.reserve(candles.size());
  for (std::size_t row = 0; row < candles.size(); ++row) {
    if (auto bar = read_bar(candles, row)) bars.push_back(*bar);
  }
  // Trimming follows the filter, so unusable rows do not use up the limit: 40010 accepted bars
  // lose their first 10.
  if (bars.size() > MAX_BARS) bars.erase(bars.begin(), bars.end() - MAX_BARS);
  return bars;
}

int count_setting(const Json& cfg, const char* key, double def, double low, double high) {
  // Clamping comes before the cast, which keeps the value well within int.
  return static_cast<int>(common::to_int64(_num(common::get(cfg, key), def, low, high)).value_or(0));
}

// Letter case is ignored; a missing, non-text or unknown mode means adaptive.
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
  // Settings that are not an object count as empty, so every field takes its default.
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
  // Stays a double, so a fractional minimum such as 2.5 keeps its fraction.
  s.min_diff = _num(common::get(cfg, "minRsiDiff"), 2.0, 0.0, 50.0);
  s.want_hidden = read_switch(common::get(cfg, "hidden"));
  s.want_regular = read_switch(common::get(cfg, "regular"));
  return s;
}

const char* const BAD_TIME = "A candle time must be a number of seconds or a text holding a whole number.";

// An empty time stands in as the bar's index; anything unreadable is refused.
std::int64_t bar_time(const Json& v, std::size_t index) {
  // Plain signed integers are the quick path. Zero gives way to the index, so a first bar with
  // time 0 still reads 0 and a sixth one reads 5.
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
  // Reached with no value when a number or text could not be converted, or when the type is none
  // of those handled above; the whole analysis then fails rather than dropping one bar.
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
    // The index counts kept bars, after filtering and trimming, not rows of the input.
    s.t.push_back(bar_time(*bars[i].time, i));
  }
  s.rsi = _rsi(s.c, cfg.length);
  // The signal line is an EMA of the RSI, so the RSI must be filled first; its leading nulls delay
  // the seed.
  s.sig = _ema(s.rsi, cfg.signal_len);
  // Uses the default length 14, whatever the RSI length is set to.
  s.atr = _atr(s.h, s.lo, s.c);
  s.trend_ema = _ema(s.c, cfg.trend_len);
  return s;
}

// The lists are built as plain arrays in place and moved into the reply whole.
Json round_list(const OptSeries& xs) {
  Json::array_t out;
  out.reserve(xs.size());
  for (const auto& x : xs) {
    // Nulls are written out rather than skipped, so position i in the list is still bar i.
    if (x) out.emplace_back(common::round_to(*x, 3));
    else out.emplace_back(nullptr);
  }
  return Json(std::move(out));
}

// Like round_list, but the values go out unrounded.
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
  // The comparison guards the unsigned subtraction, which would wrap for short lists. With 350
  // records and a limit of 300, sending starts at index 50.
  const std::size_t from = xs.size() > keep ? xs.size() - keep : 0;
  out.reserve(xs.size() - from);
  for (std::size_t i = from; i < xs.size(); ++i) out.push_back(to_json(xs[i]));
  return Json(std::move(out));
}

// Every stage of one analysis, ready for either form of the reply.
struct Analysis {
  std::size_t n = 0;
  Settings settings;
  Series s;
  Zones z;
  std::vector<Signal> signals;
  std::vector<Divergence> divergences;
  Json status;
};

Analysis run(const common::CandleTable& candles, const Json& cfg) {
  const auto bars = keep_candles(candles);
  Analysis a;
  a.settings = read_settings(cfg);
  a.n = bars.size();
  // With the default settings this is 14 + 5 + 3 + 10 = 32. Only accepted candles count, and the
  // check comes before any time is read, so too few candles is reported ahead of a bad time.
  const auto need = static_cast<std::size_t>(a.settings.length + a.settings.left + a.settings.right + 10);
  if (a.n < need) throw common::ValueError("Rivolten needs at least " + std::to_string(need) + " candles.");

  a.s = input_series(bars, a.settings);
  // The order from here on is fixed: exits need the zone lines, divergences need the lines and the
  // trend, and the status needs all of them.
  a.z = zone_lines(a.s, a.settings.mode, a.settings.lookback);
  a.signals = zone_exits(a.s, a.z);
  a.divergences = find_divergences(a.s, a.z, a.settings);
  a.status = status_record(a.s, a.z, a.signals, a.divergences);
  return a;
}

// Echoes the values in use after defaults and clamping, not the caller's raw input.
Json settings_echo(const Settings& settings) {
  return Json{{"length", settings.length},
              {"zones", mode_name(settings.mode)},
              {"left", settings.left},
              {"right", settings.right}};
}

template <class Record>
void write_newest(common::JsonStream& w, const std::vector<Record>& xs, std::size_t keep) {
  w.begin_list();
  // Must start at the same index as newest, or the text and Json replies would hold different
  // records.
  for (std::size_t i = xs.size() > keep ? xs.size() - keep : 0; i < xs.size(); ++i) w.value(to_json(xs[i]));
  w.end_list();
}

}  // namespace

namespace detail {

namespace {

// The position is the contract: write_list's cases and the `which == 4` test in series_text both
// rely on this order.
constexpr std::array<const char*, 5> kSeriesKeys = {"rsi", "signal", "ob", "os", "trend"};

// Bars `from` to `to` of series `which` (kSeriesKeys' order) as a list, number by number as
// the Json lists would print.
void write_list(common::JsonStream& w, const Series& s, const Zones& z, std::size_t which, std::size_t from,
                std::size_t to) {
  // A view without a copy; `to` must not pass the end of the chosen series.
  const auto part = [&](const auto& xs) { return std::span(xs).subspan(from, to - from); };
  switch (which) {
    case 0: return w.rounded_list(part(s.rsi), 3);
    case 1: return w.rounded_list(part(s.sig), 3);
    case 2: return w.real_list(part(z.ob_line));
    case 3: return w.real_list(part(z.os_line));
    default: return w.integer_list(part(z.trend));
  }
}

}  // namespace

// Prepares the five series ahead of the reply. Short or uneven series leave `apart` empty, and
// write_series then writes them directly; otherwise the pieces are made here. `room` is the size
// to reserve for the text.
SeriesText series_text(const Series& s, const Zones& z, const common::WriteOptions& out) {
  const std::size_t n = s.rsi.size();
  // One shared length n describes all the separate lists, so they qualify only when their sizes
  // agree.
  const bool even = s.sig.size() == n && z.ob_line.size() == n && z.os_line.size() == n && z.trend.size() == n;
  SeriesText text;
  if (n < common::LISTS_APART_FROM || !even) {
    text.room = (s.rsi.size() + s.sig.size() + z.ob_line.size() + z.os_line.size() + z.trend.size()) * 8 + 64;
    return text;
  }
  const common::ListsApart shape{kSeriesKeys.size(), n};
  text.apart = common::lists_apart(shape, out, [&](common::JsonStream& part, std::size_t which, std::size_t from,
                                                   std::size_t to) {
    // Trend entries are short, such as "-1, ", while the other series may print long decimals; the
    // figures only size the buffer.
    part.reserve((to - from) * (which == 4 ? 4 : 26) + 16);
    write_list(part, s, z, which, from, to);
  });
  text.room = text.apart->bytes() + 64;
  return text;
}

// `text` must come from series_text for the same s and z. Without separate pieces each list is
// written to its own full size, so uneven lists are still complete.
void write_series(common::JsonStream& w, const Series& s, const Zones& z, const SeriesText& text) {
  const std::size_t sizes[] = {s.rsi.size(), s.sig.size(), z.ob_line.size(), z.os_line.size(), z.trend.size()};
  for (std::size_t which = 0; which < kSeriesKeys.size(); ++which) {
    w.key(kSeriesKeys[which]);
    text.apart ? text.apart->put(w, which) : write_list(w, s, z, which, 0, sizes[which]);
  }
}

}  // namespace detail

Json analyse(const Json& candles, const Json& cfg) { return analyse(common::candle_table(candles), cfg); }

Json analyse(const common::CandleTable& candles, const Json& cfg) {
  Analysis a = run(candles, cfg);
  // Room for every key up front: a growing object would copy the long lists it holds.
  Json reply = Json::object();
  // Ten matches the number of keys set below; raise it when adding a key.
  reply.get_ref<Json::object_t&>().reserve(10);
  reply["rsi"] = round_list(a.s.rsi);
  reply["signal"] = round_list(a.s.sig);
  reply["ob"] = line_list(a.z.ob_line);
  reply["os"] = line_list(a.z.os_line);
  reply["trend"] = Json(a.z.trend);
  reply["divergences"] = newest(a.divergences, DIVERGENCES_SENT);
  reply["signals"] = newest(a.signals, SIGNALS_SENT);
  // Moved out, so a.status must not be read after this.
  reply["status"] = std::move(a.status);
  reply["bars"] = a.n;
  reply["settings"] = settings_echo(a.settings);
  return reply;
}

// Writes the keys in the same order as analyse, but streams the long lists instead of building
// Json arrays for them.
std::string analyse_text(const common::CandleTable& candles, const Json& cfg, const common::WriteOptions& out) {
  const Analysis a = run(candles, cfg);
  const SeriesText series = series_text(a.s, a.z, out);
  common::JsonStream w(out);
  // Reserves for the series plus some space for the records; it affects only buffer growth, not
  // the output.
  w.reserve(series.room + 4096);
  w.begin_record();
  write_series(w, a.s, a.z, series);
  w.key("divergences");
  write_newest(w, a.divergences, DIVERGENCES_SENT);
  w.key("signals");
  write_newest(w, a.signals, SIGNALS_SENT);
  w.key("status");
  w.value(a.status);
  w.key("bars");
  w.integer(static_cast<std::int64_t>(a.n));
  w.key("settings");
  w.value(settings_echo(a.settings));
  w.end_record();
  return w.take();
}

}  // namespace rivolten
