// The open-interest movers: each of the most traded coins' change of open interest over the
// last 24 hourly bars beside its 24-hour price change, largest change first.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned kWorkers = 8;

using PriceChanges = std::unordered_map<std::string, double>;

// Binance's last 25 hourly rows, or Bybit's when Binance cannot be read; an empty Binance
// answer is an answer. Empty when neither venue serves the coin.
std::vector<OiRow> day_rows(const std::string& coin) {
  Shared answer;
  try {
    answer = _bn("/futures/data/openInterestHist?symbol=" + common::percent_encode(coin) + "USDT&period=1h&limit=25",
                 300);
  } catch (const DataError&) {
    try {
      return _bybit_oi(coin, "1h", 25);
    } catch (const DataError&) {
      return {};
    }
  }
  return detail::oi_rows(*answer, coin);
}

// One coin's row, or null when it has fewer than two history rows.
Json one(const std::string& coin, const PriceChanges& changes) {
  const std::vector<OiRow> rows = day_rows(coin);
  if (rows.size() < 2) return nullptr;
  const double a = rows.front().coins;
  const double b = rows.back().coins;
  const double oi_change = a != 0 ? (b / a - 1) * 100 : kNaN;
  auto it = changes.find(coin);
  const double price_change = it == changes.end() ? kNaN : it->second;
  return Json{{"coin", coin},
              {"oiUsd", _r(Json(rows.back().usd), 0)},
              {"oiChg", _r(Json(oi_change), 2)},
              {"priceChg", _r(Json(price_change), 2)},
              {"buildup", buildup(price_change, oi_change)}};
}

double sort_key(const Json& row) {
  const Json& change = row["oiChg"];
  return change.is_number() ? -std::fabs(change.get<double>()) : 0.0;
}

}  // namespace

Json oi_movers() {
  const std::vector<std::string> coins = top_coins(MOVER_COINS);
  PriceChanges changes;
  for (const auto& [coin, row] : tickers()) changes.emplace(coin, row.chg);
  std::vector<Json> rows =
      common::ordered_map(coins.size(), kWorkers, [&coins, &changes](std::size_t i) { return one(coins[i], changes); });
  std::erase_if(rows, [](const Json& row) { return row.is_null(); });
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) { return sort_key(a) < sort_key(b); });
  return Json(std::move(rows));
}

}  // namespace zephrin
