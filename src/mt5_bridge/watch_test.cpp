/*
 * Runs watch() and quote() against temporary MT5 folders, with a fake EA in the roaming Common
 * Files folder and a fake clock. The first fixture supplies a fresh heartbeat, so require()
 * passes; the second also starts the EA, which then works while quote() sleeps between polls. The
 * list tests compare _watched with the text of watch.txt, since the two must agree. The quote
 * tests set the text of ticks.txt and check the chosen price, the error or the fake time spent.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"

namespace trevane::test {
namespace {

using common::Json;
using testing_support::FakeEa;
using testing_support::Mt5Computer;
using testing_support::Pace;
using testing_support::throws_sentence;
using testing_support::Tick;

std::string no_live(const std::string& symbol) {
  return "No live " + symbol + " price from the MT5 Bridge. Is the symbol at your broker? Check MT5's Market Watch.";
}

class WatchList : public BridgeTest {
 protected:
  // Without a heartbeat, require() would throw before the list is reached.
  WatchList() { ea_.beat(); }

  // "(none)" stands for a file that cannot be read, which keeps a missing watch.txt apart from an
  // empty one.
  std::string watch_file() const { return read_capped(ea_.folder() / "watch.txt", 1 << 20).value_or("(none)"); }

  // Built on computer_, a base class member, which therefore exists before the EA and outlives it.
  FakeEa ea_{computer_.roaming_common()};
};

TEST_F(WatchList, ASymbolAskedForAgainIsListedOnceAndNotRewritten) {
  watch("eurusd");
  EXPECT_EQ(watch_file(), "EURUSD\n");
  // Other text is put in the file as a marker: if the second watch() wrote anything, the marker
  // would be gone.
  Mt5Computer::make_file(ea_.folder() / "watch.txt", "left alone\n");
  watch("EURUSD");
  EXPECT_EQ(watch_file(), "left alone\n");
  EXPECT_EQ(_watched, std::vector<std::string>{"EURUSD"});
}

TEST_F(WatchList, TheFortyNewestStayOldestFirst) {
  std::string want;
  // S0 to S40 are 41 symbols, one over the limit, so S0 drops out and S1 becomes the front.
  for (int i = 0; i <= 40; ++i) {
    watch("S" + std::to_string(i));
    if (i > 0) want += "S" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(_watched.size(), 40u);
  EXPECT_EQ(_watched.front(), "S1");
  EXPECT_EQ(watch_file(), want);
}

TEST_F(WatchList, ADeletedWatchFileIsWrittenAgainWhole) {
  watch("eurusd");
  watch("gbpusd");
  fs::remove(ea_.folder() / "watch.txt");
  // EURUSD is still in the list, so just the missing file causes the write; both symbols return in
  // their old order.
  watch("eurusd");
  EXPECT_EQ(watch_file(), "EURUSD\nGBPUSD\n");
}

TEST_F(WatchList, EmptyAndNonAsciiSymbolsAreRefusedAndTakeNoPlace) {
  // Neither a slash nor a space survives cleaning, so this symbol ends up empty.
  EXPECT_TRUE(throws_sentence<BridgeError>([] { watch("/ /"); }, "Enter a symbol."));
  EXPECT_TRUE(throws_sentence<BridgeError>(
      [] { watch("\xD0\xB3\xD0\xB0\xD0\xB7"); },
      "The symbol \xD0\x93\xD0\x90\xD0\x97 has letters outside A to Z, which the MT5 Bridge cannot send."));
  EXPECT_TRUE(_watched.empty());
  EXPECT_EQ(watch_file(), "(none)");
}

TEST_F(WatchList, NoLiveBridgeLeavesListAndFileAsTheyWere) {
  // A heartbeat 500 seconds old is past FRESH_SECONDS (90). require() throws ahead of any change
  // to the list.
  ea_.beat(500);
  try {
    watch("eurusd");
    FAIL() << "watch passed";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "LOGIN");
  }
  EXPECT_TRUE(_watched.empty());
  EXPECT_EQ(watch_file(), "(none)");
}

// Quotes from an EA that streams ticks.txt between the bridge's polls.
class Quotes : public WatchList {
 protected:
  Quotes() { ea_.start(Pace::kClock); }
};

TEST_F(Quotes, ThePriceIsTheLastElseTheBidElseTheAsk) {
  struct {
    const char* bid;
    const char* ask;
    const char* last;
    double price;
  } cases[] = {
      {"1.1", "1.2", "0", 1.1},
      {"0", "1.2", "0", 1.2},
      {"1.1", "1.2", "1.15", 1.15},
      {"1.1", "1.2", "-1", 1.1},
  };
  for (const auto& c : cases) {
    ea_.set_ticks_text(std::string("EURUSD|EURUSD.x|") + c.bid + "|" + c.ask + "|" + c.last + "|1800000000|12.5\n");
    ea_.pass();
    const Json reply = quote("eurusd");
    EXPECT_EQ(reply["price"], c.price) << c.bid << " " << c.ask << " " << c.last;
  }
  // The text of the last case is still in place: its last price of -1 is passed over for the bid,
  // 1.1. The reply carries the broker's name for the symbol, not the one asked for.
  const Json reply = quote("eurusd");
  EXPECT_EQ(reply, (Json{{"symbol", "EURUSD.x"}, {"price", 1.1}, {"bid", 1.1}, {"ask", 1.2},
                         {"time", 1800000000}, {"volume", 12.5}}));
}

TEST_F(Quotes, TheEaStreamsWhatQuoteWatches) {
  // The EA is given a tick for XAUUSD but answers once the symbol is in watch.txt, so this covers
  // the path from watch() to the reply.
  ea_.add_tick("XAUUSD", Tick{"XAUUSD.m", "2300.5", "2301", "0"});
  EXPECT_EQ(quote("xauusd")["symbol"], "XAUUSD.m");
  EXPECT_EQ(ea_.watched(), std::vector<std::string>{"XAUUSD"});
}

TEST_F(Quotes, NoUsableLineByTheDeadlineIsOffline) {
  struct {
    const char* name;
    // nullopt leaves ticks.txt untouched. That case has to come first, while no text has been set.
    std::optional<std::string> ticks;
  } cases[] = {
      {"no ticks.txt", std::nullopt},
      {"all prices 0", "EURUSD|E|0|0|0|1|1\n"},
      {"wanted in lower case", "eurusd|E|1|1|1|1|1\n"},
      {"six fields", "EURUSD|E|1|1|1|1\n"},
  };
  for (const auto& c : cases) {
    if (c.ticks) ea_.set_ticks_text(*c.ticks);
    // The case before used up fake time. A new heartbeat makes sure the error comes from the
    // missing price and not from a stale bridge.
    ea_.beat();
    const double start = common::now();
    try {
      quote("eurusd", 1.0);
      FAIL() << c.name << ": quote answered";
    } catch (const BridgeError& e) {
      EXPECT_EQ(e.code(), "OFFLINE") << c.name;
      EXPECT_EQ(e.what(), no_live("EURUSD")) << c.name;
    }
    // The full second must have passed: an unusable line is polled again, not reported at once.
    EXPECT_GE(common::now() - start, 1.0) << c.name;
  }
}

// However long a wait the caller asks for, a quote waits 45 s at most (the host's limit for
// one call); the first case fails at once where the cap is missing, so the others (which
// would not end) are not reached.
TEST_F(Quotes, AWaitIsHeldToTheCallLimit) {
  for (const double wait : {100.0, 1e9, 1e300}) {
    ea_.beat();
    const double start = common::now();
    EXPECT_TRUE(throws_sentence<BridgeError>([&] { quote("eurusd", wait); }, no_live("EURUSD"))) << wait;
    const double spent = common::now() - start;
    ASSERT_GE(spent, 45.0) << wait;
    // The loop may pass its deadline by up to one poll's sleep, hence the half second of room.
    ASSERT_LT(spent, 45.5) << wait;
  }
}

TEST_F(Quotes, WaitZeroMakesOnePass) {
  // One pass of the EA before EURUSD has a tick; the quote then finds no price and fails without
  // sleeping.
  ea_.pass();
  EXPECT_TRUE(throws_sentence<BridgeError>([] { quote("eurusd", 0); }, no_live("EURUSD")));
  ea_.set_ticks_text("EURUSD|E|1.5|1.6|0|5|0\n");
  ea_.pass();
  EXPECT_EQ(quote("eurusd", 0)["price"], 1.5);
}

TEST_F(Quotes, AWaitThatCannotEndIsRefused) {
  // A deadline made from NaN compares false with any time, so the loop would have no end.
  EXPECT_TRUE(throws_sentence<BridgeError>([] { quote("eurusd", NAN); }, "The wait must be a number of seconds."));
}

TEST_F(Quotes, ALineWithABadNumberIsPassedOverForALaterSoundOne) {
  // The bid, the time and the volume are bad in turn. The fourth line has eight fields, which is
  // enough, and its symbol F shows that it was the one read.
  ea_.set_ticks_text(
      "EURUSD|E|abc|1.2|0|5|0\n"
      "EURUSD|E|1.1|1.2|1.3|1.5|0\n"  // a time with a point
      "EURUSD|E|1.1|1.2|1.3|5|x\n"
      "EURUSD|F|1.1|1.2|1.3|5|0|extra\n");
  EXPECT_EQ(quote("eurusd")["symbol"], "F");
}

}  // namespace
}  // namespace trevane::test
