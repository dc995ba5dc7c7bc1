// Screening, settings and the per-bar series of the liquidity engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "chart_engines/liquidity/context.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace liquidity::detail {
namespace {

using common::Json;

// The fields the engine reads of one candle; absent ones are null.
struct Fields {
  const Json* open;
  const Json* high;
  const Json* low;
  const Json* close;
  const Json* time;
  const Json* flow;
  const Json* volume;
};

Fields fields_of(const common::CandleTable& candles, std::size_t row) {
  using common::CandleKey;
  return Fields{&candles.at(row, CandleKey::open),  &candles.at(row, CandleKey::high),
                &candles.at(row, CandleKey::low),   &candles.at(row, CandleKey::close),
                &candles.at(row, CandleKey::time),  &candles.at(row, CandleKey::flowVol),
                &candles.at(row, CandleKey::volume)};
}

bool spells(const std::string& name, const char (&word)[5]) { return std::memcmp(name.data(), word, 4) == 0; }

// The fields of a record held as Json, found in one pass over its keys (a record holds
// each key once).
Fields fields_of(const Json& record) {
  const Json* null = &common::null_json();
  Fields f{null, null, null, null, null, null, null};
  for (const auto& [name, value] : record.get_ref<const Json::object_t&>()) {
    switch (name.size()) {
      case 3:
        if (name[0] == 'l' && name[1] == 'o' && name[2] == 'w') f.low = &value;
        break;
      case 4:
        if (spells(name, "open")) f.open = &value;
        else if (spells(name, "high")) f.high = &value;
        else if (spells(name, "time")) f.time = &value;
        break;
      case 5:
        if (std::memcmp(name.data(), "close", 5) == 0) f.close = &value;
        break;
      case 6:
        if (std::memcmp(name.data(), "volume", 6) == 0) f.volume = &value;
        break;
      case 7:
        if (std::memcmp(name.data(), "flowVol", 7) == 0) f.flow = &value;
        break;
      default:
        break;
    }
  }
  return f;
}

// common::truthy with the usual volume kinds decided in line.
bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float:
      return *v.get_ptr<const double*>() != 0.0;
    case Json::value_t::number_integer:
      return *v.get_ptr<const std::int64_t*>() != 0;
    case Json::value_t::null:
      return false;
    default:
      return common::truthy(v);
  }
}

// The value the volume is taken from: a numeric flowVol as it is, else a truthy volume.
const Json* volume_source(const Fields& f) {
  if (f.flow->is_number() || f.flow->is_boolean()) return f.flow;
  return truthy(*f.volume) ? f.volume : nullptr;
}

// nullopt when the volume value cannot be read as a number.
std::optional<double> raw_volume(const Json* src) {
  if (src == nullptr) return 0.0;
  return common::py_float(*src);
}

// Puts the candle with fields `f` from `row` into slot `at` of `k` when it is usable: its
// four prices are finite numbers and its volume is not infinite (bad data, which would
// poison every later running mean). The values go straight into the lists; a time that is
// a nonzero integer is read here, any other later, where its bar's place is known.
bool put_if_usable(const Fields& f, std::size_t row, Screened& k, std::size_t at) {
  double price[4];
  const Json* fields[4] = {f.open, f.high, f.low, f.close};
  for (int p = 0; p < 4; ++p) {
    const std::optional<double> x = common::finite_number(*fields[p]);
    if (!x) return false;
    price[p] = *x;
  }
  const Json* from = volume_source(f);
  const std::optional<double> vol = raw_volume(from);
  const bool read = vol.has_value();
  const double volume = read ? *vol : 0.0;
  if (read && std::isinf(volume)) return false;
  k.rows[at] = row;
  k.o[at] = price[0];
  k.h[at] = price[1];
  k.lo[at] = price[2];
  k.c[at] = price[3];
  const bool whole = f.time->type() == Json::value_t::number_integer &&
                     *f.time->get_ptr<const std::int64_t*>() != 0;
  k.t[at] = whole ? *f.time->get_ptr<const std::int64_t*>() : 0;
  k.time[at] = whole ? nullptr : f.time;
  k.volume_from[at] = from;
  k.volume[at] = volume;
  k.volume_read[at] = read ? 1 : 0;
  return true;
}

