#include "option_engines/vimmer/vimmer.hpp"

#include <gtest/gtest.h>

#include "option_engines/vimmer/test_tape.hpp"
#include "testing/sentences.hpp"

namespace vimmer {
namespace {

using fixtures::Tape;

using testing_support::keys_of;

// Two strikes with quotes, quiet for 21 minutes.
Tape quoted_day() {
  Tape t({100.0, 110.0});
  for (std::size_t i = 0; i < 2; ++i) {
    t.ce(i).bid = 240.0, t.ce(i).ask = 250.0;
    t.pe(i).bid = 250.0, t.pe(i).ask = 260.0;
  }
  t.quiet(21);
  return t;
}

TEST(Analyze, AnEmptySeriesIsNoData) { EXPECT_EQ(analyze({}), (Json{{"noData", true}})); }

TEST(Analyze, ADayWithoutFlagsStillHasItsPathAndRules) {
  Tape t = quoted_day();
  const Json out = analyze(t.snaps(), 2500000);
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"rows", "premium", "bullish", "bearish", "net", "netPath", "blocks",
                                                    "sweeps", "spotPath", "strikes", "block", "rules", "view"}));
  EXPECT_EQ(out["rows"], Json::array());
  EXPECT_EQ(out["premium"].dump(), R"({"callsBought":0,"callsSold":0,"putsBought":0,"putsSold":0})");
  for (const char* k : {"bullish", "bearish", "net", "blocks", "sweeps"}) EXPECT_EQ(out[k].dump(), "0") << k;
  EXPECT_EQ(out["netPath"], Json::array());
  EXPECT_EQ(out["spotPath"].size(), 21u);
  EXPECT_EQ(out["spotPath"][0].dump(), R"({"ts":1738208700,"spot":100.0})");
  EXPECT_EQ(out["strikes"], Json::array({100.0, 110.0}));
  EXPECT_EQ(out["block"].dump(), "2500000");  // echoed as passed
  EXPECT_EQ(out["rules"].dump(),
            R"({"z":4.5,"ratio":3.0,"minHistory":20,"window":60,"minPremium":500000.0,"sweepStrikes":3})");
  EXPECT_EQ(out["view"], "1-minute view from chain snapshots");
}

TEST(Analyze, OpeningClosingAndPending) {
  Tape t = quoted_day();
  t.trade(t.ce(0), 100.0).trade(t.pe(1), 100.0).push();  // a call bought, a put sold (at its bid)
  t.ce(0).oi = 1000.0 - 1500.0 + 3000.0;                 // call OI 2500: opening after 1000
  t.pe(1).oi = 1000.0;                                   // unchanged
  t.push();
  t.trade(t.pe(0), 100.0).push();  // a put flagged in the last minute: pending
  const Json out = analyze(t.snaps(), 2500000.0);
  const Json& rows = out["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["side"], "pe");
  EXPECT_EQ(rows[0]["strike"], 100.0);
  EXPECT_EQ(rows[0]["open"], "pending");
  EXPECT_TRUE(rows[0]["oiChange"].is_null());
  EXPECT_EQ(rows[1]["side"], "ce");  // same start as the put at 110, same premium: first flag first
  EXPECT_EQ(rows[1]["open"], "opening");
  EXPECT_EQ(rows[1]["oiChange"], 1500);
  EXPECT_EQ(rows[1]["bullish"], true);
  EXPECT_EQ(rows[2]["open"], "unchanged");
  EXPECT_EQ(rows[2]["oiChange"], 0);
  EXPECT_EQ(rows[2]["bullish"], true);
  const auto keys = keys_of(rows[1]);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"start", "end", "minutes", "oiChange", "open", "bullish"}));
}

TEST(Analyze, PremiumTotalsAndTheNetPath) {
  Tape t = quoted_day();
  t.ce(0).oi = 2000.0;
  t.push();                                  // a quiet minute holding the OI before the call row
  t.ce(0).bid = 250.0, t.ce(0).ask = 260.0;  // the call prints at the bid: sold
  t.trade(t.ce(0), 40.0).push();             // 5 lakh calls sold
  t.ce(0).oi = 500.0;                        // after the call row: 1500 fewer
  t.pe(1).bid = 240.0, t.pe(1).ask = 250.0;  // the put prints at the ask: bought
  t.trade(t.pe(1), 80.0).push();             // 10 lakh puts bought
  t.pe(0).ltp = 240.0;                       // the put prints at its bid: sold
  t.pe(0).ask = 260.0, t.pe(0).bid = 240.0;
  t.trade(t.pe(0), 200.0).push();            // 24 lakh puts sold
  t.push();
  const Json out = analyze(t.snaps(), 2500000.0);
  EXPECT_EQ(out["premium"].dump(), R"({"callsBought":0,"callsSold":500000,"putsBought":1000000,"putsSold":2400000})");
  EXPECT_EQ(out["bullish"], 2400000);
  EXPECT_EQ(out["bearish"], 1500000);
  EXPECT_EQ(out["net"], 900000);
  ASSERT_EQ(out["netPath"].size(), 3u);
  EXPECT_EQ(out["netPath"][0]["net"], -500000);
  EXPECT_EQ(out["netPath"][1]["net"], -1500000);
  EXPECT_EQ(out["netPath"][2]["net"], 900000);
  EXPECT_EQ(out["rows"][2]["open"], "closing");
  EXPECT_EQ(out["rows"][2]["oiChange"], -1500);
}

TEST(Analyze, SweepsCountOncePerStartTypeAndSide) {
  Tape t({100.0, 110.0, 120.0});
  for (std::size_t i = 0; i < 3; ++i) t.ce(i).bid = 240.0, t.ce(i).ask = 250.0;
  t.quiet(21);
  for (std::size_t i = 0; i < 3; ++i) t.trade(t.ce(i), 200.0);
  t.push();
  const Json out = analyze(t.snaps(), 2500000.0);
  EXPECT_EQ(out["rows"].size(), 3u);
  EXPECT_EQ(out["sweeps"], 1);
  EXPECT_EQ(out["blocks"], 3);  // 200 x 250 x 50 is 25 lakh each: the block size itself
}

}  // namespace
}  // namespace vimmer
