/*
 * Exercises the synthetic market from its symbol specs up to whole days of minute snapshots. Dates
 * and symbols are fixed, and the history test pins the clock, so expected values can be written
 * out or recomputed through a second call. Many checks compare shared pointers: an equal pointer
 * means a cache hit, a different one means the entry was evicted and rebuilt. The setup and day
 * caches evict by different rules, so the order of calls inside those tests is part of what they
 * prove. The last test forks, to show that the output does not depend on the process that made it.
 */
#include "option_data/mock/mock_market.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "common/time/dates.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_data/store/calendar.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace detail {
// Declared here by hand so the tests can call these two directly; the parameter types must match
// the definitions or the test will not link.
double mock_drawn_step(double base);
std::int64_t mock_drawn_lot(double base);
}  // namespace detail

namespace {

// 09:15 IST of a day plus `seconds`.
double at(const std::string& day, double seconds) { return static_cast<double>(session_start(day)) + seconds; }

TEST(MockSpec, TableRowsAndDrawnSymbols) {
  MockMarket mm;
  MockSpec n = mm.spec("NIFTY");
  EXPECT_EQ(n.base, 24800.0);
  EXPECT_EQ(n.step, 50.0);
  EXPECT_EQ(n.lot, 65);
  EXPECT_EQ(n.cycle, "weekly-tue");
  EXPECT_EQ(n.scale, 1.0);
  EXPECT_EQ(n.iv, 0.115);
  EXPECT_EQ(n.each, 30);
  EXPECT_EQ(n.exchange, "NSE");
  EXPECT_EQ(mm.spec("SENSEX").exchange, "BSE");

  // Lookup is case-sensitive: "nifty" misses the NIFTY row and gets drawn values, just like a
  // symbol that has no row.
  for (const char* sym : {"nifty", "TATAMOTORS", "XYZ"}) {
    MockSpec s = mm.spec(sym);
    // Asking twice must give the same draw, so the two dumps are compared as text.
    EXPECT_EQ(common::dump(to_json(s)), common::dump(to_json(mm.spec(sym)))) << sym;
    EXPECT_EQ(s.base, std::trunc(s.base)) << sym;
    EXPECT_GE(s.base, 250.0);
    EXPECT_LE(s.base, 4000.0);
    EXPECT_NE(s.step, 100.0);
    EXPECT_EQ(s.lot % 25, 0);
    EXPECT_GE(s.lot, 175);
    EXPECT_LE(s.lot, 2800);
    EXPECT_EQ(s.cycle, "monthly");
    EXPECT_EQ(s.scale, 0.03);
    EXPECT_GE(s.iv, 0.22);
    EXPECT_LT(s.iv, 0.34);
    EXPECT_EQ(s.each, 16);
  }
}

// Calls the two drawing helpers directly, since a drawn base seldom lands on the boundary values
// that matter here. Both expected lots are even multiples of 25: 12 * 25 = 300 and 18 * 25 = 450.
TEST(MockSpec, StepTiesAndLotHalves) {
  struct {
    double base, step;
  } steps[] = {{525, 5.0}, {1050, 10.0}, {2450, 20.0}, {250, 2.5}, {4000, 50.0}};
  for (const auto& c : steps) EXPECT_EQ(detail::mock_drawn_step(c.base), c.step) << c.base;
  EXPECT_EQ(detail::mock_drawn_lot(2240), 300);
  EXPECT_EQ(detail::mock_drawn_lot(1600), 450);
}

TEST(MockLevel, AnchorAndEnd) {
  MockMarket mm;
  EXPECT_EQ(mm.level("NIFTY", "2025-01-01"), 24800.0);
  // A day before the anchor of 2025-01-01 reads as the base itself, not as a walk run backwards.
  EXPECT_EQ(mm.level("NIFTY", "2020-06-01"), 24800.0);
  // 2031-08-01 is 2403 days after the anchor, so both dates are beyond the end of the walk and
  // share its last level.
  EXPECT_EQ(mm.level("NIFTY", "2031-08-01"), mm.level("NIFTY", "2032-01-01"));  // past 2400 days
  EXPECT_NE(mm.level("NIFTY", "2025-01-04"), mm.level("NIFTY", "2025-01-03"));  // weekends have their own
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { mm.level("NIFTY", "2025-13-01"); }, "Invalid isoformat string: '2025-13-01'"));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { mm.expiries("NIFTY", "2025-13-01"); }, "Invalid isoformat string: '2025-13-01'"));
}

