// The latest price of one world instrument, with the forming bar's volume, the delay and
// the exchange's session.
#include <algorithm>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/hallix/hallix.hpp"

namespace hallix {

Json quote(const Json& body) {
  const std::string symbol = symbol_of(body);
  const std::string interval = yarvell::detail::interval_of(body, "1m");
  // An interval without a native pair, such as 4h, is priced from 1m bars. The last bar then
  // covers one minute and not the interval asked for, so the reply gives volume 0.
  const yarvell::NativePair* native = yarvell::lookup(NATIVE, interval);
  const std::string source = native ? std::string(native->interval) : std::string("1m");
  const std::string span = (source == "60m" || source == "1d") ? "5d" : "1d";
  yarvell::ChartResult result = _chart(symbol, source, span, /*ttl=*/8);
  const Json& meta = common::get(*result, "meta");
  // Stored before the price is judged, so offset_for knows the grid even if this call ends without
  // a price.
  _remember(symbol, meta);
  const std::int64_t* seconds = yarvell::lookup(SECONDS, interval);
  const yarvell::CandleSeries candles = candles_of(*result, seconds ? *seconds : 60);

  const Json& given = common::get(meta, "regularMarketPrice");
  std::optional<double> price = common::is_empty(given) ? std::nullopt : common::finite_float(given);
  std::optional<std::int64_t> time = yarvell::detail::seconds_of(common::get(meta, "regularMarketTime"));
  // A price of 0 counts as missing. Price and time are replaced together, so the age belongs to
  // the price that is returned.
  if ((!price || *price == 0.0) && !candles.empty()) {
    price = candles.back().close;
    time = candles.back().time;
  }
  if (!price || *price == 0.0) throw common::ValueError("No price for " + symbol + ".");
  const double now = common::now();
  // Without a time the clock stands in, which makes the age 0.
  if (!time || *time == 0) time = common::to_int64(now).value_or(0);
  const std::int64_t age = common::to_int64(now - static_cast<double>(*time)).value_or(0);

  Json reply = Json::object();
  reply["symbol"] = symbol;
  reply["exchange"] = "WORLD";
  reply["price"] = _round(*price);
  reply["time"] = *time;
  reply["volume"] = native && !candles.empty() ? Json(candles.back().volume) : Json(0);
  reply["delay"] = delay_of(meta, now);
  // A stamp ahead of the clock gives a negative age, which is raised to 0.
  reply["age"] = std::max<std::int64_t>(age, 0);
  reply["session"] = session_json(_session(meta));
  return reply;
}

}  // namespace hallix
