#include <string>
#include <string_view>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "screener/reading.hpp"
#include "screener/screener.hpp"

namespace screener {

namespace {

// The fields a fold reads, found in one pass over the record; null where absent.
struct Fields {
  const Json* time = nullptr;
  const Json* high = nullptr;
  const Json* low = nullptr;
  const Json* close = nullptr;
  const Json* volume = nullptr;
};

Fields fields_of(const Json& candle) {
  Fields f;
  for (auto it = candle.begin(); it != candle.end(); ++it) {
    const std::string_view k = it.key();
    const Json* v = &it.value();
    // The first letter picks the one name a key can be; most keys need one comparison.
    if (k.empty()) continue;
    switch (k[0]) {
      case 't': if (k == "time") f.time = v; break;
      case 'h': if (k == "high") f.high = v; break;
      case 'l': if (k == "low") f.low = v; break;
      case 'c': if (k == "close") f.close = v; break;
      case 'v': if (k == "volume") f.volume = v; break;
      default: break;
    }
  }
  return f;
}

const Json& need(const Json* v, const char* key) {
  if (v == nullptr) throw common::ValueError(std::string("A daily candle has no ") + key + ".");
  return *v;
}

// The Monday of the candle's ISO week in IST: one day number per (ISO year, week).
std::int64_t week_of(const Fields& f) {
  const auto time = detail::candle_time(need(f.time, "time"), "daily candle's time");
  if (time.kind == detail::CandleTime::Kind::not_whole) {
    throw common::ValueError("A daily candle's time is not a whole number of seconds.");
  }
  const std::int64_t day = detail::ist_day(time.t);
  return day - common::weekday(day);
}

double price(const Json& v, const char* key) {
  auto x = common::number_of(v);
  if (!x) throw common::ValueError(std::string("A daily candle's ") + key + " must be a number.");
  return *x;
}

// float(volume or 0).
double volume_of(const Json* v) {
  if (v == nullptr || common::is_empty(*v)) return 0.0;
  auto x = detail::float_of(*v);
  if (!x) throw common::ValueError("A daily candle's volume must be a number.");
  return *x;
}

// The week being folded: its first candle's fields, then the folded values.
struct Week {
  Fields first;
  const Json* high = nullptr;
  const Json* low = nullptr;
  std::optional<double> high_value;  // of *high once read
  std::optional<double> low_value;
  const Json* close = nullptr;
  double volume = 0.0;
  bool joined = false;
};

// One more daily candle: the larger high and smaller low (the week's value stays on a
// tie), the newest close, the float sum of volumes.
void fold(Week& w, const Fields& day) {
  if (!w.high_value) w.high_value = price(need(w.high, "high"), "high");
  const Json& day_high = need(day.high, "high");
  const double h = price(day_high, "high");
  if (h > *w.high_value) w.high = &day_high, w.high_value = h;
  if (!w.low_value) w.low_value = price(need(w.low, "low"), "low");
  const Json& day_low = need(day.low, "low");
  const double l = price(day_low, "low");
  if (l < *w.low_value) w.low = &day_low, w.low_value = l;
  w.close = &need(day.close, "close");
  const double before = w.joined ? w.volume : volume_of(w.first.volume);
  w.volume = before + volume_of(day.volume);
  w.joined = true;
}

void finish(Json& out, const Week& w) {
  if (!w.joined) return;
  Json& candle = out.back();
  candle["high"] = *w.high;
  candle["low"] = *w.low;
  candle["close"] = *w.close;
  candle["volume"] = w.volume;
}

}  // namespace

Json weekly(const Json& daily) {
  if (!daily.is_array()) throw common::ValueError("The daily candles must be a list.");
  Json out = Json::array();
  std::optional<std::int64_t> current;
  Week week;
  for (const Json& candle : daily) {
    if (!candle.is_object()) throw common::ValueError("Every daily candle must be a record.");
    const Fields f = fields_of(candle);
    const std::int64_t key = week_of(f);
    if (key == current) {
      fold(week, f);
      continue;
    }
    finish(out, week);
    current = key;
    out.push_back(candle);
    week = Week{f, f.high, f.low, std::nullopt, std::nullopt, f.close, 0.0, false};
  }
  finish(out, week);
  return out;
}

}  // namespace screener
