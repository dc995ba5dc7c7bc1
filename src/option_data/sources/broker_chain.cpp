/*
 * Turns a broker's chain record into a ChainSnapshot. The strike rows are filtered and sorted
 * once, and the strikes, both sides, the security ids and the Greeks are all built from that one
 * list, so an index means the same strike in each of them. Odd values are tolerated and become
 * null or a default, while a wrong shape raises ValueError. The unit of open interest can be
 * judged only when both sides are filled, and the counts are divided by the lot after that.
 */
#include "option_data/sources/broker_chain.hpp"

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/snapshot/constants.hpp"

namespace quendal {

namespace {

// `row` points into the caller's chain, so a Row is valid only while that chain lives unchanged.
// The strike is kept as a number so that sorting need not read the JSON again.
struct Row {
  double strike;
  const common::Json* row;
};

const common::Json& record_field(const common::Json& record, std::string_view key) {
  return common::get(record, key);
}

// Rows whose strike is null, unreadable or zero are dropped silently, but an entry that is not a
// record raises an error.
std::vector<Row> kept_rows(const common::Json& chain) {
  const common::Json& list = record_field(chain, "strikes");
  std::vector<Row> rows;
  if (common::is_empty(list)) return rows;
  if (!list.is_array()) {
    throw common::ValueError("The broker chain's \"strikes\" must be a list of strike rows.");
  }
  for (const auto& row : list) {
    if (!row.is_object()) throw common::ValueError("Each strike row of the broker chain must be a record.");
    auto k = _f(record_field(row, "strike"));
    if (k && *k != 0.0) rows.push_back({*k, &row});
  }
  // The sort must be stable: strikes 200, 100, 200 become 100, 200, 200 with the two equal rows
  // still in chain order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.strike < b.strike; });
  return rows;
}

// The chain's lot; absent, zero, or anything that truncates below one is a lot of one.
std::int64_t lot_of(const common::Json& chain) {
  auto v = _f(record_field(chain, "lot"));
  if (!v || *v == 0.0) return 1;
  // 75.9 is cut to 75. 0.5 is cut to 0 and -75 stays below one, so both end as 1. The result is
  // therefore always at least 1 and can be used as a divisor.
  auto lot = common::to_int64(*v);
  return (lot && *lot >= 1) ? *lot : 1;
}

// Entries that are not text are converted to text, not refused.
std::vector<std::string> expiries_of(const common::Json& v) {
  std::vector<std::string> out;
  if (common::is_empty(v)) return out;
  if (!v.is_array()) throw common::ValueError("The broker chain's \"expiries\" must be a list of ISO days.");
  for (const auto& e : v) out.push_back(e.is_string() ? e.get<std::string>() : common::py_str(e));
  return out;
}

void set_scalars(ChainSnapshot& s, const common::Json& chain, double now, std::int64_t lot) {
  // The reading time is cut to whole seconds, 1736134516.75 to 1736134516. It is checked before
  // any field is written.
  auto ts = common::to_int64(now);
  if (!ts) throw common::ValueError("The chain's reading time must be a finite number of seconds.");
  s.symbol = common::text_or(record_field(chain, "symbol"), "");
  s.exchange = common::text_or(record_field(chain, "exchange"), "NSE");
  s.expiry = common::text_or(record_field(chain, "expiry"), "");
  s.expiries = expiries_of(record_field(chain, "expiries"));
  s.ts = static_cast<double>(*ts);
  auto spot = _f(record_field(chain, "spot"));
  s.spot = (spot && *spot != 0.0) ? *spot : 0.0;
  s.lot = lot;
  s.lotSource = common::text_or(record_field(chain, "lotSource"), "");
  s.source = common::text_or(record_field(chain, "source"), "Dhan");
  s.band = 0;
  s.mock = false;
  // Assigning a field does not record that its key is present, so each one is marked. The order of
  // the marks is the order of the keys in the record form. `strikes` is marked here, before it is
  // filled, to stand ahead of `ce`.
  for (Key k : {Key::symbol, Key::exchange, Key::expiry, Key::expiries, Key::ts, Key::spot, Key::lot,
                Key::lotSource, Key::source, Key::band, Key::mock, Key::strikes}) {
    s.mark(k);
  }
}

// A missing leg becomes the shared null value, from which every field reads as null, so the strike
// keeps its slot in the columns.
const common::Json& leg_of(const common::Json& row, std::string_view side) {
  const common::Json& leg = record_field(row, side);
  if (common::is_empty(leg)) return common::null_json();
  if (!leg.is_object()) throw common::ValueError("Each leg of a broker strike row must be a record.");
  return leg;
}

std::string security_id(const common::Json& leg) {
  const common::Json& id = record_field(leg, "securityId");
  if (common::is_empty(id)) return "";
  return id.is_string() ? id.get<std::string>() : common::py_str(id);
}

// The broker's Greek column, kept only when at least one leg reports it.
std::optional<Column> greek_column(const std::vector<Row>& rows, std::string_view side,
                                   std::string_view field) {
  // No sign test is made here, unlike for prices, because a delta can rightly be negative.
  Column out;
  out.reserve(rows.size());
  bool any = false;
  for (const Row& r : rows) {
    auto v = _f(record_field(leg_of(*r.row, side), field));
    any = any || v.has_value();
    out.push_back(v.value_or(NULL_VALUE));
  }
  if (!any) return std::nullopt;
  return out;
}

// Each row adds one entry to every column and one id, nulls and "" included, which keeps all lists
// as long as the strikes.
std::vector<std::string> build_side(Side& side, const std::vector<Row>& rows, std::string_view name) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (std::size_t c = 0; c < SIDE_FIELDS.size(); ++c) side.column(c)->reserve(rows.size());
  for (const Row& r : rows) {
    const common::Json& leg = leg_of(*r.row, name);
    for (std::size_t c = 0; c < SIDE_FIELDS.size(); ++c) {
      auto v = _f(record_field(leg, SIDE_FIELDS[c]));
      // A negative price or count is no value; a negative source IV is judged by enrich.
      bool keep = v && (SIDE_FIELDS[c] == "iv" || *v >= 0.0);
      side.column(c)->push_back(keep ? *v : NULL_VALUE);
    }
    ids.push_back(security_id(leg));
  }
  side.bdelta = greek_column(rows, name, "delta");
  side.bvega = greek_column(rows, name, "vega");
  return ids;
}

// Volume is divided too, although it plays no part in judging the unit. Results are not rounded:
// 100 with a lot of 75 gives 1.333.
void divide_counts(Side& side, std::int64_t lot) {
  const double d = static_cast<double>(lot);
  for (Column* c : {&side.oi, &side.prevOi, &side.volume}) {
    for (double& v : *c) {
      if (!is_null(v)) v = v / d;
    }
  }
}

// Zero is left out because it is a multiple of every lot and would count as false evidence.
void count_whole(const Column& c, std::vector<std::int64_t>& out) {
  for (double v : c) {
    if (is_null(v) || !(v > 0.0) || v != std::trunc(v)) continue;
    if (auto i = common::to_int64(v)) out.push_back(*i);
  }
}

}  // namespace

