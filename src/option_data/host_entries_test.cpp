// Every host entry of the data layer called through the host: the sentence each one gives
// for missing arguments, and the answers of the entries that need no outside service.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/json/json_text.hpp"
#include "host/host.hpp"
#include "option_data/test_fixtures.hpp"

namespace quendal {
namespace {

// Calls host entries by name with JSON arguments and checks the status and the reply. One table
// pairs entries with the sentence they give for an empty argument list, another holds arguments,
// status and full reply, and kStateful names the entries exempt from both. A separate test walks
// the registry and fails for a quendal entry found in none of the three, so a newly registered
// entry needs a row or an exemption. The remaining tests carry their own cases, for the order in
// which arguments are read and for the two ways of producing mock_day.
struct EntryCase {
  // Written without the "quendal." prefix: the tests add it for a call and cut it from registry
  // names before a lookup.
  const char* name;
  // JSON text of the whole argument list, so even a single argument keeps its brackets.
  const char* args;
  // 200 for an answer, 400 for a refusal; the table holds rows of both kinds.
  int status;
  // Parsed before the comparison, so spacing in this text is free while a missing or additional
  // field fails the row.
  const char* want;  // the whole reply
};

// Expected and actual replies both go through common::dump and are compared as text. A reply with
// one more field, such as the "code" of a broker error, would not match.
std::string refusal(const std::string& sentence, const char* kind = "ValueError") {
  return common::dump(common::Json{{"error", sentence}, {"kind", kind}});
}

// Shared by the entries whose first argument is a snapshot record, so a change of wording is made
// once for all their rows.
const char* const kNoSnapshot = "A chain snapshot must be a record.";

// Each sentence names the first argument the entry reads, in the order of the list; a record
// handed on whole (from_broker's chain) is read by the layer after the entry's own arguments.
const std::vector<std::pair<const char*, std::string>> kRefusedWithoutArguments = {
    {"aggregate", kNoSnapshot},
    {"atm_iv", kNoSnapshot},
    {"backfill", "The argument \"symbol\" must be a text."},
    {"chain_at", "The argument \"symbol\" must be a text."},
    {"daily_closes", "The argument \"symbol\" must be a text."},
    {"day_series", "The argument \"symbol\" must be a text."},
    {"enrich", kNoSnapshot},
    {"expiries_for", "The argument \"symbol\" must be a text."},
    {"fill_day", "The argument \"symbol\" must be a text."},
    {"from_broker", "The argument \"now\" must be a number."},
    {"from_nse", "The argument \"symbol\" must be a text."},
    {"history_snaps", "The argument \"symbol\" must be a text."},
    {"ist_day", "The argument \"ts\" must be a number."},
    {"last_session_day", "The argument \"now\" must be a number."},
    {"live_any", "The argument \"symbol\" must be a text."},
    {"live_cached", "The argument \"symbol\" must be a text."},
    {"live_chain", "The argument \"symbol\" must be a text."},
    {"market_context", "The argument \"symbol\" must be a text."},
    {"maybe_record", kNoSnapshot},
    {"missing_spans", "The argument \"stamps\" must be a list of numbers."},
    {"mock_chain", "The argument \"symbol\" must be a text."},
    {"mock_closes", "The argument \"symbol\" must be a text."},
    {"mock_daily_iv", "The argument \"symbol\" must be a text."},
    {"mock_day", "The argument \"symbol\" must be a text."},
    {"mock_expiries", "The argument \"symbol\" must be a text."},
    {"mock_level", "The argument \"symbol\" must be a text."},
    {"mock_spec", "The argument \"symbol\" must be a text."},
    {"morning", "The argument \"symbol\" must be a text."},
    {"nse_context", "The argument \"symbol\" must be a text."},
    {"nse_expiries", "The argument \"symbol\" must be a text."},
    {"nse_live_chain", "The argument \"symbol\" must be a text."},
    {"nse_lot", "The argument \"symbol\" must be a text."},
    {"prev_weekday", "The argument \"day\" must be a text."},
    {"previous_close", "The argument \"symbol\" must be a text."},
    {"public_daily_closes", "The argument \"symbol\" must be a text."},
    {"record_due", "The argument \"symbol\" must be a text."},
    {"record_plan", "The jobs must be a list of [symbol, slot] pairs."},
    {"record_slot", "The argument \"ts\" must be a number."},
    {"recorder_job_name", "The argument \"symbol\" must be a text."},
    {"recorder_next_due", "The argument \"now\" must be a number."},
    {"recorder_oicross_now", "The argument \"now\" must be a number."},
    {"session_minutes", "The argument \"day\" must be a text."},
    {"session_start", "The argument \"day\" must be a text."},
    {"start_backfill", "The argument \"symbol\" must be a text."},
    {"store_daily", "The argument \"symbol\" must be a text."},
    {"store_day", "The argument \"symbol\" must be a text."},
    {"store_days", "The argument \"symbol\" must be a text."},
    {"store_prune", "The argument \"keep_days\" must be a whole number."},
    {"store_put", kNoSnapshot},
    {"store_put_daily", "The argument \"symbol\" must be a text."},
    {"store_put_many", "The minutes to store must be a list of snapshots."},
    {"trim", kNoSnapshot},
    {"underlying_instrument", "The argument \"symbol\" must be a text."},
};

// Entries that answer from the calendar, the MOCK market or local state alone.
const EntryCase kAnswers[] = {
    {"ist_day", "[1736134516]", 200, R"("2025-01-06")"},
    {"session_start", R"(["2025-01-06"])", 200, "1736135100"},
    {"prev_weekday", R"(["2025-01-06"])", 200, R"("2025-01-03")"},
    {"last_session_day", "[1736134516]", 200, R"("2025-01-03")"},
    {"record_slot", "[1736134516]", 200, "null"},
    {"mock_expiries", R"(["NIFTY", "2025-01-07"])", 200,
     R"(["2025-01-07", "2025-01-14", "2025-01-21", "2025-01-28", "2025-02-25", "2025-03-25"])"},
    {"expiries_for", R"(["NIFTY", "mock", "2025-01-07"])", 200,
     R"(["2025-01-07", "2025-01-14", "2025-01-21", "2025-01-28", "2025-02-25", "2025-03-25"])"},
    {"mock_spec", R"(["NIFTY"])", 200,
     R"({"base": 24800.0, "step": 50.0, "lot": 65, "cycle": "weekly-tue", "scale": 1.0, "iv": 0.115, "each": 30, "exchange": "NSE"})"},
    {"mock_level", R"(["NIFTY", "2025-01-07"])", 200, "25022.142160858748"},
    {"resolve_source", R"(["mock"])", 200, R"("mock")"},
    {"recorder_job_name", R"(["NIFTY", 1])", 200, R"("NIFTY next")"},
    {"missing_spans", R"([[], "2025-01-06", 1736134516])", 200, "[]"},
    {"record_plan", R"([[["NIFTY", 0]]])", 200, R"([[56.0, "NIFTY", 0]])"},
    {"nse_lot", R"(["NIFTY"])", 200, R"([75, "TABLE"])"},
    {"aggregate", R"([{"strikes": [100, 110, 120], "ce": {"oi": [100, null, 50]}, "pe": {"oi": [10, 20, 30]}}])", 200,
     R"({"ceOi": 150.0, "peOi": 60.0, "ceChg": 0.0, "peChg": 0.0, "ceVol": 0.0, "peVol": 0.0, "pcr": 0.4, "maxPain": 100.0, "strikes": 3})"},
    {"rate", "[]", 200, "0.065"},
    {"dhan_connected", "[]", 200, "false"},
    {"master_if_ready", "[]", 200, "null"},
    {"instrument_master", "[]", 400,
     R"({"error": "Dhan is not logged in. Enter your Access Token in Live data and press Save & Connect.", "kind": "BrokerError", "code": "LOGIN"})"},
    {"store_prune", "[\"two\"]", 400, R"({"error": "The argument \"keep_days\" must be a whole number.", "kind": "ValueError"})"},
    {"mock_chain", R"(["NIFTY", "2025-01-14", "soon"])", 400,
     R"({"error": "The argument \"ts\" must be a number.", "kind": "ValueError"})"},
};

