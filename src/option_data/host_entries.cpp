/*
 * Registers the data layer's functions as named entries whose lambdas take positional JSON
 * arguments and give back JSON. register_host_entries runs the add_ groups; the lambdas do their
 * work only when an entry is called: they read the arguments, call into the layer and turn the
 * result into JSON, with null for a missing one. Calls share the process-wide STORE() and
 * RECORDER(), and the recorder is also tied to the host's serve and exit hooks.
 */
#include <atomic>

#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/quendal.hpp"
// The layer's own pieces that only its host entries serve.
#include "option_data/history/missing_spans.hpp"
#include "option_data/recorder/maybe_record.hpp"
#include "option_data/sources/nse_chain.hpp"
#include "option_data/sources/nse_expiries.hpp"

namespace quendal {

namespace {

using common::arg;
using common::Json;
using common::number_arg;
using common::optional_number_arg;
using common::text_arg;

// The data layer's counts cut a fraction to its whole part (2.5 -> 2).
std::int64_t count_arg(const Json& args, std::size_t i, std::string_view name, std::int64_t def) {
  return common::count_arg(args, i, name, def, common::Fraction::kCut);
}

// The (symbol, expiry, day) that many entries lead with, read in that order: the braces fix
// the order, so the first bad one is the one named on every compiler.
struct DayKey {
  std::string symbol, expiry, day;
};

DayKey day_key(const Json& args) {
  return DayKey{text_arg(args, 0, "symbol"), text_arg(args, 1, "expiry"), text_arg(args, 2, "day")};
}

// Converts the whole list before anything is handed on, so a snapshot that fails to convert stops
// store_put_many with nothing written. An empty list gives an empty vector.
std::vector<ChainSnapshot> snapshots_arg(const Json& list) {
  if (!list.is_array()) throw common::ValueError("The minutes to store must be a list of snapshots.");
  std::vector<ChainSnapshot> out;
  for (const auto& s : list) out.push_back(from_json(s));
  return out;
}

void add_snapshot_entries(common::Registry& r) {
  r.add("quendal.from_broker", [](const Json& a) {
    return to_json(from_broker(arg(a, 0), number_arg(a, 1, "now")));
  });
  r.add("quendal.enrich", [](const Json& a) {
    ChainSnapshot s = from_json(arg(a, 0));
    return to_json(enrich(s, optional_number_arg(a, 1, "r")));
  });
  r.add("quendal.aggregate", [](const Json& a) {
    ChainSnapshot s = from_json(arg(a, 0));
    return agg_json(aggregate(s));
  });
  r.add("quendal.trim", [](const Json& a) {
    auto s = std::make_shared<const ChainSnapshot>(from_json(arg(a, 0)));
    return to_json(*trim(s, count_arg(a, 1, "each_side", STORE_BAND)));
  });
  r.add("quendal.atm_iv", [](const Json& a) { return common::or_null(atm_iv(from_json(arg(a, 0)))); });
}

// The moment comes in as an argument ("ts" or "now") and is not read from the clock here, so a
// caller can ask about a time other than the present.
void add_calendar_entries(common::Registry& r) {
  r.add("quendal.ist_day", [](const Json& a) { return Json(ist_day(number_arg(a, 0, "ts"))); });
  r.add("quendal.session_start", [](const Json& a) { return Json(session_start(text_arg(a, 0, "day"))); });
  r.add("quendal.session_minutes", [](const Json& a) { return Json(session_minutes(text_arg(a, 0, "day"))); });
  r.add("quendal.prev_weekday", [](const Json& a) { return Json(prev_weekday(text_arg(a, 0, "day"))); });
  r.add("quendal.last_session_day", [](const Json& a) { return Json(last_session_day(number_arg(a, 0, "now"))); });
}

void add_settings_entries(common::Registry& r) {
  r.add("quendal.load_config", [](const Json&) { return load_config(); });
  r.add("quendal.save_config", [](const Json& a) {
    const Json& changes = arg(a, 0);
    // A null stands for no changes and is passed as an empty object; other values go to
    // save_config as they came.
    return save_config(changes.is_null() ? Json::object() : changes);
  });
  r.add("quendal.rate", [](const Json&) { return Json(rate()); });
}

void add_store_entries(common::Registry& r) {
  r.add("quendal.store_put", [](const Json& a) {
    const Json& replace = arg(a, 1);
    // Null means replace, and only a given value that is falsy keeps what is stored.
    // store_put_many has it the other way round: there a truthy value is needed to replace.
    const bool keep = !replace.is_null() && !common::truthy(replace);
    STORE().put(from_json(arg(a, 0)), keep ? IfStored::kKeep : IfStored::kReplace);
    return Json(nullptr);
  });
  r.add("quendal.store_put_many", [](const Json& a) {
    const Json& replace = arg(a, 1);
    const auto snaps = snapshots_arg(arg(a, 0));
    const IfStored if_stored = common::truthy(replace) ? IfStored::kReplace : IfStored::kKeep;
    return Json(STORE().put_many(std::span<const ChainSnapshot>(snaps), if_stored));
  });
  r.add("quendal.store_day", [](const Json& a) {
    const DayKey k = day_key(a);
    return series_json(*STORE().day(k.symbol, k.expiry, k.day));
  });
  r.add("quendal.store_days", [](const Json& a) {
    // symbol gets its own statement because C++ does not fix the order in which call arguments are
    // evaluated: with both read inside the call, either of two bad arguments could be the one
    // reported. Many entries below do the same and leave one checked read for the call itself.
    const std::string symbol = text_arg(a, 0, "symbol");
    return STORE().days(symbol, count_arg(a, 1, "limit", 90));
  });
  r.add("quendal.store_put_daily", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string day = text_arg(a, 1, "day");
    const std::optional<double> atm_iv = optional_number_arg(a, 2, "atm_iv");
    const std::optional<double> close = optional_number_arg(a, 3, "close");
    const std::optional<double> pcr = optional_number_arg(a, 4, "pcr");
    // The metrics travel as optionals, which keeps one that was not given apart from a real 0.
    STORE().put_daily(symbol, day, atm_iv, close, pcr, optional_number_arg(a, 5, "max_pain"));
    return Json(nullptr);
  });
  r.add("quendal.store_daily", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return STORE().daily(symbol, count_arg(a, 1, "limit", 400));
  });
  r.add("quendal.store_prune", [](const Json& a) {
    // Refuses null before count_arg could put its default of 0 in place: a forgotten argument must
    // not turn into prune(0).
    if (arg(a, 0).is_null()) throw common::ValueError("The argument \"keep_days\" must be a whole number.");
    return Json(STORE().prune(count_arg(a, 0, "keep_days", 0)));
  });
  r.add("quendal.store_stats", [](const Json&) { return STORE().stats(); });
}

