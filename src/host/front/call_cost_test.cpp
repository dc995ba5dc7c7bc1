// A call's cost: how its body is spaced or split over reads never makes it smaller; what an
// entry's replies teach is not lowered by a cheap or failed call nor raised for small bodies by
// a large one, is forgotten after a window or two, and an entry that has not taught enough
// asks as a large call; the floor and cap hold.
#include "host/front/call_cost.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::front::BudgetAsk;
using host::front::CallCost;
using host::front::CallCosts;
using host::front::CallReply;
using host::front::Clock;

std::string numbers(std::size_t n) {
  std::string body = "[";
  for (std::size_t i = 0; i < n; ++i) body += (i ? "," : "") + std::to_string(i % 1000) + ".5";
  return body + "]";
}

// Whitespace where a sampler that looks at evenly spread places would look.
std::string padded_where_samples_look(const std::string& body, std::size_t samples, std::size_t sample_bytes) {
  std::string out;
  const std::size_t stride = body.size() / samples;
  for (std::size_t i = 0; i < samples; ++i) {
    out += std::string(sample_bytes, ' ');
    out += body.substr(i * stride, i + 1 == samples ? std::string::npos : stride);
  }
  return out;
}

std::size_t cost_of(const std::string& body, std::size_t piece) {
  CallCost cost;
  for (std::size_t at = 0; at < body.size(); at += piece) cost.arrived(std::string_view(body).substr(at, piece));
  return cost.of_body();
}