// Entries left out of both tables: they start threads, write the settings file, open the
// store or only report on state other tests change.
const std::set<std::string> kStateful = {"jobs", "load_config", "save_config", "recorder_start", "recorder_status",
                                         "store_stats"};

class HostEntries : public fixtures::DataDirTest {};

// The argument list is empty rather than absent, so the sentence depends on which argument an
// entry checks first. Reordering the checks inside an entry changes its row here.
TEST_F(HostEntries, EveryEntryRefusesMissingArgumentsWithItsSentence) {
  for (const auto& [name, sentence] : kRefusedWithoutArguments) {
    const host::CallResult r = host::call(std::string("quendal.") + name, common::Json::array());
    // EXPECT instead of ASSERT lets the loop go on after a bad row, and the streamed name tells
    // which row failed.
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(common::dump(r.reply), refusal(sentence)) << name;
  }
}

// With several arguments wrong, the first of them is named, whichever compiler built the host.
TEST_F(HostEntries, SeveralWrongArgumentsNameTheFirst) {
  // C++ leaves the evaluation order of function arguments unspecified, so an entry reading two
  // arguments inside one call could name either. These rows hold the entries to list order. The
  // chain_at rows show it step by step: 5 is refused as expiry, null passes there and the 1 or 2
  // behind it becomes the next candidate, until day is named.
  const struct {
    const char* name;
    // Arguments before the one named in the sentence are acceptable, and in most rows later ones
    // are wrong too, so reading from the far end would produce a different sentence.
    const char* args;
    const char* sentence;
  } cases[] = {
      {"store_day", R"(["NIFTY"])", "The argument \"expiry\" must be a text."},
      {"store_day", R"(["NIFTY", "2025-01-07", 5])", "The argument \"day\" must be a text."},
      {"backfill", R"(["NIFTY", 1, 2, "x"])", "The argument \"expiry\" must be a text."},
      {"morning", R"(["NIFTY", "2025-01-07", "2025-01-06", "x", "y"])", "The argument \"first_ts\" must be a number."},
      {"history_snaps", R"(["NIFTY", "2025-01-07", "2025-01-06", "x", null, 5])",
       "The argument \"each_side\" must be a whole number."},
      {"chain_at", R"(["NIFTY", 5, 1, 2, 3, "x"])", "The argument \"expiry\" must be a text."},
      {"chain_at", R"(["NIFTY", null, "mock", 2, 3, "x"])", "The argument \"mode\" must be a text."},
      {"chain_at", R"(["NIFTY", null, "mock", "live", 3, "x"])", "The argument \"day\" must be a text."},
      {"day_series", R"(["NIFTY", null, 1, 2])", "The argument \"source\" must be a text."},
      {"live_chain", R"(["NIFTY", null, "x", 5])", "The argument \"slot\" must be a whole number."},
      {"missing_spans", R"([[], 5, "x"])", "The argument \"day\" must be a text."},
      {"from_nse", R"([null, "NIFTY", "2025-01-07", 5, "x"])", "The argument \"expiries\" must be a list of texts."},
      {"store_put_daily", R"(["NIFTY", "2025-01-06", "x", "y"])", "The argument \"atm_iv\" must be a number or null."},
      {"mock_chain", R"(["NIFTY", 5, "x"])", "The argument \"expiry\" must be a text."},
      {"resolve_source", "[1, 2]", "The argument \"source\" must be a text."},
  };
  for (const auto& c : cases) {
    const host::CallResult r = host::call(std::string("quendal.") + c.name, common::parse(c.args));
    EXPECT_EQ(r.status, 400) << c.name << " " << c.args;
    // The arguments are printed with the name because several entries have more than one row.
    EXPECT_EQ(common::dump(r.reply), refusal(c.sentence)) << c.name << " " << c.args;
  }
}

