/*
 * Checks the reply header built by meta(), its market-record choice and the MCX hours. One test
 * takes the full path, from context() through load() to meta(), under a fixed clock; the others
 * build a snapshot with make_snap() and a context by hand, so that a single figure is under test.
 * Many figures are compared as dumped text, because that also tells 0 from 0.0 and shows the
 * rounding.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::make_snap;

class Meta : public fixtures::DataDirTest {};

TEST_F(Meta, ThirtyKeysInOrderOnMock) {
  // Set before context() and load() run, so the whole path sees 10:00:12.9. `updated` then drops
  // the fraction and the market counts as open.
  testing_support::ScopedFakeClock clock(kMondayOpen + 45 * 60 + 12.9);
  ToolContext ctx = context(Json{{"source", "mock"}});
  auto [snap, series] = load(ctx, true);
  const Json m = meta(ctx, *snap, &series);
  const std::vector<std::string> keys = testing_support::keys_of(m);
  // The order is part of the check, so a key moved within meta() fails here even if its value is
  // right.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "symbol", "exchange", "expiry", "expiries", "source", "mock", "band", "mode", "day", "days",
                      "ts", "spot", "spotChg", "fwd", "lot", "lotSource", "step", "atm", "dte", "fut", "futChg",
                      "futExpiry", "vix", "vixChg", "times", "marketOpen", "updated", "fallback", "fill",
                      "historyFrom"}));
  EXPECT_EQ(m["source"], "MOCK");
  EXPECT_EQ(m["mock"], true);
  EXPECT_EQ(m["mode"], "live");
  EXPECT_EQ(m["days"], Json::array());
  EXPECT_EQ(m["updated"], static_cast<std::int64_t>(kMondayOpen) + 45 * 60 + 12);
  EXPECT_EQ(m["marketOpen"], true);
  EXPECT_TRUE(m["fut"].is_number_float());
  EXPECT_TRUE(m["vix"].is_number_float());
  // The mock record holds just `fut` and `vix`; the other market keys must still be present, as
  // null.
  EXPECT_TRUE(m["futChg"].is_null() && m["futExpiry"].is_null() && m["vixChg"].is_null());
  EXPECT_EQ(m["times"].size(), series.size());
  EXPECT_TRUE(m["fill"].is_null() && m["historyFrom"].is_null());
}

TEST_F(Meta, MockFuturesAndVix) {
  const struct {
    const char* name;
    Json expiries;
    double years;
    // The time to expiry is cut to 30 days, so half a year gives 100.54. Ten days give a third of
    // that growth, 100.18, and without expiries the spot of 100 is unchanged.
    std::string want;
  } rows[] = {{"capped at 30 days", {"2025-07-08"}, 0.5, "100.54"},
              {"ten days", {"2025-01-16"}, 10.0 / 365.0, "100.18"},
              {"no expiries", Json::array(), 0.0, "100.0"}};
  for (const auto& row : rows) {
    auto s = make_snap(kMondayOpen, {{"mock", true}, {"source", "MOCK"}, {"spot", 100.0}});
    s->expiries = row.expiries.get<std::vector<std::string>>();
    // Places the snapshot exactly `years` before its expiry, so the year fraction is the row's
    // number. The row without expiries keeps the fixture's time.
    if (!row.expiries.empty()) s->ts = dunmere::expiry_timestamp(row.expiries[0].get<std::string>()) - row.years * 365 * 86400;
    ToolContext ctx;
    ctx.mode = "hist";
    ctx.source = "mock";
    EXPECT_EQ(common::dump(meta(ctx, *s)["fut"]), row.want) << row.name;
  }
  auto s = make_snap(kMondayOpen, {{"mock", true}});
  // The same IV on both sides makes the ATM IV 0.125, whichever strike is found: 0.125 * 100 *
  // 1.04 = 13.0.
  for (auto* side : {&s->ce, &s->pe}) side->iv.assign(5, 0.125);
  EXPECT_EQ(common::dump(meta(ToolContext{}, *s)["vix"]), "13.0");
  auto no_iv = make_snap(kMondayOpen, {{"mock", true}});
  // Null IVs on all strikes must give 0.0 and not a null or NaN.
  for (auto* side : {&no_iv->ce, &no_iv->pe}) side->iv.assign(5, quendal::NULL_VALUE);
  EXPECT_EQ(common::dump(meta(ToolContext{}, *no_iv)["vix"]), "0.0");
}

TEST_F(Meta, ContextRecordBySourceAndMode) {
  int nse = 0, broker = 0;
  DataLayer d;
  // `fut` is given as text on purpose, to show that the header reads and rounds it as a number.
  d.nse_context = [&](const std::string&) { ++nse; return Json{{"fut", "24100.456"}, {"vix", 13.0}, {"futExpiry", "2025-01-30"}}; };
  d.market_context = [&](const std::string&) { ++broker; return Json::object(); };
  fixtures::ScopedDataLayer scoped(std::move(d));
  ToolContext ctx;
  ctx.source = "dhan";
  Json m = meta(ctx, *make_snap(kMondayOpen, {{"source", "NSE"}}));
  EXPECT_EQ(nse, 1) << "a Dhan request served by the public chain";
  EXPECT_EQ(common::dump(m["fut"]), "24100.46");
  EXPECT_EQ(m["futExpiry"], "2025-01-30");
  // The same live Dhan context, now with a snapshot not marked NSE, goes to the broker. Its empty
  // record leaves the figures null.
  m = meta(ctx, *make_snap(kMondayOpen));
  EXPECT_EQ(broker, 1);
  EXPECT_TRUE(m["fut"].is_null() && m["vix"].is_null());
  ctx.mode = "hist";
  m = meta(ctx, *make_snap(kMondayOpen, {{"source", "NSE"}}));
  // The two are the one call each from above, so this hist request added none.
  EXPECT_EQ(nse + broker, 2) << "no page or broker read outside live mode";
  EXPECT_TRUE(m["fut"].is_null());
}

TEST_F(Meta, SnapshotFigures) {
  ToolContext ctx;
  ctx.mode = "hist";
  ctx.expiries = {"2025-01-09", "2025-01-16"};
  ctx.now = kMondayOpen + 0.9;
  // Expected figures: 24100 / 24000 gives 0.42 percent, 0.02 * 365 = 7.3 days, and the forward is
  // rounded to two places.
  auto s = make_snap(kMondayOpen, {{"spot", 24100.0}, {"spotPrev", 24000.0}, {"T", 0.02}, {"fwd", 24123.456}});
  s->expiries = std::vector<std::string>{};
  Json m = meta(ctx, *s, nullptr);
  EXPECT_EQ(common::dump(m["spotChg"]), "0.42");
  EXPECT_EQ(common::dump(m["dte"]), "7.3");
  EXPECT_EQ(common::dump(m["fwd"]), "24123.46");
  EXPECT_EQ(m["expiries"], Json(ctx.expiries)) << "empty snapshot list takes the context's";
  EXPECT_EQ(m["atm"], 24100.0);
  EXPECT_EQ(m["band"], 0);
  EXPECT_TRUE(m["times"].is_null());
  EXPECT_EQ(m["updated"], static_cast<std::int64_t>(kMondayOpen));

  // A previous close of 0 must give null and not a division by zero; with the strikes cleared, the
  // ATM strike has to be null as well.
  auto bare = make_snap(kMondayOpen, {{"spotPrev", 0.0}});
  bare->strikes.clear();
  m = meta(ctx, *bare, nullptr);
  EXPECT_TRUE(m["spotChg"].is_null());
  EXPECT_EQ(common::dump(m["dte"]), "0") << "no T gives the integer 0";
  EXPECT_TRUE(m["atm"].is_null());
  // Contrast with the null pointer above: an empty series was asked for, so `times` is an empty
  // list.
  const Series empty;
  EXPECT_EQ(meta(ctx, *bare, &empty)["times"], Json::array());
  bare->spot = quendal::NULL_VALUE;
  EXPECT_EQ(common::dump(meta(ctx, *bare, nullptr)["spot"]), "null") << "a null spot stays null, never NaN";
}

// A previous close given as numeric text is read as that number; other text gives none.
TEST_F(Meta, PreviousCloseAsNumericText) {
  ToolContext ctx;
  ctx.mode = "hist";
  ctx.now = kMondayOpen;
  // 24010 / 24000 is a rise of 0.0417 percent, shown as 0.04. Text that reads as zero gives null
  // just like text that is no number.
  const struct {
    Json prev;
    const char* want;
  } cases[] = {
      {"24000", "0.04"},
      {" 24000.0 ", "0.04"},
      {"2.4e4", "0.04"},
      {"0", "null"},
      {"n/a", "null"},
      {24000, "0.04"},
  };
  for (const auto& c : cases) {
    auto s = make_snap(kMondayOpen, {{"spot", 24010.0}, {"spotPrev", c.prev}});
    EXPECT_EQ(common::dump(meta(ctx, *s, nullptr)["spotChg"]), c.want) << c.prev.dump();
  }
}

TEST(McxOpen, NineToFiveToMidnightOnWeekdays) {
  // The open is at 09:15, so taking off 9 h 15 min gives midnight, from which the rows count their
  // hours.
  const double monday = kMondayOpen - (9 * 3600 + 15 * 60);  // 00:00 IST
  const double friday = monday + 4 * 86400;
  // Each limit is tested from both sides, one second apart: the opening minute belongs to the
  // session and the closing one does not. Noon on both weekend days shows that the weekday alone
  // can close the market.
  const struct {
    const char* name;
    double ts;
    bool open;
  } rows[] = {
      {"Friday 23:54:59", friday + 23 * 3600 + 54 * 60 + 59, true},
      {"Friday 23:55:00", friday + 23 * 3600 + 55 * 60, false},
      {"Monday 08:59:59", monday + 9 * 3600 - 1, false},
      {"Monday 09:00:00", monday + 9 * 3600, true},
      {"Saturday noon", friday + 86400 + 12 * 3600, false},
      {"Sunday noon", friday + 2 * 86400 + 12 * 3600, false},
  };
  for (const auto& row : rows) EXPECT_EQ(_mcx_open(row.ts), row.open) << row.name;
}

}  // namespace
}  // namespace tolvex
