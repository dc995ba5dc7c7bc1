// What the scan engine reads from its arguments: the settings as typed knobs, the usable
// candles, their volumes and the times of the bars the row names.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/reading.hpp"
#include "screener/scan/scan.hpp"

namespace screener::detail {

namespace {

using common::CandleKey;
using common::CandleTable;

const Json& required(const Json& p, const char* key) {
  if (!common::has(p, key)) {
    throw common::ValueError(std::string("The scan settings lack \"") + key + "\"; build them with params.");
  }
  return common::get(p, key);
}

// A whole number of at least 1: an integer, or a float that holds one.
std::int64_t length(const Json& p, const char* key) {
  const Json& v = required(p, key);
  std::optional<std::int64_t> n;
  if (v.is_number_integer() || v.is_number_unsigned()) {
    n = common::py_int(v);
  } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>()) {
    n = common::to_int64(v.get<double>());
  }
  if (!n || *n < 1) {
    throw common::ValueError(std::string("The scan setting \"") + key + "\" must be a whole number of at least 1.");
  }
  return *n;
}

double number(const Json& v, const char* key) {
  auto x = common::number_of(v);
  if (!x) throw common::ValueError(std::string("The scan setting \"") + key + "\" must be a number.");
  return *x;
}

Weights weights(const Json& p) {
  const Json& raw = required(p, "weights");
  if (!raw.is_object()) throw common::ValueError("The scan setting \"weights\" must be a record.");
  Weights w{};
  for (std::size_t k = 0; k < VOTES; ++k) {
    if (!common::has(raw, VOTE_KEYS[k])) {
      throw common::ValueError(std::string("The scan weights lack \"") + VOTE_KEYS[k] + "\".");
    }
    auto x = common::number_of(common::get(raw, VOTE_KEYS[k]));
    if (!x) throw common::ValueError(std::string("The scan weight \"") + VOTE_KEYS[k] + "\" must be a number.");
    w[k] = *x;
  }
  return w;
}

// The value of a number into x, an integer read as a double; false for any other kind.
bool number_value(const Json& v, double& x) {
  if (const auto* f = v.get_ptr<const Json::number_float_t*>()) {  // the usual case
    x = *f;
  } else if (const auto* i = v.get_ptr<const Json::number_integer_t*>()) {
    x = static_cast<double>(*i);
  } else if (const auto* u = v.get_ptr<const Json::number_unsigned_t*>()) {
    x = static_cast<double>(*u);
  } else {
    return false;
  }
  return true;
}

// A price as a double, booleans as 1 and 0; NaN for a value of no number kind. Not an
// optional: this runs four times a candle, and a double comes back in one register.
double price(const Json& v) {
  double x = 0.0;
  if (number_value(v, x)) return x;
  if (const auto* b = v.get_ptr<const Json::boolean_t*>()) return *b ? 1.0 : 0.0;
  return std::numeric_limits<double>::quiet_NaN();
}

std::string candle_name(std::size_t row) { return "the candle at index " + std::to_string(row); }

common::ValueError not_a_record(std::size_t row) {
  return common::ValueError("The candle at index " + std::to_string(row) + " is not a record.");
}

// The fields of one candle the engine reads, null where the candle lacks one.
struct Fields {
  const Json* open;
  const Json* high;
  const Json* low;
  const Json* close;
  const Json* volume;
  const Json* time;
};

// Whether key is `name`, compared inline (memcmp of five or six bytes is a call).
template <std::size_t N>
bool is_key(const std::string& key, const char (&name)[N]) {
  if (key.size() != N - 1) return false;
  for (std::size_t k = 0; k + 1 < N; ++k) {
    if (key[k] != name[k]) return false;
  }
  return true;
}

// A record's fields by name, `none` for a missing one; a later key of a name wins, as in a
// candle table. The order the feeds write (time, open, high, low, close, volume) is taken
// without a search.
Fields fields_of(const Json::object_t& record, const Json* none) {
  const auto at = record.begin();
  if (record.size() == 6 && is_key(at[0].first, "time") && is_key(at[1].first, "open") &&
      is_key(at[2].first, "high") && is_key(at[3].first, "low") && is_key(at[4].first, "close") &&
      is_key(at[5].first, "volume")) {
    return {&at[1].second, &at[2].second, &at[3].second, &at[4].second, &at[5].second, &at[0].second};
  }
  Fields f{none, none, none, none, none, none};
  for (const auto& item : record) {
    if (is_key(item.first, "open")) {
      f.open = &item.second;
    } else if (is_key(item.first, "high")) {
      f.high = &item.second;
    } else if (is_key(item.first, "low")) {
      f.low = &item.second;
    } else if (is_key(item.first, "close")) {
      f.close = &item.second;
    } else if (is_key(item.first, "volume")) {
      f.volume = &item.second;
    } else if (is_key(item.first, "time")) {
      f.time = &item.second;
    }
  }
  return f;
}

// Each record of a list is two allocations away (the record, then its items): asks for the
// record a few rows ahead and for the items of the one it asked for before, so the reading
// of a list that has left the cache does not wait on each. Always inline: a function of
// prefetches alone counts as having no effect, and its calls would be dropped.
[[gnu::always_inline]] inline void prefetch_record(const Json::array_t& list, std::size_t row) {
  constexpr std::size_t RECORD_AHEAD = 8, ITEMS_AHEAD = 4;
  if (row + RECORD_AHEAD < list.size()) {
    if (const auto* r = list[row + RECORD_AHEAD].get_ptr<const Json::object_t*>()) __builtin_prefetch(r);
  }
  if (row + ITEMS_AHEAD < list.size()) {
    if (const auto* r = list[row + ITEMS_AHEAD].get_ptr<const Json::object_t*>()) {
      const char* items = reinterpret_cast<const char*>(r->data());
      for (std::size_t line = 0; line < r->size() * sizeof(*r->data()); line += 64) __builtin_prefetch(items + line);
    }
  }
}

// Bars with room for every row; `fill` counts the usable ones written so far.
struct BarFill {
  Bars& b;
  std::size_t fill = 0;