// Rows can be checked by hand. In the aggregate row the null open interest counts as zero, so
// calls give 100 + 50 = 150, puts 10 + 20 + 30 = 60, and pcr is 60 / 150 = 0.4. The stamp
// 1736134516 lies 584 seconds before the session start 1736135100, which is why last_session_day
// still gives Friday 2025-01-03.
TEST_F(HostEntries, AnswersOfTheSelfContainedEntries) {
  for (const EntryCase& c : kAnswers) {
    const host::CallResult r = host::call(std::string("quendal.") + c.name, common::parse(c.args));
    EXPECT_EQ(r.status, c.status) << c.name << " " << c.args;
    // Compares parsed values, not text, and adds no tolerance: the mock_level row pins its number
    // to the last digit, so a change in the seeded draws shows up here.
    EXPECT_EQ(r.reply, common::parse(c.want)) << c.name << " " << c.args;
  }
}

// The check runs from the registry to the tables: it finds an entry without a row, not a row
// without an entry.
TEST_F(HostEntries, EveryEntryIsInATable) {
  // Starts from a copy, then adds both tables. Names present in both, such as ist_day, simply
  // merge in the set.
  std::set<std::string> covered = kStateful;
  for (const auto& [name, sentence] : kRefusedWithoutArguments) covered.insert(name);
  for (const EntryCase& c : kAnswers) covered.insert(c.name);
  for (const std::string& name : host::registry().names()) {
    // rfind with position 0 can match only at the start, so this is a prefix test; entries
    // registered under other prefixes are skipped.
    if (name.rfind("quendal.", 0) != 0) continue;
    // Eight is the length of "quendal.", so "quendal.rate" is looked up as "rate". Change it
    // together with the prefix.
    EXPECT_TRUE(covered.count(name.substr(8))) << name << " has no row";
  }
}

// The day written minute by minute straight into text reads as the whole list written at
// once; a day with no session is an empty list, bad arguments the same sentence.
TEST_F(HostEntries, MockDayTextIsTheListWrittenWhole) {
  // Three situations: a Tuesday that is itself the expiry, a Saturday, which has no session, and a
  // number where the expiry text belongs.
  const char* const cases[] = {R"(["NIFTY", "2025-01-14", "2025-01-14"])", R"(["NIFTY", "2025-01-14", "2025-01-11"])",
                               R"(["NIFTY", 5])"};
  for (const char* args : cases) {
    // This path returns the whole day as one JSON value, while the next call hands over the raw
    // argument text that mock_day_text can parse and stream.
    const host::CallResult whole = host::call("quendal.mock_day", common::parse(args));
    const host::CallResult text = host::call_text("quendal.mock_day", args, common::default_text());
    EXPECT_EQ(text.status, whole.status) << args;
    // Both results are rendered with the same write options, so a difference in text comes from
    // the entry and not from formatting.
    EXPECT_EQ(host::reply_text(text, common::default_text()), host::reply_text(whole, common::default_text())) << args;
  }
  // The closing bracket is missing, so mock_day_text cannot parse the text and declines it. The
  // case stands outside the loop because common::parse would throw in the test itself.
  EXPECT_EQ(host::call_text("quendal.mock_day", "[\"NIFTY\"", common::default_text()).status, 400);
}

}  // namespace
}  // namespace quendal
