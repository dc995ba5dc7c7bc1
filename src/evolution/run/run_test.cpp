/*
 * Tests whole runs from request body to result, and on their own the functions that rank reports,
 * pick the closest miss and write the tip and closing line. Whole runs use generated candles and a
 * fixed seed; one of them makes full reports, the others get NO_REPORTS. The single functions are
 * checked against small hand-made reports, mostly in tables whose first field names the row in a
 * failure message.
 */
#include "evolution/run/run.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

using common::Json;

// A small request that differs between tests just in its number of bars: 5 generations of 30
// genomes on 900-second candles, with a fixed seed so that the outcome repeats.
Json body_of(std::size_t bars) {
  return Json{{"candles", test_data::records(test_data::walk(bars))}, {"segment", "crypto"}, {"tf", 900},
              {"generations", 5}, {"population", 30}, {"seed", 3}};
}

// No strategy reaches the unseen part in these runs.
const Reporter NO_REPORTS = [](const RunState&, Job&) { return ReportFn(); };

TEST(Run, RefusesTooLittleHistory) {
  Job job(body_of(1719));
  try {
    run_with(job, NO_REPORTS);
    // Reached only if run_with returned; without it, a run that wrongly went ahead would pass this
    // test.
    ADD_FAILURE() << "1719 bars ran";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Too little history: 1,719 candles. The Marnix needs at least 1,720 - choose more history or a lower "
                 "timeframe.");
  }
  EXPECT_EQ(job.progress().log_total, 0);
}

TEST(Run, SmallRunEndsDone) {
  // Exactly the minimum, so the limit is inclusive. After 220 warm-up bars, 1500 are left to split
  // into 900, 300 and 300.
  Job job(body_of(1720));
  const Json result = run_with(job, NO_REPORTS);
  const Progress p = job.progress();
  ASSERT_GE(p.log.size(), 3u);
  EXPECT_EQ(p.log[0].second, "Loaded <b>1,720 candles</b> · learn 900 · check 300 · <b>unseen 300 locked</b>");
  // rfind from position 0 tests for a prefix; the rest of the plan depends on the data.
  EXPECT_EQ(p.log[1].second.rfind("<span class=\"y\">🧠 Thinking:</span> Starts with ", 0), 0u) << p.log[1].second;
  EXPECT_EQ(p.log.back().second, "<span class=\"r\">No strategy passed today.</span>");
  EXPECT_EQ(p.phase, "Done");
  ASSERT_EQ(result.size(), 21u);
  EXPECT_EQ(result["split"], (Json{{"learn", 900}, {"check", 300}, {"unseen", 300}}));
  EXPECT_EQ(result["candles"], 1720);
  // 5 generations of 30 genomes.
  EXPECT_EQ(result["tested"], 150);
  EXPECT_EQ(result["tfName"], "15m");
  EXPECT_EQ(result["segmentName"], "Crypto");
  EXPECT_TRUE(result["from"].is_number_integer());
  EXPECT_EQ(result["from"], test_data::kDay0);
  // The last of 1720 candles opens 1719 steps of 900 seconds after the first.
  EXPECT_EQ(result["to"], test_data::kDay0 + 900 * 1719);
  EXPECT_TRUE(result["closest"].is_null());
  EXPECT_EQ(result["dna"], p.dna);
}

TEST(Run, StopDuringTheGenerationsReturnsTheStoppedRecord) {
  Job job(body_of(1720));
  // Raised before the run begins. Loading and the plan still go through, because run_with does not
  // look at the flag until evolve has returned; gen staying 0 shows that no generation was
  // counted.
  job.stop = true;
  EXPECT_EQ(run_with(job, NO_REPORTS), (Json{{"stopped", true}}));
  const Progress p = job.progress();
  EXPECT_EQ(p.phase, "Stopped");
  EXPECT_EQ(p.gen, 0);
  EXPECT_EQ(p.log.size(), 2u);  // the split and the plan: no check part
}

TEST(Run, MinLearnAndThirds) {
  const struct {
    double trades;
    std::int64_t want;
  } rows[] = {{12, 40}, {13, 41}, {40, 128}, {10, 40}};
  // Covers both sides of the minimum: 10 x 3.2 = 32 is raised to 40, while 40 x 3.2 = 128 passes
  // unchanged.
  for (const auto& row : rows) EXPECT_EQ(min_learn_of(Json{{"trades", row.trades}}), row.want) << row.trades;
  // For 10 bars the offsets are 0, 10/3 = 3, 20/3 = 6 and 10, so the last part takes the spare
  // bar.
  EXPECT_EQ(thirds_of(WARMUP + 10), (std::array<std::int64_t, 4>{220, 223, 226, 230}));
  EXPECT_EQ(thirds_of(WARMUP + 11), (std::array<std::int64_t, 4>{220, 223, 227, 231}));
}

// A report cut down to what the tested functions read: a name, the list of missed rules and the t
// of the unseen part, by which reports are ranked.
Json report(double t, std::vector<std::string> missed = {}, const std::string& name = "Trend Cross") {
  return Json{{"name", name}, {"missed", missed}, {"unseen", {{"t", t}}}};
}

