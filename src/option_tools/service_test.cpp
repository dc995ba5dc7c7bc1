/*
 * Checks the service calls both directly and through run, the entry that takes a request body, and
 * once over HTTP against a served port. The fixture fixes the clock on the Monday of the test
 * data. Tests that need a certain master, chain or job list swap in a DataLayer of small functions
 * for their own scope, while the recorded days go into the real store.
 */
#include <thread>

#include <httplib.h>
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "host/server.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::snap_at;

class Service : public fixtures::DataDirTest {
 protected:
  // The extra half second shows that the quotes reply cuts its time to whole seconds: at is the
  // open plus 3600.
  testing_support::ScopedFakeClock clock{kMondayOpen + 3600.5};
};

TEST_F(Service, CalendarSumsMinutesAndMarksRebuiltDays) {
  // The store is the process's one store: this test keeps to an underlying of its own.
  const double friday = kMondayOpen - 3 * 86400;
  const Json fin = {{"symbol", "FINNIFTY"}};
  // Three Friday minutes under the default expiry, 2025-01-09. The next put adds one minute of a
  // second expiry, so the day sums to 4.
  for (int m = 0; m < 3; ++m) quendal::STORE().put(*snap_at(friday + 60 * m, fin));
  quendal::STORE().put(*snap_at(friday + 600, {{"symbol", "FINNIFTY"}, {"expiry", "2025-01-16"}, {"source", "Dhan history"}}));
  // Thursday has one minute and no history source, so the mark set on Friday must not carry over
  // to it.
  quendal::STORE().put(*snap_at(friday - 86400, {{"symbol", "FINNIFTY"}, {"source", "NSE"}}));
  const Json reply = run(Json{{"tool", "calendar"}, {"symbol", " finnifty"}, {"source", "mock"}});
  // The dumped text also pins the key order and the order of days, newest first.
  EXPECT_EQ(common::dump(reply),
            R"({"symbol": "FINNIFTY", "days": [)"
            R"({"day": "2025-01-03", "minutes": 4, "expiries": ["2025-01-09", "2025-01-16"], "history": true}, )"
            R"({"day": "2025-01-02", "minutes": 1, "expiries": ["2025-01-09"], "history": false}], )"
            R"("today": "2025-01-06", "dhan": false})");
  // A direct call for a symbol with nothing stored gives an empty list, not an error.
  EXPECT_EQ(calendar("MIDCPNIFTY")["days"], Json::array());
  EXPECT_EQ(run(Json{{"tool", "calendar"}, {"symbol", "  "}})["symbol"], "NIFTY") << "cleaned away";
}

TEST_F(Service, SymbolsWhileTheMasterLoads) {
  const Json reply = run(Json{{"tool", "symbols"}});
  EXPECT_EQ(reply["loading"], true);
  // Asserted, because the checks below index into the rows.
  ASSERT_EQ(reply["symbols"].size(), 6u);
  EXPECT_EQ(reply["symbols"][0], (Json{{"symbol", "NIFTY"}, {"kind", "index"}, {"lot", nullptr}, {"exchange", "NSE"}}));
  EXPECT_EQ(reply["symbols"][5]["exchange"], "BSE");
}

TEST_F(Service, SymbolsFromTheMasterSorted) {
  DataLayer d;
  // The entries cover each rule of the master: BSESTOCK is a stock outside NSE, LEAD an MCX name
  // that is not offered, NIFTYNXT50 an index outside the list, and ABB has a lot of 0. The first
  // three vanish and ABB gets null.
  d.master_if_ready = [] {
    const auto e = [](const char* ex, const char* instrument, Json lot) {
      return Json{{"lot", lot}, {"exchange", ex}, {"instrument", instrument}};
    };
    return Json{{"TCS", e("NSE", "OPTSTK", 175)},     {"SILVER", e("MCX", "OPTFUT", 30)},
                {"NIFTY", e("NSE", "OPTIDX", 75)},    {"ABB", e("NSE", "OPTSTK", 0)},
                {"BSESTOCK", e("BSE", "OPTSTK", 10)}, {"GOLD", e("MCX", "OPTFUT", 100)},
                {"LEAD", e("MCX", "OPTFUT", 5)},      {"NIFTYNXT50", e("NSE", "OPTIDX", 25)},
                {"SENSEX", e("BSE", "OPTIDX", 20)}};
  };
  fixtures::ScopedDataLayer scoped(std::move(d));
  const Json reply = symbols();
  std::vector<std::string> names;
  // Name and lot are joined so that one comparison covers order, selection and lots. The three
  // indices and BANKEX with null are those the master lacks.
  for (const Json& r : reply["symbols"]) names.push_back(r["symbol"].get<std::string>() + ":" + common::dump(r["lot"]));
  EXPECT_EQ(names, (std::vector<std::string>{"NIFTY:75", "BANKNIFTY:null", "FINNIFTY:null", "MIDCPNIFTY:null",
                                             "SENSEX:20", "BANKEX:null", "GOLD:100", "SILVER:30", "ABB:null",
                                             "TCS:175"}));
  EXPECT_EQ(reply["loading"], false);
}

