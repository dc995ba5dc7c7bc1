// The host's candle fetch for the screener, one road per provider.
#include <algorithm>
#include <cstdlib>

#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/yarvell/yarvell.hpp"
#include "host/screener_service.hpp"
#include "mt5_bridge/trevane.hpp"

namespace host {

namespace {

using common::Json;

// The most candles one exchange request returns.
constexpr int BINANCE_LIMIT = 1500;
// 8 << 20 is 8,388,608 bytes. A longer body is refused as a whole in binance_candles, never parsed
// in part.
constexpr std::size_t BINANCE_BODY_CAP = 8 << 20;

// The environment is read once, when the static is first initialised, which C++ does a single time
// even when several threads arrive together. Later changes to the variable go unseen; only
// set_binance_candles_base replaces the value. The object is never deleted, so a fetch still
// running while the process's statics are destroyed can read it.
common::TextSetting& binance_setting() {
  static common::TextSetting* s = [] {
    const char* v = std::getenv("OSTREVANE_BINANCE_CANDLES_URL");
    // A variable that is set but empty counts as unset and gives the default.
    return new common::TextSetting(v && *v ? std::string(v) : std::string(DEFAULT_BINANCE_CANDLES_URL));
  }();
  return *s;
}

Json indian_candles(const screener::SymbolSpec& spec, const std::string& interval, int bars) {
  Json body{{"interval", interval}, {"count", bars}};
  // The three indices come from the index feed; stocks from the stock feed by exchange.
  if (yarvell::lookup(yarvell::SYMBOLS, spec.symbol)) {
    // The two feeds take the name under different keys: "market" for an index, "symbol" for a
    // stock.
    body["market"] = spec.symbol;
    return yarvell::history(body)["candles"];
  }
  // Any exchange other than "BSE", an empty one included, gets ".NS": RELIANCE becomes RELIANCE.BO
  // for BSE and RELIANCE.NS otherwise.
  body["symbol"] = spec.symbol + (spec.exchange == "BSE" ? ".BO" : ".NS");
  return hallix::history(body)["candles"];
}

// Takes a number written as text ("1.5") or as a JSON number. Unreadable text and every other JSON
// type leave x empty and end in the same sentence.
double kline_number(const Json& row, std::size_t i, const std::string& symbol) {
  const Json& v = common::at(row, i);
  std::optional<double> x;
  if (v.is_string()) x = common::parse_decimal(v.get_ref<const std::string&>());
  if (v.is_number()) x = v.get<double>();
  if (!x) throw common::ValueError("Binance sent an unreadable candle for " + symbol + ".");
  return *x;
}

// One bad row fails the whole list, so a caller never gets candles with a silent gap. The rows
// keep the order in which they were sent, and columns after the sixth are ignored.
Json binance_rows(const Json& rows, const std::string& symbol) {
  if (!rows.is_array()) throw common::ValueError("Binance sent no candle list for " + symbol + ".");
  Json out = Json::array();
  for (const auto& row : rows) {
    const Json& t = common::at(row, 0);
    // get<std::int64_t> would quietly convert a floating value, so the type is checked first.
    if (!t.is_number_integer()) throw common::ValueError("Binance sent an unreadable candle for " + symbol + ".");
    // Milliseconds become whole seconds: 1700000000000 gives 1700000000.
    out.push_back(Json{{"time", common::floor_div(t.get<std::int64_t>(), std::int64_t{1000})},
                       {"open", kline_number(row, 1, symbol)},
                       {"high", kline_number(row, 2, symbol)},
                       {"low", kline_number(row, 3, symbol)},
                       {"close", kline_number(row, 4, symbol)},
                       {"volume", kline_number(row, 5, symbol)}});
  }
  return out;
}

Json binance_candles(const screener::SymbolSpec& spec, const std::string& interval, int bars) {
  common::http::Request req;
  // The base is read for each request, so a changed setting acts from the next fetch. Asking for
  // 2000 bars sends limit=1500, and the caller then gets fewer candles than it asked for.
  req.url = binance_candles_base() + "/fapi/v1/klines?" +
            common::query_string({{"symbol", spec.symbol},
                                  {"interval", interval},
                                  {"limit", std::to_string(std::min(bars, BINANCE_LIMIT))}});
  req.connect_timeout = 10;
  req.read_timeout = 15;
  req.total_timeout = 20;
  req.max_body = BINANCE_BODY_CAP;
  const common::http::Response r = common::http::fetch(req);
  // The status is checked before the body is parsed, so an error answer is reported by its number
  // whatever its body holds.
  if (r.status != 200) {
    throw common::ValueError("Binance answered HTTP " + std::to_string(r.status) + " for " + spec.symbol + ".");
  }
  if (r.truncated) throw common::ValueError("Binance sent too much for " + spec.symbol + ".");
  return binance_rows(common::parse(r.body), spec.symbol);
}

Json mt5_candles(const screener::SymbolSpec& spec, const std::string& interval, int bars) {
  // A bad interval throws here, before the bridge is asked anything.
  const std::string timeframe = mt5_timeframe(interval);
  std::vector<std::string> names{spec.symbol};
  names.insert(names.end(), spec.alts.begin(), spec.alts.end());
  // The loop has no end condition: it leaves by the return or by the rethrow below. names holds at
  // least spec.symbol, so the first pass is always valid.
  for (std::size_t i = 0;; ++i) {
    try {
      Json candles = trevane::to_json(trevane::rates(names[i], timeframe, bars, 0, MT5_TIMEOUT))["candles"];
      // fetch_candles promises oldest first; candles with equal times keep the order they came in.
      std::stable_sort(candles.begin(), candles.end(),
                       [](const Json& a, const Json& b) { return a["time"].get<std::int64_t>() < b["time"].get<std::int64_t>(); });
      return candles;
    } catch (const common::BridgeError& e) {
      // The bridge refused this name; the broker may list the symbol under the next one.
      const bool refused = std::string_view(e.what()).starts_with("MT5: ");
      // An error without the "MT5: " prefix is rethrown at once, since another name would not cure
      // it. With XAUUSD and the alternative GOLD, a refusal at i = 0 moves on, and one at i = 1 is
      // rethrown because 1 + 1 equals the size, so the caller sees the last name's error.
      if (!refused || i + 1 == names.size()) throw;
    }
  }
}

}  // namespace

void set_binance_candles_base(std::string base) { binance_setting().set(std::move(base)); }
std::string binance_candles_base() { return binance_setting().get(); }

std::string mt5_timeframe(std::string_view interval) {
  const std::string_view t = common::strip(interval);
  // All but the last character is the count: "15m" splits into 15 and 'm'. The empty test comes
  // first because size() - 1 would wrap around and back() needs a character.
  const auto count = t.empty() ? std::nullopt : common::parse_integer(t.substr(0, t.size() - 1));
  const char unit = t.empty() ? '\0' : t.back();
  // Units are matched in lower case only, so "1H" is refused.
  const char* letter = unit == 'm' ? "M" : unit == 'h' ? "H" : unit == 'd' ? "D" : unit == 'w' ? "W" : nullptr;
  if (!count || *count < 1 || !letter) {
    throw common::ValueError("The interval \"" + std::string(interval) + "\" has no MT5 timeframe.");
  }
  return letter + std::to_string(*count);
}

// The connections argument is unnamed because no road uses it; it stays so the function fits the
// fetch type Screener is built with.
Json fetch_candles(const screener::SymbolSpec& spec, const std::string& interval, int bars, const Json&) {
  if (spec.provider == "indian") return indian_candles(spec, interval, bars);
  if (spec.provider == "binance") return binance_candles(spec, interval, bars);
  if (spec.provider == "mt5") return mt5_candles(spec, interval, bars);
  throw common::ValueError("No candle source serves the provider \"" + spec.provider + "\".");
}

}  // namespace host