// Holds the phrase that tip_of searches for; other missed texts, such as "x" below, do not count.
const char* const SHORT = "fewer than 40 trades on the unseen part";

TEST(Run, Tips) {
  const Json cheap_fast = {{"tf", 300}, {"cost", 0.02}};
  const std::string cost_tip =
      "On 5m candles most moves are smaller than the costs (0.02% a side), so most signals are skipped (a trade's costs "
      "may be at most 0.2R). 15m or 1h with 2 years, or Hunt, gives the Marnix far more to work with.";
  const std::string few = "Most finalists had too few trades on the unseen part. ";
  const std::string more = few + "Use more history (2 years or Max), a lower timeframe, or Hunt.";
  const std::string newest = few + "This run already used the newest 75,000 candles: try a lower timeframe, or Hunt.";
  const Json slow = {{"tf", 900}, {"cost", 0.05}};
  // The three lists in reports are champions, failed and trials, in that order. Rows sit on either
  // side of each limit: tf 300 and 301, cost 0.02 and 0.019, 70,000 and 69,999 candles. One short
  // report is enough among three (3 / 2 = 1) but not among four (4 / 2 = 2), and it counts
  // wherever the phrase stands in its missed list.
  const struct {
    const char* row;
    Reports reports;
    Json cfg;
    std::int64_t candles;
    std::string want;
  } rows[] = {
      {"cost tip", {}, cheap_fast, 5000, cost_tip},
      {"tf 301", {}, {{"tf", 301}, {"cost", 0.02}}, 5000, ""},
      {"cost 0.019", {}, {{"tf", 300}, {"cost", 0.019}}, 5000, ""},
      {"champions never get a tip", {{report(1.0)}, {}, {}}, cheap_fast, 5000, ""},
      {"one of three short", {{}, {report(1, {SHORT}), report(1), report(1)}, {}}, slow, 5000, more},
      {"one of four short", {{}, {report(1, {SHORT}), report(1), report(1), report(1)}, {}}, slow, 5000, ""},
      {"two of four short", {{}, {report(1, {SHORT}), report(1, {"x", SHORT}), report(1), report(1)}, {}}, slow, 5000, more},
      {"70,000 candles", {{}, {report(1, {SHORT})}, {}}, slow, 70000, newest},
      {"69,999 candles", {{}, {report(1, {SHORT})}, {}}, slow, 69999, more},
      {"no failures", {}, slow, 5000, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(tip_of(row.reports, row.cfg, row.candles), row.want) << row.row;
  // float_repr keeps the decimal of a whole number, so a cost of 1 reads "1.0%".
  EXPECT_NE(tip_of({}, {{"tf", 60}, {"cost", 1.0}}, 10).find("(1.0% a side)"), std::string::npos);
}

TEST(Run, RankingAndClosest) {
  const std::vector<Json> trials = {report(1.0, {}, "a"), report(2.0, {}, "b"), report(2.0, {}, "c"),
                                    report(0.5, {}, "d"), report(3.0, {}, "e")};
  std::vector<std::string> names;
  for (const Json& r : ranked_trials(trials, 2)) names.push_back(r["name"]);
  // The t values 3, 2 and 2 are kept, with "b" ahead of "c" because it came first; 1.0 and 0.5
  // fall outside the three places.
  EXPECT_EQ(names, (std::vector<std::string>{"e", "b", "c"}));
  EXPECT_TRUE(ranked_trials(trials, 3).empty());
  EXPECT_EQ((*closest_of({}, trials))["name"], "e");
  // With equal t the first failure wins, as the comparison in closest_of is strict.
  EXPECT_EQ((*closest_of({}, {report(1.0, {}, "x"), report(1.0, {}, "y")}))["name"], "x");
  // One champion is enough to rule out a closest miss, however many reports failed.
  EXPECT_FALSE(closest_of({report(1.0)}, trials));
  EXPECT_FALSE(closest_of({}, {}));
}

TEST(Run, ClosestThatIsOnTrialKeepsItsRankAndTree) {
  const auto with_id = [](Json r, const char* id) {
    r["id"] = id;
    return r;
  };
  const std::vector<Json> failed = {with_id(report(1.0, {}, "a"), "aa"), with_id(report(3.0, {}, "b"), "bb")};
  // The same report as failed[1], which has the highest t, but with the rank and tree it would get
  // on trial.
  Json shown = failed[1];
  shown["rank"] = 1;
  shown["tree"] = Json::array({Json{{"id", "bb"}, {"level", 0}}});
  // Same t as the closest one but another id, and placed first in the rows below: matching by
  // score or position would pick this one by mistake.
  const Json other = with_id(report(3.0, {}, "c"), "cc");
  const struct {
    const char* row;
    std::vector<Json> trials;
    bool ranked;
  } rows[] = {
      {"on trial", {other, shown}, true},
      {"not on trial", {other}, false},
      {"no trials", {}, false},
  };
  for (const auto& row : rows) {
    const auto closest = closest_of({}, failed, row.trials);
    ASSERT_TRUE(closest) << row.row;
    EXPECT_EQ((*closest)["name"], "b") << row.row;
    // The name is "b" in each row, so rank and tree are what tell the trial's version from the
    // plain failed report.
    EXPECT_EQ(closest->contains("rank"), row.ranked) << row.row;
    EXPECT_EQ(closest->contains("tree"), row.ranked) << row.row;
  }
  // Reports without ids (never in a run) are not matched to one another.
  EXPECT_FALSE(closest_of({}, {report(2.0)}, {Json{{"rank", 1}}})->contains("rank"));
}

TEST(Run, ClosingLines) {
  // The "trials" row holds a failure too, which must not change the line. The "closest" row has
  // two missed rules, of which the first is shown, and its "&" and "<" must come out escaped.
  const struct {
    const char* row;
    Reports reports;
    std::optional<Json> closest;
    std::string want;
  } rows[] = {
      {"champions", {{report(1), report(2)}, {}, {}}, std::nullopt,
       "<span class=\"y\">✓ Done.</span> <b>2</b> passed every rule on the unseen part."},
      {"trials", {{}, {report(1)}, {report(1)}}, std::nullopt,
       "<span class=\"y\">◐ On trial:</span> <b>1</b> positive in every part but short of the full rules - paper-test "
       "before trusting them."},
      {"nothing", {}, std::nullopt, "<span class=\"r\">No strategy passed today.</span>"},
      {"closest", {}, report(1, {"win < 60%", "pf"}, "A&B"),
       "<span class=\"r\">No strategy passed today.</span> Closest: <b>A&amp;B</b> - win &lt; 60%"},
      {"closest missing nothing", {}, report(1, {}, "VWAP Reclaim"),
       "<span class=\"r\">No strategy passed today.</span> Closest: <b>VWAP Reclaim</b>"},
  };
  for (const auto& row : rows) EXPECT_EQ(closing_line(row.reports, row.closest), row.want) << row.row;
}

// What a seeded run must repeat: everything but the job id and the elapsed time.
std::string seeded_fingerprint() {
  Job job(body_of(1800));
  const Json result = run_with(job, NO_REPORTS);
  const Progress p = job.progress();
  Json log = Json::array();
  for (const auto& line : p.log) log.push_back(line.second);
  return Json{{"result", result}, {"best", p.best_hist}, {"mid", p.mid_hist}, {"grid", p.grid},
              {"mutated", p.mutated}, {"species", p.species}, {"log", log}}
      .dump();
}

// The child computes the fingerprint and sends it through a pipe, and the parent compares it with
// its own. A difference would mean that something besides the seed and the request steers the run.
TEST(Run, SeededRunRepeatsInAnotherProcess) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const std::string text = seeded_fingerprint();
    // A failed or partial write becomes exit code 1, so the parent does not go on to compare a
    // truncated text.
    const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fds[1]);
    // _exit ends the child at once, without exit handlers or a flush of the output buffers copied
    // from the parent, so it neither carries on with the tests nor prints things twice.
    _exit(written ? 0 : 1);
  }
  // The parent has to close its own write end: read reports the end of the data only when no write
  // end is open, so the loop below would otherwise wait for ever.
  close(fds[1]);
  std::string theirs;
  char buf[4096];
  // Reads to the end before waitpid. A text larger than the pipe's buffer blocks the child until
  // it is read, so waiting first could leave both processes stuck.
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int code = -1;
  ASSERT_EQ(waitpid(child, &code, 0), child);
  ASSERT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
  EXPECT_EQ(seeded_fingerprint(), theirs);
}

}  // namespace
}  // namespace marnix

