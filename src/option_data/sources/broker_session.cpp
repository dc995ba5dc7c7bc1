/*
 * Answers questions about the Dhan session and turns an underlying's symbol into the instrument
 * the broker's calls expect. underlying_instrument tries the option indices, then the MCX
 * underlyings, then the adapter's stock rows, and the first match decides. Nothing is cached here.
 */
#include "option_data/sources/broker_session.hpp"

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "platform/brokers/tables.hpp"

namespace quendal {

namespace {

// Text ids are taken as they are; a number such as 532540 becomes "532540".
std::string id_text(const common::Json& id) { return id.is_string() ? id.get<std::string>() : common::py_str(id); }

// The first row of the adapter's list for the exchange, or null.
common::Json stock_row(const brokers::Adapter& adapter, const std::string& symbol, const std::string& exchange) {
  const common::Json rows = adapter.search_rows();
  if (!rows.is_array()) return nullptr;
  for (const auto& row : rows) {
    const common::Json& s = common::get(row, "symbol");
    const common::Json& e = common::get(row, "exchange");
    // The type checks must come first, because get_ref throws on a value that is not a string. The
    // match is exact, including case.
    if (s.is_string() && e.is_string() && s.get_ref<const std::string&>() == symbol &&
        e.get_ref<const std::string&>() == exchange) {
      return row;
    }
  }
  return nullptr;
}

}  // namespace

common::Json instrument_master() { return common::get(brokers::dhan_master(), "fno"); }

common::Json master_if_ready() {
  const common::Json ready = brokers::dhan_master_ready();
  if (common::is_empty(ready)) return nullptr;
  return common::get(ready, "fno");
}

brokers::Instrument underlying_instrument(const std::string& symbol) {
  if (const brokers::OptionIndex* index = brokers::option_index(symbol)) {
    return {std::string(index->segment), std::to_string(index->security_id), "INDEX"};
  }
  if (brokers::is_mcx_option_underlying(symbol)) {
    const std::vector<std::string> future = brokers::mcx_future(symbol);
    // The first three elements are used, so a fourth, such as an expiry, is ignored.
    if (future.size() < 3) throw common::ValueError("The broker gave no future for " + symbol + ".");
    return {future[0], future[1], future[2]};
  }
  const auto adapter = brokers::adapter_for(brokers::Dhan.name);
  // NSE is searched through before BSE, so a stock listed on both gets "NSE_EQ" whatever the order
  // of the rows.
  for (const std::string exchange : {"NSE", "BSE"}) {
    const common::Json row = stock_row(*adapter, symbol, exchange);
    if (!row.is_null()) return {exchange + "_EQ", id_text(common::get(row, "id")), "EQUITY"};
  }
  throw common::DataError(symbol + " not found on Dhan.");
}

bool dhan_connected() {
  // Catches everything, so callers can use this as a plain condition when choosing a source.
  try {
    return common::truthy(common::get(brokers::session_info(brokers::Dhan.name), "connected"));
  } catch (...) {
    return false;
  }
}

common::Json instrument_json(const brokers::Instrument& i) {
  return common::Json::array({i.segment, i.security_id, i.kind});
}

}  // namespace quendal