TEST_F(Service, QuotesOneReadPerChain) {
  int reads = 0;
  DataLayer d;
  d.resolve_source = [](const std::string&, const std::string&) { return "mock"; };
  d.chain_at = [&](const std::string& sym, const std::string& exp, auto&&...) -> SnapshotPtr {
    ++reads;
    if (sym == "BANKNIFTY") throw common::DataError("BANKNIFTY chain unavailable.");
    // The chain returned is for another expiry than the one asked for. The call has to notice this
    // and report it rather than quote the wrong contract.
    if (exp == "2025-01-16") return snap_at(kMondayOpen);  // answers for 2025-01-09
    auto s = fixtures::make_snap(kMondayOpen);
    // A zero last price is no quote: the 24050 PE key is left out of the prices without an error.
    s->pe.ltp[3] = 0.0;
    return s;
  };
  fixtures::ScopedDataLayer scoped(std::move(d));
  // Ten keys, of which two get a price. An unlisted strike, a lower-case type, a strike that is no
  // number, a wrong prefix and an extra field are skipped silently; errors are kept per chain, not
  // per key. Each price is filed under the key as it was spelt, so 24000.0 stays 24000.0.
  Json keys = {"OPT:NIFTY:2025-01-09:24000:CE", "OPT:NIFTY:2025-01-09:24000.0:PE", "OPT:NIFTY:2025-01-09:24050:PE",
               "OPT:NIFTY:2025-01-09:24025:CE", "OPT:NIFTY:2025-01-09:24000:ce",   "OPT:NIFTY:2025-01-09:x:CE",
               "FUT:NIFTY:2025-01-09:24000:CE", "OPT:NIFTY:2025-01-09:24000:CE:1", "OPT:BANKNIFTY:2025-01-29:51000:CE",
               "OPT:NIFTY:2025-01-16:24000:CE"};
  const Json reply = run(Json{{"tool", "quotes"}, {"params", {{"keys", keys}}}});
  EXPECT_EQ(common::dump(reply["prices"]),
            R"({"OPT:NIFTY:2025-01-09:24000:CE": 80.0, "OPT:NIFTY:2025-01-09:24000.0:PE": 80.0})");
  EXPECT_EQ(common::dump(reply["errors"]),
            R"({"BANKNIFTY 2025-01-29": "BANKNIFTY chain unavailable.", "NIFTY 2025-01-16": "expiry not in the live chain"})");
  EXPECT_EQ(reply["at"], static_cast<std::int64_t>(kMondayOpen) + 3600);
  // One read each for NIFTY 2025-01-09, BANKNIFTY 2025-01-29 and NIFTY 2025-01-16, however many
  // keys share a chain.
  EXPECT_EQ(reads, 3);

  Json many = Json::array();
  // Each key names its own symbol, so the number of reads equals the number of keys taken.
  for (int i = 0; i < 45; ++i) many.push_back("OPT:S" + std::to_string(i) + ":2025-01-09:24000:CE");
  reads = 0;
  contract_quotes(many);
  EXPECT_EQ(reads, 40) << "only the first 40 keys";
  // Without keys the reply keeps its shape: two empty objects and the time.
  EXPECT_EQ(run(Json{{"tool", "quotes"}}), (Json{{"prices", Json::object()}, {"errors", Json::object()},
                                                 {"at", static_cast<std::int64_t>(kMondayOpen) + 3600}}));
}

TEST_F(Service, StatusListsTheLastFiveJobs) {
  DataLayer d;
  std::size_t asked = 0;
  d.last_jobs = [&](std::size_t n) {
    asked = n;
    return Json::array();
  };
  fixtures::ScopedDataLayer scoped(std::move(d));
  const Json reply = status();
  const std::vector<std::string> keys = testing_support::keys_of(reply);
  // Compared as a list, so the order of the keys counts too.
  EXPECT_EQ(keys, (std::vector<std::string>{"recorder", "store", "config", "dhan", "jobs", "symbols"}));
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(reply["symbols"].size(), 6u);
  // Only the type is checked, since the number depends on what the process's store already holds.
  EXPECT_TRUE(reply["store"]["minutes"].is_number_integer());
}

TEST_F(Service, ServedPostAnswersTheStatusCall) {
  host::Server server;
  // Port 0 lets the system pick a free port, which bind returns.
  const int port = server.bind(0);
  ASSERT_GT(port, 0);
  testing_support::ServingThread serving([&] { server.listen(); }, [&] { server.stop(); });
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/api/oa", R"({"tool": "status"})", "application/json");
  // The result is empty when the request itself failed, so it is asserted before being
  // dereferenced.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const Json reply = common::parse(res->body);
  EXPECT_TRUE(reply.contains("recorder") && reply.contains("jobs"));
  EXPECT_FALSE(reply.contains("meta"));
  // The config call changes settings, and with an Origin header of another site it is refused.
  auto refused = client.Post("/api/oa", {{"Origin", "http://example.com"}}, R"({"tool": "config"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto unknown = client.Post("/api/oa", R"({"tool": "nope"})", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(common::parse(unknown->body)["error"], "Unknown tool nope");
}

}  // namespace
}  // namespace tolvex
