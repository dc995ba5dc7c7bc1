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

// A price that passes the screening: an int, a real or a bool, and finite.
bool finite_number(const Json& v) {
  if (v.is_boolean()) return true;
  auto x = common::number_of(v);
  return x && std::isfinite(*x);
}

// The value the volume is taken from: a numeric flowVol as it is, else a truthy volume.
const Json* volume_source(const Json& bar) {
  const Json& flow = common::get(bar, "flowVol");
  if (flow.is_number() || flow.is_boolean()) return &flow;
  const Json& volume = common::get(bar, "volume");
  return common::truthy(volume) ? &volume : nullptr;
}

// nullopt when the volume value cannot be read as a number.
std::optional<double> raw_volume(const Json& bar) {
  const Json* src = volume_source(bar);
  if (src == nullptr) return 0.0;
  return common::py_float(*src);
}

bool usable(const Json& bar) {
  if (!bar.is_object()) return false;
  for (const char* key : {"open", "high", "low", "close"}) {
    if (!finite_number(common::get(bar, key))) return false;
  }
  // An infinite volume would poison every later running mean; such a bar is bad data.
  auto vol = raw_volume(bar);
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

double bar_volume(const Json& bar) {
  auto vol = raw_volume(bar);
  if (!vol) {
    throw common::ValueError(fmt::format("A candle volume cannot be read as a number: {}.",
                                         common::py_repr(*volume_source(bar))));
  }
  return *vol > 0 ? *vol : 0.0;
}

double price(const Json& bar, const char* key) {
  const Json& v = common::get(bar, key);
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

std::vector<const Json*> screen(const Json& candles) {
  if (!candles.is_array()) throw common::ValueError("Liquidity candles must be a list.");
  std::vector<const Json*> kept;
  kept.reserve(std::min<std::size_t>(candles.size(), MAX_BARS + 1));
  for (const Json& bar : candles) {
    if (usable(bar)) kept.push_back(&bar);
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

Series build_series(const std::vector<const Json*>& bars) {
  Series s;
  s.n = bars.size();
  for (std::size_t i = 0; i < s.n; ++i) s.t.push_back(bar_time(common::get(*bars[i], "time"), i));
  for (const Json* b : bars) s.o.push_back(price(*b, "open"));
  for (const Json* b : bars) s.h.push_back(price(*b, "high"));
  for (const Json* b : bars) s.lo.push_back(price(*b, "low"));
  for (const Json* b : bars) s.c.push_back(price(*b, "close"));
  for (const Json* b : bars) s.v.push_back(bar_volume(*b));
  s.atr = _atr(s.h, s.lo, s.c);
  s.has_volume = volume_present(s.v);
  s.vol_avg = volume_average(s.v);
  return s;
}

}  // namespace liquidity::detail
