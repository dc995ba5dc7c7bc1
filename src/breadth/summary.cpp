// The breadth summary: per group and shown session the advances, declines, new highs and
// lows, shares above the averages and traded values; per stock its levels for the next
// session; the McClellan oscillator and summation over every session read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "breadth/fendrel.hpp"
#include "breadth/matrices.hpp"
#include "common/errors.hpp"
#include "common/value/json_build.hpp"
#include "common/numbers/numbers.hpp"

namespace fendrel {

namespace {

using detail::Extremes;
using detail::Group;
using detail::Matrices;
using detail::PrefixWindows;

// A full year: this many present closes among the prior LOOK - 1 sessions.
constexpr std::int32_t kFullYear = 200;
constexpr std::size_t kYear = LOOK - 1;

// What one stock is at one shown session.
enum Flag : std::uint16_t {
  kComparable = 1 << 0,
  kRising = 1 << 1,
  kFalling = 1 << 2,
  kNewHigh = 1 << 3,
  kNewLow = 1 << 4,
  kQualified0 = 1 << 5,  // then one bit per average of DMA
  kAbove0 = 1 << 8,      // then one bit per average of DMA
};

// Every stock's flags at session j, all at once.
std::vector<std::uint16_t> flags_at(const Matrices& m, const PrefixWindows& w, const Extremes& x, std::size_t j) {
  std::vector<std::uint16_t> out(m.S, 0);
  for (std::size_t r = 0; r < m.S; ++r) {
    const double c = m.close[j * m.S + r], p = m.prev[j * m.S + r];
    if (std::isnan(c) || std::isnan(p) || !(p > 0)) continue;
    std::uint16_t f = kComparable;
    if (c > p) f |= kRising;
    if (c < p) f |= kFalling;
    if (w.count(r, j, kYear) >= kFullYear) {
      const std::size_t at = (j - x.first) * m.S + r;
      if (c > x.high[at]) f |= kNewHigh;
      if (c < x.low[at]) f |= kNewLow;
    }
    for (std::size_t k = 0; k < DMA.size(); ++k) {
      const std::size_t n = static_cast<std::size_t>(DMA[k] - 1);
      const std::int32_t count = w.count(r, j, n);
      const double mean = w.sum(r, j, n) / std::max(count, 1);
      if (count != static_cast<std::int32_t>(n)) continue;
      f |= static_cast<std::uint16_t>(kQualified0 << k);
      if (c > mean) f |= static_cast<std::uint16_t>(kAbove0 << k);
    }
    out[r] = f;
  }
  return out;
}

// One group's BreadthRow at session j.
Json row_of(const Matrices& m, const Group& g, const std::vector<std::uint16_t>& flags, std::size_t j) {
  std::int64_t comparable = 0, adv = 0, dec = 0, high = 0, low = 0;
  std::int64_t qualified[DMA.size()] = {}, above[DMA.size()] = {};
  double up_value = 0.0, down_value = 0.0;
  for (std::uint32_t r : g.rows) {
    const std::uint16_t f = flags[r];
    comparable += (f & kComparable) != 0;
    adv += (f & kRising) != 0;
    dec += (f & kFalling) != 0;
    high += (f & kNewHigh) != 0;
    low += (f & kNewLow) != 0;
    for (std::size_t k = 0; k < DMA.size(); ++k) {
      qualified[k] += (f & (kQualified0 << k)) != 0;
      above[k] += (f & (kAbove0 << k)) != 0;
    }
    if (f & kRising) up_value += m.value[j * m.S + r];
    if (f & kFalling) down_value += m.value[j * m.S + r];
  }
  Json row = {{"day", m.days[j]}, {"adv", adv}, {"dec", dec}, {"unch", comparable - adv - dec}, {"newHigh", high}, {"newLow", low}};
  for (std::size_t k = 0; k < DMA.size(); ++k) {
    const double share = (100.0 * static_cast<double>(above[k])) / static_cast<double>(std::max<std::int64_t>(qualified[k], 1));
    common::append_new(row, "above" + std::to_string(DMA[k]), _r(share, 1));
  }
  common::append_new(row, "upValue", up_value);
  common::append_new(row, "downValue", down_value);
  return row;
}

std::size_t first_shown(const Matrices& m) { return m.D > static_cast<std::size_t>(SHOW) ? m.D - SHOW : 0; }

// "series": every group's rows over the shown sessions, oldest first.
Json series_of(const Matrices& m, const std::vector<Group>& groups, const PrefixWindows& windows,
               const Extremes& extremes) {
  Json series = Json::object();
  for (const Group& g : groups) common::append_new(series, g.name, Json::array());
  auto& lists = static_cast<Json::object_t::Container&>(series.get_ref<Json::object_t&>());
  for (std::size_t j = extremes.first; j < m.D; ++j) {
    const std::vector<std::uint16_t> flags = flags_at(m, windows, extremes, j);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!groups[i].rows.empty()) lists[i].second.push_back(row_of(m, groups[i], flags, j));
    }
  }
  return series;
}