// A call that yields no record, such as morning() too near the open, becomes null. Otherwise the
// result is a copy taken at this moment, so a caller watching a running job has to ask again.
Json job_json(const JobPtr& job) { return job ? job->view() : Json(nullptr); }

// One element that _f cannot read rejects the whole list, so positions in the result match the
// input. Null is not a list and throws, so an entry with an optional list tests for null first, as
// history_snaps does with strikes.
std::vector<double> numbers_arg(const Json& list, std::string_view name) {
  if (!list.is_array()) throw common::ValueError(fmt::format("The argument \"{}\" must be a list of numbers.", name));
  std::vector<double> out;
  for (const auto& v : list) {
    auto d = _f(v);
    if (!d) throw common::ValueError(fmt::format("The argument \"{}\" must be a list of numbers.", name));
    out.push_back(*d);
  }
  return out;
}

// Each span becomes a [first, last] pair of minute starts, both ends included: a hole from 09:41
// to 09:49 is one element. Starting from Json::array() makes an empty result [] and not null.
Json spans_json(const std::vector<Span>& spans) {
  Json out = Json::array();
  for (const auto& [first, last] : spans) out.push_back({first, last});
  return out;
}

void add_recorder_entries(common::Registry& r) {
  r.add("quendal.record_slot", [](const Json& a) {
    auto m = record_slot(number_arg(a, 0, "ts"));
    return common::or_null(m);
  });
  r.add("quendal.record_plan", [](const Json& a) { return plan_json(record_plan(jobs_from_json(arg(a, 0)))); });
  r.add("quendal.record_due", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return Json(record_due(symbol, optional_number_arg(a, 1, "now")));
  });
  r.add("quendal.recorder_job_name", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return Json(Recorder::job_name(symbol, count_arg(a, 1, "slot", 0)));
  });
  r.add("quendal.recorder_next_due", [](const Json& a) {
    return common::or_null(RECORDER().next_due(number_arg(a, 0, "now")));
  });
  r.add("quendal.recorder_status", [](const Json&) { return RECORDER().status(); });
  r.add("quendal.recorder_start", [](const Json&) {
    RECORDER().start();
    return Json(nullptr);
  });
  r.add("quendal.recorder_oicross_now", [](const Json& a) {
    return Json(RECORDER().oicross_now(number_arg(a, 0, "now"), common::truthy(arg(a, 1))));
  });
  r.add("quendal.maybe_record", [](const Json& a) {
    return Json(maybe_record(std::make_shared<const ChainSnapshot>(from_json(arg(a, 0))), common::truthy(arg(a, 1))));
  });
}

