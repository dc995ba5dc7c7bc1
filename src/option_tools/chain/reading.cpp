// Reading a snapshot as the chain pages show it: stored entries with their int-or-float
// form, strike lookups, the lenient whole-chain totals and the knob readers they share.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "option_tools/chain/chain_tools.hpp"

namespace tolvex::chain_detail {

namespace {

// Each bit of the mask, at the position of the column's enum value, tells whether that column was
// stored as integers. Values are held as doubles, so this flag is the only trace of the original
// form.
bool whole_column(const quendal::Side& side, Col c) {
  return (side.whole_columns >> static_cast<unsigned>(c)) & 1U;
}

}  // namespace

// Throws ValueError unless the main keys are present and every column of both sides covers all
// strikes. `_score_rows` calls it first because its helpers then index columns by strike position
// without a bounds check.
void require_columns(const ChainSnapshot& snap) {
  for (quendal::Key k : {quendal::Key::strikes, quendal::Key::spot, quendal::Key::ce, quendal::Key::pe}) {
    if (!snap.has(k)) throw common::ValueError(fmt::format("The chain snapshot has no \"{}\".", quendal::key_name(k)));
  }
  const std::size_t n = snap.strikes.size();
  for (const auto& [name, side] : {std::pair{"ce", &snap.ce}, std::pair{"pe", &snap.pe}}) {
    for (std::size_t c = 0; c < 8; ++c) {
      // A longer column passes, since only positions below the strike count are needed.
      if (side->column(c)->size() < n) {
        throw common::ValueError(
            fmt::format("The {} column {} is shorter than the strikes.", name, quendal::COLUMN_NAMES[c]));
      }
    }
  }
}

// The enum value doubles as the column's index. The reference points into `side` and is valid only
// as long as it.
const quendal::Column& column(const quendal::Side& side, Col c) {
  return *side.column(static_cast<std::size_t>(c));
}

// Checks the length itself, so it also holds for snapshots that never went through
// `require_columns`.
Json cell(const quendal::Side& side, Col c, std::size_t i) {
  const quendal::Column& col = column(side, c);
  if (i >= col.size()) {
    throw common::ValueError(
        fmt::format("The column {} is shorter than the strikes.", quendal::COLUMN_NAMES[static_cast<std::size_t>(c)]));
  }
  return quendal::entry_json(col[i], whole_column(side, c));
}

Json strike_json(const ChainSnapshot& snap, std::size_t i) {
  const bool whole = (snap.whole_keys >> static_cast<unsigned>(quendal::Key::strikes)) & 1U;
  // A position past the end throws std::out_of_range here, not the ValueError that `cell` gives.
  return quendal::entry_json(snap.strikes.at(i), whole);
}

// Zero counts as missing, which lets callers divide by a value that passed, such as a previous
// spot or an earlier price.
bool usable(double v) { return !quendal::is_null(v) && v != 0.0; }
bool usable(const std::optional<double>& v) { return v && usable(*v); }

// Keeps the stored number form: 1100 minus 1500 gives -400, while 1100 minus 1500.0 gives -400.0.
// A null on either side makes the change null.
Json minus(const Json& a, const Json& b) {
  if (a.is_null() || b.is_null()) return nullptr;
  if (a.is_number_integer() && b.is_number_integer()) {
    // Whole entries give a whole change; one past the 64-bit range falls back to a float.
    std::int64_t d = 0;
    // The builtin returns true on overflow, so `d` is used only when it is exact.
    if (!__builtin_sub_overflow(a.get<std::int64_t>(), b.get<std::int64_t>(), &d)) return d;
  }
  return a.get<double>() - b.get<double>();
}

// Keeps a pointer to the snapshot's strikes, so the snapshot must outlive the index and its
// strikes must not change. Finiteness is tested as well as order because a NaN compares false with
// everything and could pass the sort check.
StrikeIndex::StrikeIndex(const ChainSnapshot& snap)
    : strikes_(&snap.strikes),
      sorted_(std::all_of(snap.strikes.begin(), snap.strikes.end(), [](double k) { return std::isfinite(k); }) &&
              std::is_sorted(snap.strikes.begin(), snap.strikes.end())) {}

// Matches by exact equality, using binary search when sorted and a linear scan otherwise. Both
// return the first of duplicate strikes, and a NaN is never found.
std::optional<std::size_t> StrikeIndex::find(double strike) const {
  const quendal::Column& k = *strikes_;
  if (sorted_) {
    const auto it = std::lower_bound(k.begin(), k.end(), strike);
    if (it == k.end() || *it != strike) return std::nullopt;
    return static_cast<std::size_t>(it - k.begin());
  }
  const auto it = std::find(k.begin(), k.end(), strike);
  if (it == k.end()) return std::nullopt;
  return static_cast<std::size_t>(it - k.begin());
}

// A strike missing from this snapshot yields null instead of an error, which suits comparing two
// chains with different strikes.
Json cell_at(const StrikeIndex& index, double strike, const quendal::Side& side, Col c) {
  const std::optional<std::size_t> i = index.find(strike);
  if (!i) return nullptr;
  return cell(side, c, *i);
}

// A snapshot without totals and a record without this entry both give nullopt, so callers need no
// separate test.
std::optional<double> agg_number(const ChainSnapshot& snap, AggKey key) {
  if (!snap.agg) return std::nullopt;
  const quendal::Agg& a = *snap.agg;
  switch (key) {
    case AggKey::ceOi: return quendal::total_value(a.ceOi);
    case AggKey::peOi: return quendal::total_value(a.peOi);
    case AggKey::ceChg: return quendal::total_value(a.ceChg);
    case AggKey::peChg: return quendal::total_value(a.peChg);
    case AggKey::ceVol: return quendal::total_value(a.ceVol);
    case AggKey::peVol: return quendal::total_value(a.peVol);
    case AggKey::pcr: return quendal::total_value(a.pcr);
    case AggKey::maxPain: return quendal::total_value(a.maxPain);
  }
  return std::nullopt;
}

Json agg_value(const ChainSnapshot& snap, AggKey key) { return common::or_null(agg_number(snap, key)); }

// Null and empty text both select the default; other values are turned into text.
std::string selector_text(const Json& params, std::string_view key, std::string_view dflt) {
  const Json& v = common::get(params, key);
  return common::is_empty(v) ? std::string(dflt) : common::py_str(v);
}

// Only storage is set aside; the object starts empty and may still grow past `keys`.
Json reserved_object(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

Json atm_iv_percent(std::optional<double> atm_iv) {
  Json pct = _r(atm_iv.value_or(0.0) * 100.0, 2);
  // Tested after rounding, so a missing value and a tiny one both become null: 0.00004 is 0.004
  // percent, which rounds to 0.0. A value of 0.1234 gives 12.34.
  if (pct.is_number() && pct.get<double>() == 0.0) return nullptr;
  return pct;
}

double knob_number(const Json& params, std::string_view key, double def, double low, double high) {
  return common::number_of(_param(params, key, def, low, high)).value_or(def);
}

// Returns strikes and not positions, because the score page applies the same list to an earlier
// snapshot whose positions may differ.
std::vector<double> band_strikes(const ChainSnapshot& snap, std::optional<std::int64_t> each_side) {
  std::vector<double> out;
  for (std::size_t i : band(snap, each_side)) out.push_back(snap.strikes.at(i));
  return out;
}

}  // namespace tolvex::chain_detail
