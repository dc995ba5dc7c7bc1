// The index history and quote entries the host calls.
#include <algorithm>
#include <cmath>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace yarvell {

namespace {

std::int64_t delay_for(const std::string& key) {
  const std::int64_t* row = lookup(DELAY, key);
  return row ? *row : 0;
}

// The lookup result is dereferenced unchecked, so `key` must come from market_of, which refuses
// markets outside this feed.
std::string ticker_of(const std::string& key) { return std::string(*lookup(SYMBOLS, key)); }

}  // namespace

namespace detail {

// The text is not checked here: a numeric 5 comes back as "5", and history then refuses it because
// NATIVE has no such row.
std::string interval_of(const Json& body, std::string_view fallback) {
  const Json& v = common::get(body, "interval");
  return common::is_empty(v) ? std::string(fallback) : common::py_str(v);
}

std::optional<std::int64_t> seconds_of(const Json& v) {
  if (common::is_empty(v)) return std::nullopt;
  auto x = common::finite_float(v);
  if (!x) return std::nullopt;
  auto t = common::to_int64(*x);
  // The zero test follows the conversion, so a value such as 0.5, which drops to 0, also reads as
  // missing.
  if (!t || *t == 0) return std::nullopt;
  return t;
}

std::int64_t count_of(const Json& body) {
  const Json& v = common::get(body, "count");
  std::optional<double> n = common::is_empty(v) ? std::nullopt : common::py_float(v);
  // NaN has to be replaced before the clamp, because its comparisons are false and std::min and
  // std::max would pass it through.
  if (!n || std::isnan(*n)) n = 5000.0;
  // Clamping while still a double brings huge or infinite counts into range before the integer
  // conversion: 100000 gives 50000, -5 gives 50 and 123.9 stays until it becomes 123.
  const double clamped = std::max(std::min(*n, 50000.0), 50.0);
  return common::to_int64(clamped).value_or(5000);
}

Json tail_json(const CandleSeries& candles, std::int64_t count) {
  // Taking the smaller of the two keeps the unsigned start index from wrapping: 3 candles with a
  // count of 50 start at 0. `count` must not be negative, as the cast would turn it into a huge
  // number.
  const std::size_t n = std::min(candles.size(), static_cast<std::size_t>(count));
  Json out = Json::array();
  for (std::size_t i = candles.size() - n; i < candles.size(); ++i) {
    out.push_back(candle_json(candles[i]));
  }
  return out;
}

}  // namespace detail

// Market and interval are both checked before chart is called, so a bad body costs no request.
Json history(const Json& body) {
  const std::string key = market_of(body);
  const std::string interval = detail::interval_of(body, "5m");
  const NativePair* native = lookup(NATIVE, interval);
  if (!native) throw common::ValueError("The " + interval + " timeframe is not in the public feed.");
  ChartResult result = chart(ticker_of(key), std::string(native->interval),
                             std::string(native->range), /*ttl=*/20);
  // Looked up by the caller's interval, not the service's: "1h" is fetched as "60m" but found here
  // as 3600. "1d" has no row and gives 0, the value for daily bars.
  const std::int64_t* seconds = lookup(SECONDS, interval);
  const CandleSeries candles = candles_of(*result, seconds ? *seconds : 0);
  // The service can answer with rows that hold no usable prices; this catches that case after the
  // candles are built.
  if (candles.empty()) throw common::ValueError("The public data for " + key + " came back empty.");
  const std::int64_t count = detail::count_of(body);

  Json reply = Json::object();
  reply["symbol"] = std::string(*lookup(NAMES, key)) + " \xc2\xb7 Public";
  reply["market"] = key;
  reply["broker"] = "Yahoo";
  reply["candles"] = detail::tail_json(candles, count);
  reply["delay"] = delay_for(key);
  reply["meta"] = Json{{"source", "Yahoo Finance chart"}, {"volume", false}};
  return reply;
}

Json quote(const Json& body) {
  const std::string key = market_of(body);
  ChartResult result = chart(ticker_of(key), "1m", "1d", /*ttl=*/8);
  const Json& meta = common::get(*result, "meta");
  const Json& given = common::get(meta, "regularMarketPrice");
  // A price of 0 counts as empty, so it leads to the candle fallback below instead of being
  // quoted.
  std::optional<double> price = common::is_empty(given) ? std::nullopt : common::finite_float(given);
  std::optional<std::int64_t> time;
  if (price) {
    time = detail::seconds_of(common::get(meta, "regularMarketTime"));
  } else {
    const CandleSeries candles = candles_of(*result);
    if (candles.empty()) throw common::ValueError("No public price for " + key + ".");
    // Price and time are taken from the same candle, so the age describes the price that is shown.
    price = candles.back().close;
    time = candles.back().time;
  }
  const double now = common::now();
  // seconds_of never returns 0, so the zero test matters only for a time taken from a candle.
  if (!time || *time == 0) time = common::to_int64(now).value_or(0);
  // Uses the same clock reading as the fallback time, so a quote without a time gets age 0: 600.5
  // - 600 drops to 0.
  const std::int64_t age = common::to_int64(now - static_cast<double>(*time)).value_or(0);

  Json reply = Json::object();
  reply["symbol"] = key;
  reply["exchange"] = "PUBLIC";
  reply["price"] = common::round_to(*price, 2);
  reply["time"] = *time;
  reply["volume"] = 0;
  reply["delay"] = delay_for(key);
  // A stamp ahead of the local clock would give a negative age.
  reply["age"] = std::max<std::int64_t>(age, 0);
  return reply;
}

}  // namespace yarvell
