/*
 * Fetches daily candles from the broker or the public chart service and derives the previous close
 * from them. daily_closes picks the road by the session's state and keeps the result;
 * previous_close goes through it and keeps its own answer beside it. The two caches treat failure
 * differently: daily_closes lets the error out and stores nothing, while previous_close turns it
 * into "none" and stores that.
 */
#include "option_data/sources/closes.hpp"

#include <utility>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/threads/timed_cache.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/sources/source_errors.hpp"

namespace quendal {

namespace {

constexpr double kHour = 3600.0;

// The candle cache is keyed by symbol and days, so requests for 12 and 420 days are separate
// entries.
struct Caches {
  common::TimedCache<std::string, std::optional<double>> prev;
  common::TimedCache<std::pair<std::string, std::int64_t>, Candles> closes;
};

Caches& caches() {
  static Caches c;
  return c;
}

// The last close of a candle before `today`, or nullopt.
std::optional<double> close_before(const common::Json& candles, const std::string& today) {
  const common::Json* last = nullptr;
  for (const auto& c : candles) {
    auto t = common::number_of(common::get(c, "time"));
    if (!t) throw common::ValueError("A daily candle has no time.");
    // Day texts are compared as dates. The last match in list order wins, so the candles must be
    // oldest first: on a Wednesday with bars for Tuesday and Wednesday, Tuesday's close is taken.
    if (ist_day(*t) < today) last = &c;
  }
  return last ? _f(common::get(*last, "close")) : std::nullopt;
}

std::optional<double> look_up_prev(const std::string& symbol) {
  try {
    const std::string today = ist_day(common::now());
    // Twelve days reach back over weekends and holidays to a trading day.
    Candles candles = daily_closes(symbol, 12);
    if (!candles || !candles->is_array()) return std::nullopt;
    return close_before(*candles, today);
  } catch (...) {
    return std::nullopt;
  }
}

std::string ticker_of(const std::string& symbol) {
  for (const auto& [name, ticker] : PUBLIC_DAILY) {
    if (name == symbol) return std::string(ticker);
  }
  // Names must match the table exactly; others become tickers as they stand, so RELIANCE gives
  // "RELIANCE.NS".
  return symbol + ".NS";
}

// Element i of a price list; null when the list is missing or empty. A list too short
// for the time stamps is an incomplete reply.
const common::Json& price_at(const common::Json& list, std::size_t i, const std::string& ticker) {
  // A missing list is no error: its null makes candle fall back to the close. The result refers
  // into the list, which must outlive it.
  if (common::is_empty(list)) return common::null_json();
  if (!list.is_array() || i >= list.size()) {
    throw common::DataError("The public chart data for " + ticker +
                            " came incomplete (fewer prices than days). It will come again in a little while.");
  }
  return list[i];
}

// Expects a close that is not null; public_daily_closes skips the others beforehand.
common::Json candle(const common::Json& stamp, const common::Json& close, const common::Json& quote,
                    std::size_t i, const std::string& ticker) {
  auto t = common::number_of(stamp);
  auto time = t ? common::to_int64(*t) : std::nullopt;
  auto c = common::py_float(close);
  if (!time || !c) {
    throw common::DataError("The public chart data for " + ticker + " holds a day that cannot be read.");
  }
  common::Json out = common::Json::object();
  out["time"] = *time;
  for (const char* name : {"open", "high", "low"}) {
    const common::Json& v = price_at(common::get(quote, name), i, ticker);
    // The prices keep the reply's own number form, while the close is stored as a float, so 100
    // may stand beside 100.0.
    out[name] = v.is_null() ? close : v;
  }
  out["close"] = *c;
  return out;
}

Candles broker_closes(const std::string& symbol, std::int64_t days) {
  const brokers::Instrument instrument =
      symbol == "INDIAVIX" ? brokers::Instrument{"IDX_I", "21", "INDEX"} : underlying_instrument(symbol);
  const auto adapter = brokers::adapter_for(brokers::Dhan.name);
  const double now = common::now();
  const brokers::ZonedTime end{now, IST.seconds};
  const brokers::ZonedTime start{now - static_cast<double>(days) * 86400.0, IST.seconds};
  try {
    return std::make_shared<const common::Json>(adapter->fetch(instrument, "1d", start, end));
  } catch (const common::BrokerError& e) {
    detail::rethrow_as_data_error(e);
  }
}

}  // namespace

std::optional<double> previous_close(const std::string& symbol) {
  // A look-up that found no close is kept too, so a live chain rebuilt every few seconds
  // does not ask again within the hour.
  if (auto entry = caches().prev.find(symbol)) {
    // Tests the entry and not its value, so a stored "none" is a hit as well. At exactly 3600 s
    // the look-up runs again.
    if (common::now() - entry->stamp < kHour) return entry->value;
  }
  std::optional<double> value = look_up_prev(symbol);
  caches().prev.put(symbol, value, common::now());
  return value;
}

Candles daily_closes(const std::string& symbol, std::int64_t days) {
  const std::pair<std::string, std::int64_t> key{symbol, days};
  // The road is not part of the key: candles stored from the public road are served for the rest
  // of their hour even if the broker connects meanwhile.
  if (auto hit = caches().closes.get(key, common::now(), kHour)) return *hit;
  Candles candles = dhan_connected() ? broker_closes(symbol, days)
                                     : std::make_shared<const common::Json>(public_daily_closes(symbol, days));
  caches().closes.put(key, candles, common::now());
  return candles;
}

common::Json public_daily_closes(const std::string& symbol, std::int64_t days) {
  const std::string ticker = ticker_of(symbol);
  yarvell::ChartResult result;
  try {
    // The range is the same whatever the days, so requests of different lengths can share one
    // chart reply; the cut comes at the end.
    result = yarvell::chart(ticker, "1d", "2y", 3600);
  } catch (const common::ValueError& e) {
    detail::rethrow_as_data_error(e);
  }
  const common::Json& stamps = common::get(*result, "timestamp");
  const common::Json& quotes = common::get(common::get(*result, "indicators"), "quote");
  const common::Json& quote = common::is_empty(quotes) ? common::null_json() : common::at(quotes, 0);
  common::Json out = common::Json::array();
  if (!common::is_empty(stamps) && stamps.is_array()) {
    const common::Json& closes = common::get(quote, "close");
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      const common::Json& close = price_at(closes, i, ticker);
      // A day without a close is left out, so there can be fewer candles than time stamps.
      if (close.is_null()) continue;
      out.push_back(candle(stamps[i], close, quote, i, ticker));
    }
  }
  if (days >= 0 && static_cast<std::size_t>(days) < out.size()) {
    // Drops the oldest: 3 candles with days = 2 lose the first. Zero days empties the list and a
    // negative number leaves it whole. The check above keeps the iterator from passing the
    // beginning.
    out.erase(out.begin(), out.end() - days);
  }
  return out;
}

namespace detail {

// The chart service's own cache is separate and has to be cleared on its own.
void clear_close_caches() {
  caches().prev.clear();
  caches().closes.clear();
}

}  // namespace detail

}  // namespace quendal
