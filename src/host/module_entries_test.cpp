// The host entries of the feeds and the chart engines, one table per module, called through
// host::call: every entry has a row (those that would reach a service are listed apart).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "host/host.hpp"

namespace {

// One call and its expected outcome. args and want are JSON texts, and name lacks the module
// prefix. The pointers own nothing, so the strings behind them must live until check_module
// returns.
struct Row {
  const char* name;
  const char* args;
  int status;
  const char* want;  // the whole reply
};

// Runs each row, then walks the host's table to find entries of the module that have neither a row
// nor a place in served. The two halves complement each other: a new entry without a row fails in
// the second, and a row whose entry is gone gets 404 and fails in the first.
void check_module(const std::string& module, const std::vector<Row>& rows, const std::set<std::string>& served) {
  std::set<std::string> covered = served;
  for (const Row& r : rows) {
    covered.insert(r.name);
    // Goes through call() with parsed arguments, so an entry's text form is not exercised by these
    // tables.
    const host::CallResult got = host::call(module + "." + r.name, common::parse(r.args));
    EXPECT_EQ(got.status, r.status) << r.name << " " << r.args;
    // Both sides are parsed values, so spacing in the expected text does not matter.
    EXPECT_EQ(got.reply, common::parse(r.want)) << r.name << " " << r.args;
  }
  for (const std::string& name : host::registry().names()) {
    // The dot is part of the prefix, so a module whose name merely begins with this one is not
    // mixed in.
    if (name.rfind(module + ".", 0) != 0) continue;
    // Cuts off the module and the dot: for "hallix.quote" that is 7 characters, which leaves
    // "quote" as the rows spell it.
    EXPECT_TRUE(covered.count(name.substr(module.size() + 1))) << name << " has no row";
  }
}

// The reply that the Hallix rows expect when no symbol is sent.
const char* const kNotASymbol =
    R"({"error": "'?' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).", "kind": "ValueError"})";
// The reply that the Yarvell rows expect when no market is sent.
const char* const kNotAMarket =
    R"({"error": "This market is not in the public feed (NIFTY, BANKNIFTY, SENSEX).", "kind": "ValueError"})";

// The settings are checked before the candles: with no arguments the complaint is about the
// settings, and only with {} in place does the single candle fall short of 20.
TEST(ModuleEntries, Norrick) {
  check_module("norrick",
               {{"analyse", "[]", 400, R"({"error": "Norrick settings must be a record.", "kind": "ValueError"})"},
                {"analyse", R"([[{"time": 0, "open": 1, "high": 2, "low": 0.5, "close": 1.5}], {}])", 400,
                 R"({"error": "Norrick needs at least 20 candles.", "kind": "ValueError"})"}},
               {});
}

// Unlike Norrick, missing settings are not what gets reported here: both rows end at the candle
// count. scan is only named, not called.
TEST(ModuleEntries, Blevantor) {
  check_module("blevantor",
               {{"analyse", "[]", 400, R"({"error": "Blevantor needs at least 30 candles.", "kind": "ValueError"})"},
                {"analyse", "[[], {}]", 400, R"({"error": "Blevantor needs at least 30 candles.", "kind": "ValueError"})"}},
               {"scan"});
}

// Missing candles and an empty list are told apart: the first is refused as no list, the second
// passes that check and fails the minimum of 30.
TEST(ModuleEntries, Liquidity) {
  check_module("liquidity",
               {{"analyse", "[]", 400, R"({"error": "Liquidity candles must be a list.", "kind": "ValueError"})"},
                {"analyse", "[[], {}]", 400,
                 R"({"error": "Liquidity zones need at least 30 candles / bricks.", "kind": "ValueError"})"}},
               {});
}