// Monthly expiries fall on the last Tuesday, and three are listed. An expiry is still listed on
// its own day and gone the day after. The weekly symbols put four weekly dates first. For NIFTY
// the fourth, 2025-01-28, is also the monthly one and appears once, giving six dates; SENSEX has
// Thursday weeklies, so nothing coincides and it gets seven.
TEST(MockExpiries, Calendars) {
  MockMarket mm;
  using V = std::vector<std::string>;
  struct {
    const char* symbol;
    const char* day;
    V want;
  } cases[] = {
      {"BANKNIFTY", "2025-01-01", {"2025-01-28", "2025-02-25", "2025-03-25"}},
      {"BANKNIFTY", "2025-01-28", {"2025-01-28", "2025-02-25", "2025-03-25"}},
      {"BANKNIFTY", "2025-01-29", {"2025-02-25", "2025-03-25", "2025-04-29"}},
      {"BANKNIFTY", "2025-12-31", {"2026-01-27", "2026-02-24", "2026-03-31"}},
      {"NIFTY", "2025-01-01", {"2025-01-07", "2025-01-14", "2025-01-21", "2025-01-28", "2025-02-25", "2025-03-25"}},
      {"SENSEX", "2025-01-01",
       {"2025-01-02", "2025-01-09", "2025-01-16", "2025-01-23", "2025-01-28", "2025-02-25", "2025-03-25"}},
      {"TATAMOTORS", "2025-01-01", {"2025-01-28", "2025-02-25", "2025-03-25"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mm.expiries(c.symbol, c.day), c.want) << c.symbol << " " << c.day;
}

TEST(MockSetup, DayModelInvariants) {
  MockMarket mm;
  EXPECT_EQ(mm._setup("NIFTY", "2025-01-14", "2025-01-04"), nullptr);  // Saturday
  EXPECT_EQ(mm._setup("NIFTY", "2025-01-07", "2025-01-08"), nullptr);  // settled the day before
  // The expiry day itself still trades, so it has a setup; null begins one day later.
  SetupPtr on_expiry = mm._setup("NIFTY", "2025-01-07", "2025-01-07");
  ASSERT_NE(on_expiry, nullptr);

  SetupPtr s = mm._setup("NIFTY", "2025-01-14", "2025-01-06");  // a Monday
  ASSERT_NE(s, nullptr);
  // The same pointer, so the second call was answered from the cache.
  EXPECT_EQ(s, mm._setup("NIFTY", "2025-01-14", "2025-01-06"));
  ASSERT_EQ(s->path.size(), 375u);
  EXPECT_EQ(s->path[0], s->open);
  // The intraday path is tied to the daily walk: it starts at the open and must arrive at that
  // day's level by the last minute.
  EXPECT_NEAR(s->path[374], mm.level("NIFTY", "2025-01-06"), 1e-6);
  // The previous close of a Monday is Friday's level, although Saturday and Sunday have levels of
  // their own.
  EXPECT_EQ(s->prevClose, mm.level("NIFTY", "2025-01-03"));
  ASSERT_EQ(s->strikes.size(), 61u);
  // Index 30 is the middle of the 61 strikes: the open rounded to the nearest 50, with 30 strikes
  // on each side. An open of 24812 would centre the ladder on 24800.
  EXPECT_EQ(s->strikes[30], std::nearbyint(s->open / 50.0) * 50.0);
  for (std::size_t i = 1; i < s->strikes.size(); ++i) EXPECT_EQ(s->strikes[i] - s->strikes[i - 1], 50.0);
  // Side 0 is calls and side 1 is puts, the same numbering that the prints use.
  for (int side = 0; side < 2; ++side) {
    for (std::size_t i = 0; i < 61; ++i) {
      EXPECT_GT(s->prof[side][i], 0.0);
      EXPECT_GE(s->noise[side][i], -1.0);
      EXPECT_LE(s->noise[side][i], 1.0);
      double px = s->prevPx[side][i];
      EXPECT_GE(px, 0.05);
      // Previous prices sit on the 0.05 tick; dividing by the tick must leave a whole number,
      // within floating-point error.
      EXPECT_NEAR(px / 0.05, std::nearbyint(px / 0.05), 1e-6);
    }
  }
  EXPECT_GT(s->prevPx[0][0], s->prevPx[0][60]);  // calls cheapen with the strike
  EXPECT_GT(s->prevPx[1][60], s->prevPx[1][0]);
  ASSERT_EQ(s->prints.size(), 8u);
  // The first five prints are independent, each within four strikes of the middle.
  for (int k = 0; k < 5; ++k) {
    EXPECT_LE(std::abs(s->prints[k].index - 30), 4);
    EXPECT_GE(s->prints[k].minute, 40);
    EXPECT_LE(s->prints[k].minute, 365);
  }
  // The last three form one sweep: the strikes just above the middle, at indexes 31, 32 and 33,
  // with one side, minute and direction in common.
  for (int k = 5; k < 8; ++k) {
    EXPECT_EQ(s->prints[k].index, 30 + (k - 4));
    EXPECT_EQ(s->prints[k].side, s->prints[5].side);
    EXPECT_EQ(s->prints[k].minute, s->prints[5].minute);
    EXPECT_EQ(s->prints[k].direction, s->prints[5].direction);
  }
  SetupPtr other = mm._setup("NIFTY", "2025-01-21", "2025-01-06");
  // Noise is the same for two expiries of one symbol and day, while the open interest profile
  // differs per expiry.
  EXPECT_EQ(other->noise[0], s->noise[0]);
  EXPECT_NE(other->prof[0], s->prof[0]);
  // With the strike equal to the forward, the smile returns the at-the-money volatility unchanged.
  EXPECT_EQ(MockMarket::_smile(0.2, 25000, 25000, 0.1), 0.2);
  EXPECT_DOUBLE_EQ(MockMarket::_smile(0.2, 1000, 25000, 0.0), 0.6);  // the cap, T = 0 read as 1e-5
}

TEST(MockChain, MinuteMappingAndLabels) {
  MockMarket mm;
  const std::string day = "2025-01-06", expiry = "2025-01-14";
  // Times are floored to their minute. The last minute starts at 374 * 60 = 22440 seconds after
  // the open, and a later time on that day stays there. A time before the open or on a weekend
  // goes back to the last minute of the previous session.
  struct {
    double ts;
    double want_ts;
  } cases[] = {
      {at(day, 0), at(day, 0)},          {at(day, 59), at(day, 0)},
      {at(day, 60), at(day, 60)},        {at(day, 22470), at(day, 22440)},
      {at(day, 31500), at(day, 22440)},  {at(day, -4500), at("2025-01-03", 22440)},  // Monday 08:00
      {at("2025-01-04", 3600), at("2025-01-03", 22440)},
  };
  for (const auto& c : cases) EXPECT_EQ(mm.chain("NIFTY", expiry, c.ts)->ts, c.want_ts) << c.ts;

  SnapshotPtr s = mm.chain("NIFTY", expiry, at(day, 0));
  EXPECT_EQ(s->source, "MOCK");
  EXPECT_EQ(s->lotSource, "MOCK");
  EXPECT_TRUE(s->mock);
  EXPECT_EQ(s->band, 0);
  for (double v : s->ce.volume) EXPECT_GE(v, 0.0);
  for (double v : s->pe.volume) EXPECT_GE(v, 0.0);
  // At minute 0 the elapsed share of the session is 0, which cancels every growth term, so open
  // interest equals the previous day's.
  EXPECT_EQ(s->ce.oi, s->ce.prevOi);
  common::Json j = to_json(*s);
  const std::vector<std::string> keys = testing_support::keys_of(j);
  // The order of the keys is checked as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "expiries", "ts", "spot", "spotPrev", "lot",
                                            "lotSource", "source", "band", "mock", "strikes", "fwd", "T", "ivSolved",
                                            "ce", "pe", "agg"}));
  // A whole timestamp is written as an integer, while open interest keeps its float form even when
  // whole.
  EXPECT_TRUE(j["ts"].is_number_integer());
  EXPECT_TRUE(j["ce"]["oi"][0].is_number_float());

  try {
    mm.chain("NIFTY", "2025-01-07", at("2025-01-08", 600));
    ADD_FAILURE() << "no error";
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "MOCK: 2025-01-07 expiry 2025-01-08 has expired.");
  }
  SnapshotPtr settle_day = mm.chain("NIFTY", "2025-01-07", at("2025-01-07", 22440));
  // The last minute of the expiry day still has time left, so T stays above zero.
  EXPECT_GT(*settle_day->T, 0.0);
}

