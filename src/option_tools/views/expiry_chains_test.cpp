/*
 * Checks which expiries _expiry_chains returns, where each is read from and how long broker reads
 * wait, then checks when _fair_iv replaces the stored IV with one solved from the quote's middle.
 * A scripted data layer logs every read it serves and a fake clock takes the waits, so spacing is
 * measured without real delay. The concurrency test replaces the broker calls with ones that hold
 * two threads briefly, to expose reads made without taking turns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_tools/greeks/greeks_fixture.hpp"
#include "option_tools/views/view_tools.hpp"
#include "testing/fake_clock.hpp"

namespace tolvex {
namespace {

using greek_fixtures::at;
using greek_fixtures::chain;

// The first date lies before the 2025-01-09 chain most tests show, so it must be cut. ISO dates
// sort as text in calendar order, which the cut relies on.
const std::vector<std::string> kExpiries = {"2025-01-02", "2025-01-09", "2025-01-16", "2025-01-23"};

// The source matters in live mode: a shown chain marked NSE sends the further reads to the
// exchange, not to the broker.
SnapshotPtr expiry_chain(const std::string& expiry, const std::string& source = "Dhan") {
  return chain(at(60), 24010.0, {{"expiry", expiry}, {"expiries", kExpiries}, {"source", source}});
}

// Scripted further-expiry reads; broker reads are stamped on the clock.
struct Reads {
  // Reads in the order made, each with its origin. Tests clear it between calls, since it
  // otherwise keeps growing.
  std::vector<std::string> log;
  // Expiries with a scripted outcome: a cached one is read without a wait, a failing one throws
  // from the mock source and gives an empty day from the store, and a rate-limited one throws from
  // the broker.
  std::set<std::string> cached, failing, rate_limited;
  double last_broker = 0.0;

  // The functions capture this, so the Reads object must outlive the data layer they are installed
  // in.
  DataLayer calls() {
    DataLayer d;
    d.mock_chain = [this](const std::string&, const std::string& e, double) {
      log.push_back("mock " + e);
      if (failing.contains(e)) throw common::DataError("MOCK: NIFTY expiry " + e + " has expired.");
      return expiry_chain(e, "MOCK");
    };
    d.nse_live_chain = [this](const std::string&, const std::string& e) {
      log.push_back("nse " + e);
      return expiry_chain(e, "NSE");
    };
    d.live_cached = [this](const std::string&, const std::string& e) { return cached.contains(e); };
    d.live_chain = [this](const std::string&, const std::string& e) {
      // Whole seconds since the fixture's start, cut toward zero: a read at 3.1 s is logged as @3.
      log.push_back("dhan " + e + " @" + std::to_string(static_cast<int>(common::now() - at(60))));
      // Stamped before the possible throw, so a refused call also counts toward the spacing. A
      // cached read never reaches the broker and leaves the stamp alone.
      if (!cached.contains(e)) last_broker = common::now();
      if (rate_limited.contains(e)) throw common::BrokerError("Too many requests.", "HTTP429");
      return expiry_chain(e);
    };
    d.store_day = [this](const std::string&, const std::string& e, const std::string&) {
      log.push_back("store " + e);
      if (failing.contains(e)) return Series{};
      // Three minutes around the shown one at at(60): 20 s later is still within the 30 s
      // tolerance, at(61) is not, so the middle one must be picked.
      return Series{chain(at(59), 24010.0, {{"expiry", e}}), chain(at(60) + 20.0, 24010.0, {{"expiry", e}}),
                    chain(at(61), 24010.0, {{"expiry", e}})};
    };
    d.last_broker_chain_call = [this] { return last_broker; };
    return d;
  }
};

struct Case {
  const char* name;
  std::string source, mode;
  std::optional<std::int64_t> count;
  std::vector<std::string> want;
};

class ExpiryChains : public fixtures::DataDirTest {
 protected:
  // Starts at the shown chain's own time. Waits in the code under test move this clock forward,
  // which is what the spacing checks measure.
  testing_support::ScopedFakeClock clock{at(60)};
  Reads reads;

  std::vector<std::string> expiries_of(const Series& s) {
    std::vector<std::string> out;
    for (const auto& c : s) out.push_back(c->expiry);
    return out;
  }

  // Installs the scripted layer for this one call only and restores the previous set on return.
  // The symbol stays at the context's default.
  Series chains(const std::string& source, const std::string& mode, const SnapshotPtr& first,
                std::optional<std::int64_t> count, std::vector<std::string> ctx_expiries = {}) {
    fixtures::ScopedDataLayer scoped(reads.calls());
    ToolContext ctx;
    ctx.source = source;
    ctx.mode = mode;
    ctx.day = "2025-01-06";
    ctx.expiries = std::move(ctx_expiries);
    return _expiry_chains(ctx, first, count);
  }
};

TEST_F(ExpiryChains, WhereFurtherExpiriesAreReadAndCut) {
  const SnapshotPtr first = expiry_chain("2025-01-09");
  // From 2025-01-09 on three expiries are left, and the shown one counts toward the limit. So 3
  // causes two further reads, 1 causes none, and -1 keeps 3 - 1 = 2 chains with one read. A mock
  // source is read as mock even in hist mode.
  const Case cases[] = {
      {"mock in hist", "mock", "hist", 3, {"mock 2025-01-16", "mock 2025-01-23"}},
      {"store", "dhan", "hist", std::nullopt, {"store 2025-01-16", "store 2025-01-23"}},
      {"count 1 reads nothing", "dhan", "live", 1, {}},
      {"count 0 keeps none", "dhan", "live", 0, {}},
      {"negative count drops from the end", "dhan", "hist", -1, {"store 2025-01-16"}},
  };
  for (const Case& c : cases) {
    reads.log.clear();
    const Series out = chains(c.source, c.mode, first, c.count);
    EXPECT_EQ(reads.log, c.want) << c.name;
    if (c.count == 0) {
      EXPECT_TRUE(out.empty());
    }
    if (c.count == 1) {
      // Series elements are shared pointers, so equality here means the same object, not equal
      // contents.
      EXPECT_EQ(out, Series{first}) << "the shown chain itself, no copy";
    }
  }
  const Series stored = chains("dhan", "hist", first, 3);
  EXPECT_EQ(stored[1]->ts, at(60) + 20.0) << "the last stored minute within 30 s of the shown one";
  // The context still says dhan; the shown chain's own source decides.
  const SnapshotPtr nse_first = expiry_chain("2025-01-09", "NSE");
  reads.log.clear();
  chains("dhan", "live", nse_first, 3);
  EXPECT_EQ(reads.log, (std::vector<std::string>{"nse 2025-01-16", "nse 2025-01-23"}))
      << "a shown chain from the exchange reads the exchange";
}

TEST_F(ExpiryChains, BrokerReadsAreSpacedAcrossTheProcess) {
  const SnapshotPtr first = expiry_chain("2025-01-09");
  // With the last call at 0 s, the first read is due at 3.1 s and the second at 6.2 s, logged as
  // @3 and @6. A count of 4 is cut to the three expiries left.
  reads.last_broker = at(60);  // the shown chain was just read from the broker
  chains("dhan", "live", first, 4);
  EXPECT_EQ(reads.log, (std::vector<std::string>{"dhan 2025-01-16 @3", "dhan 2025-01-23 @6"}));

  reads.log.clear();
  // The cached read leaves the last-call stamp at t0, so the uncached expiry after it waits the
  // full 3.1 s.
  reads.cached = {"2025-01-16"};
  const double t0 = common::now();
  reads.last_broker = t0;
  chains("dhan", "live", first, 4);
  EXPECT_NEAR(common::now() - t0, 3.1, 1e-6) << "no wait for the cached expiry, one before the next";

  reads.log.clear();
  reads.cached.clear();
  reads.last_broker = common::now() - 10.0;  // nobody asked the broker lately
  const double t1 = common::now();
  chains("dhan", "live", first, 3);
  EXPECT_NEAR(common::now() - t1, 3.1, 1e-6) << "the first read goes at once, the second waits for it";
}

TEST_F(ExpiryChains, ConcurrentPagesTakeTurnsAtTheBroker) {
  // Each page gives the other a moment to get as far (bounded), so that without turns both
  // would measure from the same last call and reach the broker together.
  std::mutex m;
  std::condition_variable cv;
  int probes = 0, entered = 0;
  std::vector<double> calls;
  // Both pages would start from this same stamp if they measured the spacing together.
  std::atomic<double> last{common::now()};
  DataLayer d = reads.calls();
  d.live_cached = [](const std::string&, const std::string&) { return false; };
  // Waiting on the condition variable releases the mutex, so the other thread can get in. The 300
  // ms limit is real time and ends the wait when the other page is held back by its turn, so the
  // test cannot hang.
  d.last_broker_chain_call = [&] {
    std::unique_lock lock(m);
    ++probes;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return probes >= 2; });
    return last.load();
  };
  d.live_chain = [&](const std::string&, const std::string& e) {
    std::unique_lock lock(m);
    ++entered;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return entered >= 2; });
    calls.push_back(common::now());
    last = common::now();
    return expiry_chain(e);
  };
  // Installed once before the threads start, as the set must not change while requests run. That
  // is why page builds its own context instead of calling chains, which would swap the layer in
  // each thread.
  fixtures::ScopedDataLayer scoped(d);
  const auto page = [](const std::string& shown) {
    ToolContext ctx;
    ctx.source = "dhan";
    ctx.mode = "live";
    _expiry_chains(ctx, expiry_chain(shown), 2);
  };
  {
    // A count of 2 gives each page one further read, 2025-01-16 and 2025-01-23. Both threads join
    // at the end of this block, so calls can then be read without the lock.
    std::jthread a(page, "2025-01-09"), b(page, "2025-01-16");
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NEAR(calls[1] - calls[0], 3.1, 1e-6) << "the second page's read waits for the first one's";
}

TEST_F(ExpiryChains, UnreadableExpiriesAreLeftOut) {
  const SnapshotPtr first = expiry_chain("2025-01-09");
  reads.rate_limited = {"2025-01-16"};
  EXPECT_EQ(expiries_of(chains("dhan", "live", first, std::nullopt)),
            (std::vector<std::string>{"2025-01-09", "2025-01-23"}))
      << "a rate limit drops one expiry, the next is still tried";
  // The same set drives two kinds of failure: the mock source throws a DataError, while the store
  // returns an empty day that yields no chain. Both leave the expiry out.
  reads.failing = {"2025-01-16"};
  EXPECT_EQ(expiries_of(chains("mock", "live", first, std::nullopt)),
            (std::vector<std::string>{"2025-01-09", "2025-01-23"}));
  EXPECT_EQ(expiries_of(chains("dhan", "hist", first, std::nullopt)),
            (std::vector<std::string>{"2025-01-09", "2025-01-23"}));
}

TEST_F(ExpiryChains, TheExpiryListUsed) {
  const SnapshotPtr bare = chain(at(60), 24010.0, {{"expiry", "2025-01-09"}});
  EXPECT_EQ(expiries_of(chains("mock", "hist", bare, std::nullopt, {"2025-01-09", "2025-01-16"})),
            (std::vector<std::string>{"2025-01-09", "2025-01-16"}))
      << "the context's list when the snapshot has none";
  // With no list in the snapshot or the context, the shown expiry is the whole list.
  EXPECT_EQ(chains("mock", "hist", bare, std::nullopt), Series{bare});
  // 2025-01-10 is not in its own list. The shown chain is placed only where its expiry appears
  // there, so the count of 2 goes entirely to later expiries.
  const SnapshotPtr unlisted = chain(at(60), 24010.0, {{"expiry", "2025-01-10"}, {"expiries", kExpiries}});
  reads.log.clear();
  reads.last_broker = 0.0;
  const Series out = chains("dhan", "live", unlisted, 2);
  EXPECT_EQ(expiries_of(out), (std::vector<std::string>{"2025-01-16", "2025-01-23"})) << "no entry for the shown chain";
}

TEST(FairIv, MiddleOnlyForAStalePrintWithATightQuote) {
  // The middle is used only when the last price lies outside a usable quote. A spread of 10 on a
  // middle of 45 passes, being under a quarter of it (11.25). For small prices a spread of 1.5 on
  // 1.75 still passes, but 3 on 2.5 does not.
  const struct {
    const char* name;
    Json ltp, bid, ask;
    Json T;
    bool middle;
  } cases[] = {
      {"inside the quote", 100.0, 95.0, 105.0, 0.01, false},
      {"at the ask", 105.0, 95.0, 105.0, 0.01, false},
      {"above a tight ask", 120.0, 100.0, 104.0, 0.01, true},
      {"never traded, small middle", 0.0, 1.0, 2.5, 0.01, true},
      {"too wide for a small middle", 6.0, 1.0, 4.0, 0.01, false},
      {"quarter of the middle", 55.0, 40.0, 50.0, 0.01, true},
      {"no bid", 55.0, 0.0, 50.0, 0.01, false},
      {"crossed", 7.0, 5.0, 4.0, 0.01, false},
      {"locked", 7.0, 5.0, 5.0, 0.01, true},
      {"no last price", nullptr, 40.0, 50.0, 0.01, false},
      {"no time to expiry", 55.0, 40.0, 50.0, 0, false},
  };
  for (const auto& c : cases) {
    // Goes through the record form so that single entries of the chain's columns can be replaced
    // before it is rebuilt.
    Json rec = quendal::to_json(*chain(at(0), 24010.0, {{"T", c.T}}));
    rec["ce"]["ltp"][6] = c.ltp;  // the 24150 call, out of the money
    rec["ce"]["bid"][6] = c.bid;
    rec["ce"]["ask"][6] = c.ask;
    rec["ce"]["iv"][6] = 0.14;
    const ChainSnapshot s = quendal::from_json(rec);
    const FairIv got = _fair_iv(s, dunmere::OptionType::kCall, 6, 0.065);
    EXPECT_EQ(got.from_middle, c.middle) << c.name;
    if (c.middle) {
      const double mid = (c.bid.get<double>() + c.ask.get<double>()) / 2.0;
      // Exact equality holds only if the same forward, rate and time are used. The 0.01 can be
      // fixed here because every case that expects the middle has that T.
      EXPECT_EQ(got.iv, dunmere::implied_vol(mid, forward(s), 24150.0, 0.01, 0.065, dunmere::OptionType::kCall)) << c.name;
    } else {
      EXPECT_EQ(got.iv, 0.14) << c.name;
    }
  }
  // An absent strike index must give an empty IV, not an error.
  const ChainSnapshot s = *chain(at(0), 24010.0);
  EXPECT_FALSE(_fair_iv(s, dunmere::OptionType::kPut, std::nullopt, 0.065).iv) << "no strike, no IV";
}

}  // namespace
}  // namespace tolvex
