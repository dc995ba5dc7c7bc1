// World candles on the exchange's own grid and the history reply.
#include <algorithm>
#include <cmath>
#include <exception>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/yarvell/reply_parts.hpp"

namespace hallix {

namespace {

// The number of newest candles that decide the volume flag, so trading that stopped earlier than
// that counts as no volume.
constexpr std::size_t kVolumeLookback = 50;

// Tells whether a candle near the end of the series has a volume other than 0. An empty series
// gives false.
bool any_volume(const yarvell::CandleSeries& candles) {
  // With 60 candles the scan starts at index 10. At 50 or fewer it starts at 0, because the
  // unsigned subtraction would otherwise wrap round.
  const std::size_t from = candles.size() > kVolumeLookback ? candles.size() - kVolumeLookback : 0;
  return std::any_of(candles.begin() + static_cast<std::ptrdiff_t>(from), candles.end(),
                     [](const yarvell::Candle& c) { return c.volume != 0.0; });
}

// Returns the first value that is not empty, as text, so the order of the list is the order of
// preference.
std::string first_text(std::initializer_list<const Json*> values, const std::string& fallback) {
  for (const Json* v : values) {
    if (!common::is_empty(*v)) return common::py_str(*v);
  }
  return fallback;
}

// The type is upper-cased before the lookup, so "etf" finds "ETF". A missing or unlisted type
// becomes "stock".
std::string kind_of(const Json& meta) {
  const Json& type = common::get(meta, "instrumentType");
  const std::string key = common::is_empty(type) ? "" : common::ascii_upper(common::py_str(type));
  const std::string_view* kind = yarvell::lookup(KINDS, key);
  return kind ? std::string(*kind) : std::string("stock");
}

Json history_meta(const Json& meta, const yarvell::CandleSeries& candles,
                  const std::string& exchange) {
  const Json& currency = common::get(meta, "currency");
  Json out = Json::object();
  out["source"] = "Yahoo Finance chart";
  // Judged on the full series rather than on the tail sent out, so the requested count does not
  // change the flag.
  out["volume"] = any_volume(candles);
  out["currency"] = common::is_empty(currency) ? Json("") : currency;
  out["exchange"] = exchange;
  out["kind"] = kind_of(meta);
  return out;
}

// The count of candles wanted. One that is given but cannot be read as a number is refused
// here, where the index feed's own reader would take its default.
std::int64_t count_of(const Json& body) {
  const Json& v = common::get(body, "count");
  if (!common::is_empty(v)) {
    // The text "nan" does parse as a float, so it needs its own test to be refused.
    const std::optional<double> n = common::py_float(v);
    if (!n || std::isnan(*n)) throw common::ValueError("The count " + common::py_repr(v) + " is not a number.");
  }
  return yarvell::detail::count_of(body);
}

}  // namespace

// The magnitude picks the precision: -187.456 gives -187.46, while 0.0123456789 keeps six places
// as 0.012346.
double _round(double value) {
  return common::round_to(value, std::fabs(value) >= 1.0 ? 2 : 6);
}

// A reply part of the wrong shape, or a value that cannot be read, fails naming it: a
// reply the source got wrong is not shown as a chart with rows missing.
yarvell::CandleSeries candles_of(const Json& result, std::int64_t seconds) {
  const Json& reply = yarvell::detail::record_value(result, "The chart reply");
  const ExchangeSession s = _session(common::get(reply, "meta"));
  // Reduces the session start to a second of the UTC day: 1704685500 becomes 13500, which is
  // 03:45. A missing start reads as 0, so the grid then counts from 00:00 UTC.
  const yarvell::detail::Grid grid{common::floor_mod(s.start, std::int64_t{86400}), s.gmtoffset,
                                   _round};
  return yarvell::detail::build_candles(reply, seconds, grid, yarvell::detail::Shapes::strict);
}

// Turns a 404 into advice about the symbol and keeps the first error nested as its cause. The
// status is recognised by its text in the message, so this depends on the wording used by the
// index feed.
yarvell::ChartResult _chart(const std::string& symbol, const std::string& source,
                            const std::string& span, double ttl) {
  try {
    return yarvell::chart(symbol, source, span, ttl);
  } catch (const common::ValueError& e) {
    if (std::string_view(e.what()).find("HTTP 404") == std::string_view::npos) throw;
    std::throw_with_nested(common::ValueError(
        "No stock / index named " + symbol + ". Pick one in symbol search (e.g. AAPL, RELIANCE.NS)."));
  }
}

Json history(const Json& body) {
  const std::string symbol = symbol_of(body);
  const std::string interval = yarvell::detail::interval_of(body, "5m");
  const yarvell::NativePair* native = yarvell::lookup(NATIVE, interval);
  if (!native) {
    throw common::ValueError("The " + interval + " timeframe is not available directly for stock data.");
  }
  yarvell::ChartResult result =
      _chart(symbol, std::string(native->interval), std::string(native->range), /*ttl=*/20);
  const Json& meta = common::get(*result, "meta");
  // Stored before the rows are read and the count is checked, so a failure in either still leaves
  // offset_for a grid for this symbol.
  _remember(symbol, meta);
  // Looked up by the chart's interval, not the source's: "1h" is requested as "60m", which SECONDS
  // does not list.
  const std::int64_t* seconds = yarvell::lookup(SECONDS, interval);
  const yarvell::CandleSeries candles = candles_of(*result, seconds ? *seconds : 0);
  if (candles.empty()) {
    throw common::ValueError("No data for " + symbol + " (wrong symbol, or no data on this timeframe).");
  }
  const std::int64_t count = count_of(body);
  const std::string exchange =
      exchange_name(common::get(meta, "exchangeName"), common::get(meta, "fullExchangeName"));
  const std::string label = label_of(symbol);
  const std::string name =
      first_text({&common::get(meta, "shortName"), &common::get(meta, "longName")}, label);
  const Json& market = common::get(body, "market");

  Json reply = Json::object();
  reply["symbol"] = label + " \xc2\xb7 " + exchange;
  reply["market"] = common::is_empty(market) ? Json(symbol) : market;
  reply["broker"] = "Yahoo";
  reply["candles"] = yarvell::detail::tail_json(candles, count);
  reply["delay"] = delay_of(meta);
  reply["session"] = session_json(_session(meta));
  reply["name"] = name;
  reply["meta"] = history_meta(meta, candles, exchange);
  return reply;
}

}  // namespace hallix
