// Samples from one-minute candles: the real taker buy / sell split where the candles carry
// taker-buy volume, else one up / down-tick estimated sample per minute.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/buckets.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::CandleKey;
using common::CandleTable;
using common::Json;

// Taker mode reads the newest minutes only: more than half of them must carry `buy`.
constexpr std::size_t kTakerWindow = 50;
constexpr std::size_t kTakerAtLeast = 26;

// The candle number test: integers, reals and booleans; text, even numeric, does not count.
bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }

// A candle number's value (is_number holds), read in place: number_of's, booleans as 0 or 1.
double real_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float: return *v.get_ptr<const double*>();
    case Json::value_t::number_integer: return static_cast<double>(*v.get_ptr<const std::int64_t*>());
    case Json::value_t::number_unsigned: return static_cast<double>(*v.get_ptr<const std::uint64_t*>());
    default: return *v.get_ptr<const bool*>() ? 1.0 : 0.0;
  }
}

// A time as an exact sort key: long double holds every 64-bit integer and every double.
long double time_key(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(real_of(v));
}

// The minute's stamp, cut toward zero; a time beyond the 64-bit range is refused, not cast.
std::int64_t stamp_of(const Json& v) {
  std::optional<std::int64_t> s;
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) s = v.get<std::int64_t>();
  } else if (v.is_number_integer()) {
    s = v.get<std::int64_t>();
  } else {
    s = common::to_int64(real_of(v));
  }
  if (!s) {
    throw common::ValueError("The minute time " + common::py_str(v) + " is not a whole number of the 64-bit range.");
  }
  return *s;
}

// An empty `trades` (missing, null, false, 0, "") counts 0; one that is no number fails.
double trades_of(const Json& v) {
  if (common::is_empty(v)) return 0.0;
  const std::optional<double> x = common::py_float(v);
  if (!x) throw common::ValueError("The minute trade count " + common::py_repr(v) + " is not a number.");
  return *x;
}

// A kept minute with the fields the samples read, all taken in one pass over the table.
struct Minute {
  long double key;
  std::int64_t stamp;
  double open, close, volume;
  double buy;                // when has_buy
  double trades;             // when odd_trades is null
  const Json* odd_trades;    // a count that is no plain number, read (or refused) only when used
  bool has_buy;
};

// A minute's `buy` and `trades`: a numeric count is read now, any other is left to trades_of,
// which only a taker minute calls.
void read_taker_fields(Minute& m, const Json& buy, const Json& trades) {
  m.has_buy = is_number(buy);
  m.buy = m.has_buy ? real_of(buy) : 0.0;
  m.odd_trades = nullptr;
  m.trades = 0.0;
  if (!m.has_buy) return;
  if (trades.is_number()) {
    const double x = real_of(trades);
    m.trades = x == 0.0 ? 0.0 : x;
  } else {
    m.odd_trades = &trades;
  }
}

// Step 1 and 2: the usable minutes, stably in time order.
std::vector<Minute> kept_minutes(const CandleTable& candles) {
  std::vector<Minute> kept;
  kept.reserve(candles.size());
  for (std::size_t r = 0; r < candles.size(); ++r) {
    if (!candles.is_record(r)) continue;
    const Json& time = candles.at(r, CandleKey::time);
    const Json& open = candles.at(r, CandleKey::open);
    const Json& close = candles.at(r, CandleKey::close);
    const Json& volume = candles.at(r, CandleKey::volume);
    if (!is_number(time) || !is_number(open) || !is_number(close) || !is_number(volume)) continue;
    const double vol = real_of(volume);
    Minute& m = kept.emplace_back();
    if (time.type() == Json::value_t::number_integer) {
      m.stamp = *time.get_ptr<const std::int64_t*>();
      m.key = static_cast<long double>(m.stamp);
    } else {
      m.key = time_key(time);
      m.stamp = stamp_of(time);
    }
    m.open = real_of(open);
    m.close = real_of(close);
    m.volume = std::isnan(vol) || vol < 0.0 ? 0.0 : vol;
    read_taker_fields(m, candles.at(r, CandleKey::buy), candles.at(r, CandleKey::trades));
  }
  const auto earlier = [](const Minute& a, const Minute& b) { return a.key < b.key; };
  if (!std::is_sorted(kept.begin(), kept.end(), earlier)) std::stable_sort(kept.begin(), kept.end(), earlier);
  return kept;
}

// Step 3: taker mode holds when at least 26 of the newest 50 kept minutes carry `buy`.
bool taker_mode(const std::vector<Minute>& kept) {
  const std::size_t from = kept.size() > kTakerWindow ? kept.size() - kTakerWindow : 0;
  std::size_t with_buy = 0;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (kept[i].has_buy) ++with_buy;
  }
  return with_buy >= kTakerAtLeast;
}

void emit(Samples& out, std::int64_t t, double p, double v, std::int8_t s, double n) {
  out.t.push_back(t);
  out.p.push_back(p);
  out.v.push_back(v);
  out.s.push_back(s);
  out.n.push_back(n);
}

// Step 4c: the minute's real buy sample, then its real sell sample, each only when above 0.
void split_minute(Samples& out, const Minute& m) {
  const double buy = std::max(std::min(m.volume, m.buy), 0.0);
  const double sell = m.volume - buy;
  const double trades = m.odd_trades ? trades_of(*m.odd_trades) : m.trades;
  const auto count = [&](double part) { return trades != 0.0 ? trades * part / m.volume : 1.0; };
  if (buy > 0.0) emit(out, m.stamp, m.close, buy, 1, count(buy));
  if (sell > 0.0) emit(out, m.stamp, m.close, sell, -1, count(sell));
}

void reserve(Samples& out, std::size_t m) {
  out.t.reserve(m);
  out.p.reserve(m);
  out.v.reserve(m);
  out.s.reserve(m);
  out.n.reserve(m);
}

}  // namespace

MinuteSamples samples_from_minutes(const CandleTable& candles, std::int64_t interval, std::int64_t offset) {
  const std::vector<Minute> kept = kept_minutes(candles);
  // Only a kept minute is put in a bar; with none, any interval gives the empty samples.
  if (!kept.empty()) detail::check_interval(interval);
  const bool taker = taker_mode(kept);
  MinuteSamples out{{}, taker ? TAKER_LABEL : ESTIMATE_LABEL};
  reserve(out.samples, taker ? 2 * kept.size() : kept.size());
  std::optional<double> prev_close;
  std::int64_t prev_bar = 0;
  detail::BucketCursor buckets(offset, interval);
  for (const Minute& m : kept) {
    const std::int64_t bar = buckets.bucket(m.stamp);
    if (taker && m.has_buy) {
      split_minute(out.samples, m);
    } else {
      // The first minute of a chart bar compares with its own open.
      const double reference = prev_close && prev_bar == bar ? *prev_close : m.open;
      emit(out.samples, m.stamp, m.close, m.volume, m.close >= reference ? 1 : -1, 1.0);
    }
    prev_close = m.close;
    prev_bar = bar;
  }
  return out;
}

MinuteSamples samples_from_minutes(const Json& candles, std::int64_t interval, std::int64_t offset) {
  if (!candles.is_array()) throw common::ValueError("The minute candles must be a list.");
  return samples_from_minutes(common::candle_table(candles), interval, offset);
}

}  // namespace quorrelin
