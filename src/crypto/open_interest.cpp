// Open interest now on the three venues, one coin's open-interest history against the
// bars' closes, and Bybit's history in Binance's row shape.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kBybitMaxRows = 200;

// Whole epoch seconds of a venue's millisecond time, truncated; empty when not a number or
// so large that the seconds times 1000 would no longer be exact.
std::optional<std::int64_t> whole_seconds(double ms) {
  constexpr double kExactMs = 9e15;  // below 2^53
  if (!(std::fabs(ms) < kExactMs)) return std::nullopt;
  return common::to_int64(ms / 1000);
}

std::string symbol_of(const std::string& coin) { return coin + "USDT"; }

double binance_oi_usd(const std::string& coin) {
  const Shared answer = _bn("/fapi/v1/openInterest?symbol=" + common::percent_encode(coin) + "USDT", 15);
  const double coins = _num(common::get(*answer, "openInterest"));
  const std::string symbol = symbol_of(coin);
  double mark = kNaN;
  for (const Json& row : *premium_index()) {
    const Json& s = common::get(row, "symbol");
    if (s.is_string() && s.get_ref<const std::string&>() == symbol) {
      mark = _num(common::get(row, "markPrice"));
      break;
    }
  }
  return coins * mark;
}

// The first record's value at `key`, or NaN when the venue sent no record.
double first_value(const Json& records, const char* key) {
  return records.empty() ? kNaN : _num(common::get(records.front(), key));
}

double bybit_oi_usd(const std::string& coin) {
  return first_value(_bybit("/v5/market/tickers", 20, {{"category", "linear"}, {"symbol", symbol_of(coin)}}),
                     "openInterestValue");
}

double okx_oi_usd(const std::string& coin) {
  return first_value(
      _okx("/api/v5/public/open-interest", 20, {{"instType", "SWAP"}, {"instId", coin + "-USDT-SWAP"}}), "oiUsd");
}

// Closes by bar open time.
std::unordered_map<std::int64_t, double> closes_of(const KlineMap& bars) {
  std::unordered_map<std::int64_t, double> out;
  out.reserve(bars.size());
  for (const auto& [t, bar] : bars) out[t] = bar[3];
  return out;
}

// The close of the bar opening at t, else of the one opening a step earlier, else NaN.
double close_near(const std::unordered_map<std::int64_t, double>& closes, std::int64_t t, std::int64_t step) {
  if (auto it = closes.find(t); it != closes.end()) return it->second;
  if (auto it = closes.find(t - step); it != closes.end()) return it->second;
  return kNaN;
}

// The bars of a history of `limit` rows: two more than the rows, so the first rows find
// their bar and the one before it.
KlineMap bars_for(const std::string& coin, const std::string& period, std::int64_t limit) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  return klines(coin, period, limit > kMost - 2 ? kMost : limit + 2);
}

std::int64_t step_of(const std::string& period) {
  auto it = PERIOD_SECONDS.find(period);
  return it == PERIOD_SECONDS.end() ? 3600 : it->second;
}

std::string unknown_period(const std::string& period) {
  std::string known;
  for (std::string_view p : PERIODS) known += (known.empty() ? "" : ", ") + std::string(p);
  return "The period " + common::py_repr(Json(period)) + " is not one of " + known + ".";
}

struct HistorySource {
  std::vector<OiRow> rows;
  const char* source;
};

// Binance first; any DataError of its read hands the coin to Bybit.
HistorySource history_rows(const std::string& coin, const std::string& period, std::int64_t limit) {
  Shared answer;
  try {
    answer = _bn("/futures/data/openInterestHist?symbol=" + common::percent_encode(coin) +
                     "USDT&period=" + common::percent_encode(period) + "&limit=" + std::to_string(limit),
                 60);
  } catch (const DataError&) {
    return {_bybit_oi(coin, period, limit), "Bybit"};
  }
  return {detail::oi_rows(*answer, coin), "Binance"};
}

}  // namespace