std::int64_t bar_time(const Json& value, std::size_t index) {
  if (common::is_empty(value)) return static_cast<std::int64_t>(index);
  std::optional<std::int64_t> t;
  if (value.is_boolean()) {
    t = 1;
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    t = value.get<std::int64_t>();
  } else if (value.is_number()) {
    t = common::to_int64(*common::number_of(value));
  } else if (value.is_string()) {
    t = common::parse_integer(value.get_ref<const std::string&>());
  }
  if (!t) {
    throw common::ValueError(
        fmt::format("A candle time cannot be read as a whole number: {}.", common::py_repr(value)));
  }
  return *t;
}

double bar_volume(double vol, bool read, const Json* src) {
  if (!read) {
    throw common::ValueError(fmt::format("A candle volume cannot be read as a number: {}.",
                                         common::py_repr(*src)));
  }
  return vol > 0 ? vol : 0.0;
}

// Drops the first `n` entries of each list.
template <class... Lists>
void drop_front(std::size_t n, Lists&... lists) {
  const auto cut = static_cast<std::ptrdiff_t>(n);
  (lists.erase(lists.begin(), lists.begin() + cut), ...);
}

bool volume_present(const std::vector<double>& v) {
  std::size_t from = v.size() > 200 ? v.size() - 200 : 0;
  auto with = std::count_if(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(),
                            [](double x) { return x > 0; });
  return with > 100;
}

bool flag(const Json& cfg, const char* key, bool def) {
  return common::has(cfg, key) ? common::truthy(common::get(cfg, key)) : def;
}

std::int64_t count(const Json& cfg, const char* key, double def, double low, double high) {
  return common::clamp_count(common::get(cfg, key), def, low, high);
}

}  // namespace

double _f(const Json& value, double def, double low, double high) {
  return common::clamp_num(value, def, low, high);
}

std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int n) {
  std::vector<double> out;
  if (h.empty()) return out;
  out.reserve(h.size());
  out.push_back(h[0] - lo[0]);
  for (std::size_t i = 1; i < h.size(); ++i) {
    double tr = std::max(std::max(h[i] - lo[i], std::fabs(h[i] - c[i - 1])),
                         std::fabs(lo[i] - c[i - 1]));
    out.push_back((out.back() * (n - 1) + tr) / n);
  }
  return out;
}

namespace {

// Newest first, so a long list is read only as far back as the kept candles reach; the
// kept values fill the lists from their end. `fields(row)` gives a record's fields, null
// for an entry that is no record.
template <class FieldsOf>
Screened screen_rows(std::size_t size, FieldsOf fields) {
  const std::size_t room = std::min(size, MAX_BARS);
  Screened k;
  k.rows.resize(room);
  for (auto* xs : {&k.o, &k.h, &k.lo, &k.c, &k.volume}) xs->resize(room);
  k.t.resize(room);
  k.time.resize(room);
  k.volume_from.resize(room);
  k.volume_read.resize(room);
  std::size_t at = room;
  for (std::size_t row = size; row-- > 0 && at > 0;) {
    const std::optional<Fields> f = fields(row);
    if (f && put_if_usable(*f, row, k, at - 1)) --at;
  }
  if (room - at < 30) throw common::ValueError("Liquidity zones need at least 30 candles / bricks.");
  if (at > 0) {
    drop_front(at, k.rows, k.o, k.h, k.lo, k.c, k.t, k.time, k.volume_from, k.volume, k.volume_read);
  }
  return k;
}

}  // namespace

Screened screen(const common::CandleTable& candles) {
  if (!candles.is_list()) throw common::ValueError("Liquidity candles must be a list.");
  return screen_rows(candles.size(), [&](std::size_t row) -> std::optional<Fields> {
    if (!candles.is_record(row)) return std::nullopt;
    return fields_of(candles, row);
  });
}

