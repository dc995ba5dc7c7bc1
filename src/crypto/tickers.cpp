// The market-wide snapshots: 24-hour tickers by coin, mark / index / funding rows, the
// Binance funding intervals and the top coins by turnover.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

struct TickerFields {
  std::string_view price;
  std::string_view chg;
  std::string_view vol;
  std::string_view high;
  std::string_view low;
  double chg_scale;  // Bybit sends the change as a fraction
};

constexpr TickerFields kBinanceTicker{"lastPrice", "priceChangePercent", "quoteVolume", "highPrice", "lowPrice", 1.0};
constexpr TickerFields kBybitTicker{"lastPrice", "price24hPcnt", "turnover24h", "highPrice24h", "lowPrice24h", 100.0};

// The symbol and the five ticker fields of a row, in one pass over its members. Keys are
// unique in a record, so the pass ends once all six are found; length and first letter are
// compared before the text, as nearly every other key differs there.
std::array<const Json*, 6> ticker_fields(const Json& row, const TickerFields& f) {
  std::array<const Json*, 6> out;
  out.fill(&common::null_json());
  if (!row.is_object()) return out;
  const std::array<std::string_view, 6> names = {"symbol", f.price, f.chg, f.vol, f.high, f.low};
  std::size_t missing = names.size();
  for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string_view name = names[k];
      if (key.size() != name.size() || key.empty() || key.front() != name.front() || key != name) continue;
      out[k] = &value;
      if (--missing == 0) return out;
    }
  }
  return out;
}

// Rows by coin in the answer's order; a later row of a coin takes its values, not its place.
// The table holds at most one entry a row, so its room is taken once and the index can point
// at the coin texts inside it.
TickerTable ticker_table(const Json& rows, const TickerFields& f) {
  TickerTable table;
  if (!rows.is_array()) return table;
  table.reserve(rows.size());
  std::unordered_map<std::string_view, std::size_t> at;
  at.reserve(rows.size());
  for (const Json& row : rows) {
    const auto v = ticker_fields(row, f);
    if (!v[0]->is_string()) continue;
    std::optional<std::string> coin = coin_of_text(v[0]->get_ref<const std::string&>());
    if (!coin || coin->empty()) continue;
    const TickerRow values{_num(*v[1]), _num(*v[2]) * f.chg_scale, _num(*v[3]), _num(*v[4]), _num(*v[5])};
    auto it = at.find(*coin);
    if (it == at.end()) {
      table.emplace_back(std::move(*coin), values);
      at.emplace(table.back().first, table.size() - 1);
    } else {
      table[it->second].second = values;
    }
  }
  return table;
}

Json premium_row(const Json& bybit) {
  return Json{{"symbol", common::get(bybit, "symbol")},
              {"markPrice", common::get(bybit, "markPrice")},
              {"indexPrice", common::get(bybit, "indexPrice")},
              {"lastFundingRate", common::get(bybit, "fundingRate")},
              {"nextFundingTime", common::get(bybit, "nextFundingTime")}};
}

// Hours of one fundingInfo row: 8 when blank, else the number it spells.
double interval_hours(const Json& value, const std::string& symbol) {
  if (common::is_empty(value)) return 8.0;
  const std::optional<double> hours =
      value.is_number() || value.is_boolean() || value.is_string() ? common::py_float(value) : std::nullopt;
  if (!hours) {
    throw common::ValueError("The funding interval of " + symbol + " is not a number: " + common::py_repr(value) + ".");
  }
  return *hours;
}

// Bybit's ticker list inside its cached answer, read in place rather than copied.
Shared bybit_ticker_rows() { return bybit_rows("/v5/market/tickers", 15, {{"category", "linear"}}); }

}  // namespace

Json _bybit_tickers() { return *bybit_ticker_rows(); }

TickerTable tickers() {
  Shared rows;
  try {
    rows = _bn("/fapi/v1/ticker/24hr", 20);
  } catch (const DataError&) {
    TickerTable table = ticker_table(*bybit_ticker_rows(), kBybitTicker);
    if (table.empty()) throw DataError("Neither Binance nor Bybit futures sent prices.");
    return table;
  }
  TickerTable table = ticker_table(*rows, kBinanceTicker);
  if (table.empty()) throw DataError("Binance futures sent no prices.");
  return table;
}

Shared premium_index() {
  static const Shared kEmpty = std::make_shared<const Json>(Json::array());
  try {
    Shared rows = _bn("/fapi/v1/premiumIndex", 15);
    return rows->is_array() ? rows : kEmpty;
  } catch (const DataError&) {
    return kEmpty;
  }
}

std::pair<Shared, std::string> mark_index() {
  Shared binance = premium_index();
  if (!binance->empty()) return {binance, "Binance"};
  const Shared bybit = bybit_ticker_rows();
  Json rows = Json::array();
  rows.get_ref<Json::array_t&>().reserve(bybit->size());
  for (const Json& row : *bybit) rows.push_back(premium_row(row));
  return {std::make_shared<const Json>(std::move(rows)), "Bybit"};
}

std::vector<std::pair<std::string, double>> binance_intervals() {
  Shared rows;
  try {
    rows = _bn("/fapi/v1/fundingInfo", 3600);
  } catch (const DataError&) {
    return {};
  }
  std::vector<std::pair<std::string, double>> out;
  if (!rows->is_array()) return out;
  std::unordered_map<std::string, std::size_t> at;
  for (const Json& row : *rows) {
    const Json& symbol = common::get(row, "symbol");
    if (common::is_empty(symbol)) continue;
    const std::string name = symbol.is_string() ? symbol.get<std::string>() : common::py_str(symbol);
    const double hours = interval_hours(common::get(row, "fundingIntervalHours"), name);
    auto [it, inserted] = at.try_emplace(name, out.size());
    if (inserted) {
      out.emplace_back(name, hours);
    } else {
      out[it->second].second = hours;
    }
  }
  return out;
}

void sort_by_turnover(TickerTable& table) {
  auto key = [](const TickerRow& row) { return std::isfinite(row.vol) ? -row.vol : 0.0; };
  std::stable_sort(table.begin(), table.end(),
                   [&](const auto& a, const auto& b) { return key(a.second) < key(b.second); });
}

std::vector<std::string> top_coins(std::int64_t n) {
  TickerTable table = tickers();
  sort_by_turnover(table);
  const std::size_t count = n <= 0 ? 0 : std::min(table.size(), static_cast<std::size_t>(n));
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) out.push_back(table[k].first);
  return out;
}

}  // namespace zephrin