// "stock": each symbol's levels for a price of the session after the last one read.
Json stock_levels(const Matrices& m, const PrefixWindows& windows, const Extremes& extremes) {
  const std::size_t last = (m.D - extremes.first) * m.S;
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(m.S);
  for (std::size_t r = 0; r < m.S; ++r) {
    const bool full = windows.count(r, m.D, kYear) >= kFullYear;
    Json levels = {full ? _r(extremes.high[last + r]) : Json(nullptr), full ? _r(extremes.low[last + r]) : Json(nullptr)};
    for (int n : DMA) {
      const std::size_t prior = static_cast<std::size_t>(n - 1);
      const std::int32_t count = windows.count(r, m.D, prior);
      const double mean = windows.sum(r, m.D, prior) / std::max(count, 1);
      levels.push_back(count == static_cast<std::int32_t>(prior) ? _r(mean) : Json(nullptr));
    }
    common::append_new(out, m.symbols[r], std::move(levels));
  }
  return out;
}

struct McClellan {
  Json points;  // the last SHOW sessions
  Json ema;     // [e19, e39, summation] unrounded, or null
};

McClellan mcclellan_of(const Matrices& m) {
  std::vector<double> rana(m.D);
  for (std::size_t j = 0; j < m.D; ++j) {
    const double a = m.adv[j], b = m.dec[j];
    rana[j] = a + b == 0 ? 0.0 : ((a - b) / (a + b)) * 1000;
  }
  const std::vector<double> e19 = _ema(rana, 19), e39 = _ema(rana, 39);
  McClellan out{Json::array(), nullptr};
  const std::size_t first = first_shown(m);
  double total = 0.0;
  for (std::size_t j = 0; j < m.D; ++j) {
    const double osc = e19[j] - e39[j];
    total += osc;
    if (j >= first) out.points.push_back({{"day", m.days[j]}, {"osc", _r(osc, 2)}, {"sum", _r(total, 1)}});
  }
  if (m.D > 0) out.ema = {e19.back(), e39.back(), total};
  return out;
}

}  // namespace

Json _r(double v, int d) {
  if (!std::isfinite(v)) return nullptr;
  return common::round_to(v, d);
}

std::vector<double> _ema(const std::vector<double>& values, int n) {
  const double k = 2.0 / (n + 1);
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(out.empty() ? v : out.back() + k * (v - out.back()));
  return out;
}

namespace {

Json build_from(const std::vector<detail::SessionView>& days, const Json& groups) {
  const Matrices m = detail::read_sessions(days);
  const std::vector<Group> members = detail::members_of(groups, m);
  const PrefixWindows windows(m);
  // One pass of the deques serves the shown sessions and the session after the last.
  const Extremes extremes = detail::sliding_extremes(m, first_shown(m), kYear);
  Json series = series_of(m, members, windows, extremes);
  Json stock = stock_levels(m, windows, extremes);
  McClellan mc = mcclellan_of(m);
  Json out = Json::object();
  common::append_new(out, "v", VERSION);
  common::append_new(out, "baseDay", m.D ? Json(m.days.back()) : Json(nullptr));
  common::append_new(out, "first", m.D ? Json(m.days.front()) : Json(nullptr));
  common::append_new(out, "sessions", static_cast<std::int64_t>(m.D));
  common::append_new(out, "stock", std::move(stock));
  common::append_new(out, "series", std::move(series));
  common::append_new(out, "mcclellan", std::move(mc.points));
  common::append_new(out, "ema", std::move(mc.ema));
  return out;
}

}  // namespace

Json build(const Sessions& days, const Json& groups) {
  std::vector<detail::SessionView> views;
  views.reserve(days.size());
  for (const Session& s : days) views.push_back({&s.day, &s.bhav});
  return build_from(views, groups);
}

Json build(const Json& days, const Json& groups) {
  const char* const kShape = "Breadth sessions must be a list of [date, bhavcopy] pairs, oldest first.";
  if (!days.is_array()) throw common::ValueError(kShape);
  // The pairs are read where they lie: copying each session's bhavcopy cost more than the build.
  std::vector<detail::SessionView> views;
  views.reserve(days.size());
  for (const Json& pair : days) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) throw common::ValueError(kShape);
    views.push_back({&pair[0].get_ref<const std::string&>(), &pair[1]});
  }
  return build_from(views, groups);
}

}  // namespace fendrel