std::optional<double> _f(const common::Json& value) { return common::finite_float(value); }

// With a lot of one every whole number is a multiple, so the question is answered no at once. For
// a lot of 75, nine multiples among ten values reach 0.9 and pass, while eight among ten do not.
bool _oi_in_quantity(const ChainSnapshot& snap, std::int64_t lot) {
  if (lot <= 1) return false;
  std::vector<std::int64_t> values;
  count_whole(snap.ce.oi, values);
  count_whole(snap.ce.prevOi, values);
  count_whole(snap.pe.oi, values);
  count_whole(snap.pe.prevOi, values);
  if (values.size() < 8) return false;
  auto multiples = std::count_if(values.begin(), values.end(), [lot](std::int64_t v) { return v % lot == 0; });
  return static_cast<double>(multiples) / static_cast<double>(values.size()) >= 0.9;
}

ChainSnapshot from_broker(const common::Json& chain, double now) {
  if (!chain.is_object()) throw common::ValueError("The broker chain must be a record.");
  const std::vector<Row> rows = kept_rows(chain);
  const std::int64_t lot = lot_of(chain);
  ChainSnapshot s;
  set_scalars(s, chain, now, lot);
  s.strikes.reserve(rows.size());
  for (const Row& r : rows) s.strikes.push_back(r.strike);
  s.ceSid = build_side(s.ce, rows, "ce");
  s.mark(Key::ce);
  s.mark(Key::ceSid);
  s.peSid = build_side(s.pe, rows, "pe");
  s.mark(Key::pe);
  s.mark(Key::peSid);
  // This needs both sides filled and not yet divided. MCX chains are never tested for quantity,
  // and the name is compared exactly, including case.
  const bool quantity = s.exchange != "MCX" && _oi_in_quantity(s, lot);
  if (quantity) {
    divide_counts(s.ce, lot);
    divide_counts(s.pe, lot);
  }
  s.set<Key::oiFeedUnit>(quantity ? "quantity" : "contracts");
  return s;
}

}  // namespace quendal
