/*
 * Tests the choices made after the hall of fame: the check rules, the variety rule, the trial pool
 * and the sorting of unseen-part reports. The row helper builds candidates with good statistics,
 * and a test changes single values to cross a limit. FakeReports supplies prepared reports and
 * notes the order they were asked for, which shows which candidates were reported and how often.
 */
#include "evolution/run/check_part.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evolution/data/constants.hpp"

namespace marnix {
namespace {

using common::Json;

// The t value is left at its default; the tests set a candidate's score directly instead.
TradeStats check_stats(std::int64_t trades, double win, double pf, double exp) {
  TradeStats s;
  s.trades = trades;
  s.win = win;
  s.pf = pf;
  s.exp = exp;
  return s;
}

TEST(CheckPart, KeepsTheRules) {
  // A rule of 10 trades would need 8.5, so the floor of 15 decides in the two rows that use it.
  Json loose = PASS_DEFAULTS();
  loose["trades"] = 10.0;
  const struct {
    const char* row;
    Json rules;
    TradeStats check;
    bool want;
  } rows[] = {
      {"34 of 40 is enough", PASS_DEFAULTS(), check_stats(34, 0.6, 1.5, 0.1), true},
      {"33 of 40 is not", PASS_DEFAULTS(), check_stats(33, 0.7, 2.0, 0.1), false},
      {"15 with a rule of 10", loose, check_stats(15, 0.6, 1.5, 0.1), true},
      {"14 with a rule of 10", loose, check_stats(14, 0.6, 1.5, 0.1), false},
      {"win below", PASS_DEFAULTS(), check_stats(50, 0.59, 1.5, 0.1), false},
      {"pf below", PASS_DEFAULTS(), check_stats(50, 0.6, 1.49, 0.1), false},
      {"expectancy exactly 0", PASS_DEFAULTS(), check_stats(50, 0.6, 1.5, 0.0), false},
  };
  // The rejected rows each miss one limit by a small step, so the row's name in a failure message
  // points to the rule that changed.
  for (const auto& row : rows) EXPECT_EQ(keeps_rules(row.check, row.rules), row.want) << row.row;
}

// With 50 trades, a pf of 1.5 and positive expectancies on both parts, a row is fit for the trial
// pool unless the test alters it. Its id sits in the genome's "_id", where trial_pool looks.
CheckCandidate row(const std::string& id, double score, const std::string& trigger,
                   std::vector<std::string> filters = {}, const std::string& side = "both", bool ok = true) {
  CheckCandidate c;
  c.ok = ok;
  c.score = score;
  Json fl = Json::array();
  for (const auto& f : filters) fl.push_back({{"type", f}});
  c.genome = Json{{"trigger", {{"type", trigger}}}, {"filters", fl}, {"side", side}, {"_id", id}};
  c.learn = check_stats(50, 0.6, 1.5, 0.2);
  c.check = check_stats(50, 0.6, 1.5, 0.2);
  return c;
}

std::vector<std::string> ids_of(const std::vector<CheckCandidate>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.genome["_id"].get<std::string>());
  return out;
}

// In the first case the limit per trigger type stops c to f, even with other sides. In the second,
// y comes first by score and x, with the same filters swapped, is dropped as a repeat, while z has
// its own shape. Of the six equal scores, the last falls to FINALISTS.
TEST(CheckPart, DiverseFinalists) {
  const struct {
    const char* name;
    std::vector<CheckCandidate> rows;
    std::vector<std::string> want;
  } cases[] = {
      {"two of one trigger type at most",
       {row("a", 6, "macd", {"trend"}), row("b", 5, "macd", {"volume"}), row("c", 4, "macd", {"htf"}),
        row("d", 3, "macd", {"window"}), row("e", 2, "macd", {}, "long"), row("f", 1, "macd", {}, "short")},
       {"a", "b"}},
      {"filters in another order are one shape",
       {row("x", 2, "orb", {"trend", "volume"}), row("y", 3, "orb", {"volume", "trend"}), row("z", 1, "orb", {"trend"})},
       {"y", "z"}},
      {"another side is another shape", {row("l", 1, "vwap", {}, "long"), row("s", 1, "vwap", {}, "short")}, {"l", "s"}},
      {"at most five, equal scores in order",
       {row("1", 1, "macd"), row("2", 1, "orb"), row("3", 1, "vwap"), row("4", 1, "renko"), row("5", 1, "donchian"),
        row("6", 1, "squeeze")},
       {"1", "2", "3", "4", "5"}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(diverse(c.rows)), c.want) << c.name;
}

// Reports whose unseen t, pass and trial marks come from a table keyed by genome id.
struct FakeReports {
  struct Mark {
    double t;
    bool passed;
    bool trial;
  };
  std::map<std::string, Mark> marks;
  std::vector<std::string> asked;

  ReportFn fn() {
    // The function keeps a pointer to this object, so the object must outlive it. An id missing
    // from `marks` makes at() throw, which fails the test on an unexpected report.
    return [this](const CheckCandidate& r) {
      const std::string id = r.genome["_id"].get<std::string>();
      asked.push_back(id);
      const Mark m = marks.at(id);
      return Json{{"id", id}, {"passed", m.passed}, {"trial", m.trial}, {"unseen", {{"t", m.t}}}};
    };
  }
};

std::vector<std::string> report_ids(const std::vector<Json>& reports) {
  std::vector<std::string> out;
  for (const Json& r : reports) out.push_back(r["id"].get<std::string>());
  return out;
}

TEST(CheckPart, ChampionsAreCutToThree) {
  Job job(Json::object());
  const std::vector<CheckCandidate> candidates = {row("a", 5, "macd"), row("b", 4, "orb"), row("c", 3, "vwap"),
                                                  row("d", 2, "renko"), row("e", 1, "donchian")};
  FakeReports fake;
  fake.marks = {{"a", {1.0, true, false}}, {"b", {3.0, true, false}}, {"c", {2.0, true, false}},
                {"d", {3.0, true, false}}, {"e", {0.5, true, false}}};
  const Reports out = unseen_part(job, candidates, fake.fn());
  // b and d tie at 3.0 and keep the order in which they were reported; c follows with 2.0, and a
  // and e are cut.
  EXPECT_EQ(report_ids(out.champions), (std::vector<std::string>{"b", "d", "c"}));
  // The dropped champions were never seen, so the trial search reports them again.
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"a", "b", "c", "d", "e", "a", "e"}));
  // The second round files its reports under `failed`, even those marked as passed.
  EXPECT_EQ(report_ids(out.failed), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(job.progress().phase, "Looking for strategies to put on trial");
}