TEST(MockMinute, PrintsSkewTheirMinuteAndAddVolumeFromThenOn) {
  MockMarket mm;
  SetupPtr s = mm._setup("NIFTY", "2025-01-14", "2025-01-06");
  ASSERT_NE(s, nullptr);
  // A copy of the same setup with its prints switched off; any difference between the two comes
  // from the prints alone.
  MockDaySetup bare = *s;
  bare.has_prints = false;
  int checked = 0;
  for (const MockPrint& p : s->prints) {
    const auto i = static_cast<std::size_t>(p.index);
    // The count includes the print itself, so 1 means that no other print touches this contract.
    // With 2 or more, another print could change the quotes or volumes compared below, so the
    // contract is skipped.
    int sharing = 0;  // prints of the same contract skew or add on their own terms
    for (const MockPrint& q : s->prints) sharing += q.side == p.side && q.index == p.index;
    if (sharing > 1) continue;
    auto side = [&](const SnapshotPtr& snap) -> const Side& { return p.side == 0 ? snap->ce : snap->pe; };
    SnapshotPtr at_print = mm._minute(*s, p.minute), after = mm._minute(*s, p.minute + 1);
    // A reference into at_print, which has to stay alive as long as c is used.
    const Side& c = side(at_print);
    if (p.direction > 0) {
      // A positive direction trades at the ask: the ask is 0.01 above the last price instead of a
      // full tick or more.
      EXPECT_NEAR(c.ask[i] - c.ltp[i], 0.01, 1e-9) << p.minute;
    } else {
      EXPECT_NEAR(c.ltp[i] - c.bid[i], 0.01, 1e-9) << p.minute;
    }
    EXPECT_GE(side(after).ask[i] - side(after).ltp[i], 0.05 - 1e-9);  // the next minute quotes normally
    // One minute before the print, both setups must still agree on volume.
    EXPECT_EQ(side(mm._minute(bare, p.minute - 1)).volume[i], side(mm._minute(*s, p.minute - 1)).volume[i]);
    EXPECT_GT(c.volume[i], side(mm._minute(bare, p.minute)).volume[i]);
    // The added volume is cumulative, so it is still there in the last minute.
    EXPECT_GT(side(mm._minute(*s, 374)).volume[i], side(mm._minute(bare, 374)).volume[i]);
    ++checked;
  }
  // Fails if every print shared its contract and the loop therefore tested nothing.
  EXPECT_GT(checked, 0);
  SnapshotPtr plain = mm._minute(bare, s->prints[0].minute);
  for (std::size_t i = 0; i < plain->strikes.size(); ++i) EXPECT_GE(plain->ce.ask[i] - plain->ce.ltp[i], 0.05 - 1e-9);
}

