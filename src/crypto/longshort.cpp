// One coin's long / short positioning from Binance's futures data, with Bybit's account
// ratio standing in for the all-accounts series while Binance is down.
#include <array>
#include <cmath>
#include <limits>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

using Fields = std::array<const char*, 3>;

constexpr Fields kRatioFields = {"longShortRatio", "longAccount", "shortAccount"};
constexpr Fields kTakerFields = {"buySellRatio", "buyVol", "sellVol"};

// One Binance series' rows; none when Binance cannot be read or sends nothing. The coin
// and period are percent-encoded where they enter the path.
Shared series(const std::string& name, const std::string& coin, const std::string& period) {
  static const Shared kNone = std::make_shared<const Json>(Json::array());
  try {
    Shared rows = _bn("/futures/data/" + name + "?symbol=" + common::percent_encode(coin) + "USDT&period=" +
                          common::percent_encode(period) + "&limit=200",
                      60);
    return rows->is_array() ? rows : kNone;
  } catch (const DataError&) {
    return kNone;
  }
}

double ratio(double buy, double sell) {
  return sell == 0 ? std::numeric_limits<double>::quiet_NaN() : buy / sell;
}

// Bybit's account ratio in the shape of Binance's all-accounts rows, oldest first.
Json bybit_accounts(const std::string& coin, const std::string& period) {
  auto code = BYBIT_RATIO.find(period);
  const Shared rows = bybit_rows("/v5/market/account-ratio", 60,
                                 {{"category", "linear"},
                                  {"symbol", coin + "USDT"},
                                  {"period", code == BYBIT_RATIO.end() ? "1h" : code->second},
                                  {"limit", "200"}});
  Json out = Json::array();
  for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
    const Json& buy = common::get(*it, "buyRatio");
    const Json& sell = common::get(*it, "sellRatio");
    out.push_back(Json{{"timestamp", common::get(*it, "timestamp")},
                       {"longShortRatio", ratio(_num(buy), _num(sell))},
                       {"longAccount", buy},
                       {"shortAccount", sell}});
  }
  return out;
}

// Columns of one series. A row without a usable timestamp cannot be placed and is left out.
Json pack(const Json& rows, const Fields& fields) {
  Json t = Json::array();
  std::array<Json, 3> columns = {Json::array(), Json::array(), Json::array()};
  t.get_ref<Json::array_t&>().reserve(rows.size());
  for (Json& column : columns) column.get_ref<Json::array_t&>().reserve(rows.size());
  for (const Json& row : rows) {
    const std::optional<std::int64_t> seconds = common::to_int64(_num(common::get(row, "timestamp")) / 1000);
    if (!seconds) continue;
    t.push_back(*seconds);
    for (std::size_t k = 0; k < fields.size(); ++k) columns[k].push_back(_r(_num(common::get(row, fields[k])), 4));
  }
  Json out{{"t", std::move(t)}};
  for (std::size_t k = 0; k < fields.size(); ++k) out[fields[k]] = std::move(columns[k]);
  return out;
}

}  // namespace

Json longshort(const std::string& coin, const std::string& period) {
  Shared global = series("globalLongShortAccountRatio", coin, period);
  const Shared top_account = series("topLongShortAccountRatio", coin, period);
  const Shared top_position = series("topLongShortPositionRatio", coin, period);
  const Shared taker = series("takerlongshortRatio", coin, period);
  std::string source = "Binance";
  if (global->empty() && taker->empty() && binance_down()) {
    global = std::make_shared<const Json>(bybit_accounts(coin, period));
    source = "Bybit";
  }
  if (global->empty() && taker->empty()) throw DataError(source + " has no long / short data for " + coin + ".");
  return Json{{"global", pack(*global, kRatioFields)},
              {"topAccount", pack(*top_account, kRatioFields)},
              {"topPosition", pack(*top_position, kRatioFields)},
              {"taker", pack(*taker, kTakerFields)},
              {"source", source}};
}

}  // namespace zephrin
