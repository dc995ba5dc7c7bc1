// The ladder request: its five settings and the bar table of the chart's rows.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin {

namespace {

using common::CandleKey;
using common::CandleTable;
using common::Json;

// A count setting: the clamped number cut toward zero (every low bound is above 0).
std::int64_t count_setting(const Json& cfg, const char* key, double def, double low, double high) {
  return static_cast<std::int64_t>(_clamp(common::get(cfg, key), def, low, high));
}

// The number test of a row's field: integers, reals (NaN and infinities too) and booleans.
bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }

// A row time as the sort compares it: exact, whatever mix of integers and reals.
struct TimeKey {
  bool whole;
  std::int64_t i;  // when whole
  double d;        // otherwise
};

TimeKey time_key(const Json& v) {
  if (v.is_boolean()) return {true, v.get<bool>() ? 1 : 0, 0.0};
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return {true, static_cast<std::int64_t>(u), 0.0};
    return {false, 0, static_cast<double>(u)};
  }
  if (v.is_number_integer()) return {true, v.get<std::int64_t>(), 0.0};
  return {false, 0, v.get<double>()};
}

constexpr double kTwo63 = 9223372036854775808.0;

// -1, 0 or 1 as the integer a lies below, at or above the real b (b not NaN).
int compare_whole_real(std::int64_t a, double b) {
  if (b >= kTwo63) return -1;
  if (b < -kTwo63) return 1;
  const double whole = std::trunc(b);
  const auto w = static_cast<std::int64_t>(whole);
  if (a != w) return a < w ? -1 : 1;
  const double frac = b - whole;
  return frac > 0 ? -1 : frac < 0 ? 1 : 0;
}

// A strict order in which a NaN time sorts after every number, so the sort stays sound.
bool time_less(const TimeKey& a, const TimeKey& b) {
  if (a.whole && b.whole) return a.i < b.i;
  if (!a.whole && std::isnan(a.d)) return false;
  if (!b.whole && std::isnan(b.d)) return true;
  if (a.whole) return compare_whole_real(a.i, b.d) < 0;
  if (b.whole) return compare_whole_real(b.i, a.d) > 0;
  return a.d < b.d;
}

double real_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return v.get<double>();
}

// A row time cut toward zero; refused rather than cast when it is not finite or too large.
std::int64_t bar_time(const Json& v) {
  const TimeKey k = time_key(v);
  if (k.whole) return k.i;
  if (auto t = common::to_int64(k.d)) return *t;
  throw common::ValueError(fmt::format("The bar time {} is not a finite whole number of the 64-bit range.",
                                       common::py_str(v)));
}

}  // namespace

LadderSettings read_ladder_settings(const Json& cfg) {
  if (!cfg.is_object()) throw common::ValueError("The ladder settings must be a record.");
  LadderSettings set{};
  set.lookback = count_setting(cfg, "lookback", 60, 10, 300);
  set.rows = count_setting(cfg, "rows", 30, 8, 45);
  set.imb_ratio = _clamp(common::get(cfg, "imbRatio"), 3.0, 1.5, 20);
  set.imb_stack = count_setting(cfg, "imbStack", 3, 2, 8);
  set.trail_len = count_setting(cfg, "trailLen", 6, 2, 20);
  return set;
}

namespace detail {

std::vector<std::size_t> kept_rows(const CandleTable& t) {
  constexpr CandleKey kPrices[] = {CandleKey::time, CandleKey::open, CandleKey::high, CandleKey::low,
                                   CandleKey::close};
  std::vector<std::size_t> rows;
  std::vector<TimeKey> keys;
  for (std::size_t r = 0; r < t.size(); ++r) {
    if (!t.is_record(r)) throw common::ValueError(fmt::format("The chart row at position {} is not a record.", r));
    if (!std::all_of(std::begin(kPrices), std::end(kPrices), [&](CandleKey k) { return is_number(t.at(r, k)); })) {
      continue;
    }
    rows.push_back(r);
    keys.push_back(time_key(t.at(r, CandleKey::time)));
  }
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return time_less(keys[a], keys[b]); });
  const std::size_t limit = static_cast<std::size_t>(BAR_LIMIT);
  const std::size_t from = order.size() > limit ? order.size() - limit : 0;
  std::vector<std::size_t> kept;
  kept.reserve(order.size() - from);
  for (std::size_t i = from; i < order.size(); ++i) kept.push_back(rows[order[i]]);
  return kept;
}

void check_enough_rows(const std::vector<std::size_t>& rows) {
  if (rows.size() < 3) throw common::ValueError(NOT_ENOUGH_FLOW);
}

BarTable bar_table(const CandleTable& t, std::vector<std::size_t> rows) {
  BarTable b;
  const std::size_t nb = rows.size();
  b.bt.reserve(nb);
  b.o.reserve(nb);
  b.h.reserve(nb);
  b.lo.reserve(nb);
  b.c.reserve(nb);
  for (std::size_t r : rows) {
    b.bt.push_back(bar_time(t.at(r, CandleKey::time)));
    b.o.push_back(real_of(t.at(r, CandleKey::open)));
    b.h.push_back(real_of(t.at(r, CandleKey::high)));
    b.lo.push_back(real_of(t.at(r, CandleKey::low)));
    b.c.push_back(real_of(t.at(r, CandleKey::close)));
  }
  b.rows = std::move(rows);
  return b;
}

}  // namespace detail

}  // namespace quorrelin
