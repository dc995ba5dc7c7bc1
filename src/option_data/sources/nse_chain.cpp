/*
 * Turns one decoded option chain reply into a snapshot of parallel columns. kept_rows checks the
 * shape, drops rows without a usable strike and sorts the rest; from_nse takes the strikes from
 * that vector and build_side walks it once per side, so one index means the same strike in
 * strikes, ce and pe. A value that can't be had becomes NULL_VALUE and is still pushed, because a
 * skipped push would shift the later strikes of that column. The rows point into the caller's
 * reply and are used only during the call.
 */
#include "option_data/sources/nse_chain.hpp"

#include <algorithm>
#include <optional>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/sources/nse_expiries.hpp"

namespace quendal {

namespace {

// Owns nothing: ce and pe point into the reply or at the shared empty object, so neither is null.
struct Row {
  double strike;
  const common::Json* ce;
  const common::Json* pe;
};

// An object, or the empty object for an empty value; anything else breaks the contract.
const common::Json& record_or_empty(const common::Json& v, const char* what) {
  // Static, because callers keep the address of the returned object after the call ends.
  static const common::Json empty = common::Json::object();
  if (common::is_empty(v)) return empty;
  if (!v.is_object()) throw common::ValueError(std::string("NSE's option chain reply has ") + what + " that is not a record.");
  return v;
}

std::vector<Row> kept_rows(const common::Json& records) {
  const common::Json& data = common::get(records, "data");
  std::vector<Row> rows;
  if (common::is_empty(data)) return rows;
  if (!data.is_array()) throw common::ValueError("NSE's option chain reply has rows that are not a list.");
  rows.reserve(data.size());
  for (const auto& item : data) {
    if (!item.is_object()) throw common::ValueError("NSE's option chain reply has a row that is not a record.");
    auto k = _f(common::get(item, "strikePrice"));
    // Skipped before its blocks are looked at, so a malformed CE or PE in a row without a strike
    // raises nothing.
    if (!k || *k == 0.0) continue;
    rows.push_back({*k, &record_or_empty(common::get(item, "CE"), "a call block"),
                    &record_or_empty(common::get(item, "PE"), "a put block")});
  }
  // Stable, so rows with equal strikes keep the order of the reply.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.strike < b.strike; });
  return rows;
}

// A price of zero or below counts as no price.
double positive(std::optional<double> v) { return (v && *v > 0.0) ? *v : NULL_VALUE; }

// One strike of one side, by the exchange's fields.
void append_leg(Side& side, const common::Json& block) {
  // A missing block gives null OI and volume, whereas a zero quoted in a present block stays 0.0.
  const bool empty = block.empty();
  const auto ltp_raw = _f(common::get(block, "lastPrice"));
  const double ltp = positive(ltp_raw);
  const auto change = _f(common::get(block, "change"));
  const auto oi = _f(common::get(block, "openInterest"));
  const auto chg_oi = _f(common::get(block, "changeinOpenInterest"));
  const auto vol = _f(common::get(block, "totalTradedVolume"));
  const auto iv = _f(common::get(block, "impliedVolatility"));
  side.ltp.push_back(ltp);
  side.oi.push_back(!empty && oi ? *oi : NULL_VALUE);
  double prev_oi = NULL_VALUE;
  // OI 1500 with a change of 300 gives 1200, and a change of 1500 gives a valid 0; a change of
  // 1600 would give -100 and leaves null.
  if (oi && chg_oi && *oi - *chg_oi >= 0.0) prev_oi = *oi - *chg_oi;
  side.prevOi.push_back(prev_oi);
  side.volume.push_back(!empty && vol ? *vol : NULL_VALUE);
  side.iv.push_back(iv && *iv != 0.0 ? *iv : NULL_VALUE);
  side.bid.push_back(positive(_f(common::get(block, "buyPrice1"))));
  side.ask.push_back(positive(_f(common::get(block, "sellPrice1"))));
  double prev_close = NULL_VALUE;
  // Uses the filtered ltp, so a zero price gives no previous close. 120.5 with a change of 20.25
  // gives 100.25; a change of 120.5 leaves 0 and so null.
  if (!is_null(ltp) && change && ltp - *change > 0.0) prev_close = common::round_to(ltp - *change, 2);
  side.prevClose.push_back(prev_close);
}

void build_side(Side& side, const std::vector<Row>& rows, bool calls) {
  // Eight columns, matching the eight pushes that append_leg makes for every row.
  for (std::size_t c = 0; c < 8; ++c) side.column(c)->reserve(rows.size());
  for (const Row& r : rows) append_leg(side, calls ? *r.ce : *r.pe);
}

double stamp_or(const common::Json& stamp, double now) {
  // Worked out before the stamp is looked at, so a reading time that is not finite is refused even
  // when the reply has a good stamp. Fractions are cut: 1736310600.7 gives 1736310600.
  const auto fallback = common::to_int64(now);
  if (!fallback) throw common::ValueError("The chain's reading time must be a finite number of seconds.");
  if (stamp.is_null()) return static_cast<double>(*fallback);
  const std::string text = stamp.is_string() ? stamp.get<std::string>() : common::py_str(stamp);
  // Text that is not an exchange time falls back to the reading time instead of failing the chain.
  const auto ts = detail::nse_timestamp(text);
  return static_cast<double>(ts ? *ts : *fallback);
}

}  // namespace

ChainSnapshot from_nse(const common::Json& data, const std::string& symbol, const std::string& expiry,
                       const std::vector<std::string>& expiries, std::int64_t lot, const std::string& lot_source,
                       double now) {
  if (!data.is_object()) throw common::ValueError("NSE's option chain reply is not a record.");
  const common::Json& records = record_or_empty(common::get(data, "records"), "records");
  const std::vector<Row> rows = kept_rows(records);
  ChainSnapshot s;
  s.symbol = symbol;
  s.exchange = "NSE";
  s.expiry = expiry;
  s.expiries = expiries;
  s.ts = stamp_or(common::get(records, "timestamp"), now);
  const auto spot = _f(common::get(records, "underlyingValue"));
  s.spot = (spot && *spot != 0.0) ? *spot : 0.0;  // -0.0 reads as zero too
  s.lot = lot;
  s.lotSource = lot_source;
  s.source = "NSE";
  s.band = 0;
  s.mock = false;
  s.strikes.reserve(rows.size());
  for (const Row& r : rows) s.strikes.push_back(r.strike);
  s.oiFeedUnit = "contracts";
  // The marks follow the key order that the tests expect of to_json, with ce and pe marked last,
  // once they are filled.
  for (Key k : {Key::symbol, Key::exchange, Key::expiry, Key::expiries, Key::ts, Key::spot, Key::lot,
                Key::lotSource, Key::source, Key::band, Key::mock, Key::strikes, Key::oiFeedUnit}) {
    s.mark(k);
  }
  build_side(s.ce, rows, true);
  s.mark(Key::ce);
  build_side(s.pe, rows, false);
  s.mark(Key::pe);
  return s;
}

}  // namespace quendal