TEST(CheckPart, ClosestPoolNeverGivesChampions) {
  Job job(Json::object());
  const std::vector<CheckCandidate> candidates = {row("a", 5, "macd", {}, "both", false),
                                                  row("b", 4, "orb", {}, "both", false)};
  FakeReports fake;
  fake.marks = {{"a", {1.0, true, false}}, {"b", {2.0, false, true}}};
  const Reports out = unseen_part(job, candidates, fake.fn());
  EXPECT_TRUE(out.champions.empty());
  // a is marked as passed but its row is not ok, so it cannot be a champion. Failures stay in
  // reporting order and are not sorted by t.
  EXPECT_EQ(report_ids(out.failed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(report_ids(out.trials), (std::vector<std::string>{"b"}));
  // Both ids are already reported, which leaves the trial pool empty, and the search changes the
  // phase only when the pool has candidates.
  EXPECT_EQ(job.progress().phase, "Opening the unseen part");
}

TEST(CheckPart, TrialSearchSkipped) {
  const std::vector<CheckCandidate> three = {row("a", 5, "macd", {}, "both", false), row("b", 4, "orb", {}, "both", false),
                                             row("c", 3, "vwap", {}, "both", false)};
  FakeReports fake;
  fake.marks = {{"a", {1.0, false, true}}, {"b", {2.0, false, true}}, {"c", {2.0, false, true}}};
  Job job(Json::object());
  const Reports out = unseen_part(job, three, fake.fn());
  EXPECT_EQ(out.trials.size(), 3u);
  EXPECT_EQ(fake.asked.size(), 3u);

  // A stopped job looks for no trials either.
  std::vector<CheckCandidate> kept = {row("k", 5, "macd")};
  // k keeps the rules and is the one finalist, so p could be reported just through the trial
  // search.
  kept.push_back(row("p", 1, "orb", {}, "both", false));
  FakeReports stopped;
  stopped.marks = {{"k", {1.0, false, false}}, {"p", {1.0, false, true}}};
  Job stopping(Json::object());
  stopping.stop = true;
  unseen_part(stopping, kept, stopped.fn());
  EXPECT_EQ(stopped.asked, (std::vector<std::string>{"k"}));
}

TEST(CheckPart, TrialPoolRules) {
  std::vector<CheckCandidate> rows;
  rows.push_back(row("fine", 1, "macd"));
  rows.push_back(row("seen", 1, "macd"));
  rows.push_back(row("flat", 1, "macd"));
  rows.back().check.exp = 0.0;
  rows.push_back(row("few", 1, "macd"));
  // 9 and 10 lie on either side of the lower limit for check trades: 9 is turned down and 10 is
  // accepted.
  rows.back().check.trades = 9;
  rows.push_back(row("ten", 1, "macd"));
  rows.back().check.trades = 10;
  rows.push_back(row("weak", 1, "macd"));
  rows.back().check.pf = 1.09;
  rows.push_back(row("learn-loss", 1, "macd"));
  rows.back().learn.exp = -0.1;
  EXPECT_EQ(ids_of(trial_pool(rows, {"seen"})), (std::vector<std::string>{"fine", "ten"}));
}

}  // namespace
}  // namespace marnix
