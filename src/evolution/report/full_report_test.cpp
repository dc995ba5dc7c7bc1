/*
 * Tests the full report of one strategy in two ways. The FullReport tests run the whole path, from
 * candles through prepare and splits to full_report, and compare structure, borders, refusals and
 * repeatability. The Verdict tests skip the measuring: they fill the chance and robustness results
 * by hand and hand them to the verdict step, so a single rule can be put exactly on its limit. The
 * sentences are compared word for word, so a change of wording or rounding shows up here as well.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/report/report.hpp"
#include "evolution/report/report_steps.hpp"
#include "evolution/data/test_data.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;
using test_data::keys;

// The _id set here is what comes back as the report's id.
Json finalist() {
  Json genome = test_data::quick_genome();
  genome["_id"] = "g-1";
  return genome;
}

// Goes through prepare so that the candles and the run configuration belong together. Fields in
// extra replace those of the same name in the body.
Prepared market(std::size_t n, Json extra = Json::object()) {
  Json body = {{"candles", test_data::records(test_data::walk(n, 900))}, {"tf", 900}, {"cost", 0.01}};
  body.update(extra);
  return prepare(body);
}

// Keeps the order of the list, so the comparisons below fix the order of the checks as well as
// their names.
std::vector<std::string> check_keys(const Json& checks) {
  std::vector<std::string> out;
  for (const Json& c : checks) out.push_back(c["key"]);
  return out;
}

TEST(FullReport, BuildsTheWholeRecordTheSameEveryTime) {
  const Prepared p = market(1800);
  const Splits parts = splits(1800);
  std::vector<std::string> lines;
  const Json report = full_report(p.data, finalist(), p.cfg, 0.5, parts, TradeStats{}, TradeStats{},
                                  [&](const std::string& line) { lines.push_back(line); });
  // The comparison is between vectors, so moving a field in the report fails this test just as
  // removing one does.
  EXPECT_EQ(keys(report), (std::vector<std::string>{"name", "genome", "id", "rules", "learn", "check", "unseen", "all",
                                                    "passed", "missed", "checks", "luck", "beatsRandom", "stretches",
                                                    "nearby", "regimes", "without5", "topMonth", "mc", "equity",
                                                    "marks", "plan", "howTo", "why", "stopAtr", "trial",
                                                    "trialChecks"}));
  EXPECT_EQ(check_keys(report["checks"]),
            (std::vector<std::string>{"win", "pf", "trades", "wilson", "exp", "dd", "luck", "cost", "stretch",
                                      "nearby", "regime", "random", "best5", "month", "lookahead", "stop"}));
  EXPECT_EQ(check_keys(report["trialChecks"]),
            (std::vector<std::string>{"t_parts", "t_pf", "t_trades", "t_luck", "t_cost", "t_look", "t_stop"}));
  EXPECT_EQ(report["id"], "g-1");
  // The equity curve has one point per trade of the whole run, not one per bar.
  EXPECT_EQ(report["equity"].size(), report["all"]["trades"].get<std::size_t>());
  EXPECT_EQ(report["nearby"].size(), 5u);
  EXPECT_EQ(report["stretches"].size(), 6u);
  // The six stretches cover the time without a gap at the end: the last one closes on the last
  // bar, and the first two share their border time.
  EXPECT_EQ(report["stretches"][5]["to"], p.data.t().back());
  EXPECT_EQ(report["stretches"][0]["to"], report["stretches"][1]["from"]);
  EXPECT_LE(report["marks"]["check"].get<std::int64_t>(), report["marks"]["unseen"].get<std::int64_t>());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("<b>Trend Cross</b>"), std::string::npos);
  // A search limited to position 0 makes this a prefix test: the log line has to open with the
  // coloured verdict mark.
  EXPECT_EQ(lines[0].rfind("<span class=", 0), 0u);

  // A second market is built so that no series stored in the first data set can be reused. This
  // call also passes no log function, which shows that logging leaves the report unchanged.
  const Prepared again = market(1800);
  EXPECT_EQ(full_report(again.data, finalist(), again.cfg, 0.5, parts, TradeStats{}, TradeStats{}).dump(),
            report.dump());
}

// The report's text worked out in a child process.
std::string report_in_child(std::size_t n) {
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = fork();
  if (pid == 0) {
    // The child only writes and the parent only reads, so each closes the end it doesn't use.
    close(fds[0]);
    const Prepared p = market(n);
    const std::string text =
        full_report(p.data, finalist(), p.cfg, 0.5, splits(static_cast<std::int64_t>(n)), TradeStats{}, TradeStats{})
            .dump();
    std::size_t done = 0;
    // One write may take only part of the text, because a pipe holds a limited amount. The loop
    // goes on from the bytes already sent and stops on an error.
    while (done < text.size()) {
      const ssize_t k = write(fds[1], text.data() + done, text.size() - done);
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    // Leaves without exit handlers or a flush of inherited output buffers, so the child neither
    // repeats the test program's output nor carries on with its remaining tests.
    _exit(0);
  }
  // The parent's copy of the write end must be closed before reading. With it open, the pipe would
  // not report its end and the loop below would wait forever.
  close(fds[1]);
  std::string out;
  char buf[65536];
  // Reads to the end before waiting for the child. In the other order, a report larger than the
  // pipe's buffer would block the child's write while the parent waited for its exit.
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(k));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(FullReport, TheSameInputsGiveTheSameReportInAnotherProcess) {
  // This report is finished before the fork. The child starts from a copy of this process but
  // builds its own market and report from the same inputs.
  const Prepared p = market(1200);
  const std::string here =
      full_report(p.data, finalist(), p.cfg, 0.5, splits(1200), TradeStats{}, TradeStats{}).dump();
  EXPECT_EQ(report_in_child(1200), here);
}

// Candle times count from 1970: a first candle inside its first second is a bar at second 0,
// and the report (look-ahead audit included) is built on it like on any other.
TEST(FullReport, AFirstCandleInsideTheFirstSecondIsReported) {
  // The walk starts at time 0 and its first candle is moved to 0.25, which is kept as second 0.
  // With 600 bars there are more than enough cut points for the 12 named in the sentence below.
  Json candles = test_data::records(test_data::walk(600, 900, 0));
  candles[0]["time"] = 0.25;
  const Prepared p = prepare(Json{{"candles", candles}, {"tf", 900}, {"cost", 0.01}});
  ASSERT_EQ(p.data.t()[0], 0);
  const Json report = full_report(p.data, finalist(), p.cfg, 0.5, splits(600), TradeStats{}, TradeStats{});
  const auto look = std::find_if(report["checks"].begin(), report["checks"].end(),
                                 [](const Json& c) { return c["key"] == "lookahead"; });
  ASSERT_NE(look, report["checks"].end());
  EXPECT_EQ((*look)["text"], "Look-ahead audit: 0 differences in 12 cut histories");
  EXPECT_EQ((*look)["ok"], true);
}

TEST(FullReport, RefusesPartsOutOfOrder) {
  const Prepared p = market(400);
  // Three different breaks of the order: the first part ends after the second (300 > 200), the
  // first part ends inside the warm-up (100 < 220), and the total is not the number of candles
  // (500 against 400).
  for (const Splits& parts : {Splits{300, 200, 400}, Splits{100, 300, 400}, Splits{300, 350, 500}}) {
    EXPECT_EQ(testing_support::error_of<common::ValueError>(
                  [&] { full_report(p.data, finalist(), p.cfg, 0.5, parts, TradeStats{}, TradeStats{}); })
                  .rfind("The parts must be three whole numbers a <= b <= n", 0),
              0u);
  }
}

TEST(FullReport, OneBarAfterTheWarmUpIsEnough) {
  // 221 candles leave only bar 220 after the warm-up. With a = b = 220 the learn and check parts
  // are empty and the unseen part is that one bar, which is too little for a trade.
  const Prepared p = market(WARMUP + 1);
  const Json report = full_report(p.data, finalist(), p.cfg, 0.5, Splits{WARMUP, WARMUP, WARMUP + 1}, TradeStats{},
                                  TradeStats{});
  EXPECT_EQ(report["unseen"]["trades"], 0);
  // Six stretches are reported even for a single bar, and the first start and the last end both
  // fall on it.
  ASSERT_EQ(report["stretches"].size(), 6u);
  EXPECT_EQ(report["stretches"][0]["from"], p.data.t()[WARMUP]);
  EXPECT_EQ(report["stretches"][5]["to"], p.data.t()[WARMUP]);
  // One candle fewer leaves nothing after the warm-up, so the same kind of split is refused
  // instead of giving an empty report.
  const Prepared none = market(WARMUP);
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] {
              full_report(none.data, finalist(), none.cfg, 0.5, Splits{WARMUP, WARMUP, WARMUP}, TradeStats{},
                          TradeStats{});
            }),
            "The parts must be three whole numbers a <= b <= n from 220 on, n being the 220 candles and more than 220, "
            "not 220, 220, 220.");
}

// The verdict of hand-made measurements on a small market.
class Verdict : public ::testing::Test {
 public:
  // Sets values that satisfy both the full and the trial rules, so a test that changes one field
  // sees the effect of that field alone. Values a test leaves alone must stay inside the limits,
  // or the pass and trial outcomes below change too.
  Verdict() : p(market(400)), g(finalist()) {
    c.su = passing();
    c.sa = passing();
    c.s_cost.total = 1.0;
    c.luck = 0.0025;
    c.beats_random = 1.0;
    c.positive_stretches = 6;
    r.nearby_ok = 1.0;
    r.regimes = {detail::RegimeResult{20, 0.2}, detail::RegimeResult{20, 0.1}, detail::RegimeResult{20, 0.3}};
    r.regimes_ok = true;
    r.without5 = 3.0;
    r.top_month = 0.2;
    r.month_cap = 0.25;
    // Nine months go with the plain 25% cap, whose sentence names no month count. The rows below
    // with fewer months and a higher cap expect the count in the text.
    for (int m = 0; m < 9; ++m) r.months[std::to_string(m)] = 1.0;
    r.atr_stop = 1.4;
  }
  // One trade record used for the learn, check, unseen and whole results. Its numbers agree with
  // each other: 50 trades at 0.3R make the total of 15R.
  static TradeStats passing() {
    TradeStats s;
    s.trades = 50;
    s.win = 0.7;
    s.pf = 2.0;
    s.exp = 0.3;
    s.total = 15.0;
    s.dd = 4.0;
    s.wilsonLow = 0.55;
    s.avgWin = 1.0;
    s.avgLoss = 1.0;
    return s;
  }
  // Builds a new setup on each call, so a changed configuration takes effect, and passes an empty
  // log function, which the verdict has to accept.
  Json run(const Json& cfg) {
    detail::ReportSetup s = detail::report_setup(p.data, g, cfg, 0.5, splits(400));
    return detail::verdict(s, c, r, passing(), passing(), {});
  }
  Json run() { return run(p.cfg); }
  // Looks through the full checks first and the trial checks second. Trial keys start with t_, so
  // a key such as luck cannot pick up its trial twin. An unknown key gives null.
  static Json check(const Json& report, const std::string& key) {
    for (const Json& list : {report["checks"], report["trialChecks"]}) {
      for (const Json& k : list) {
        if (k["key"] == key) return k;
      }
    }
    return nullptr;
  }
  // The market comes before the measurements because the setup in run refers to its data and
  // configuration.
  Prepared p;
  Json g;
  detail::ChanceTests c;
  detail::Robustness r;
};

TEST_F(Verdict, EveryCheckHoldingPasses) {
  const Json report = run();
  EXPECT_TRUE(report["passed"]);
  // The trial rules hold here too, yet trial is false: it marks a strategy that missed a full
  // rule, not one that passed.
  EXPECT_FALSE(report["trial"]);
  EXPECT_TRUE(report["missed"].empty());
  // The hand-made statistics carry counts but no list of trades, so the curve is empty and both
  // marks stay at 0.
  EXPECT_TRUE(report["equity"].empty());
  EXPECT_EQ(report["marks"].dump(), R"({"check":0,"unseen":0})");
}

TEST_F(Verdict, TiesAndTheirSentences) {
  using Change = std::function<void(Verdict&)>;
  // Each row puts one value on or near its limit. Rules worded as a minimum or maximum hold on the
  // limit itself, such as a win rate of 60% or a drawdown of 12R. Rules worded as above fail
  // there, such as a lowest likely win rate of 50%. The stop has a little slack: 0.999 holds and
  // 0.9989 fails, though both are written as 1.00. In the t_parts row an average of 0 fails the
  // check while the sentence still shows the totals of +15.0R.
  const struct {
    const char* key;
    Change change;
    bool ok;
    const char* text;
  } cases[] = {
      {"win", [](Verdict& v) { v.c.su.win = 0.6; }, true, "Win rate 60% on the unseen part (needs 60%)"},
      {"pf", [](Verdict& v) { v.c.su.pf = 1.5; }, true, "Profit factor 1.50 on the unseen part (needs 1.50)"},
      {"trades", [](Verdict& v) { v.c.su.trades = 40; }, true, "40 trades on the unseen part (needs 40)"},
      {"wilson", [](Verdict& v) { v.c.su.wilsonLow = 0.5; }, false, "Lowest likely win rate 50% (needs above 50%)"},
      {"exp", [](Verdict& v) { v.c.su.exp = 0.0; }, false, "Average trade +0.00R after costs (needs above 0)"},
      {"dd", [](Verdict& v) { v.c.sa.dd = 12.0; }, true, "Deepest drawdown 12.0R (at most 12R)"},
      {"luck", [](Verdict& v) { v.c.luck = 0.05; }, true, "Chance it is luck 5.0% (at most 5%)"},
      {"luck", [](Verdict& v) { v.c.luck = 0.031; }, true, "Chance it is luck 3.1% (at most 5%)"},
      {"luck", [](Verdict& v) { v.c.luck = 1.0; }, false, "Chance it is luck 100.0% (at most 5%)"},
      {"cost", [](Verdict& v) { v.c.s_cost.total = 0.0; }, false, "Costs 50% higher: +0.0R"},
      {"stretch", [](Verdict& v) { v.c.positive_stretches = 5; }, true, "5 of 6 stretches of time positive"},
      {"nearby", [](Verdict& v) { v.r.nearby_ok = 0.8; }, true, "Settings \u00b120% stay positive in 80% of cases"},
      {"regime", [](Verdict& v) { v.r.regimes_ok = false; }, false,
       "Up / down / sideways: up +0.20R (20), down +0.10R (20), sideways +0.30R (20)"},
      {"random", [](Verdict& v) { v.c.beats_random = 0.95; }, true,
       "Better than 95% of random entries with the same exits"},
      {"best5", [](Verdict& v) { v.r.without5 = 0.0; }, false, "Without its 5 best trades: +0.0R"},
      {"month", [](Verdict& v) { v.r.top_month = 0.25; }, true, "Best month makes 25% of the profit (at most 25%)"},
      {"month",
       [](Verdict& v) {
         // No months at all is an allowed state: the sentence then counts 0 months, and a share of
         // 100% fails the 60% cap.
         v.r.months.clear();
         v.r.month_cap = 0.6;
         v.r.top_month = 1.0;
       },
       false, "Best month makes 100% of the profit (at most 60% over 0 months)"},
      {"month",
       [](Verdict& v) {
         // Four equal months with a share set exactly on the 50% cap, which still holds.
         v.r.months = {{"a", 1.0}, {"b", 1.0}, {"c", 1.0}, {"d", 1.0}};
         v.r.month_cap = 0.5;
         v.r.top_month = 0.5;
       },
       true, "Best month makes 50% of the profit (at most 50% over 4 months)"},
      {"lookahead", [](Verdict& v) { v.r.look = {12, 2}; }, false, "Look-ahead audit: 2 differences in 12 cut histories"},
      {"stop", [](Verdict& v) { v.r.atr_stop = 0.999; }, true, "Stop 1.00 \u00d7 ATR (at least 1), costs at most 0.2R a trade"},
      {"stop", [](Verdict& v) { v.r.atr_stop = 0.9989; }, false, "Stop 1.00 \u00d7 ATR (at least 1), costs at most 0.2R a trade"},
      {"t_pf", [](Verdict& v) { v.c.su.pf = 1.2; }, true, "Profit factor 1.20 on the unseen part (trial needs 1.20)"},
      {"t_trades", [](Verdict& v) { v.c.su.trades = 20; }, true, "20 trades on the unseen part (trial needs 20)"},
      {"t_luck", [](Verdict& v) { v.c.luck = 0.1; }, true, "Chance it is luck 10.0% (trial needs at most 10%)"},
      {"t_parts", [](Verdict& v) { v.c.su.exp = 0.0; }, false,
       "Positive in all three parts: learn +15.0R, check +15.0R, unseen +15.0R"},
  };
  for (const auto& row : cases) {
    Verdict& v = *this;
    // Both records are saved whole and put back after the row. Otherwise the changes would add up,
    // and a later row would be judged with the failures of earlier ones.
    const detail::ChanceTests c0 = c;
    const detail::Robustness r0 = r;
    row.change(v);
    const Json k = check(run(), row.key);
    // The message includes the sentence because several rows share a key, so the key alone
    // wouldn't tell which one failed.
    EXPECT_EQ(k["ok"], row.ok) << row.key << ": " << row.text;
    EXPECT_EQ(k["text"], row.text) << row.key;
    c = c0;
    r = r0;
  }
}

TEST_F(Verdict, TriesShrinkTheLuckLimits) {
  // Works on a copy, so the fixture's own configuration keeps its single try.
  Json cfg = p.cfg;
  cfg["tries"] = 3;
  // The limits are divided by the tries: 5% / 3 is written as 1.7% and 10% / 3 as 3.3%. The chance
  // itself, 0.25%, is written as 0.2%.
  c.luck = 0.0025;
  const Json report = run(cfg);
  EXPECT_EQ(check(report, "luck")["text"], "Chance it is luck 0.2% (at most 1.7%, 3 timeframes tried)");
  EXPECT_EQ(check(report, "t_luck")["text"], "Chance it is luck 0.2% (trial needs at most 3.3%, 3 timeframes tried)");
  // The check compares with the unrounded rule, so 40 trades fail against 40.5, while the sentence
  // drops the fraction and shows 40.
  cfg["rules"]["trades"] = 40.5;
  c.su.trades = 40;
  const Json k = check(run(cfg), "trades");
  EXPECT_FALSE(k["ok"]);
  EXPECT_EQ(k["text"], "40 trades on the unseen part (needs 40)");
}

TEST_F(Verdict, ATradeRuleBeyond64BitsShowsItsWholeNumber) {
  // 1e19 is above the largest signed 64-bit whole number, about 9.22e18, so the text can't come
  // from a plain cast to that type. The row of -40.5 shows that the fraction is cut toward zero:
  // -40, not -41.
  const struct {
    double trades;
    bool ok;
    const char* text;
  } rows[] = {
      {1e19, false, "50 trades on the unseen part (needs 10000000000000000000)"},
      {-1e19, true, "50 trades on the unseen part (needs -10000000000000000000)"},
      {-40.5, true, "50 trades on the unseen part (needs -40)"},
  };
  for (const auto& row : rows) {
    Json cfg = p.cfg;
    cfg["rules"]["trades"] = row.trades;
    const Json k = check(run(cfg), "trades");
    EXPECT_EQ(k["ok"], row.ok) << row.trades;
    EXPECT_EQ(k["text"], row.text) << row.trades;
  }
}

TEST_F(Verdict, AMissedRuleWithTheTrialRulesHoldingGoesOnTrial) {
  // 1.3 lies between the trial limit of 1.20 and the full limit of 1.50, so exactly one full rule
  // is missed and the trial rules still hold.
  c.su.pf = 1.3;
  std::vector<std::string> lines;
  detail::ReportSetup s = detail::report_setup(p.data, g, p.cfg, 0.5, splits(400));
  const Json report = detail::verdict(s, c, r, passing(), passing(), [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(report["passed"]);
  EXPECT_TRUE(report["trial"]);
  // The raw string needs its own delimiter x because the sentence ends in a bracket followed by a
  // quote, which would close a plain raw string early.
  EXPECT_EQ(report["missed"].dump(), R"x(["Profit factor 1.30 on the unseen part (needs 1.50)"])x");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "<span class=\"y\">\u25d0 on trial</span> <b>Trend Cross</b> - Profit factor 1.30 on the unseen "
                      "part (needs 1.50)");
  c.su.pf = 2.0;
  lines.clear();
  detail::verdict(s, c, r, passing(), passing(), [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines.at(0), "<span class=\"g\">\u2713 passed</span> <b>Trend Cross</b> \u00b7 unseen win 70% \u00b7 PF 2.00");
}

}  // namespace
}  // namespace marnix