// Shows how names are normalised: " infy.ns " is trimmed and put in capitals as INFY.NS, the label
// drops the .NS ending, and exchange code NSI becomes NSE. delay_of wants the meta record itself,
// so the bare string "NSI" is refused and quoted back. A missing exchange name is no error and
// gives an empty string.
TEST(ModuleEntries, Hallix) {
  check_module("hallix",
               {{"candles_of", "[]", 200, "[]"},
                {"delay_of", R"([{"exchangeName": "NSI"}])", 200, "0"},
                {"delay_of", R"(["NSI"])", 400,
                 R"({"error": "The chart reply's \"meta\" is not a record: 'NSI'.", "kind": "ValueError"})"},
                {"exchange_name", R"(["NSI"])", 200, R"("NSE")"},
                {"exchange_name", "[]", 200, R"("")"},
                {"history", "[]", 400, kNotASymbol},
                {"history", R"([{"symbol": "INFY.NS", "interval": "4h"}])", 400,
                 R"({"error": "The 4h timeframe is not available directly for stock data.", "kind": "ValueError"})"},
                {"label_of", R"(["INFY.NS"])", 200, R"("INFY")"},
                {"logo", "[]", 400, kNotASymbol},
                {"offset_for", "[]", 400, kNotASymbol},
                {"quote", "[]", 400, kNotASymbol},
                {"symbol_of", "[]", 400, kNotASymbol},
                {"symbol_of", R"([{"symbol": " infy.ns "}])", 200, R"("INFY.NS")"}},
               {"search"});
}

// "nifty 50" loses its space and is put in capitals, but NIFTY50 is not taken as another name for
// NIFTY, so the refusal shows the cleaned form. An unsupported interval is reported only once the
// market is valid.
TEST(ModuleEntries, Yarvell) {
  check_module("yarvell",
               {{"candles_of", "[]", 200, "[]"},
                {"history", "[]", 400, kNotAMarket},
                {"history", R"([{"market": "NIFTY", "interval": "4h"}])", 400,
                 R"({"error": "The 4h timeframe is not in the public feed.", "kind": "ValueError"})"},
                {"market_of", "[]", 400, kNotAMarket},
                {"market_of", R"([{"market": "nifty 50"}])", 400,
                 R"({"error": "NIFTY50 is not in the public feed (NIFTY, BANKNIFTY, SENSEX).", "kind": "ValueError"})"},
                {"quote", "[]", 400, kNotAMarket}},
               {"chart"});
}

// In the first row, times 2 and 1 come with prices 5 and 6 and sides 1 and -1. The reply is
// ordered by time, and the other arrays move along: prices 6 and 5, sides -1 and 1. In the minute
// row, a bar from 1 to 2 with volume 3 becomes one sample at the close, 2, with side 1 because the
// price rose.
TEST(ModuleEntries, Quorrelin) {
  // The rows also fix which check comes first. A null volume list counts as given and fails as no
  // list, while three arguments fail on the count. An interval of 0 passes in samples_from_minutes
  // when there are no bars but is refused with one bar. analyse refuses the interval 0 before it
  // notices that the samples are empty.
  check_module("quorrelin",
               {{"samples_from_ticks", "[[2, 1], [5, 6], [1, 1], [1, -1]]", 200,
                 R"({"t": [1, 2], "p": [6.0, 5.0], "v": [1.0, 1.0], "s": [-1, 1], "n": [1.0, 1.0]})"},
                {"samples_from_ticks", "[[1], [1], null, [1]]", 400,
                 R"({"error": "The tick volumes must be a list.", "kind": "ValueError"})"},
                {"samples_from_ticks", "[[1], [1]]", 400,
                 R"({"error": "samples_from_ticks takes the arguments times, prices, volumes and sides.",
                     "kind": "ValueError"})"},
                {"chart_bubbles", "[[]]", 400,
                 R"({"error": "chart_bubbles takes the arguments bars, cfg and the optional interval and now.",
                     "kind": "ValueError"})"},
                {"samples_from_minutes", R"([[{"time": 0, "open": 1, "close": 2, "volume": 3}], 60])", 200,
                 R"([{"t": [0], "p": [2.0], "v": [3.0], "s": [1], "n": [1.0]}, "1m up/down-tick estimate"])"},
                {"samples_from_minutes", "[[], 0]", 200,
                 R"([{"t": [], "p": [], "v": [], "s": [], "n": []}, "1m up/down-tick estimate"])"},
                {"samples_from_minutes", R"([[{"time": 0, "open": 1, "close": 2, "volume": 3}], 0])", 400,
                 R"({"error": "The bar interval must be a positive whole number, not 0.", "kind": "ValueError"})"},
                {"bars_from_samples", R"([{"t": [0], "p": [2], "v": [3]}, 60, 0])", 200,
                 R"([{"time": 0, "open": 2.0, "high": 2.0, "low": 2.0, "close": 2.0, "volume": 3.0}])"},
                {"bars_from_samples", R"([{"t": [0, 1], "p": [2], "v": [3, 1]}, 60])", 400,
                 R"({"error": "The samples' arrays differ in length: t 2, p 1, v 2.", "kind": "ValueError"})"},
                {"bubble_series", "[[1], [2], [0], [1.5], [5], [0], [false], {}]", 200, "[null]"},
                {"bubble_series", "[[], [], [], [], [], [], [], {}]", 400,
                 R"({"error": "The bubble engine needs at least one bar.", "kind": "ValueError"})"},
                {"chart_bubbles", "[[], {}]", 200,
                 R"({"bubbles": [], "count": 0, "proxy": null, "source": "not enough data"})"},
                {"chart_bubbles", "[{}, {}]", 400,
                 R"({"error": "The chart bars must be a list.", "kind": "ValueError"})"},
                {"analyse", R"([{"t": []}, [], 60, {}, "x"])", 400,
                 R"({"error": "Not enough data for order flow. Try again shortly or pick a smaller timeframe.",
                     "kind": "ValueError"})"},
                {"analyse", R"([{"t": []}, [], 0, {}, "x"])", 400,
                 R"({"error": "The bar interval must be a positive whole number, not 0.", "kind": "ValueError"})"}},
               {});
}