Screened screen(const Json& candles) {
  if (!candles.is_array()) throw common::ValueError("Liquidity candles must be a list.");
  const Json::array_t& list = candles.get_ref<const Json::array_t&>();
  return screen_rows(list.size(), [&](std::size_t row) -> std::optional<Fields> {
    // Each record lies two pointers away from the list; asking for the records a few rows
    // ahead (older, as the reading goes) hides most of the wait for them.
    if (row >= 16) {
      if (const auto* r = list[row - 16].get_ptr<const Json::object_t*>()) __builtin_prefetch(r);
    }
    if (row >= 8) {
      if (const auto* r = list[row - 8].get_ptr<const Json::object_t*>()) {
        const auto* items = reinterpret_cast<const char*>(r->data());
        for (std::size_t line = 0; line < r->size() * sizeof(*r->data()); line += 64) __builtin_prefetch(items + line);
      }
    }
    if (!list[row].is_object()) return std::nullopt;
    return fields_of(list[row]);
  });
}

Settings read_settings(const Json& cfg) {
  if (!cfg.is_object()) throw common::ValueError("Liquidity settings must be a record.");
  Settings s;
  s.left = count(cfg, "pivotLeft", 5, 2, 30);
  s.right = count(cfg, "pivotRight", 5, 1, 30);
  s.tol = _f(common::get(cfg, "tolerance"), 0.35, 0.05, 2.0);
  s.react_bars = count(cfg, "reactBars", 12, 3, 100);
  s.react_atr = _f(common::get(cfg, "reactAtr"), 1.0, 0.2, 10);
  s.break_atr = _f(common::get(cfg, "breakAtr"), 0.25, 0.0, 3);
  s.min_score = _f(common::get(cfg, "minScore"), 50, 0, 100);
  s.min_chance = _f(common::get(cfg, "minChance"), 55, 0, 100);
  s.per_side = count(cfg, "perSide", 3, 1, 10);
  s.show_swept = flag(cfg, "showSwept", true);
  s.show_weak = flag(cfg, "showWeak", false);
  s.max_distance = _f(common::get(cfg, "maxDistanceAtr"), 6, 1, 200);
  s.max_touches = count(cfg, "maxTouches", 2, 0, 50);
  s.swept_recent_bars = count(cfg, "sweptBars", 12, 1, 500);
  return s;
}

Series build_series(Screened&& kept) {
  Series s;
  s.n = kept.rows.size();
  s.o = std::move(kept.o);
  s.h = std::move(kept.h);
  s.lo = std::move(kept.lo);
  s.c = std::move(kept.c);
  // Every time is read before any volume, so a bad time is the one reported.
  s.t = std::move(kept.t);
  for (std::size_t i = 0; i < s.n; ++i) {
    if (kept.time[i] != nullptr) s.t[i] = bar_time(*kept.time[i], i);
  }
  // The volumes, their mean over the last 50 bars and the ATR (the steps of _atr) in one
  // pass, so the ATR's chain of divisions overlaps the rest.
  s.v.resize(s.n);
  s.vol_avg.resize(s.n);
  s.atr.resize(s.n);
  constexpr int kAtrBars = 14;
  double sum = 0.0;
  double atr = 0.0;
  for (std::size_t i = 0; i < s.n; ++i) {
    const double vol = bar_volume(kept.volume[i], kept.volume_read[i] != 0, kept.volume_from[i]);
    s.v[i] = vol;
    sum += vol;
    if (i >= 50) sum -= s.v[i - 50];
    s.vol_avg[i] = sum / static_cast<double>(std::min<std::size_t>(i + 1, 50));
    if (i == 0) {
      atr = s.h[0] - s.lo[0];
    } else {
      const double tr = std::max(std::max(s.h[i] - s.lo[i], std::fabs(s.h[i] - s.c[i - 1])),
                                 std::fabs(s.lo[i] - s.c[i - 1]));
      atr = (atr * (kAtrBars - 1) + tr) / kAtrBars;
    }
    s.atr[i] = atr;
  }
  s.has_volume = volume_present(s.v);
  return s;
}

}  // namespace liquidity::detail