void add_history_entries(common::Registry& r) {
  r.add("quendal.start_backfill", [](const Json& a) {
    const DayKey k = day_key(a);
    return job_json(start_backfill(k.symbol, k.expiry, k.day, count_arg(a, 3, "each_side", 12)));
  });
  r.add("quendal.backfill", [](const Json& a) {
    const DayKey k = day_key(a);
    return Json(backfill(k.symbol, k.expiry, k.day, count_arg(a, 3, "each_side", 12)));
  });
  r.add("quendal.jobs", [](const Json&) { return jobs_list(); });
  r.add("quendal.history_snaps", [](const Json& a) {
    const DayKey k = day_key(a);
    const std::int64_t each_side = count_arg(a, 3, "each_side", 12);
    // Index 4 is not read, so a caller who gives strikes must still keep a place before it.
    const Json& strikes = arg(a, 5);
    std::optional<std::vector<double>> list;
    // Null leaves the optional empty, while [] gives a present but empty list; the two reach
    // history_snaps as different values.
    if (!strikes.is_null()) list = numbers_arg(strikes, "strikes");
    return series_json(history_snaps(k.symbol, k.expiry, k.day, each_side, {}, list));
  });
  r.add("quendal.missing_spans", [](const Json& a) {
    const std::vector<double> stamps = numbers_arg(arg(a, 0), "stamps");
    const std::string day = text_arg(a, 1, "day");
    const double now = number_arg(a, 2, "now");
    // With a gap of 300 a hole must cover at least five whole minutes to be listed; a gap of 60
    // lists single missing minutes too.
    return spans_json(missing_spans(stamps, day, now, count_arg(a, 3, "gap", FILL_GAP)));
  });
  r.add("quendal.fill_day", [](const Json& a) {
    const DayKey k = day_key(a);
    return job_json(fill_day(k.symbol, k.expiry, k.day, numbers_arg(arg(a, 3), "stamps")));
  });
  r.add("quendal.morning", [](const Json& a) {
    const DayKey k = day_key(a);
    const double first_ts = number_arg(a, 3, "first_ts");
    // The view carries "snaps" as well. finish_with sets the minutes and "done" in one step, so a
    // caller that reads "done" has the minutes with it.
    return job_json(morning(k.symbol, k.expiry, k.day, first_ts, count_arg(a, 4, "each_side", 4)));
  });
  // The served host records the session; a plain call starts nothing.
  // The served host's recorder is stopped between writes before the statics, the store among
  // them, go; a one-shot call, which started none, opens nothing for it.
  static std::atomic<bool> serving{false};
  // The flag is set before start(), so the exit hook calls stop() even if start() throws. Being
  // static, it can be used by both hooks without a capture.
  r.on_serve([] {
    serving = true;
    RECORDER().start();
  });
  r.on_exit([] {
    if (serving) RECORDER().stop();
  });
}


// --- live sources and routing -------------------------------------------------------

std::string optional_text(const Json& args, std::size_t i, std::string_view name) {
  // Null is turned into an empty text, so from here on "not given" and "" cannot be told apart.
  // Other values go through text_arg.
  if (arg(args, i).is_null()) return "";
  return text_arg(args, i, name);
}

Json texts_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

// Null counts as an empty list, unlike in numbers_arg, and elements must already be strings: [5]
// throws and is not turned into "5".
std::vector<std::string> texts_arg(const Json& list, std::string_view name) {
  std::vector<std::string> out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw common::ValueError(fmt::format("The argument \"{}\" must be a list of texts.", name));
  for (const auto& v : list) {
    if (!v.is_string()) throw common::ValueError(fmt::format("The argument \"{}\" must be a list of texts.", name));
    out.push_back(v.get<std::string>());
  }
  return out;
}

void add_routing_entries(common::Registry& r) {
  r.add("quendal.resolve_source", [](const Json& a) {
    const std::string source = optional_text(a, 0, "source");
    return Json(resolve_source(source, optional_text(a, 1, "symbol")));
  });
  r.add("quendal.expiries_for", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string source = text_arg(a, 1, "source");
    return texts_json(expiries_for(symbol, source, optional_text(a, 2, "day")));
  });
  r.add("quendal.live_any", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string expiry = optional_text(a, 1, "expiry");
    const Source source = source_of(text_arg(a, 2, "source"));
    const Fallback fallback = common::truthy(arg(a, 3)) ? Fallback::kPublicChain : Fallback::kNone;
    return to_json(*live_any(symbol, expiry, source, fallback));
  });
  r.add("quendal.chain_at", [](const Json& a) {
    // The fields are filled one statement at a time, in argument order, so the first bad argument
    // is the one that throws. A ts that is not given stays an empty optional, while a null expiry
    // or day becomes an empty text.
    ChainRequest request;
    request.symbol = text_arg(a, 0, "symbol");
    request.expiry = optional_text(a, 1, "expiry");
    request.source = source_of(text_arg(a, 2, "source"));
    request.mode = mode_of(text_arg(a, 3, "mode"));
    request.day = optional_text(a, 4, "day");
    request.ts = optional_number_arg(a, 5, "ts");
    request.fallback = common::truthy(arg(a, 6)) ? Fallback::kPublicChain : Fallback::kNone;
    return to_json(*chain_at(request));
  });
  r.add("quendal.day_series", [](const Json& a) {
    // There is no mode, ts or fallback here, so day sits at index 3 and not at index 4 as in
    // chain_at.
    DayRequest request;
    request.symbol = text_arg(a, 0, "symbol");
    request.expiry = optional_text(a, 1, "expiry");
    request.source = source_of(text_arg(a, 2, "source"));
    request.day = optional_text(a, 3, "day");
    return series_json(*day_series(request));
  });
}