// For prices 5, 4, 4, 6 the sides are 1, -1, -1, 1: the first trade counts as a buy, a fall gives
// -1, an unchanged price keeps the side before it, and a rise gives 1. nice_row takes 12 up to 20,
// and auto_row falls back to 1.0 without data.
TEST(ModuleEntries, Footprint) {
  check_module("footprint",
               {{"auto_row", "[[], []]", 200, "1.0"},
                {"footprint_from_bars", "[[], 60, 0, 0, 300]", 400,
                 R"({"error": "No 1-minute data for the footprint.", "kind": "ValueError"})"},
                {"footprint_from_ticks", "[[], [], [], [], 60, 0, 0, 300]", 400,
                 R"({"error": "No ticks for the footprint.", "kind": "ValueError"})"},
                {"nice_row", "[12]", 200, "20.0"},
                {"tick_rule_sides", "[[5, 4, 4, 6]]", 200, "[1, -1, -1, 1]"}},
               {});
}

// An empty stream is valid and gives empty lists. Entries are counted from 0 in the error
// sentence, and one without "bids" is refused rather than skipped.
TEST(ModuleEntries, Prenna) {
  check_module("prenna",
               {{"run", "[[]]", 200, R"({"events": [], "live": []})"},
                {"run", R"([[{"t": 1}]])", 400,
                 R"({"error": "Stream entry 0 has no \"bids\".", "kind": "ValueError"})"}},
               {});
}

// The quantile row takes the middle of 4 and 2, which is 3, at both places; the first place
// therefore takes in the later value too, since 4 alone would give 4. Empty trade arrays are
// valid, but arrays of unequal length are refused with the length of each.
TEST(ModuleEntries, Wyndle) {
  check_module("wyndle",
               {{"parent_orders", "[[], [], [], [], []]", 200,
                 R"({"ms": [], "side": [], "qty": [], "usd": [], "price": [], "lo": [], "hi": [], "fills": []})"},
                {"parent_orders", "[[1], [], [], [], []]", 400,
                 R"({"error": "The trade arrays differ in length: a 1, t 0, p 0, q 0, s 0.", "kind": "ValueError"})"},
                {"rolling_quantile", "[[0, 1], [4, 2], 0.5]", 200, "[3.0, 3.0]"},
                {"rolling_quantile", "[[0], [4], -1]", 400,
                 R"({"error": "The quantile must lie between 0 and 1, not -1.0.", "kind": "ValueError"})"},
                {"whales", "[[], [], [], [], []]", 200, R"({"bubbles": [], "orders": 0, "fills": 0})"},
                {"deep_lite", "[[], [], [], [], []]", 200,
                 R"({"marks": [], "big": 0, "events": 0, "kinds": {"filled": 0, "hollow": 0}})"},
                {"tick_of", "[[1, 1.5]]", 200, "0.5"}},
               {});
}

TEST(ModuleEntries, Kestrov) {
  // Serves as "prev" of the first record and is also the "last" expected for an empty ledger.
  const std::string genesis(64, '0');
  const std::string start = R"({"type": "start", "t": 86400, "prev": ")" + genesis +
                            R"(", "plan": "classic", "size": 10000, "cur": "USD"})";
  // Drops the closing brace of start and appends the hash, which is taken over the record without
  // its own "hash" field. The record_hash row below expects the same value for start, so a change
  // to any field of start means changing the hash in both places.
  const std::string sealed = start.substr(0, start.size() - 1) +
                             R"(, "hash": "2a3ad8c414cd0bdd9a70d4cd9b52198a5cf39b3219ab2ab593f563027e6f3f41"})";
  const std::string whole = R"({"ok": true, "brokenAt": null, "last": ")" + genesis + R"("})";
  // Only part of this reply is compared, which a row cannot do, so plans is called here and named
  // as covered below.
  const host::CallResult plans = host::call("kestrov.plans", common::parse("[]"));
  EXPECT_EQ(plans.status, 200);
  EXPECT_EQ(plans.reply["sizes"], common::parse(R"({"USD": [10000, 25000, 50000, 100000]})"));
  const host::CallResult verdict = host::call("kestrov.verify", common::parse("[{\"ledger\": [" + sealed + "]}]"));
  EXPECT_EQ(verdict.status, 200);
  EXPECT_EQ(verdict.reply["verdict"], "active");
  // The text built inside the record_hash row is a temporary that lasts until this whole call
  // ends; rows stored in a variable first would keep a dangling pointer. Note that verify without
  // a ledger answers 200 with an "error" in the reply, unlike the 400 refusals, and that ledger
  // records are counted from 1.
  check_module("kestrov",
               {{"verify", "[{}]", 200, R"({"error": "No challenge ledger."})"},
                {"verify", "[[]]", 400,
                 R"({"error": "The challenge request must be a record with a \"ledger\".", "kind": "ValueError"})"},
                {"record_hash", ("[" + start + "]").c_str(), 200,
                 R"("2a3ad8c414cd0bdd9a70d4cd9b52198a5cf39b3219ab2ab593f563027e6f3f41")"},
                {"check_chain", "[[]]", 200, whole.c_str()},
                {"check_chain", "[[5]]", 400, R"({"error": "Ledger record 1 is not a record.", "kind": "ValueError"})"}},
               {"plans"});
}

}  // namespace
