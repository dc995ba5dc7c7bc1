/*
 * Checks rates, clean_symbol and parse_answer, the first of them against a fake EA that shares a
 * folder with the bridge. A call writes one line to request.txt, the EA's handler gives the texts
 * it puts in a rates_ file pass by pass, and the tests compare the request the EA saw with the
 * candles or the BridgeError the caller got. The CandleRequests fixture beats first, because rates
 * refuses with LOGIN when no bridge is live. Waits are measured on common::now(), and the tests
 * with threads check that calls take turns at the one request file.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace trevane::test {
namespace {

using common::Json;
using testing_support::Bar;
using testing_support::FakeEa;
using testing_support::Mt5Computer;
using testing_support::Pace;
using testing_support::RatesAnswer;
using testing_support::RatesRequest;
using testing_support::throws_sentence;

constexpr const char* kNoAnswer =
    "The MT5 Bridge did not answer. Check in MT5 that the EA is running (a smiley / blue hat on its chart) and "
    "Algo Trading is on.";

// The bars differ in time alone, so a test that uses them can tell by times_of which ones came
// through and in what order.
std::vector<Bar> bars_at(std::initializer_list<std::int64_t> times) {
  std::vector<Bar> out;
  for (auto t : times) out.push_back({t, 1.1, 1.2, 1.0, 1.15, 42});
  return out;
}

std::vector<std::int64_t> times_of(const Rates& r) {
  std::vector<std::int64_t> out;
  for (const auto& c : r.candles) out.push_back(c.time);
  return out;
}

// A live bridge whose EA answers between the bridge's polls.
class CandleRequests : public BridgeTest {
 protected:
  // The heartbeat comes before any call, as rates looks for a live bridge before it looks at its
  // arguments.
  CandleRequests() {
    ea_.beat();
    ea_.start(Pace::kClock);
  }

  // The EA answers every request with the texts `make` gives, one per pass.
  void answer_with(std::function<std::vector<std::string>(const RatesRequest&)> make) {
    ea_.on_rates([make](const RatesRequest& r) { return RatesAnswer{make(r)}; });
  }

  // The text "(none)" stands for whatever read_capped gives nothing for: no file, one over 4096
  // bytes or one that cannot be read.
  std::string request_file() const { return read_capped(ea_.folder() / "request.txt", 4096).value_or("(none)"); }

  // Directory order is unspecified, so the result is fit for a comparison with an empty list but
  // not for one with several names in a fixed order.
  std::vector<std::string> answer_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ea_.folder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("rates_", 0) == 0) out.push_back(name);
    }
    return out;
  }

  FakeEa ea_{computer_.roaming_common()};
};

TEST(CleanSymbol, UpperCaseLettersDigitsAndFourMarks) {
  // Marks outside the kept set are dropped, not replaced, so "us_30 (cash)" closes up to
  // US_30CASH. The 40 letters of the third case are cut to 32. Upper case may lengthen the text,
  // as the sharp s becomes SS. An accented letter survives here and is refused later by
  // sendable_symbol. The literal "stra\xC3\x9F" "e" is split because the hex escape would
  // otherwise take the e as a further digit.
  struct {
    std::string_view symbol;
    std::string want;
  } cases[] = {
      {" eur/usd.m ", "EURUSD.M"},
      {"xau-usd#", "XAU-USD#"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"},
      {"us_30 (cash)", "US_30CASH"},
      {"/ /", ""},
      {"stra\xC3\x9F" "e", "STRASSE"},
      {"\xC3\xA9ur", "\xC3\x89UR"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_symbol(c.symbol), c.want) << c.symbol;
}

TEST_F(CandleRequests, CountIsClampedAndTheSymbolCleaned) {
  // Counts are held to 10 through 50000: -5 and 3 go out as 10, 12 passes unchanged, and 120000
  // goes out as 50000. The values 10 and 50000 themselves show that both ends belong to the range.
  struct {
    std::int64_t count;
    std::int64_t sent;
  } cases[] = {{0, 10}, {-5, 10}, {3, 10}, {10, 10}, {12, 12}, {50000, 50000}, {120000, 50000}};
  for (const auto& c : cases) {
    const Rates reply = rates(" eur/usd.m ", "M15", c.count);
    const RatesRequest sent = ea_.requests().back();
    EXPECT_EQ(sent.count, c.sent) << c.count;
    EXPECT_EQ(sent.symbol, "EURUSD.M") << c.count;
    EXPECT_EQ(sent.timeframe, "M15");
    EXPECT_EQ(sent.before, 0);
    // The EA's default answer holds as many bars as the request asks for, so the reply's size
    // follows the clamped count and not the caller's.
    EXPECT_EQ(reply.candles.size(), static_cast<std::size_t>(c.sent)) << c.count;
  }
}

TEST_F(CandleRequests, TheRequestLineStaysAndTheAnswerFileGoes) {
  const Rates reply = rates("eurusd", "H1", 20);
  EXPECT_EQ(reply.broker_symbol, "EURUSD");
  EXPECT_EQ(reply.digits, 5);
  const RatesRequest sent = ea_.requests().back();
  EXPECT_TRUE(std::regex_match(sent.id, std::regex("[0-9a-f]{12}"))) << sent.id;
  // The fields are id, symbol, timeframe, count and before, in that order, with 0 where the caller
  // gave no time before. The line is still there after the call, while the answer file has been
  // removed.
  EXPECT_EQ(request_file(), sent.id + "|EURUSD|H1|20|0\n");
  EXPECT_EQ(answer_files(), std::vector<std::string>{});
  // The same arguments again must still get a new id, so an id belongs to one call and not to what
  // was asked.
  rates("eurusd", "H1", 20);
  EXPECT_NE(ea_.requests().back().id, sent.id);
  const Json json = to_json(reply);
  EXPECT_EQ(testing_support::keys_of(json), (std::vector<std::string>{"brokerSymbol", "candles", "digits"}));
  EXPECT_EQ(testing_support::keys_of(json["candles"][0]),
            (std::vector<std::string>{"time", "open", "high", "low", "close", "volume"}));
}

TEST_F(CandleRequests, BeforeIsSentWholeButFiltersAsPassed) {
  // The EA here ignores the limit it was sent and returns a bar at 301, so the bridge's own filter
  // has to drop it. The request carries 300, the whole part of 300.7, but the filter compares with
  // 300.7, which is why the bar at 300 stays.
  answer_with([](const RatesRequest& r) { return std::vector{testing_support::rates_ok(r, "X", "5", bars_at({299, 300, 301}))}; });
  const Rates reply = rates("EURUSD", "M1", 10, 300.7);
  EXPECT_EQ(ea_.requests().back().before, 300);
  EXPECT_EQ(times_of(reply), (std::vector<std::int64_t>{299, 300}));
}

TEST_F(CandleRequests, HeaderVariants) {
  // A missing broker field falls back to the cleaned symbol of the request, while a field that is
  // present but empty stays empty. Digits must be a plain whole number: "5.0", " 5" and an empty
  // field all leave them unset. Lower-case "wait" and "error" are not the statuses WAIT and ERROR,
  // so those answers are read as candles like an OK.
  struct {
    const char* header;  // after "#<id>"
    std::string broker;
    std::optional<std::int64_t> digits;
  } cases[] = {
      {"|OK|EURUSD.x|7200|5", "EURUSD.x", 5},
      {"|OK", "EURUSD", std::nullopt},
      {"|OK|EURUSD.x|0|5.0", "EURUSD.x", std::nullopt},
      {"|OK||0|", "", std::nullopt},
      {"|OK|X|0| 5", "X", std::nullopt},
      {"|wait|X|0|2", "X", 2},
      {"|error|X|0|3", "X", 3},
  };
  for (const auto& c : cases) {
    const std::string header = c.header;
    answer_with([header](const RatesRequest& r) { return std::vector{"#" + r.id + header + "\n100,1,2,0.5,1.5,7\n"}; });
    const Rates reply = rates("eurusd", "M1", 10);
    EXPECT_EQ(reply.broker_symbol, c.broker) << c.header;
    EXPECT_EQ(reply.digits, c.digits) << c.header;
    EXPECT_EQ(reply.candles.size(), 1u) << c.header;
  }
  // Two leading "#" read like one, and an id that is not the request's is still the answer.
  answer_with([](const RatesRequest&) { return std::vector<std::string>{"##other|OK|Y|0|3\n"}; });
  EXPECT_EQ(rates("eurusd", "M1", 10).broker_symbol, "Y");
}

TEST_F(CandleRequests, RowsThatDoNotReadAreSkipped) {
  // A row needs at least six fields that read as numbers, with a whole number for the time. Extra
  // fields are ignored, spaces around a number are allowed and a negative time is valid. One bad
  // row costs only itself.
  answer_with([](const RatesRequest& r) {
    return std::vector{"#" + r.id + "|OK|X|0|5\r\n"
                       "100,1,2,0.5,1.5,7\r\n"
                       "101,1,2,0.5,1.5\r\n"      // five fields
                       "102.0,1,2,0.5,1.5,7\r\n"  // a time with a point
                       "\r\n"
                       "103,1,2,0.5,abc,7\r\n"
                       "104,1,2,0.5,1.5,7,extra\r\n"
                       " -105 ,1e0, 2 ,0.5,1.5,7\r\n"};
  });
  const Rates reply = rates("eurusd", "M1", 10);
  // The rows keep the order of the file: -105 stays last and is not sorted to the front.
  EXPECT_EQ(times_of(reply), (std::vector<std::int64_t>{100, 104, -105}));
  EXPECT_EQ(reply.candles[0].close, 1.5);
  // The volume is the last field before "\r\n", so it reads as 7 only if the carriage return does
  // not spoil the number.
  EXPECT_EQ(reply.candles[0].volume, 7.0);
}

TEST_F(CandleRequests, AnErrorAnswerGivesTheEasText) {
  // The text shown is the second header field alone: "first|second" gives "MT5: first", and with
  // no such field the word "error" stands in.
  struct {
    const char* answer;
    const char* sentence;
  } cases[] = {
      {"|ERROR|no such symbol", "MT5: no such symbol"},
      {"|ERROR", "MT5: error"},
      {"|ERROR|first|second", "MT5: first"},
  };
  for (const auto& c : cases) {
    const std::string answer = c.answer;
    answer_with([answer](const RatesRequest& r) { return std::vector{"#" + r.id + answer + "\n"}; });
    EXPECT_TRUE(throws_sentence<BridgeError>([] { rates("eurusd", "M1", 10); }, c.sentence)) << c.answer;
    // The answer file has to go on the failing path too, not just when candles are returned.
    EXPECT_EQ(answer_files(), std::vector<std::string>{});
  }
}

TEST_F(CandleRequests, NoAnswerBeforeTheDeadlineIsOffline) {
  // An empty list of texts means that the EA sees the request and never writes an answer.
  answer_with([](const RatesRequest&) { return std::vector<std::string>{}; });
  const double start = common::now();
  try {
    rates("eurusd", "M1", 10, 0, 2.0);
    FAIL() << "rates answered";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "OFFLINE");
    EXPECT_STREQ(e.what(), kNoAnswer);
  }
  EXPECT_GE(common::now() - start, 2.0);
  // Timeout 0: the request is written and never answered.
  EXPECT_TRUE(throws_sentence<BridgeError>([] { rates("gbpusd", "M1", 10, 0, 0); }, kNoAnswer));
  // The first 12 characters are the random id, so the comparison starts after them. The line
  // remains in place although the call gave up.
  EXPECT_EQ(request_file().substr(12), "|GBPUSD|M1|10|0\n");
  // Changed only after the checks above, because the Mac hint is added to the same sentence and
  // they expect it without the hint.
  set_os_kind(OsKind::kMacOs);
  EXPECT_TRUE(throws_sentence<BridgeError>(
      [] { rates("gbpusd", "M1", 10, 0, 0); },
      std::string(kNoAnswer) + " On a Mac, keep MT5 open; quit and reopen it once so App Nap stays off for it."));
}

// However long a wait the caller asks for, one call waits 45 s at most (the host's limit
// for one call); the first case fails at once where the cap is missing, so the others
// (which would not end) are not reached.
TEST_F(CandleRequests, AWaitIsHeldToTheCallLimit) {
  answer_with([](const RatesRequest&) { return std::vector<std::string>{}; });
  // 1e300 is still finite, so it has to be brought down to the cap and not refused as INFINITY is.
  for (const double timeout : {100.0, 1e9, 1e300}) {
    // Each round uses up 45 s on the clock, and a heartbeat that has grown too old would end the
    // next call with LOGIN instead of the wait under test.
    ea_.beat();
    const double start = common::now();
    EXPECT_TRUE(throws_sentence<BridgeError>([&] { rates("eurusd", "M1", 10, 0, timeout); }, kNoAnswer)) << timeout;
    const double spent = common::now() - start;
    ASSERT_GE(spent, 45.0) << timeout;
    ASSERT_LT(spent, 45.5) << timeout;
  }
}

// A call that asks for a long wait on a silent EA holds the request turn for 45 s at most,
// and the next call waits for the turn within its own 45 s, then gets its answer.
TEST_F(CandleRequests, ALongWaitDoesNotHoldTheNextCallPastItsLimit) {
  // EURUSD is met with silence and any other symbol is answered at once, so the delay of the
  // second call comes from the turn and not from the EA.
  ea_.on_rates([](const RatesRequest& r) {
    if (r.symbol == "EURUSD") return RatesAnswer{};
    return RatesAnswer{{testing_support::rates_ok(r, r.symbol, "5", bars_at({1}))}};
  });
  const double start = common::now();
  // The thread writes first_spent and first_error without a lock, so they may be read only after
  // first.join().
  double first_spent = 0.0;
  std::string first_error;
  std::thread first([&] {
    try {
      rates("eurusd", "M1", 10, 0, 600);
    } catch (const BridgeError& e) {
      first_error = e.what();
    }
    first_spent = common::now() - start;
  });
  // The first request is out and a few seconds of its wait have passed.
  ASSERT_TRUE(testing_support::wait_until([&] { return !ea_.requests().empty() && common::now() > start + 5; }));
  const double second_start = common::now();
  const Rates second = rates("gbpusd", "M1", 10, 0, 600);
  const double second_spent = common::now() - second_start;
  first.join();
  EXPECT_EQ(first_error, kNoAnswer);
  EXPECT_LT(first_spent, 45.5);
  EXPECT_EQ(second.broker_symbol, "GBPUSD");
  EXPECT_LT(second_spent, 45.0);
  ASSERT_EQ(ea_.requests().size(), 2u);
  EXPECT_EQ(ea_.requests()[1].symbol, "GBPUSD");
}

// How a call on a thread of its own ended; `error` and `code` are read once `done` is set.
struct CallOutcome {
  std::atomic<bool> done{false};
  std::string error;
  std::string code;
};

// Steps the clock on until the call has ended.
void step_until(testing_support::SteppedClock& clock, const CallOutcome& call) {
  // One step of 50 s is longer than the 45 s limit of a call. The loop repeats because a step may
  // come before the call has begun its wait, and the short real sleep lets the call's thread run
  // between steps.
  while (!call.done) {
    clock.advance(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs `call` on a thread into `out`; however the test ends, the clock is stepped on until
// the call has ended, and the thread is joined.
std::unique_ptr<testing_support::ServingThread> call_on_thread(testing_support::SteppedClock& clock, CallOutcome& out,
                                                               std::function<void()> call) {
  return std::make_unique<testing_support::ServingThread>(
      [&out, call] {
        try {
          call();
        } catch (const BridgeError& e) {
          out.error = e.what();
          out.code = e.code();
        }
        // Set last: a reader that sees done as true through the atomic also sees the finished
        // error and code.
        out.done = true;
      },
      [&clock, &out] { step_until(clock, out); });
}

// A call that finds the turn taken waits for it within its own timeout, not the call limit:
// while a first call holds the turn on a silent EA, a second call with timeout 1 is refused
// as busy before the first call ends, and writes no request. The clock moves only when the
// test steps it, so the first call cannot end while the second waits.
TEST_F(CandleRequests, AWaitForTheTurnEndsAtTheCallsOwnTimeout) {
  ea_.on_rates([](const RatesRequest&) { return RatesAnswer{}; });
  // The EA has to notice the first request while nobody is stepping the clock, so it cannot keep
  // the clock's pace that the fixture gave it.
  ea_.start(Pace::kRealTime);
  testing_support::ScopedSteppedClock stepped(common::now());
  testing_support::SteppedClock& clock = stepped.clock();
  // Beaten again once the stepped clock is in force, so that the bridge counts as live by the time
  // the calls will read.
  ea_.beat();
  // Declared before the two threads and so destroyed after them. The threads write into these, and
  // the stepping that ends them reads done, even when an ASSERT leaves the test early.
  CallOutcome first, second;
  const auto first_thread = call_on_thread(clock, first, [] { rates("eurusd", "M1", 10, 0, 1e9); });
  ASSERT_TRUE(testing_support::wait_until([&] { return !ea_.requests().empty(); }));
  // The second call may start only when the first has written its request and is asleep in its
  // wait, which means that it holds the turn.
  ASSERT_TRUE(clock.wait_sleeping(1));
  const auto second_thread = call_on_thread(clock, second, [] { rates("GBPUSD", "H1", 10, 0, 1); });
  // Time goes on in steps of 0.1 s to 40 s at most, short of the first call's 45 s.
  for (int step = 0; step < 400 && !second.done; ++step) {
    // Time moves on once a call is asleep on the clock, so the steps are not used up before anyone
    // is waiting for them.
    clock.wait_sleeping(1);
    clock.advance(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(second.done.load());
  EXPECT_FALSE(first.done.load());
  EXPECT_EQ(second.error, "The MT5 Bridge is still busy with another candle request. Try again in a moment.");
  EXPECT_EQ(second.code, "OFFLINE");
  // A single request shows that the refused call left request.txt alone and did not overwrite the
  // line the first call is waiting on.
  ASSERT_EQ(ea_.requests().size(), 1u);
  EXPECT_EQ(ea_.requests()[0].symbol, "EURUSD");
  // The first call is still waiting here, so the clock has to pass its limit before first.error
  // may be read.
  step_until(clock, first);
  EXPECT_EQ(first.error, kNoAnswer);
}

TEST_F(CandleRequests, AnEmptyOrOneFieldAnswerIsNoAnswerYet) {
  answer_with([](const RatesRequest& r) {
    // The three texts are what successive passes find: an empty file, a header with the id alone,
    // then a whole answer. The first two lack a status field, so the bridge must go on waiting and
    // not return an empty reply or an error.
    return std::vector{std::string(), "#" + r.id + "\n", testing_support::rates_ok(r, "X", "5", bars_at({1, 2}))};
  });
  EXPECT_EQ(times_of(rates("eurusd", "M1", 10)), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(CandleRequests, AHalfWrittenAnswerIsNotTakenForASmallerOne) {
  answer_with([](const RatesRequest& r) {
    const std::string whole = testing_support::rates_ok(r, "X", "5", bars_at({1, 2, 3, 4}));
    // Taking the first half would give a reply with fewer than four bars and no sign that any were
    // lost.
    return std::vector{whole.substr(0, whole.size() / 2), whole};
  });
  EXPECT_EQ(times_of(rates("eurusd", "M1", 10)), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(CandleRequests, WaitIsAnsweredByResendingWithTheTime) {
  answer_with([](const RatesRequest& r) {
    // The handler tells the two sendings apart by resent_at, which is unset on the first, so WAIT
    // is given once and the bars follow.
    if (!r.resent_at) return std::vector{testing_support::rates_wait(r)};
    return std::vector{testing_support::rates_ok(r, "X", "5", bars_at({7}))};
  });
  const double start = common::now();
  EXPECT_EQ(times_of(rates("eurusd", "M1", 10)), (std::vector<std::int64_t>{7}));
  const auto sent = ea_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].id, sent[0].id);
  ASSERT_TRUE(sent[1].resent_at);
  // The stamp is in whole seconds, so the start is cut down as well: a start of 1000.9 and a stamp
  // of 1000 must pass.
  EXPECT_GE(*sent[1].resent_at, static_cast<std::int64_t>(start));
  // The resent line is the first one with the time as a sixth field. The id stays the same, so it
  // remains one request to the EA.
  EXPECT_EQ(sent[1].line, sent[0].line + "|" + std::to_string(*sent[1].resent_at));
}

TEST_F(CandleRequests, WaitFollowedBySilenceIsOffline) {
  // A WAIT does not free the call from its deadline: after the resend nothing comes, and the 3 s
  // timeout still ends it.
  answer_with([](const RatesRequest& r) {
    if (!r.resent_at) return std::vector{testing_support::rates_wait(r)};
    return std::vector<std::string>{};
  });
  try {
    rates("eurusd", "M1", 10, 0, 3.0);
    FAIL() << "rates answered";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "OFFLINE");
  }
}

TEST_F(CandleRequests, TwoCallsAtOnceAreServedOneAfterTheOther) {
  std::atomic<int> overlaps{0};
  const fs::path folder = ea_.folder();
  // The handler runs when a request is seen and before its own answer exists, so any rates_ file
  // found then belongs to another call. The counter is atomic because it is shared across threads.
  ea_.on_rates([&overlaps, folder](const RatesRequest& r) {
    // The earlier call's answer is gone before the next request is written.
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().rfind("rates_", 0) == 0) ++overlaps;
    }
    // The broker symbol repeats the requested one, so an answer handed to the wrong caller would
    // show in a or b.
    return RatesAnswer{{testing_support::rates_ok(r, r.symbol, "5", bars_at({1}))}};
  });
  Rates a, b;
  std::thread first([&] { a = rates("eurusd", "M1", 10); });
  std::thread second([&] { b = rates("gbpusd", "M1", 10); });
  first.join();
  second.join();
  EXPECT_EQ(a.broker_symbol, "EURUSD");
  EXPECT_EQ(b.broker_symbol, "GBPUSD");
  EXPECT_EQ(ea_.requests().size(), 2u);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(CandleRequests, OldAnswersLeftBehindAreRemovedWhenARequestStarts) {
  // Removal needs both the rates_ name and enough age: 601 s is old enough and 10 s is not, while
  // notes.csv stays at 6000 s because of its name.
  const fs::path old_answer = Mt5Computer::make_file(ea_.folder() / "rates_0123456789ab.csv", "#x|OK\n");
  const fs::path recent = Mt5Computer::make_file(ea_.folder() / "rates_ba9876543210.csv", "#x|OK\n");
  const fs::path other = Mt5Computer::make_file(ea_.folder() / "notes.csv", "");
  testing_support::set_file_time(old_answer, common::now() - 601);
  testing_support::set_file_time(recent, common::now() - 10);
  testing_support::set_file_time(other, common::now() - 6000);
  rates("eurusd", "M1", 10);
  EXPECT_FALSE(fs::exists(old_answer));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(CandleRequests, RefusalsComeBeforeAnythingIsWritten) {
  // A "|" in the timeframe would add a field to the request line, and a newline would end it
  // early, so both are refused and not cleaned away.
  struct {
    const char* symbol;
    const char* timeframe;
    const char* sentence;
  } cases[] = {
      {"/ /", "M1", "Enter a symbol."},
      {"\xC3\xA9ur", "M1", "The symbol \xC3\x89UR has letters outside A to Z, which the MT5 Bridge cannot send."},
      {"eurusd", "", "The timeframe must be letters and digits, such as M15 or H1."},
      {"eurusd", "M1|9", "The timeframe must be letters and digits, such as M15 or H1."},
      {"eurusd", "M 1", "The timeframe must be letters and digits, such as M15 or H1."},
      {"eurusd", "M1\n", "The timeframe must be letters and digits, such as M15 or H1."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<BridgeError>([&] { rates(c.symbol, c.timeframe, 10); }, c.sentence)) << c.symbol;
  }
  // NAN is passed as the time before; the next call passes INFINITY as the timeout. Each has its
  // own sentence.
  EXPECT_TRUE(throws_sentence<BridgeError>([] { rates("eurusd", "M1", 10, NAN); },
                                          "The time before must be a number of Unix seconds."));
  EXPECT_TRUE(throws_sentence<BridgeError>([] { rates("eurusd", "M1", 10, 0, INFINITY); },
                                          "The timeout must be a number of seconds."));
  EXPECT_EQ(request_file(), "(none)");
  EXPECT_TRUE(ea_.requests().empty());
}


using NoBridge = BridgeTest;

TEST_F(NoBridge, RatesRaisesLoginBeforeLookingAtTheSymbol) {
  try {
    // The symbol "/ /" cleans to nothing and would give "Enter a symbol." with code BRIDGE. LOGIN
    // therefore shows that the check for a live bridge ran first.
    rates("/ /", "M1", 10);
    FAIL() << "rates passed";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "LOGIN");
  }
}

TEST(ParseAnswer, FiftyThousandRowsReadInOrder) {
  std::string text = "#a|OK|X|0|5\n";
  for (int i = 0; i < 50000; ++i) text += std::to_string(i) + ",1.1,1.2,1.0,1.15,3\n";
  // 50000 rows is the largest count rates will send. A before of 0 sets no limit, otherwise the
  // rows with times from 0 to 49999 would be filtered out.
  const Rates reply = parse_answer(text, "X", 0);
  ASSERT_EQ(reply.candles.size(), 50000u);
  EXPECT_EQ(reply.candles.back().time, 49999);
}

}  // namespace
}  // namespace trevane::test
