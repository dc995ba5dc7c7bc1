// Screening, settings and the per-bar series of the liquidity engine.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "chart_engines/liquidity/context.hpp"
#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "common/tolerant.hpp"

namespace liquidity::detail {
namespace {

using common::Json;

// The fields the engine reads of one candle; absent ones are null.
struct Fields {
  const Json* open = &common::null_json();
  const Json* high = &common::null_json();
  const Json* low = &common::null_json();
  const Json* close = &common::null_json();
  const Json* time = &common::null_json();
  const Json* flow = &common::null_json();
  const Json* volume = &common::null_json();
};

Fields fields_of(const common::CandleTable& candles, std::size_t row) {
  using common::CandleKey;
  Fields f;
  f.open = &candles.at(row, CandleKey::open);
  f.high = &candles.at(row, CandleKey::high);
  f.low = &candles.at(row, CandleKey::low);
  f.close = &candles.at(row, CandleKey::close);
  f.time = &candles.at(row, CandleKey::time);
  f.flow = &candles.at(row, CandleKey::flowVol);
  f.volume = &candles.at(row, CandleKey::volume);
  return f;
}

// A price that passes the screening: an int, a real or a bool, and finite.
bool finite_number(const Json& v) {
  if (v.is_number_float()) return std::isfinite(*v.get_ptr<const double*>());
  if (v.is_boolean()) return true;
  auto x = common::number_of(v);
  return x && std::isfinite(*x);
}

// The value the volume is taken from: a numeric flowVol as it is, else a truthy volume.
const Json* volume_source(const Fields& f) {
  if (f.flow->is_number() || f.flow->is_boolean()) return f.flow;
  return common::truthy(*f.volume) ? f.volume : nullptr;
}

// nullopt when the volume value cannot be read as a number.
std::optional<double> raw_volume(const Json* src) {
  if (src == nullptr) return 0.0;
  return common::py_float(*src);
}

bool usable(const common::CandleTable& candles, std::size_t row) {
  if (!candles.is_record(row)) return false;
  const Fields f = fields_of(candles, row);
  for (const Json* price : {f.open, f.high, f.low, f.close}) {
    if (!finite_number(*price)) return false;
  }
  // An infinite volume would poison every later running mean; such a bar is bad data.
  auto vol = raw_volume(volume_source(f));
  return !(vol && std::isinf(*vol));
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

double bar_volume(const Json* src) {
  auto vol = raw_volume(src);
  if (!vol) {
    throw common::ValueError(fmt::format("A candle volume cannot be read as a number: {}.",
                                         common::py_repr(*src)));
  }
  return *vol > 0 ? *vol : 0.0;
}

double price(const Json& v) {
  if (v.is_number_float()) return *v.get_ptr<const double*>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return *common::number_of(v);
}

bool volume_present(const std::vector<double>& v) {
  std::size_t from = v.size() > 200 ? v.size() - 200 : 0;
  auto with = std::count_if(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(),
                            [](double x) { return x > 0; });
  return with > 100;
}

std::vector<double> volume_average(const std::vector<double>& v) {
  std::vector<double> avg;
  avg.reserve(v.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    sum += v[i];
    if (i >= 50) sum -= v[i - 50];
    avg.push_back(sum / static_cast<double>(std::min<std::size_t>(i + 1, 50)));
  }
  return avg;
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

std::vector<std::size_t> screen(const common::CandleTable& candles) {
  if (!candles.is_list()) throw common::ValueError("Liquidity candles must be a list.");
  std::vector<std::size_t> kept;
  kept.reserve(std::min<std::size_t>(candles.size(), MAX_BARS + 1));
  for (std::size_t row = 0; row < candles.size(); ++row) {
    if (usable(candles, row)) kept.push_back(row);
  }
  if (kept.size() > MAX_BARS) {
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(MAX_BARS));
  }
  if (kept.size() < 30) {
    throw common::ValueError("Liquidity zones need at least 30 candles / bricks.");
  }
  return kept;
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

Series build_series(const common::CandleTable& candles, const std::vector<std::size_t>& rows) {
  Series s;
  s.n = rows.size();
  for (auto* xs : {&s.o, &s.h, &s.lo, &s.c, &s.v}) xs->reserve(s.n);
  s.t.reserve(s.n);
  // Every time is read before any volume, so a bad time is the one reported.
  std::vector<const Json*> volumes;
  volumes.reserve(s.n);
  for (std::size_t i = 0; i < s.n; ++i) {
    const Fields f = fields_of(candles, rows[i]);
    s.t.push_back(bar_time(*f.time, i));
    s.o.push_back(price(*f.open));
    s.h.push_back(price(*f.high));
    s.lo.push_back(price(*f.low));
    s.c.push_back(price(*f.close));
    volumes.push_back(volume_source(f));
  }
  for (const Json* src : volumes) s.v.push_back(bar_volume(src));
  s.atr = _atr(s.h, s.lo, s.c);
  s.has_volume = volume_present(s.v);
  s.vol_avg = volume_average(s.v);
  return s;
}

}  // namespace liquidity::detail