TEST(CallCost, HowABodyIsSpacedOrSplitNeverMakesItSmaller) {
  const std::string plain = numbers(200'000);
  const std::size_t want = cost_of(plain, plain.size());
  EXPECT_GE(want, 200'000 * CallCost::kBytesPerValue);
  const struct {
    const char* what;
    std::string body;
    std::size_t piece;
  } cases[] = {
      {"whole, in one read", plain, plain.size()},
      {"in reads of 1 byte", numbers(2'000), 1},
      {"in reads of 16 KiB", plain, 16 * 1024},
      {"padded where 16 samples look", padded_where_samples_look(plain, 16, 4096), 16 * 1024},
      {"padded where 64 samples look", padded_where_samples_look(plain, 64, 4096), 1u << 20},
  };
  for (const auto& c : cases) {
    const std::size_t unpadded = c.body.size() < plain.size() ? cost_of(numbers(2'000), 1 << 20) : want;
    EXPECT_GE(cost_of(c.body, c.piece), unpadded) << c.what;
  }
}

constexpr std::size_t kBudget = 256u << 20;
constexpr std::size_t kFloor = kBudget / 256;
// A known entry's call takes what it holds, at least this: the floor above bounds only calls
// whose replies are not known yet.
constexpr std::size_t kKnownFloor = 64 * 1024;
constexpr std::size_t kDayReply = 3'550'000;

CallCost body_of(const std::string& text) {
  CallCost cost;
  cost.arrived(text);
  return cost;
}

// [[0.1, ...], 5]: `n` prices for screener.sma.
std::string tenths(std::size_t n) {
  std::string body = "[[";
  for (std::size_t i = 0; i < n; ++i) body += (i ? ",0." : "0.") + std::to_string(1 + i % 9);
  return body + "], 5]";
}

const CallCost kDayBody = body_of(R"(["NIFTY", "2025-01-30", "2025-01-06"])");

bool judged_large(const BudgetAsk& ask) { return ask.judged.bytes == std::numeric_limits<std::size_t>::max(); }

// As many replies as make a figure stand.
void teach(CallCosts& costs, CallCosts::Entry entry, const CallCost& body, CallReply reply) {
  for (std::size_t i = 0; i < CallCosts::kTaughtBy; ++i) costs.learn(entry, body, reply);
}

// A table whose clock the test moves.
struct Table {
  explicit Table(Clock::duration window = std::chrono::minutes(5))
      : costs(CallCosts::Options{kBudget, window, [this] { return now; }}) {}
  // Asks as a call that goes on running: its trial, should it be one, held until the table goes.
  BudgetAsk ask(CallCosts::Entry e, const CallCost& body) { return costs.ask(e, body, trials.emplace_back()); }
  // The calls that teach `e` of such a body are all running, so the next one asks as it must
  // while the entry is not taught.
  void teaching(CallCosts::Entry e, const CallCost& body) {
    for (std::size_t i = 0; i < CallCosts::kTaughtBy; ++i) ask(e, body);
  }
  Clock::time_point now{};
  CallCosts costs;
  std::vector<CallCosts::Trial> trials;
};

// The first calls of an entry, as many as teach it, ask by their bodies; the rest ask as large
// calls, a few run at once, until their replies are known; a call that teaches and ends makes
// way for another.
TEST(CallCosts, AnEntryAsksAsALargeCallUntilItsRepliesAreKnown) {
  Table t;
  const CallCosts::Entry day = t.costs.entry("quendal.mock_day");
  ASSERT_TRUE(day.known());
  CallCosts::Trial first, second, third;
  for (CallCosts::Trial* trial : {&first, &second}) {
    const BudgetAsk teaching = t.costs.ask(day, kDayBody, *trial);
    EXPECT_FALSE(judged_large(teaching));
    EXPECT_EQ(teaching.bytes, kFloor);
  }
  const BudgetAsk beyond = t.costs.ask(day, kDayBody, third);
  EXPECT_TRUE(judged_large(beyond));
  EXPECT_EQ(beyond.bytes, kBudget / CallCosts::kUnknownShare) << "a few run at once";
  EXPECT_FALSE(t.costs.ask_again(day, kDayBody, kFloor)) << "asked as large once a worker took it";
  // Neither a refusal nor a fault says what the next call holds; the call that ended makes way.
  t.costs.learn(day, kDayBody, CallReply{400, 120});
  first.reset();
  t.costs.learn(day, kDayBody, CallReply{500, 90});
  EXPECT_FALSE(judged_large(t.costs.ask(day, kDayBody, first)));
  EXPECT_TRUE(judged_large(t.ask(day, kDayBody)));
  // A day with no minutes first: one cheap reply alone does not make a crowd of days small.
  t.costs.learn(day, body_of(R"(["NIFTY", "2025-01-30", "2025-01-04"])"), CallReply{200, 2});
  EXPECT_TRUE(judged_large(t.ask(day, kDayBody)));
  t.costs.learn(day, kDayBody, CallReply{200, kDayReply});
  const BudgetAsk known = t.ask(day, kDayBody);
  EXPECT_EQ(known.bytes, kDayReply);
  EXPECT_EQ(known.judged.bytes, kDayReply);
}

// A call that waits on a peer on a pool of its own asks by its body until its entry is
// taught, and is asked again for nothing more when a worker takes it; taught, it asks what its
// replies hold like any other.
TEST(CallCosts, AnEntryWaitingOnAPeerAsksByItsBodyUntilTaught) {
  Table t;
  const CallCosts::Entry quote = t.costs.entry("trevane.quote", host::front::Untaught::kByItsBody);
  const CallCost body = body_of(R"({"symbol": "EURUSD"})");
  const BudgetAsk first = t.ask(quote, body);
  EXPECT_FALSE(judged_large(first));
  EXPECT_LT(first.bytes, kBudget / CallCosts::kUnknownShare);
  EXPECT_FALSE(t.costs.ask_again(quote, body, first.bytes)) << "asked as large once a worker took it";
  constexpr std::size_t kRates = 5u << 20;
  for (int i = 0; i < 2; ++i) t.costs.learn(quote, body, CallReply{200, kRates});
  EXPECT_EQ(t.ask(quote, body).bytes, kRates);
  EXPECT_EQ(t.costs.ask_again(quote, body, first.bytes)->bytes, kRates);
}

// A call that runs no entry the host knows is answered at once that there is none: it holds
// its body alone, and what it answers teaches nothing.
TEST(CallCosts, ACallOfNoKnownEntryAsksWhatItsBodyHolds) {
  Table t;
  const CallCost large_body = body_of(tenths(100'000));
  for (const CallCosts::Entry none : {t.costs.entry(""), CallCosts::Entry{}}) {
    EXPECT_FALSE(none.known());
    teach(t.costs, none, kDayBody, CallReply{200, kDayReply});
    const BudgetAsk small = t.ask(none, kDayBody);
    EXPECT_EQ(small.bytes, kFloor);
    EXPECT_EQ(small.judged.bytes, kDayBody.of_body());
    const BudgetAsk large = t.ask(none, large_body);
    EXPECT_EQ(large.bytes, large_body.of_body());
    EXPECT_EQ(large.judged.bytes, large_body.of_body());
  }
  // Past the whole budget: all of it, so two such calls never run together.
  const CallCost huge = body_of(tenths(3'000'000));
  ASSERT_GT(huge.of_body(), kBudget);
  const BudgetAsk all = t.ask(t.costs.entry("screener.sma"), huge);
  EXPECT_EQ(all.bytes, kBudget);
  EXPECT_EQ(all.judged.bytes, huge.of_body());
}

TEST(CallCosts, OneCheapOrFailedCallDoesNotLowerWhatAnEntryLearned) {
  Table t;
  const CallCosts::Entry day = t.costs.entry("quendal.mock_day");
  teach(t.costs, day, kDayBody, CallReply{200, kDayReply});
  const struct {
    const char* what;
    CallReply reply;
  } cheap[] = {{"a day with no minutes", {200, 2}}, {"a refusal", {400, 80}}, {"a fault", {500, 60}}};
  for (const auto& c : cheap) {
    t.costs.learn(day, body_of(R"(["NIFTY", "2025-01-30", "2025-01-04"])"), c.reply);
    EXPECT_EQ(t.ask(day, kDayBody).bytes, kDayReply) << c.what;
  }
  EXPECT_EQ(t.ask(t.costs.entry("quendal.mock_day"), kDayBody).bytes, kDayReply) << "one place for one name";
}

TEST(CallCosts, ALargeBodysReplyLeavesSmallBodiesSmallAndScalesLargeOnes) {
  Table t;
  const CallCosts::Entry sma = t.costs.entry("screener.sma");
  const CallCost five = body_of(tenths(5));
  teach(t.costs, sma, five, CallReply{200, 160});
  const BudgetAsk small = t.ask(sma, five);
  EXPECT_FALSE(judged_large(small));
  EXPECT_EQ(small.bytes, kKnownFloor);
  EXPECT_LE(*small.judged.bytes, std::size_t{1024});
  // A larger body than any seen yet is not told by the small bodies' replies.
  const CallCost many = body_of(tenths(100'000));
  t.teaching(sma, many);
  EXPECT_TRUE(judged_large(t.ask(sma, many)));
  // Another client's call of 2,000,000 numbers answers 38 MB.
  teach(t.costs, sma, body_of(tenths(2'000'000)), CallReply{200, 38'000'000});
  EXPECT_EQ(t.ask(sma, five).bytes, small.bytes) << "small calls stay small";
  EXPECT_EQ(t.ask(sma, five).judged.bytes, small.judged.bytes);
  EXPECT_FALSE(judged_large(t.ask(sma, many)));

  // An entry whose reply grows faster than its body's values: its ratio tells larger bodies.
  const CallCosts::Entry days = t.costs.entry("quendal.mock_days");
  const auto padded = [](std::size_t bytes) { return body_of("[" + std::string(bytes - 2, ' ') + "]"); };
  teach(t.costs, days, padded(10'000), CallReply{200, 50'000'000});
  const struct {
    std::size_t body;
    std::size_t least, most;
  } cases[] = {
      {10'000, 50'000'000, 50'010'000},
      {20'000, 100'000'000, 100'010'000},
      {50'000, kBudget / 2, kBudget / 2},  // at most half the budget
      {100'000, kBudget, kBudget},         // past the whole budget, all of it: one at a time
  };
  for (const auto& c : cases) {
    const BudgetAsk ask = t.ask(days, padded(c.body));
    EXPECT_GE(ask.bytes, c.least) << c.body << " bytes";
    EXPECT_LE(ask.bytes, c.most) << c.body << " bytes";
  }
  t.teaching(days, kDayBody);
  EXPECT_TRUE(judged_large(t.ask(days, kDayBody))) << "its small bodies have taught nothing";
}

TEST(CallCosts, WhatAnEntryLearnedStandsAWindowOrTwoAndIsThenForgotten) {
  constexpr auto kWindow = std::chrono::minutes(5);
  const struct {
    const char* what;
    Clock::duration later;
    std::size_t want;  // 0: forgotten, asks as a large call
  } cases[] = {
      {"in the same window", std::chrono::minutes(4), kDayReply},
      {"in the next window", std::chrono::minutes(9), kDayReply},
      {"two windows on", std::chrono::minutes(10), 0},
      {"long after", std::chrono::hours(30), 0},
  };
  for (const auto& c : cases) {
    Table t(kWindow);
    const CallCosts::Entry day = t.costs.entry("quendal.mock_day");
    teach(t.costs, day, kDayBody, CallReply{200, kDayReply});
    t.now += c.later;
    t.teaching(day, kDayBody);
    const BudgetAsk ask = t.ask(day, kDayBody);
    if (c.want == 0) {
      EXPECT_TRUE(judged_large(ask)) << c.what;
    } else {
      EXPECT_EQ(ask.bytes, c.want) << c.what;
    }
  }
  // A smaller reply in the next window stands once the larger one is forgotten.
  Table t(kWindow);
  const CallCosts::Entry day = t.costs.entry("quendal.mock_day");
  teach(t.costs, day, kDayBody, CallReply{200, kDayReply});
  t.now += kWindow;
  teach(t.costs, day, kDayBody, CallReply{200, 2'000'000});
  EXPECT_EQ(t.ask(day, kDayBody).bytes, kDayReply);
  t.now += kWindow;
  EXPECT_EQ(t.ask(day, kDayBody).bytes, 2'000'000u);
}

// A call charged before its entry's first large reply asks again once a worker takes it; the
// figures are read on another thread while the table grows.
TEST(CallCosts, ACallChargedBeforeALargeReplyAsksAgainWhenItIsTaken) {
  Table t;
  const CallCosts::Entry day = t.costs.entry("quendal.mock_day");
  teach(t.costs, day, kDayBody, CallReply{200, 2});  // days with no minutes came first
  const BudgetAsk charged = t.ask(day, kDayBody);
  EXPECT_EQ(charged.bytes, kKnownFloor);
  EXPECT_FALSE(t.costs.ask_again(day, kDayBody, charged.bytes)) << "nothing learned since";
  for (int i = 0; i < 2000; ++i) t.costs.entry("module.entry_" + std::to_string(i));
  t.costs.learn(day, kDayBody, CallReply{200, kDayReply});
  std::optional<BudgetAsk> again;
  std::thread worker([&] { again = t.costs.ask_again(day, kDayBody, charged.bytes); });
  worker.join();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, kDayReply);
  EXPECT_EQ(again->judged.bytes, kDayReply);
  EXPECT_FALSE(t.costs.ask_again(day, kDayBody, kDayReply)) << "its charge holds it already";
  const BudgetAsk unknown = t.ask(CallCosts::Entry{}, kDayBody);
  EXPECT_FALSE(t.costs.ask_again(CallCosts::Entry{}, kDayBody, unknown.bytes));
}

TEST(CallCosts, TheTableHoldsTheEntriesItIsToldOfAndTheFloorAndCapHold) {
  Table t;
  const CallCosts::Entry first = t.costs.entry("module.entry_0");
  teach(t.costs, first, kDayBody, CallReply{200, kDayReply});
  for (std::size_t i = 1; i < CallCosts::kMostKnown; ++i) t.costs.entry("module.entry_" + std::to_string(i));
  // Past its bound, a name shares a place that learns nothing: its calls stay large ones.
  const CallCosts::Entry past = t.costs.entry("module.one_more");
  teach(t.costs, past, kDayBody, CallReply{200, 100});
  t.teaching(past, kDayBody);
  EXPECT_TRUE(judged_large(t.ask(past, kDayBody)));
  EXPECT_EQ(t.ask(first, kDayBody).bytes, kDayReply) << "what was learned stays in place";

  CallCosts small_budget(CallCosts::Options{1u << 20});
  const CallCosts::Entry version = small_budget.entry("host.version");
  std::vector<CallCosts::Trial> teaching(CallCosts::kTaughtBy + 1);
  for (std::size_t i = 0; i < CallCosts::kTaughtBy; ++i) small_budget.ask(version, CallCost{}, teaching[i]);
  const BudgetAsk untaught = small_budget.ask(version, CallCost{}, teaching.back());
  EXPECT_EQ(untaught.bytes, 128u * 1024);
  EXPECT_TRUE(judged_large(untaught)) << "large whatever its charge";
  teach(small_budget, version, CallCost{}, CallReply{200, 20});
  EXPECT_EQ(small_budget.ask(version, CallCost{}, teaching.back()).bytes, 64u * 1024) << "the least floor";
}

}  // namespace
