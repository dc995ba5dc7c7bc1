/*
 * Registers the tolvex functions under names such as tolvex.run, so that they can be called with
 * JSON arguments taken by position. An entry unpacks what it needs, calls the function and turns
 * the result back into JSON. Snapshots are rebuilt from their records on each call, so what atm_i
 * or greeks memoises lasts for that call alone. A context record is read leniently, with defaults
 * for gaps, so tolvex.meta checks its keys first.
 */
#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "option_tools/tolvex.hpp"

#include <fmt/format.h>

namespace tolvex {

namespace {

using common::arg;

SnapshotPtr snapshot_arg(const Json& args, std::size_t i) {
  return std::make_shared<const ChainSnapshot>(quendal::from_json(arg(args, i)));
}

Series series_arg(const Json& args, std::size_t i) {
  const Json& list = arg(args, i);
  if (!list.is_array()) throw common::ValueError("The minutes must be a list of snapshots.");
  Series out;
  // The minutes keep the order and any duplicates they came with; nothing is sorted here.
  for (const Json& s : list) out.push_back(std::make_shared<const ChainSnapshot>(quendal::from_json(s)));
  return out;
}

std::vector<std::string> texts_of(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  // An entry that is no text becomes "", so the others keep their positions.
  for (const Json& t : list) out.push_back(t.is_string() ? t.get<std::string>() : "");
  return out;
}

std::string text_of(const Json& record, std::string_view key, std::string_view def = "") {
  const Json& v = common::get(record, key);
  return v.is_string() ? v.get<std::string>() : std::string(def);
}

// A ToolContext handed in as its record form.
ToolContext context_arg(const Json& args, std::size_t i) {
  const Json& r = arg(args, i);
  if (!r.is_object()) throw common::ValueError("The request context must be a record.");
  ToolContext c;
  c.symbol = text_of(r, "symbol", "NIFTY");
  c.source = text_of(r, "source");
  // Only a literal false turns this off; a missing key or null leaves it on.
  c.automatic = common::get(r, "auto") != false;
  c.mode = text_of(r, "mode", "live");
  c.day = text_of(r, "day");
  c.expiry = text_of(r, "expiry");
  c.expiries = texts_of(common::get(r, "expiries"));
  c.ts = common::number_of(common::get(r, "ts"));
  c.days = texts_of(common::get(r, "days"));
  // A missing now reads as 0 here; tolvex.meta refuses such a record beforehand through
  // require_meta_keys.
  c.now = common::number_of(common::get(r, "now")).value_or(0.0);
  // Absent and null are the same: the field keeps its initial state.
  if (const Json& f = common::get(r, "fill"); !f.is_null()) c.fill = f;
  if (auto h = common::number_of(common::get(r, "historyFrom"))) c.historyFrom = common::to_int64(*h);
  if (const Json& m = common::get(r, "morning"); !m.is_null()) c.morning = m;
  return c;
}

// What a key of the context record must hold where the header reads it without a default.
enum class Want { text, list, number };

// ValueError naming the key when the context record lacks it (null counts as lacking it)
// or holds another kind, so the header never shows a made-up value.
void need(const Json& record, std::string_view key, Want want) {
  const Json& v = common::get(record, key);
  // Null is tested first, so a missing key is reported as missing and not as the wrong kind.
  if (v.is_null()) throw common::ValueError(fmt::format("The request context has no \"{}\".", key));
  const bool ok = want == Want::text ? v.is_string() : want == Want::list ? v.is_array() : v.is_number();
  if (ok) return;
  const char* what = want == Want::text ? "a text" : want == Want::list ? "a list" : "a number";
  throw common::ValueError(fmt::format("The request context's \"{}\" must be {}.", key, what));
}

// The keys the header reads without a default, in the order it reads them: of the
// context, `symbol` only where the market figures are looked up by it, `source` only
// where the public-chain rule did not apply, `expiries` only where the snapshot lists
// none; of the snapshot, the six keys every stored or built snapshot carries.
void require_meta_keys(const Json& ctx, const ChainSnapshot& snap) {
  if (!ctx.is_object()) throw common::ValueError("The request context must be a record.");
  need(ctx, "mode", Want::text);
  const bool live = common::get(ctx, "mode") == "live";
  // Live mode with a snapshot from the public chain needs symbol but not source. Otherwise source
  // must be there, and it is checked before it is compared below; symbol is then needed for one
  // live source only. A mode other than live needs source but no symbol.
  const bool public_chain = live && snap.has(quendal::Key::source) && snap.source == "NSE";
  if (!public_chain) need(ctx, "source", Want::text);
  if (public_chain || (live && common::get(ctx, "source") == "dhan")) need(ctx, "symbol", Want::text);
  need(ctx, "day", Want::text);
  need(ctx, "days", Want::list);
  need(ctx, "now", Want::number);
  if (!snap.expiries || snap.expiries->empty()) need(ctx, "expiries", Want::list);
  using quendal::Key;
  // Runs last, so a request with several gaps is reported by its first missing context key.
  for (Key k : {Key::symbol, Key::expiry, Key::ts, Key::spot, Key::lot, Key::strikes}) quendal::require(snap, k);
}

std::optional<std::int64_t> width_arg(const Json& args, std::size_t i) {
  // Null asks for the whole chain, which band takes as an empty optional.
  if (arg(args, i).is_null()) return std::nullopt;
  return common::count_arg(args, i, "each_side", 0);
}

void add_helper_entries(common::Registry& r) {
  r.add("tolvex.gamma_keys", [](const Json&) {
    Json out = Json::array();
    // The keys come in the order they were first stored, oldest first.
    for (const std::string& key : GAMMA().keys()) out.push_back(key);
    return out;
  });
  r.add("tolvex.atm_i", [](const Json& a) { return Json(atm_i(*snapshot_arg(a, 0))); });
  r.add("tolvex.greeks", [](const Json& a) {
    const SnapshotPtr s = snapshot_arg(a, 0);
    // Called for its effect: it fills the memo in the snapshot, which to_json then writes under
    // _greeks, so it has to come first.
    greeks(*s);
    return quendal::to_json(*s)["_greeks"];
  });
  r.add("tolvex.value_at", [](const Json& a) {
    const SnapshotPtr s = snapshot_arg(a, 0);
    const std::optional<double> strike = common::number_of(arg(a, 1));
    if (!strike) return Json(nullptr);  // a strike given as text matches no entry
    const std::string side = common::text_arg(a, 2, "side");
    const std::string field = arg(a, 3).is_null() ? "ltp" : common::text_arg(a, 3, "field");
    // An absent strike and a stored null both become JSON null; an unknown side or column throws.
    return common::or_null(value_at(*s, *strike, side, field));
  });
  r.add("tolvex.band", [](const Json& a) {
    const SnapshotPtr s = snapshot_arg(a, 0);
    Json out = Json::array();
    for (std::size_t i : band(*s, width_arg(a, 1))) out.push_back(i);
    return out;
  });
  r.add("tolvex.meta", [](const Json& a) {
    const SnapshotPtr s = snapshot_arg(a, 1);
    // Works on the raw record, because context_arg fills gaps with defaults: a record without mode
    // would there read as live.
    require_meta_keys(arg(a, 0), *s);
    const ToolContext ctx = context_arg(a, 0);
    if (arg(a, 2).is_null()) return meta(ctx, *s);
    const Series series = series_arg(a, 2);
    // The pointer is to a local list, which lives until meta has returned.
    return meta(ctx, *s, &series);
  });
}

void add_sampling_entries(common::Registry& r) {
  r.add("tolvex.per_minute", [](const Json& a) { return quendal::series_json(per_minute(series_arg(a, 0))); });
  r.add("tolvex.resample", [](const Json& a) {
    const Series series = series_arg(a, 0);
    return quendal::series_json(resample(series, common::number_arg(a, 1, "interval")));
  });
  r.add("tolvex.resample_marks", [](const Json& a) {
    const Series series = series_arg(a, 0);
    return quendal::series_json(resample_marks(series, common::number_arg(a, 1, "interval")));
  });
  r.add("tolvex.up_to", [](const Json& a) {
    const Series series = series_arg(a, 0);
    // ts is optional here, while at_or_before below needs one.
    return quendal::series_json(up_to(series, common::optional_number_arg(a, 1, "ts")));
  });
  r.add("tolvex.at_or_before", [](const Json& a) {
    const Series series = series_arg(a, 0);
    const SnapshotPtr s = at_or_before(series, common::number_arg(a, 1, "ts"));
    // A null pointer means that no snapshot lies at or before ts.
    return s ? quendal::to_json(*s) : Json(nullptr);
  });
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("tolvex.run", [](const Json& a) { return run(arg(a, 0)); });
  r.add("tolvex.status", [](const Json&) { return status(); });
  r.add("tolvex.calendar", [](const Json& a) { return calendar(common::text_arg(a, 0, "symbol")); });
  r.add("tolvex.symbols", [](const Json&) { return symbols(); });
  r.add("tolvex.contract_quotes", [](const Json& a) {
    const Json& keys = arg(a, 0);
    // Null counts as an empty list of keys; other values are passed on as they are.
    return contract_quotes(keys.is_null() ? Json::array() : keys);
  });
  r.add("tolvex.context", [](const Json& a) { return to_json(context(arg(a, 0))); });
  add_helper_entries(r);
  add_sampling_entries(r);
}

}  // namespace tolvex
