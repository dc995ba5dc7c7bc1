// A coin's candles from Binance, or from Bybit when Binance cannot be read, and the
// build-up class of a price change against an open-interest change.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

// Keyed by the signs of the price change and the open-interest change, in that order. No key holds
// a 0 and at() throws on a missing key, so buildup must turn zeros away before it looks here.
const std::map<std::pair<int, int>, std::string_view> BUILDUP = {{{1, 1}, "Long build-up"},
                                                                 {{-1, 1}, "Short build-up"},
                                                                 {{1, -1}, "Short covering"},
                                                                 {{-1, -1}, "Long unwinding"}};

namespace {

// With a limit of 1500, Binance is asked for 1500 bars but Bybit for 1000.
constexpr std::int64_t kBybitMaxBars = 1000;

// Lets kline_map read rows of both venues. min_length must be above turnover_at and at least 5,
// since it is the one length check made before a row is indexed.
struct RowShape {
  std::size_t min_length;
  std::size_t turnover_at;
  const char* venue;
};

constexpr RowShape kBinanceRow{8, 7, "Binance"};
constexpr RowShape kBybitRow{7, 6, "Bybit"};

double bar_value(const Json& v, const RowShape& shape) {
  const std::optional<double> x =
      v.is_number() || v.is_boolean() || v.is_string() ? common::py_float(v) : std::nullopt;
  if (!x) throw common::ValueError(std::string("A ") + shape.venue + " kline value is not a number: " + common::py_repr(v) + ".");
  return *x;
}

// Milliseconds to whole seconds, truncated; checked before any cast.
std::int64_t open_seconds(const Json& v, const RowShape& shape) {
  // An unsigned value is divided before the cast, so even one past the signed 64-bit range fits:
  // 2^64 - 1 becomes about 1.8e16.
  if (v.is_number_integer()) {
    return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>() / 1000) : v.get<std::int64_t>() / 1000;
  }
  std::optional<std::int64_t> ms;
  if (v.is_string()) ms = common::parse_integer(v.get_ref<const std::string&>());
  if (v.is_number_float()) {
    // 1e300 / 1000 does not fit 64 bits, so ms stays empty and the throw below reports the value.
    const std::optional<std::int64_t> seconds = common::to_int64(v.get<double>() / 1000);
    if (seconds) return *seconds;
  }
  if (!ms) throw common::ValueError(std::string("A ") + shape.venue + " kline open time is not a whole number: " + common::py_repr(v) + ".");
  return *ms / 1000;
}

KlineMap kline_map(const Json& rows, const RowShape& shape) {
  KlineMap out;
  if (!rows.is_array()) return out;
  std::unordered_map<std::int64_t, std::size_t> at;
  for (const Json& row : rows) {
    if (!row.is_array() || row.size() < shape.min_length) continue;
    const std::int64_t t = open_seconds(row[0], shape);
    const Bar bar{bar_value(row[1], shape), bar_value(row[2], shape), bar_value(row[3], shape),
                  bar_value(row[4], shape), bar_value(row[shape.turnover_at], shape)};
    // out.size() is the index a new bar will get. A repeated second keeps its first place but
    // takes the later bar: times 10, 20, 10 give 10, 20, with the third row's bar at index 0.
    auto [it, inserted] = at.try_emplace(t, out.size());
    if (inserted) {
      out.emplace_back(t, bar);
    } else {
      out[it->second].second = bar;
    }
  }
  return out;
}

KlineMap bybit_klines(const std::string& coin, const std::string& period, std::int64_t limit) {
  auto code = BYBIT_KLINE.find(period);
  const Params params = {{"category", "linear"},
                         {"symbol", coin + "USDT"},
                         {"interval", code == BYBIT_KLINE.end() ? "60" : code->second},
                         {"limit", std::to_string(std::min(limit, kBybitMaxBars))}};
  return kline_map(*bybit_rows("/v5/market/kline", 30, params), kBybitRow);  // read in place, not copied
}

}  // namespace

// The coin and period are percent-encoded where they enter the path, so no request text can
// change the address.
KlineMap klines(const std::string& coin, const std::string& period, std::int64_t limit) {
  // Binance rows are read after the try, so a bad value in them reaches the caller as a ValueError
  // instead of leading to Bybit.
  Shared rows;
  try {
    rows = _bn("/fapi/v1/klines?symbol=" + common::percent_encode(coin) + "USDT&interval=" +
                   common::percent_encode(period) + "&limit=" + std::to_string(limit),
               30);
  } catch (const DataError&) {
    return bybit_klines(coin, period, limit);
  }
  return kline_map(*rows, kBinanceRow);
}

std::string_view buildup(double price_change, double oi_change) {
  // NaN > 0 is false, so without this check a NaN would count as a fall.
  if (!std::isfinite(price_change) || !std::isfinite(oi_change)) return "Neutral";
  if (price_change == 0 || oi_change == 0) return "Neutral";
  // A price change of 2.5 with an open-interest change of -100 looks up {1, -1}, "Short covering".
  return BUILDUP.at({price_change > 0 ? 1 : -1, oi_change > 0 ? 1 : -1});
}

}  // namespace zephrin
