/*
 * Runs the registered `tolvex.*` entries by name, with JSON in and JSON out, so the conversion of
 * arguments and the wording of refusals are tested along with the figures. Each check goes through
 * call(), which fills a new registry and runs one entry, while snap_json() and hist_context()
 * supply valid records that the tests then spoil or extend key by key. Most of the cases concern
 * `tolvex.meta`. Its context stays in hist mode except in the rows about a live refusal, because
 * outside live mode the header asks the data layer for no market figures.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "option_tools/test_support.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
// Declared here by hand, so the signature must match the definition or the link fails. It has to
// stand outside the unnamed namespace below, where it would name a different, file-local function.
void register_host_entries(common::Registry& r);
namespace {

using fixtures::kMondayOpen;

// A registry per call means that no entry can depend on what an earlier call left in it.
Json call(const char* name, const Json& args) {
  common::Registry r;
  register_host_entries(r);
  return testing_support::call_entry(r, name, args);
}

Json snap_json(double ts) { return quendal::to_json(*fixtures::snap_at(ts)); }

TEST(HostEntries, HelpersAndSamplingOverRecords) {
  const Json snap = snap_json(kMondayOpen);
  // The fixture chain has five strikes with the ATM one at index 2, so a width of 1 gives the
  // indices 1 to 3.
  EXPECT_EQ(call("tolvex.atm_i", Json::array({snap})), 2);
  EXPECT_EQ(call("tolvex.band", Json::array({snap, 1})), Json::array({1, 2, 3}));
  EXPECT_EQ(call("tolvex.band", Json::array({snap, nullptr})).size(), 5u) << "null width is the whole chain";
  EXPECT_EQ(call("tolvex.value_at", Json::array({snap, 24000, "ce"})), 80.0);
  EXPECT_EQ(call("tolvex.value_at", Json::array({snap, 24000.0, "pe", "oi"})), 3);
  EXPECT_TRUE(call("tolvex.value_at", Json::array({snap, "24000", "ce"})).is_null()) << "a text strike matches nothing";
  const Json g = call("tolvex.greeks", Json::array({snap}));
  EXPECT_EQ(g["ce"]["delta"].size(), 5u);
  EXPECT_TRUE(g["pe"]["vega"][0].is_null()) << "no T";

  // Two readings share the first minute and the third opens the next one. per_minute therefore
  // gives two rows, and the first row is the later reading of its minute, open + 40.
  const Json minutes = Json::array({snap_json(kMondayOpen + 5), snap_json(kMondayOpen + 40), snap_json(kMondayOpen + 60)});
  const Json per = call("tolvex.per_minute", Json::array({minutes}));
  ASSERT_EQ(per.size(), 2u);
  EXPECT_EQ(per[0]["ts"], static_cast<std::int64_t>(kMondayOpen) + 40);
  // The two samplers are not interchangeable: for the same readings and step, resample gives one
  // row and resample_marks gives two.
  EXPECT_EQ(call("tolvex.resample", Json::array({minutes, 5})).size(), 1u);
  EXPECT_EQ(call("tolvex.resample_marks", Json::array({minutes, 5})).size(), 2u);
  EXPECT_EQ(call("tolvex.up_to", Json::array({minutes, nullptr})).size(), 3u);
  // The time limits have some slack. A limit at the open still admits the reading 5 s after it,
  // and open + 10 finds the one 30 s later, but from open - 36 the nearest reading is 41 s ahead
  // and nothing is found.
  EXPECT_EQ(call("tolvex.up_to", Json::array({minutes, kMondayOpen})).size(), 1u);
  EXPECT_TRUE(call("tolvex.at_or_before", Json::array({minutes, kMondayOpen - 36})).is_null());
  EXPECT_EQ(call("tolvex.at_or_before", Json::array({minutes, kMondayOpen + 10}))["ts"], static_cast<std::int64_t>(kMondayOpen) + 40);
}

TEST(HostEntries, MetaFromAContextRecord) {
  const Json ctx = {{"symbol", "NIFTY"}, {"source", "dhan"}, {"auto", true}, {"mode", "hist"},
                    {"day", "2025-01-06"}, {"expiry", "2025-01-09"}, {"expiries", Json::array({"2025-01-09"})},
                    {"ts", nullptr}, {"days", Json::array({"2025-01-06"})}, {"now", kMondayOpen + 0.9}};
  const Json snap = snap_json(kMondayOpen);
  // Without a third argument `times` is null, which is distinct from the list that a given series
  // produces further down.
  Json m = call("tolvex.meta", Json::array({ctx, snap}));
  EXPECT_EQ(m.size(), 30u);
  EXPECT_TRUE(m["times"].is_null());
  EXPECT_EQ(m["updated"], static_cast<std::int64_t>(kMondayOpen));
  EXPECT_EQ(m["days"], Json::array({"2025-01-06"}));
  m = call("tolvex.meta", Json::array({ctx, snap, Json::array({snap})}));
  EXPECT_EQ(m["times"], Json::array({static_cast<std::int64_t>(kMondayOpen)}));
}

// The smallest context the header accepts for a past day. Its `ts` is null on purpose, since that
// key may be null, and `now` has a fraction so that `updated` must drop it.
Json hist_context() {
  return {{"symbol", "NIFTY"}, {"source", "dhan"}, {"auto", true}, {"mode", "hist"},
          {"day", "2025-01-06"}, {"expiry", "2025-01-09"}, {"expiries", Json::array({"2025-01-09"})},
          {"ts", nullptr}, {"days", Json::array({"2025-01-06"})}, {"now", kMondayOpen + 0.9}};
}

// The previous close is read as the header's number reader reads it, never refused:
// spotChg = _r((spot / prev - 1) * 100), null for a close that is missing, unreadable or 0.
TEST(HostEntries, MetaReadsThePreviousCloseTolerantly) {
  // With the spot at 24100, a close of 24000 gives (24100 / 24000 - 1) * 100 = 0.4167, rounded to
  // 0.42. `true` counts as the number 1, hence (24100 - 1) * 100 = 2409900, while `false` counts
  // as 0 and gives null.
  const struct {
    Json prev;
    Json want;
  } cases[] = {
      {24000, 0.42},          {24000.0, 0.42},      {"24000", 0.42},     {" 24000 ", 0.42},
      {"24e3", 0.42},         {"abc", nullptr},     {"", nullptr},       {0, nullptr},
      {nullptr, nullptr},     {true, 2409900.0},    {false, nullptr},    {Json::array({24000}), nullptr},
      {Json{{"a", 1}}, nullptr},
  };
  for (const auto& c : cases) {
    Json snap = snap_json(kMondayOpen);
    snap["spot"] = 24100.0;
    snap["spotPrev"] = c.prev;
    const Json m = call("tolvex.meta", Json::array({hist_context(), snap}));
    EXPECT_EQ(m.size(), 30u) << c.prev.dump();
    EXPECT_EQ(m["spotChg"], c.want) << c.prev.dump();
  }
  // An absent key is a separate case from the null in the table, and must end the same way.
  Json snap = snap_json(kMondayOpen);
  snap.erase("spotPrev");
  EXPECT_TRUE(call("tolvex.meta", Json::array({hist_context(), snap}))["spotChg"].is_null());
}

// `mock` is true when present and true-like; a true-like one also gives the MOCK figures.
TEST(HostEntries, MetaReadsMockAsTrueLike) {
  // Truth follows the value and not the JSON type: a non-empty text or list counts as true, while
  // zero, null and empty ones count as false.
  const struct {
    Json mock;
    bool want;
  } cases[] = {
      {true, true}, {1, true}, {"yes", true}, {2.5, true}, {Json::array({1}), true},
      {false, false}, {0, false}, {"", false}, {nullptr, false}, {Json::array(), false},
  };
  for (const auto& c : cases) {
    Json snap = snap_json(kMondayOpen);
    snap["mock"] = c.mock;
    const Json m = call("tolvex.meta", Json::array({hist_context(), snap}));
    EXPECT_EQ(m["mock"], c.want) << c.mock.dump();
    // Without listed expiries the MOCK future is the spot itself; otherwise no figures.
    EXPECT_EQ(m["fut"], c.want ? Json(24010.0) : Json(nullptr)) << c.mock.dump();
  }
}

// The keys the header reads without a default are required, each refusal naming its key.
TEST(HostEntries, MetaRefusesMissingKeys) {
  // Because of this, `expiries` becomes a required key of the context, which the first loop relies
  // on.
  const Json snap = snap_json(kMondayOpen);  // lists no expiries of its own
  struct Case {
    std::string name;
    Json ctx;
    Json snap;
    std::string sentence;
  };
  std::vector<Case> rows;
  for (const char* key : {"mode", "source", "day", "days", "now", "expiries"}) {
    Json ctx = hist_context();
    ctx.erase(key);
    rows.push_back({std::string("context without ") + key, ctx, snap,
                    std::string("The request context has no \"") + key + "\"."});
    // A null is refused in the same words as an absent key. The row pushed above holds its own
    // copy, so changing `ctx` here does not alter it.
    ctx[key] = nullptr;
    rows.push_back({std::string("context with a null ") + key, ctx, snap,
                    std::string("The request context has no \"") + key + "\"."});
  }
  for (const char* key : {"symbol", "expiry", "ts", "spot", "lot", "strikes"}) {
    Json s = snap;
    s.erase(key);
    rows.push_back({std::string("snapshot without ") + key, hist_context(), s,
                    std::string("The chain snapshot has no \"") + key + "\"."});
  }
  Json null_symbol = snap;
  null_symbol["symbol"] = nullptr;
  rows.push_back({"snapshot with a null symbol", hist_context(), null_symbol, "The chain snapshot has no \"symbol\"."});
  // In live mode the symbol is needed to ask for the market record, so it becomes a required
  // context key; in hist mode it is not.
  Json live = hist_context();
  live["mode"] = "live";
  live.erase("symbol");
  rows.push_back({"live Dhan context without symbol", live, snap, "The request context has no \"symbol\"."});
  Json nse = snap;
  nse["source"] = "NSE";
  // `source` is missing here as well, yet the refusal must name `symbol`: for an NSE snapshot in
  // live mode the market record is chosen before the context's source is compared.
  Json live_nse = live;
  live_nse.erase("source");
  rows.push_back({"live public chain without symbol", live_nse, nse, "The request context has no \"symbol\"."});
  Json wrong = hist_context();
  wrong["mode"] = 5;
  rows.push_back({"mode of another kind", wrong, snap, "The request context's \"mode\" must be a text."});
  // Each row starts again from a valid context, so that one wrong key alone decides the sentence.
  wrong = hist_context();
  wrong["now"] = "soon";
  rows.push_back({"now of another kind", wrong, snap, "The request context's \"now\" must be a number."});
  wrong = hist_context();
  wrong["days"] = "2025-01-06";
  rows.push_back({"days of another kind", wrong, snap, "The request context's \"days\" must be a list."});
  rows.push_back({"context not a record", Json::array(), snap, "The request context must be a record."});
  for (const Case& c : rows) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { call("tolvex.meta", Json::array({c.ctx, c.snap})); }, c.sentence))
        << c.name;
  }
}

// Keys read only under some rules are not required elsewhere: a past day needs no
// context symbol, and a snapshot that lists expiries needs none from the context.
TEST(HostEntries, MetaNeedsOnlyTheKeysItReads) {
  // Both keys removed here are refused as missing in the test above. Hist mode lifts the need for
  // `symbol`, and the snapshot's own list lifts the need for `expiries`.
  Json ctx = hist_context();
  ctx.erase("symbol");
  ctx.erase("expiries");
  Json snap = snap_json(kMondayOpen);
  snap["expiries"] = Json::array({"2025-01-09", "2025-01-16"});
  const Json m = call("tolvex.meta", Json::array({ctx, snap}));
  // The shown symbol comes from the snapshot, since the context has none.
  EXPECT_EQ(m["symbol"], "NIFTY");
  EXPECT_EQ(m["expiries"], Json::array({"2025-01-09", "2025-01-16"}));
}

}  // namespace
}  // namespace tolvex