namespace detail {

std::vector<OiRow> oi_rows(const Json& answer, const std::string& coin) {
  std::vector<OiRow> rows;
  if (common::is_empty(answer)) return rows;
  if (!answer.is_array()) {
    throw common::ValueError("Binance sent an open-interest history for " + coin + " that is not a list.");
  }
  rows.reserve(answer.size());
  for (const Json& row : answer) {
    const std::optional<std::int64_t> t = whole_seconds(_num(common::get(row, "timestamp")));
    rows.push_back(OiRow{t ? std::optional<std::int64_t>(*t * 1000) : std::nullopt,
                         _num(common::get(row, "sumOpenInterest")), _num(common::get(row, "sumOpenInterestValue"))});
  }
  return rows;
}

}  // namespace detail

Json oi_now(const std::string& coin) {
  struct Venue {
    const char* key;
    double (*read)(const std::string&);
  };
  static constexpr Venue kVenues[] = {{"binance", binance_oi_usd}, {"bybit", bybit_oi_usd}, {"okx", okx_oi_usd}};
  Json venues = Json::object();
  Json errors = Json::array();
  double sum = 0;
  for (const Venue& v : kVenues) {
    try {
      const Json usd = _r(Json(v.read(coin)), 0);
      venues[v.key] = usd;
      if (usd.is_number()) sum += usd.get<double>();
    } catch (const DataError& e) {
      errors.push_back(e.what());
    }
  }
  return Json{{"venues", std::move(venues)}, {"total", sum != 0 ? _r(Json(sum), 0) : Json(nullptr)},
              {"errors", std::move(errors)}};
}

// Bybit sends newest first and at most 200 rows; the bars are asked for limit + 2 whatever
// that cap. A row without a readable time is dropped.
std::vector<OiRow> _bybit_oi(const std::string& coin, const std::string& period, std::int64_t limit) {
  auto interval = BYBIT_OI.find(period);
  const Json records = _bybit("/v5/market/open-interest", 60,
                              {{"category", "linear"},
                               {"symbol", symbol_of(coin)},
                               {"intervalTime", interval == BYBIT_OI.end() ? "1h" : interval->second},
                               {"limit", std::to_string(std::min(limit, kBybitMaxRows))}});
  const auto closes = closes_of(bars_for(coin, period, limit));
  const std::int64_t step = step_of(period);
  std::vector<OiRow> rows;
  rows.reserve(records.size());
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const std::optional<std::int64_t> t = whole_seconds(_num(common::get(*it, "timestamp")));
    if (!t) continue;
    const double coins = _num(common::get(*it, "openInterest"));
    const double price = close_near(closes, *t, step);
    rows.push_back(OiRow{*t * 1000, coins, std::isfinite(price) ? coins * price : kNaN});
  }
  return rows;
}

Json oi_history(const std::string& coin, const std::string& period, std::int64_t limit) {
  if (limit < 1) throw common::ValueError("The argument \"limit\" must be a positive whole number.");
  const auto step = PERIOD_SECONDS.find(period);
  if (step == PERIOD_SECONDS.end()) throw common::ValueError(unknown_period(period));
  HistorySource history = history_rows(coin, period, limit);
  std::erase_if(history.rows, [](const OiRow& row) { return !row.timestamp; });
  if (history.rows.empty()) {
    throw DataError(std::string(history.source) + " has no open-interest history for " + coin + ".");
  }
  const auto closes = closes_of(bars_for(coin, period, limit));
  Json t = Json::array(), usd = Json::array(), coins = Json::array(), price = Json::array(), label = Json::array();
  double prev_price = kNaN;
  double prev_coins = kNaN;
  for (const OiRow& row : history.rows) {
    const std::int64_t ts = *row.timestamp / 1000;
    const double close = close_near(closes, ts, step->second);
    t.push_back(ts);
    usd.push_back(_r(Json(row.usd), 0));
    coins.push_back(_r(Json(row.coins), 3));
    price.push_back(_r(Json(close), 6));
    const bool known = std::isfinite(prev_price) && std::isfinite(prev_coins);
    label.push_back(known ? buildup(close - prev_price, row.coins - prev_coins) : "Neutral");
    prev_price = close;
    prev_coins = row.coins;
  }
  return Json{{"t", std::move(t)},         {"oiUsd", std::move(usd)},       {"oiCoin", std::move(coins)},
              {"price", std::move(price)}, {"buildup", std::move(label)}, {"source", history.source}};
}

}  // namespace zephrin
