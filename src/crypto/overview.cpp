// The market overview: a heat map of the most traded perpetuals, the BTC and ETH cards,
// breadth over the heat map and the liquidation totals of the last hour.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/value/json.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr std::size_t kHeatCoins = 60;
constexpr std::int64_t kLiqWindow = 3600;
constexpr double kPercent = 100.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The funding in percent of one interval by coin; a later row of a coin wins.
class FundingByCoin {
 public:
  explicit FundingByCoin(const Json& rows) {
    if (!rows.is_array()) return;
    for (const Json& row : rows) {
      const Json coin = coin_of(common::get(row, "symbol"));
      if (coin.is_string()) rows_.insert_or_assign(coin.get<std::string>(), &row);
    }
  }
  Json of(const std::string& coin) const {
    auto it = rows_.find(coin);
    if (it == rows_.end()) return nullptr;
    return _r(Json(_num(common::get(*it->second, "lastFundingRate")) * kPercent), 5);
  }

 private:
  std::unordered_map<std::string, const Json*> rows_;
};

Json heat_row(const std::string& coin, const TickerRow& t, const FundingByCoin& funding) {
  return Json{{"coin", coin},
              {"price", _r(Json(t.price), 8)},
              {"chg", _r(Json(t.chg), 2)},
              {"vol", _r(Json(t.vol), 0)},
              {"funding", funding.of(coin)}};
}

// The latest 5-minute share of long accounts on Binance: null without a bar, nullopt when
// the request failed.
std::optional<Json> long_share(const std::string& coin) {
  Shared bars;
  try {
    bars = _bn("/futures/data/globalLongShortAccountRatio?symbol=" + coin + "USDT&period=5m&limit=1", 60);
  } catch (const DataError&) {
    return std::nullopt;
  }
  if (!bars->is_array() || bars->empty()) return Json(nullptr);
  return _r(Json(_num(common::get(bars->back(), "longAccount")) * kPercent), 1);
}

Json card(const std::string& coin, const TickerTable& table, const FundingByCoin& funding, Json& errors) {
  TickerRow t{kNaN, kNaN, kNaN, kNaN, kNaN};
  auto it = std::find_if(table.begin(), table.end(), [&coin](const auto& e) { return e.first == coin; });
  if (it != table.end()) t = it->second;
  Json out{{"price", _r(Json(t.price), 2)},
           {"chg", _r(Json(t.chg), 2)},
           {"vol", _r(Json(t.vol), 0)},
           {"funding", funding.of(coin)}};
  try {
    Json oi = oi_now(coin);
    out["oi"] = oi["total"];
    out["oiVenues"] = oi["venues"];
  } catch (const DataError& e) {
    errors.push_back(e.what());
  }
  if (std::optional<Json> share = long_share(coin)) out["longPct"] = std::move(*share);
  return out;
}

Json since_json() {
  Json out = Json::object();
  for (const auto& [venue, t] : LIQ().since()) out[venue] = t;
  return out;
}

}  // namespace

Json overview() {
  TickerTable table = tickers();
  const auto [rows, source] = mark_index();
  const FundingByCoin funding(*rows);
  sort_by_turnover(table);
  const std::size_t count = std::min(table.size(), kHeatCoins);
  Json heat = Json::array();
  std::size_t up = 0;  // an unchanged coin or one without a change counts as down
  for (std::size_t k = 0; k < count; ++k) {
    heat.push_back(heat_row(table[k].first, table[k].second, funding));
    if (table[k].second.chg > 0) ++up;
  }
  Json errors = Json::array();
  Json cards = Json::object();
  for (const char* coin : {"BTC", "ETH"}) cards[coin] = card(coin, table, funding, errors);

  LIQ().start();
  Json report = LIQ().report(kLiqWindow);
  return Json{{"heat", std::move(heat)},
              {"cards", std::move(cards)},
              {"breadth", Json{{"up", up}, {"down", count - up}}},
              {"liq", std::move(report["totals"])},
              {"liqSince", since_json()},
              {"errors", std::move(errors)},
              {"source", source}};
}

}  // namespace zephrin
