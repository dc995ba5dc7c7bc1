// Candles from one ChartResult: rows floored onto a session grid, the repeated forming
// bar folded into its own slot.
#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "feeds/yarvell/reply_parts.hpp"

namespace yarvell {

namespace {

const Json& empty_list() {
  static const Json e = Json::array();
  return e;
}

const Json& list_at(const Json& record, std::string_view key) {
  const Json& v = common::get(record, key);
  return v.is_array() ? v : empty_list();
}

// The parts of a reply that the walk reads.
struct Lists {
  const Json* times;
  const Json* opens;
  const Json* highs;
  const Json* lows;
  const Json* closes;
  const Json* volumes;
};

// A part of another shape counts as missing.
Lists lenient_lists(const Json& result) {
  const Json& quote = common::at(common::get(common::get(result, "indicators"), "quote"), 0);
  return {&list_at(result, "timestamp"), &list_at(quote, "open"),  &list_at(quote, "high"),
          &list_at(quote, "low"),        &list_at(quote, "close"), &list_at(quote, "volume")};
}

// A part of another shape fails, in the order the parts are taken.
Lists strict_lists(const Json& result) {
  static const Json no_quote = Json::object();
  const Json& r = detail::record_value(result, "The chart reply");
  const Json& times = detail::list_part(r, "timestamp");
  const Json& quotes = detail::list_part(detail::record_part(r, "indicators"), "quote");
  const Json& quote =
      quotes.empty() ? no_quote : detail::record_value(quotes[0], "The chart reply's first \"quote\"");
  return {&times,
          &detail::list_part(quote, "open"),
          &detail::list_part(quote, "high"),
          &detail::list_part(quote, "low"),
          &detail::list_part(quote, "close"),
          &detail::list_part(quote, "volume")};
}

struct Ohlc {
  double open, high, low, close;
};

std::optional<double> price(const Json& v) {
  auto x = common::number_of(v);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// The row's prices, or nullopt to skip it: a null, unreadable or non-finite price.
std::optional<Ohlc> lenient_prices(const Lists& in, std::size_t i) {
  auto o = price((*in.opens)[i]), h = price((*in.highs)[i]), l = price((*in.lows)[i]),
       c = price((*in.closes)[i]);
  if (!o || !h || !l || !c) return std::nullopt;
  return Ohlc{*o, *h, *l, *c};
}

// The row's prices, or nullopt to skip it: a null or non-finite price. A null anywhere
// skips the row before the others are read, so only a priced row can fail.
std::optional<Ohlc> strict_prices(const Lists& in, std::size_t i) {
  const Json &o = (*in.opens)[i], &h = (*in.highs)[i], &l = (*in.lows)[i], &c = (*in.closes)[i];
  if (o.is_null() || h.is_null() || l.is_null() || c.is_null()) return std::nullopt;
  auto po = detail::row_price(o, "open", i), ph = detail::row_price(h, "high", i),
       pl = detail::row_price(l, "low", i), pc = detail::row_price(c, "close", i);
  if (!po || !ph || !pl || !pc) return std::nullopt;
  return Ohlc{*po, *ph, *pl, *pc};
}

std::optional<std::int64_t> stamp_of(const Json& v) {
  auto x = common::number_of(v);
  if (!x) return std::nullopt;
  auto t = common::to_int64(*x);
  if (!t || *t > detail::MAX_STAMP || *t < -detail::MAX_STAMP) return std::nullopt;
  return t;
}

// stamp - ((stamp - opening) mod seconds), or stamp - ((stamp + gmtoffset) mod 86400),
// with each side reduced first so an odd offset from a reply cannot overflow.
std::int64_t bar_start(std::int64_t stamp, std::int64_t seconds, const detail::Grid& grid) {
  using common::floor_mod;
  if (seconds != 0) {
    return stamp - floor_mod(floor_mod(stamp, seconds) - floor_mod(grid.opening, seconds), seconds);
  }
  constexpr std::int64_t kDay = 86400;
  return stamp - floor_mod(floor_mod(stamp, kDay) + floor_mod(grid.gmtoffset, kDay), kDay);
}

double volume_at(const Json& volumes, std::size_t i, detail::Shapes shapes) {
  if (i >= volumes.size()) return 0.0;
  if (shapes == detail::Shapes::strict) return detail::row_volume(volumes[i], "volume", i);
  return common::finite_float(volumes[i]).value_or(0.0);
}

// Folds `bar` into the last candle, appends it, or drops a row that went back in time.
void place(CandleSeries& out, const Candle& bar) {
  if (!out.empty() && out.back().time == bar.time) {
    Candle& last = out.back();
    last.high = std::max(last.high, bar.high);
    last.low = std::min(last.low, bar.low);
    last.close = bar.close;
    last.volume = std::max(last.volume, bar.volume);
  } else if (out.empty() || bar.time > out.back().time) {
    out.push_back(bar);
  }
}

double round2(double x) { return common::round_to(x, 2); }

}  // namespace

namespace detail {

CandleSeries build_candles(const Json& result, std::int64_t seconds, const Grid& grid, Shapes shapes) {
  const bool strict = shapes == Shapes::strict;
  const Lists in = strict ? strict_lists(result) : lenient_lists(result);
  const std::size_t rows = std::min({in.times->size(), in.opens->size(), in.highs->size(),
                                     in.lows->size(), in.closes->size()});
  CandleSeries out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::optional<Ohlc> p = strict ? strict_prices(in, i) : lenient_prices(in, i);
    if (!p) continue;
    const double top = std::max({p->open, p->high, p->low, p->close});
    const double bottom = std::min({p->open, p->high, p->low, p->close});
    if (bottom <= 0) continue;
    const Json& time = (*in.times)[i];
    const std::optional<std::int64_t> stamp = strict ? row_stamp(time, "timestamp", i) : stamp_of(time);
    if (!stamp) continue;
    place(out, Candle{bar_start(*stamp, seconds, grid), grid.round(p->open), grid.round(top),
                      grid.round(bottom), grid.round(p->close), volume_at(*in.volumes, i, shapes)});
  }
  return out;
}

}  // namespace detail

CandleSeries candles_of(const Json& result, std::int64_t seconds) {
  return detail::build_candles(result, seconds, detail::Grid{OPEN, IST, round2}, detail::Shapes::lenient);
}

Json candle_json(const Candle& c) {
  Json j = Json::object();
  j["time"] = c.time;
  j["open"] = c.open;
  j["high"] = c.high;
  j["low"] = c.low;
  j["close"] = c.close;
  j["volume"] = c.volume;
  return j;
}

Json candles_json(const CandleSeries& candles) {
  Json out = Json::array();
  for (const auto& c : candles) out.push_back(candle_json(c));
  return out;
}

}  // namespace yarvell