  BarFill(Bars& out, std::size_t rows) : b(out) {
    for (auto* xs : {&b.h, &b.lo, &b.c}) xs->resize(rows);
    b.rows.resize(rows);
    b.volume.resize(rows);
    b.time.resize(rows);
  }
  // Keeps the candle when its four prices are finite numbers.
  void add(std::size_t row, const Fields& f) {
    const double o = price(*f.open), h = price(*f.high), l = price(*f.low), c = price(*f.close);
    if (!std::isfinite(o) || !std::isfinite(h) || !std::isfinite(l) || !std::isfinite(c)) return;
    b.rows[fill] = row;
    b.h[fill] = h;
    b.lo[fill] = l;
    b.c[fill] = c;
    b.volume[fill] = f.volume;
    b.time[fill] = f.time;
    ++fill;
  }
  void done() {
    for (auto* xs : {&b.h, &b.lo, &b.c}) xs->resize(fill);
    b.rows.resize(fill);
    b.volume.resize(fill);
    b.time.resize(fill);
  }
};

}  // namespace

ScanSettings scan_settings(const Json& p) {
  if (!p.is_object()) throw common::ValueError("The scan settings must be a record.");
  ScanSettings s;
  s.dmi_len = length(p, "dmiLen");
  s.adx_smooth = length(p, "adxSmooth");
  s.ema_len = length(p, "emaLen");
  s.rsi_len = length(p, "rsiLen");
  s.mom_len = length(p, "momLen");
  s.adx_threshold = number(required(p, "adxThreshold"), "adxThreshold");
  s.weights = weights(p);
  s.div_lookback = length(p, "divLookback");
  s.vol_spike_mult = number(required(p, "volSpikeMult"), "volSpikeMult");
  if (common::has(p, "logic")) s.logic = common::get(p, "logic");
  s.pro = s.logic.is_string() && s.logic.get_ref<const std::string&>() == "pro";
  if (s.pro && common::has(p, "atrMult")) s.atr_mult = number(common::get(p, "atrMult"), "atrMult");
  return s;
}

Bars usable_bars(const CandleTable& candles) {
  Bars out;
  usable_bars(candles, out);
  return out;
}

Bars usable_bars(const Json& candles) {
  Bars out;
  usable_bars(candles, out);
  return out;
}

void usable_bars(const CandleTable& candles, Bars& out) {
  if (!candles.is_list()) throw common::ValueError("The candles must be a list.");
  BarFill b(out, candles.size());
  for (std::size_t row = 0; row < candles.size(); ++row) {
    if (!candles.is_record(row)) throw not_a_record(row);
    b.add(row,
            {&candles.at(row, CandleKey::open), &candles.at(row, CandleKey::high), &candles.at(row, CandleKey::low),
             &candles.at(row, CandleKey::close), &candles.at(row, CandleKey::volume),
             &candles.at(row, CandleKey::time)});
  }
  b.done();
}

void usable_bars(const Json& candles, Bars& out) {
  if (!candles.is_array()) throw common::ValueError("The candles must be a list.");
  const auto& list = candles.get_ref<const Json::array_t&>();
  BarFill b(out, list.size());
  const Json* none = &common::null_json();
  for (std::size_t row = 0; row < list.size(); ++row) {
    prefetch_record(list, row);
    if (!list[row].is_object()) throw not_a_record(row);
    b.add(row, fields_of(list[row].get_ref<const Json::object_t&>(), none));
  }
  b.done();
}

std::vector<double> volumes(const CandleTable&, const Bars& bars) { return volumes(bars); }

std::vector<double> volumes(const Bars& bars) {
  std::vector<double> v;
  volumes(bars, v);
  return v;
}

void volumes(const Bars& bars, std::vector<double>& v) {
  v.assign(bars.rows.size(), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Json& raw = *bars.volume[i];
    double x = 0.0;
    if (number_value(raw, x)) {
      v[i] = x > 0 ? x : 0.0;  // negative and NaN give 0.0
      continue;
    }
    if (common::is_empty(raw)) continue;  // missing, null, false, "": no volume
    auto text = float_of(raw);
    if (!text) throw common::ValueError("The volume of " + candle_name(bars.rows[i]) + " is not a number.");
    v[i] = *text > 0 ? *text : 0.0;  // negative and NaN give 0.0
  }
}

std::int64_t bar_time(const Bars& bars, std::size_t i) {
  const Json& v = *bars.time[i];
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();  // the usual case
  const std::string what = "time of " + candle_name(bars.rows[i]);
  const CandleTime t = candle_time(v, what.c_str());
  if (t.kind == CandleTime::Kind::not_whole) throw common::ValueError("The " + what + " is not a whole number.");
  if (t.t > std::numeric_limits<std::int64_t>::max() || t.t < std::numeric_limits<std::int64_t>::min()) {
    throw common::ValueError("The " + what + " is out of range.");
  }
  return static_cast<std::int64_t>(t.t);
}

}  // namespace screener::detail
