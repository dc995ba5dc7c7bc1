/*
 * Feeds hand-built marks and closed trades to _report and checks the lines that come back. Where
 * the full list is compared, an unexpected extra line fails too. Marks keeps the records alive
 * behind its spans, and the trade helper's defaults trip no section, so a test sees only the lines
 * its own values cause.
 */
#include "challenge/report.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace kestrov {
namespace {

using common::Json;
using Lines = std::vector<std::string>;

const ChallengePlan& classic() { return plan_named("classic"); }

double epoch(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return static_cast<double>(*common::day_number(year, month, day) * 86400 + hour * 3600 + minute * 60 + second);
}

// Marks held as the replay holds them.
class Marks {
 public:
  Marks& add(Json mark) {
    records_.push_back(std::move(mark));
    // The first mark is record 2, since record 1 of a ledger is its start.
    held_.push_back(Held{&records_.back(), held_.size() + 2});
    return *this;
  }
  Marks& at(double t, double equity, Json floor) { return add({{"type", "mark"}, {"t", t}, {"equity", equity}, {"dayFloor", floor}}); }
  // The span holds until the next add, which may move held_, and no longer than this object.
  std::span<const Held> held() const { return held_; }

 private:
  // A deque, because push_back leaves its elements where they are; in a vector, growth would leave
  // the Held pointers dangling.
  std::deque<Json> records_;
  std::vector<Held> held_;
};

// open goes in twice, as the second field and as open_time. The default risk is set and below the
// 2% warning level, so neither risk section speaks.
ClosedTrade trade(double net, double open = 0.0, std::optional<double> risk = 0.01) {
  return ClosedTrade{1, open, net, risk, open};
}

TEST(Report, NothingToSay) {
  EXPECT_EQ(_report({}, {}, classic(), 1000, false), Lines{});
  Marks m;
  m.add({{"t", epoch(2025, 3, 5)}, {"equity", 965}}).add({{"t", epoch(2025, 3, 5)}, {"equity", 965}, {"dayFloor", nullptr}});
  EXPECT_EQ(_report({}, m.held(), classic(), 1000, false), Lines{});
}

TEST(Report, NearTheDailyLimit) {
  Marks m;
  m.at(epoch(2025, 3, 5, 10), 965, 958).at(epoch(2025, 3, 5, 11), 970, 958);
  EXPECT_EQ(_report({}, m.held(), classic(), 1000, false), Lines{"05 Mar: you came within 0.7% of the daily loss limit."});

  Marks edges;
  // The gaps are 0, 0.01, -0.008, 0.001, 0.002 and 0.003. The limit itself and the negative one
  // fall out, and 11 March qualifies but comes after the three days allowed.
  edges.at(epoch(2025, 3, 6), 958, 958)     // exactly on the floor
      .at(epoch(2025, 3, 7), 968, 958)      // exactly 0.01 away
      .at(epoch(2025, 3, 8), 950, 958)      // below the floor
      .at(epoch(2025, 3, 9), 959, 958)
      .at(epoch(2025, 3, 10), 960, 958)
      .at(epoch(2025, 3, 11), 961, 958);
  EXPECT_EQ(_report({}, edges.held(), classic(), 1000, false),
            (Lines{"06 Mar: you came within 0.0% of the daily loss limit.",
                   "09 Mar: you came within 0.1% of the daily loss limit.",
                   "10 Mar: you came within 0.2% of the daily loss limit."}));

  // 23:30 UTC on 4 March is 5 March in India.
  Marks late;
  late.at(epoch(2025, 3, 4, 23, 30), 965, 958);
  EXPECT_EQ(_report({}, late.held(), classic(), 1000, true)[0].substr(0, 6), "05 Mar");
  EXPECT_EQ(_report({}, late.held(), classic(), 1000, false)[0].substr(0, 6), "04 Mar");
}

TEST(Report, LateLosses) {
  const double day = epoch(2025, 3, 5);
  std::vector<ClosedTrade> trades;
  for (int i = 0; i < 5; ++i) trades.push_back(trade(-30, day + 14 * 3600));  // late (UTC)
  // 13:59:59 is the last early second. Only the first of these loses, so the early average is 10
  // and 30 / 10 gives 3.0; that loss also extends the five late ones to a run of 6.
  for (int i = 0; i < 5; ++i) trades.push_back(trade(i == 0 ? -10 : 5, day + 13 * 3600 + 3599));
  EXPECT_EQ(_report(trades, {}, classic(), 1000, false),
            (Lines{"Losing trades opened after 14:00 lose 3.0 times as much as earlier ones (5 trades).",
                   "Your longest losing run was 6 trades - stop for the day after 3 losses in a row."}));
  // On the Indian clock 08:30 UTC is already 14:00, so every trade is late.
  for (ClosedTrade& t : trades) t.open_time = day + 8 * 3600 + 1800;
  EXPECT_EQ(_report(trades, {}, classic(), 1000, true).size(), 1u);
  // la exactly 1.5 times ea, and four late trades: no line.
  std::vector<ClosedTrade> even;
  // Wins alternate with losses to keep the losing run short: the longest is 2, where the groups
  // meet.
  for (int i = 0; i < 5; ++i) even.push_back(trade(i % 2 ? 1 : -15, day + 15 * 3600));
  for (int i = 0; i < 5; ++i) even.push_back(trade(i % 2 ? 1 : -10, day));
  EXPECT_EQ(_report(even, {}, classic(), 1000, false), Lines{});
  even.erase(even.begin());
  for (ClosedTrade& t : even) t.net = t.open_time == day ? t.net : -100;
  EXPECT_EQ(_report(even, {}, classic(), 1000, false).size(), 1u);  // only the losing run
}

TEST(Report, RiskStopsAndRuns) {
  // 0.025 and 0.031 are above 2%, 0.02 is not; nullopt counts as a missing stop and 0.0 as
  // neither.
  const std::vector<ClosedTrade> trades = {trade(5, 0, 0.025), trade(5, 0, 0.031), trade(5, 0, 0.01), trade(5, 0, std::nullopt),
                                           trade(5, 0, 0.02), trade(5, 0, 0.0)};
  EXPECT_EQ(_report(trades, {}, classic(), 1000, false),
            (Lines{"2 trades risked more than 2% of the account (largest 3.1%).", "1 trades had no stop loss."}));
  // The net of 0 splits six losses into two runs of 3, one short of the line.
  const std::vector<ClosedTrade> run = {trade(-1), trade(-1), trade(-1), trade(0), trade(-1), trade(-1), trade(-1)};
  EXPECT_EQ(_report(run, {}, classic(), 1000, false), Lines{});
  const std::vector<ClosedTrade> four = {trade(1), trade(-1), trade(-1), trade(-1), trade(-1)};
  EXPECT_EQ(_report(four, {}, classic(), 1000, false),
            Lines{"Your longest losing run was 4 trades - stop for the day after 3 losses in a row."});
}

TEST(Report, UnreadableFieldsFail) {
  Marks m;
  m.add({{"t", 0}, {"dayFloor", 958}});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _report({}, m.held(), classic(), 1000, false); }),
            "Ledger record 2: \"equity\" is missing.");
  // One trade is too few for the late-loss line, yet its time is read and fails the call.
  const std::vector<ClosedTrade> no_time = {ClosedTrade{7, 0.0, 1, 0.01, std::nullopt}};
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _report(no_time, {}, classic(), 1000, false); }),
            "Trade 7: the time of its open cannot be read as a number.");
}

}  // namespace
}  // namespace kestrov