TEST(MockDay, CachingAndSharing) {
  MockMarket mm;
  DayPtr sat = mm.day("NIFTY", "2025-01-14", "2025-01-04");
  EXPECT_TRUE(sat->empty());
  // An empty day is cached too, so the second call returns the same empty list.
  EXPECT_EQ(sat, mm.day("NIFTY", "2025-01-14", "2025-01-04"));
  EXPECT_TRUE(mm.day("NIFTY", "2025-01-07", "2025-01-08")->empty());

  DayPtr d = mm.day("NIFTY", "2025-01-14", "2025-01-06");
  ASSERT_EQ(d->size(), 375u);
  EXPECT_EQ(d, mm.day("NIFTY", "2025-01-14", "2025-01-06"));
  // 125 seconds fall in minute 2, and chain() hands out the snapshot object held by the cached day
  // instead of building another.
  EXPECT_EQ(mm.chain("NIFTY", "2025-01-14", at("2025-01-06", 125)), (*d)[2]);

  // Ten more keys push the first out; a chain() read in between does not count as a use.
  const char* days[] = {"2025-01-07", "2025-01-08", "2025-01-09", "2025-01-10", "2025-01-13",
                        "2025-01-14", "2025-01-15", "2025-01-16", "2025-01-17", "2025-01-20"};
  int k = 0;
  for (const char* other : days) {
    mm.day("BANKEX", "2025-01-28", other);
    // Had this read counted as a use, the NIFTY day would have outlived the five keys that follow.
    if (++k == 5) mm.chain("NIFTY", "2025-01-14", at("2025-01-06", 125));
  }
  // The test still holds d, so its address cannot be reused and a different pointer proves a
  // rebuild.
  EXPECT_NE(d, mm.day("NIFTY", "2025-01-14", "2025-01-06"));
}

TEST(MockDay, OnlyDayHitsRefreshRecency) {
  MockMarket mm;
  // An expiry settled before every day asked: each day is an empty list, cached all the same.
  const std::string expiry = "2024-12-31";
  auto key_day = [](int k) { return fmt::format("2025-02-{:02d}", k + 1); };
  std::vector<DayPtr> got;
  // Fills the cache to exactly its limit of ten without evicting anything.
  for (int k = 0; k < 10; ++k) got.push_back(mm.day("BANKEX", expiry, key_day(k)));
  EXPECT_EQ(mm.day("BANKEX", expiry, key_day(0)), got[0]);  // now the most recently used
  mm.day("BANKEX", expiry, key_day(10));                     // the eleventh key evicts the oldest use
  EXPECT_EQ(mm.day("BANKEX", expiry, key_day(0)), got[0]);
  // Key 1 became the oldest once key 0 was refreshed, so it was the one evicted.
  EXPECT_NE(mm.day("BANKEX", expiry, key_day(1)), got[1]);
}