void add_broker_source_entries(common::Registry& r) {
  r.add("quendal.live_chain", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string expiry = optional_text(a, 1, "expiry");
    const std::int64_t slot = count_arg(a, 2, "slot", 0);
    // The default applies to null alone: an empty text goes to text_arg and is not replaced by
    // "NSE".
    const std::string exchange = arg(a, 3).is_null() ? "NSE" : text_arg(a, 3, "exchange");
    return to_json(
        *live_chain(symbol, expiry, slot, exchange, common::truthy(arg(a, 4)) ? Freshness::kFresh : Freshness::kCached));
  });
  r.add("quendal.live_cached", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return Json(live_cached(symbol, text_arg(a, 1, "expiry")));
  });
  r.add("quendal.instrument_master", [](const Json&) { return instrument_master(); });
  r.add("quendal.master_if_ready", [](const Json&) { return master_if_ready(); });
  r.add("quendal.underlying_instrument", [](const Json& a) {
    return instrument_json(underlying_instrument(text_arg(a, 0, "symbol")));
  });
  r.add("quendal.dhan_connected", [](const Json&) { return Json(dhan_connected()); });
  r.add("quendal.market_context", [](const Json& a) { return market_context(text_arg(a, 0, "symbol")); });
  r.add("quendal.previous_close", [](const Json& a) { return common::or_null(previous_close(text_arg(a, 0, "symbol"))); });
  r.add("quendal.daily_closes", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    // The lambda returns by value, so this hands out a copy of what the pointer refers to, and a
    // caller's changes do not reach the original.
    return *daily_closes(symbol, count_arg(a, 1, "days", 420));
  });
  r.add("quendal.public_daily_closes", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    return public_daily_closes(symbol, count_arg(a, 1, "days", 420));
  });
}

void add_nse_source_entries(common::Registry& r) {
  r.add("quendal.nse_expiries", [](const Json& a) { return texts_json(nse_expiries(text_arg(a, 0, "symbol"))); });
  r.add("quendal.nse_lot", [](const Json& a) {
    auto [lot, source] = nse_lot(text_arg(a, 0, "symbol"));
    return Json::array({lot, source});
  });
  r.add("quendal.from_nse", [](const Json& a) {
    // These are read before the call so that an argument error comes up before from_nse starts on
    // the reply at index 0. A null expiries list becomes an empty one, and lot has a default of 1.
    const std::string symbol = text_arg(a, 1, "symbol");
    const std::string expiry = text_arg(a, 2, "expiry");
    const std::vector<std::string> expiries = texts_arg(arg(a, 3), "expiries");
    const std::int64_t lot = count_arg(a, 4, "lot", 1);
    const std::string lot_source = text_arg(a, 5, "lot_source");
    return to_json(from_nse(arg(a, 0), symbol, expiry, expiries, lot, lot_source, number_arg(a, 6, "now")));
  });
  r.add("quendal.nse_live_chain", [](const Json& a) {
    const std::string symbol = text_arg(a, 0, "symbol");
    const std::string expiry = optional_text(a, 1, "expiry");
    return to_json(*nse_live_chain(symbol, expiry, count_arg(a, 2, "slot", 0)));
  });
  r.add("quendal.nse_context", [](const Json& a) { return nse_context(text_arg(a, 0, "symbol")); });
}

}  // namespace

// An add_ group takes effect only through its call here; a new group that is not called registers
// nothing.
void register_host_entries(common::Registry& r) {
  add_snapshot_entries(r);
  add_calendar_entries(r);
  add_settings_entries(r);
  add_store_entries(r);
  add_mock_entries(r);
  add_recorder_entries(r);
  add_history_entries(r);
  add_routing_entries(r);
  add_broker_source_entries(r);
  add_nse_source_entries(r);
}

}  // namespace quendal
