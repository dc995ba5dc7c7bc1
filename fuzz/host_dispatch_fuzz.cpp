// The host's dispatch of one entry with generated arguments, as the served host calls it:
// every answer is a reply or a sentence, never a crash, a 500 or undefined behaviour.
// Entries that reach the network, start threads or jobs are left out; the data directory
// is a fresh temporary one, so the user's store and settings are never touched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz_input.hpp"
#include "host/host.hpp"

namespace {

// Feeds generated arguments to one listed host entry per input and aborts when the answer's status
// is 500 or more. The first byte picks the entry, and the second decides whether the rest is
// passed on as raw text or used to draw up to seven argument values. Drawn values go through
// host::call and then, written out as text, through host::call_text; raw text takes only the
// second way. LLVMFuzzerInitialize has to redirect the data directory before the first entry runs.
constexpr const char* kEntries[] = {
    "blevantor.analyse", "liquidity.analyse", "norrick.analyse", "orb.analyse", "rivolten.analyse",
    "dunmere.atm_index", "dunmere.b76", "dunmere.band_indices", "dunmere.breakeven", "dunmere.breakevens",
    "dunmere.buildup", "dunmere.delta_band", "dunmere.expected_move", "dunmere.expiry_timestamp", "dunmere.gex",
    "dunmere.historical_vol", "dunmere.implied_vol", "dunmere.iv_percentile", "dunmere.market_open",
    "dunmere.max_pain", "dunmere.move_band", "dunmere.norm_cdf", "dunmere.oi_sentiment", "dunmere.option_score",
    "dunmere.pain_curve", "dunmere.payoff_at", "dunmere.payoff_at_expiry", "dunmere.payoff_summary",
    "dunmere.pcr", "dunmere.pcr_band", "dunmere.price_grid", "dunmere.probability_of_profit", "dunmere.rank01",
    "dunmere.reach", "dunmere.skew_25d", "dunmere.smart_oi", "dunmere.straddle", "dunmere.strike_step",
    "dunmere.sum_lines", "dunmere.synthetic_forward", "dunmere.templates", "dunmere.vega_of",
    "dunmere.volume_oi_read", "dunmere.writing_zones", "dunmere.year_fraction",
    "hallix.candles_of", "hallix.delay_of", "hallix.exchange_name", "hallix.label_of", "hallix.offset_for",
    "hallix.symbol_of", "yarvell.candles_of", "yarvell.market_of", "host.entries", "host.version",
    "quendal.aggregate", "quendal.atm_iv", "quendal.chain_at", "quendal.enrich", "quendal.ist_day",
    "quendal.last_session_day", "quendal.load_config", "quendal.missing_spans", "quendal.mock_chain",
    "quendal.mock_closes", "quendal.mock_daily_iv", "quendal.mock_expiries", "quendal.mock_level",
    "quendal.mock_spec", "quendal.prev_weekday", "quendal.rate", "quendal.record_due", "quendal.record_plan",
    "quendal.record_slot", "quendal.recorder_job_name", "quendal.save_config", "quendal.session_minutes",
    "quendal.session_start", "quendal.store_daily", "quendal.store_day", "quendal.store_days",
    "quendal.store_put", "quendal.store_put_daily", "quendal.store_put_many", "quendal.store_stats",
    "quendal.trim", "tolvex.at_or_before", "tolvex.atm_i", "tolvex.band", "tolvex.calendar",
    "tolvex.greeks", "tolvex.meta", "tolvex.per_minute", "tolvex.resample", "tolvex.resample_marks",
    "tolvex.symbols", "tolvex.up_to", "tolvex.value_at", "zephrin.max_pain", "zephrin.parse_binance",
    "zephrin.parse_bybit"};

// Texts the entries take as names, days, sides and fields.
constexpr const char* kTexts[] = {
    "NIFTY", "BANKNIFTY", "FINNIFTY", "SENSEX", "RELIANCE", "MOCK", "NSE", "BSE", "2025-01-30", "2025-01-06",
    "2025-01-09", "2024-12-31", "0000-01-01", "9999-12-31", "CE", "PE", "ltp", "oi", "iv", "volume", "ts",
    "spot", "strikes", "ce", "pe", "symbols", "nextExpiry", "retentionDays", "rate", "record", "1m", "5m",
    "long", "short", "call", "put", "buy", "sell", "strike", "qty", "premium", "type", "side", "expiry"};

// The directory is made once per process, so whatever an entry writes there stays for later inputs
// of the same run. setenv copies its strings, so dir may point into a local array.
void use_temporary_data_dir() {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array, not a
  // pointer to a literal.
  char pattern[] = "/tmp/ostrevane-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  ::setenv("OSTREVANE_DATA_DIR", dir, 1);
  ::setenv("HOME", dir, 1);
  ::setenv("XDG_DATA_HOME", dir, 1);
  ::setenv("XDG_CONFIG_HOME", dir, 1);
}

// A reply or a sentence; a 500 is a finding.
void must_answer(const std::string& name, const host::CallResult& r, const common::WriteOptions& o) {
  // A 4xx passes, since refused arguments are an answer too. A passing reply is still written out
  // as text, so the writer is exercised on it as well.
  if (r.status >= 500) {
    std::fprintf(stderr, "%s answered %d: %s\n", name.c_str(), r.status, r.reply.dump().c_str());
    std::abort();
  }
  (void)host::reply_text(r, o);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  use_temporary_data_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  constexpr std::size_t kCount = sizeof kEntries / sizeof kEntries[0];
  // One byte reaches the whole list only while it has at most 256 names. Adding or moving a name
  // changes which entry a saved input calls.
  const std::string name = kEntries[data[0] % kCount];
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;
  std::string args_text;
  // The bracket is both the switch and the start of the array, so it stays in the text: byte 0
  // followed by [1,2] calls the first entry with [1,2]. The rest may be broken JSON.
  if (data[1] == '[') {
    args_text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);  // as the served host gets it
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    common::Json args = common::Json::array();
    for (int n = in.ConsumeIntegralInRange<int>(0, 7); n > 0; --n) args.push_back(fuzz_input::any_value(in, kTexts));
    // The two calls run one after the other on the same arguments, so the second sees any state
    // the first left behind. Their replies are not compared.
    must_answer(name, host::call(name, args), o);
    args_text = common::dump(args, common::compact_text());
  }
  must_answer(name, host::call_text(name, args_text, o), o);
  return 0;
}