TEST(MockSetup, FirstInFirstOutCache) {
  MockMarket mm;
  std::vector<std::string> days;
  // Collects 25 weekdays, one more than the setup cache holds; all of them come before the expiry.
  for (std::int64_t d = *common::parse_iso_day("2025-01-01"); days.size() < 25; ++d) {
    if (common::weekday(d) < 5) days.push_back(common::iso_day(d));
  }
  std::vector<SetupPtr> built;
  for (std::size_t k = 0; k < days.size(); ++k) {
    built.push_back(mm._setup("TATAMOTORS", "2025-03-25", days[k]));
    if (k == 12) {
      EXPECT_EQ(mm._setup("TATAMOTORS", "2025-03-25", days[0]), built[0]);  // a hit, not a refresh
    }
  }
  // The 25th insert pushed out the first day, despite the hit at k == 12. Asking again rebuilds it
  // with the same content in a new object.
  SetupPtr again = mm._setup("TATAMOTORS", "2025-03-25", days[0]);
  EXPECT_NE(again, built[0]);
  EXPECT_EQ(common::dump(to_json(*again)), common::dump(to_json(*built[0])));
  // Must come before the next check: rebuilding days[1] inserts a key and would push days[2] out.
  EXPECT_EQ(mm._setup("TATAMOTORS", "2025-03-25", days[2]), built[2]);
  EXPECT_NE(mm._setup("TATAMOTORS", "2025-03-25", days[1]), built[1]);  // pushed out by the re-insert
}

TEST(MockHistory, ClosesAndDailyIv) {
  MockMarket mm;
  testing_support::ScopedFakeClock clock(at("2025-01-06", 3600));  // Monday 10:15 IST
  common::Json one = mm.closes("NIFTY", 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["time"], 1736157600);  // 2025-01-06 10:00 UTC
  EXPECT_EQ(one[0]["close"].get<double>(), mm.level("NIFTY", "2025-01-06"));
  // Today has a close but no daily IV, so a length of 0 gives an empty list.
  EXPECT_TRUE(mm.daily_iv("NIFTY", 0).empty());
  common::Json week = mm.closes("NIFTY", 7);
  common::Json ivs = mm.daily_iv("NIFTY", 7);
  // From Monday 2025-01-06, seven calendar days back reach Monday 2024-12-30: six weekday closes
  // including today, and five IVs without it.
  EXPECT_EQ(week.size(), ivs.size() + 1);
  EXPECT_EQ(ivs.back()["day"], "2025-01-03");
  clock.clock().set(at("2025-01-04", 3600));  // Saturday
  EXPECT_TRUE(mm.closes("NIFTY", 0).empty());
}

// Uses a new market on every call, so no cached day can carry over, and reduces the whole day's
// JSON to 64 hex characters.
std::string day_digest(const std::string& symbol, const std::string& expiry, const std::string& day) {
  MockMarket mm;
  const DayPtr minutes = mm.day(symbol, expiry, day);
  std::string texts;
  for (const SnapshotPtr& s : *minutes) texts += common::dump(to_json(*s), common::compact_text());
  return common::sha256_hex(texts);
}

// The child sends its digests through a pipe and the parent compares them with its own. This
// catches anything that varies between processes, such as a seed taken from an address or a
// process id.
TEST(MockDeterminism, SameDayInTwoProcesses) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string d = day_digest("NIFTY", "2025-01-14", "2025-01-06") + day_digest("TATAMOTORS", "2025-01-28", "2025-01-07");
    ssize_t w = write(fds[1], d.data(), d.size());
    // _exit ends the child at once; returning would let it go on through the test runner as a
    // second copy.
    _exit(w == static_cast<ssize_t>(d.size()) ? 0 : 1);
  }
  // The parent must close its write end first, or the read loop would never see end of file.
  close(fds[1]);
  std::string theirs;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string ours = day_digest("NIFTY", "2025-01-14", "2025-01-06") + day_digest("TATAMOTORS", "2025-01-28", "2025-01-07");
  EXPECT_EQ(theirs, ours);
  // Two digests of 64 characters each, which rules out a match between two empty strings.
  EXPECT_EQ(ours.size(), 128u);
}

}  // namespace
}  // namespace quendal
