// The chain workbench pages: the option chain table, the Option Score rows with the score
// page and the best-option pick, open interest, PCR, multi-strike OI, OI-change signals
// and max pain. Each handler answers one tool key of run(body).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

// ---------------------------------------------------------------------------------------
// Handlers.

ToolReply tool_chain(ToolContext& ctx, const Json& params);    // "chain"
ToolReply tool_score(ToolContext& ctx, const Json& params);    // "score"
ToolReply tool_best(ToolContext& ctx, const Json& params);     // "best"
ToolReply tool_oi(ToolContext& ctx, const Json& params);       // "oi"
ToolReply tool_pcr(ToolContext& ctx, const Json& params);      // "pcr"
ToolReply tool_multioi(ToolContext& ctx, const Json& params);  // "multioi"
ToolReply tool_smartoi(ToolContext& ctx, const Json& params);  // "smartoi"
ToolReply tool_maxpain(ToolContext& ctx, const Json& params);  // "maxpain"

// ---------------------------------------------------------------------------------------
// The Option Score rows the chain, score and best pages share.

// `items` are ScoreRow records in the chain's strike order, the CE row before the PE row;
// the other fields are unrounded. `under_json` is `under` as the snapshot writes it.
struct ScoreRows {
  Json items = Json::array();
  double move = 0.0;
  double trend = 0.0;
  std::optional<double> atm_iv;
  std::optional<double> em;
  double under = 0.0;
  Json under_json;
};

// Scores every priced contract of the snapshot whose strike is among `strikes`.
ScoreRows _score_rows(const ChainSnapshot& snap, std::span<const double> strikes);

// The expected move in percent of under, 2 decimals; null when either is null or 0.
Json em_percent(const ScoreRows& rows);

// The top `n` CE and PE rows by score, highest first (a stable sort), each cut to its
// eight BestPick keys: {"CE": [...], "PE": [...]}. A row without `side`, or whose score
// is no number, raises ValueError.
Json _best(const Json& items, std::int64_t n = 3);

// ---------------------------------------------------------------------------------------
// OI-change signals of one snapshot against a base (none: its own previous close).
std::vector<dunmere::OiSignal> _smart_at(const ChainSnapshot& snap, const ChainSnapshot* base, double size_pct,
                                         std::int64_t span);

// ---------------------------------------------------------------------------------------
// Reading snapshots the way these pages show them.
namespace chain_detail {

// The eight per-strike columns of a side, in the snapshot's column order.
enum class Col : std::size_t { ltp, oi, prevOi, volume, iv, bid, ask, prevClose };

// ValueError unless the snapshot has its strikes, spot and sides, and both sides hold every
// column at least as long as the strikes, so the pages can index columns by position.
void require_columns(const ChainSnapshot& snap);

const quendal::Column& column(const quendal::Side& side, Col c);
// A stored entry as the snapshot writes it: null, an integer for a whole column, a float.
Json cell(const quendal::Side& side, Col c, std::size_t i);
// The strike at `i` as the snapshot writes it.
Json strike_json(const ChainSnapshot& snap, std::size_t i);
// A present entry that is neither null nor 0.
bool usable(double v);
bool usable(const std::optional<double>& v);

// a - b: null when either is null, an integer when both are, else a float.
Json minus(const Json& a, const Json& b);

// Strike positions by value; a binary search on an ascending chain, else a scan.
class StrikeIndex {
 public:
  explicit StrikeIndex(const ChainSnapshot& snap);
  std::optional<std::size_t> find(double strike) const;

 private:
  const quendal::Column* strikes_;
  bool sorted_;
};

// The entry of `strike` in a column of the indexed snapshot, as the snapshot writes it; null when the
// strike is not in the chain.
Json cell_at(const StrikeIndex& index, double strike, const quendal::Side& side, Col c);

// One whole-chain total of the snapshot's `agg`: null when it has none (lenient).
enum class AggKey { ceOi, peOi, ceChg, peChg, ceVol, peVol, pcr, maxPain };
Json agg_value(const ChainSnapshot& snap, AggKey key);
std::optional<double> agg_number(const ChainSnapshot& snap, AggKey key);

// A selector knob as text: `dflt` for a blank value, else the value's text form.
std::string selector_text(const Json& params, std::string_view key, std::string_view dflt);

// An ATM IV fraction in percent, 2 decimals: null when none, or when it rounds to 0.
Json atm_iv_percent(std::optional<double> atm_iv);

// An empty record with room for `keys` keys: a record that grows while holding a large
// value would copy that value (the record's entries do not move when it grows).
Json reserved_object(std::size_t keys);

// A record built key by key in a fixed order: the keys are known to be distinct, so each
// is appended without the lookup that Json's operator[] makes.
class Record {
 public:
  explicit Record(std::size_t keys) : json_(reserved_object(keys)) {}
  Record& add(std::string_view key, Json value) {
    map().emplace_back(std::string(key), std::move(value));
    return *this;
  }
  Json take() { return std::move(json_); }

 private:
  Json::object_t& map() { return json_.get_ref<Json::object_t&>(); }
  Json json_;
};

// A clamped knob as a float.
double knob_number(const Json& params, std::string_view key, double def, double low, double high);

// The strike values at the band's indices, in band order.
std::vector<double> band_strikes(const ChainSnapshot& snap, std::optional<std::int64_t> each_side);

}  // namespace chain_detail
}  // namespace tolvex