namespace marnix {
namespace {

TEST(Run, ReportsCarryRanksAndTrees) {
  Job job(body_of(2400));
  const Json result = run(job);
  ASSERT_EQ(result.size(), 21u);
  // Either list may be empty, in which case its loop checks nothing; the test does not require
  // that a strategy passes.
  for (const char* list : {"champions", "trials"}) {
    for (std::size_t i = 0; i < result[list].size(); ++i) {
      const Json& r = result[list][i];
      EXPECT_EQ(r["rank"], i + 1) << list;
      ASSERT_FALSE(r["tree"].empty()) << list;
      // A tree begins with the strategy itself at level 0, so its first id has to be the report's
      // own.
      EXPECT_EQ(r["tree"][0]["id"], r["id"]) << list;
      EXPECT_EQ(r["tree"][0]["level"], 0) << list;
    }
  }
  const std::string last = job.progress().log.back().second;
  // Which ending this data leads to is left open; the last line just has to begin like one of the
  // three that closing_line writes.
  EXPECT_TRUE(last.rfind("<span class=\"y\">✓ Done.</span>", 0) == 0 || last.rfind("<span class=\"y\">◐ On trial:", 0) == 0 ||
              last.rfind("<span class=\"r\">No strategy passed today.</span>", 0) == 0)
      << last;
  EXPECT_EQ(job.progress().phase, "Done");
}

}  // namespace
}  // namespace marnix
