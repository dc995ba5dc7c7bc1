// The previous-close table of the indices and the live list of F&O stocks.
#include "platform/ellswin/ellswin.hpp"

namespace ellswin {

namespace {

constexpr double kTableTtl = 60.0;

const Json& rows_of(const Json& reply) {
  const Json& data = common::get(reply, "data");
  if (!data.is_array()) throw NseError("NSE sent a table without rows. It will come again in a little while.");
  return data;
}

}  // namespace

std::string index_name(std::string_view symbol) {
  for (const auto& [underlying, name] : INDEX_UNDERLYINGS) {
    if (underlying == symbol) return std::string(name);
  }
  return "";
}

Json _index_prev_close() {
  Reply reply = nse_json("allIndices", kTableTtl);
  Json out = Json::object();
  for (const Json& row : rows_of(*reply)) {
    const Json& name = common::get(row, "index");
    if (!name.is_string()) continue;
    out[name.get<std::string>()] = {{"prev", common::get(row, "previousClose")},
                                    {"last", common::get(row, "last")},
                                    {"pct", common::get(row, "percentChange")}};
  }
  return out;
}

Json stocks_live() {
  Reply reply = nse_json("equity-stockIndices?index=SECURITIES%20IN%20F%26O", kTableTtl);
  Json stocks = Json::object();
  for (const Json& row : rows_of(*reply)) {
    const Json& symbol = common::get(row, "symbol");
    if (!symbol.is_string()) continue;
    stocks[symbol.get<std::string>()] = {{"prev", common::get(row, "previousClose")},
                                         {"last", common::get(row, "lastPrice")}};
  }
  return {{"stocks", std::move(stocks)}};
}

}  // namespace ellswin
