/*
 * Checks how a request body finds its answer and what is added to the reply on the way back. A
 * recorder stands in for the handler table and the market tools and logs the calls that reach
 * them, while replaced data layers force particular reads to fail or return fixed values. The
 * clock is faked, which makes default days and update times predictable. Service calls are tested
 * through the same entry point, because `run` answers them before it looks at the routes.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::snap_at;

// A handler table and a market-tools module that record what reached them.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<HandlerEntry> table;
  // "chain" is also in the handler table, so the two routes compete for that name. The transparent
  // comparison lets `contains` take a string_view directly.
  std::set<std::string, std::less<>> market = {"heatmap", "chain"};

  // The functions capture `this` and the handlers refer to `table`, so the recorder must outlive
  // the routes it returns.
  Routes routes() {
    table = {
        {"chain",
         [this](ToolContext&, const Json&) {
           calls.push_back("handler chain");
           return ToolReply{Json::object(), snap_at(kMondayOpen), std::nullopt};
         }},
        {"oi",
         [this](ToolContext& ctx, const Json& params) {
           calls.push_back("handler oi " + ctx.symbol + " " + common::dump(params));
           auto [snap, series] = load(ctx, true);
           // The two underscore keys are there to be removed; `rows` shows that the handler's own
           // content survives.
           return ToolReply{Json{{"rows", 3}, {"_snap", "x"}, {"_series", "y"}}, snap, series};
         }},
        {"empty", [](ToolContext&, const Json&) -> ToolReply { throw common::DataError("NO_DATA"); }},
        {"broken", [](ToolContext&, const Json&) -> ToolReply { throw common::DataError("No chain."); }},
    };
    return Routes{table, [this](std::string_view t) { return market.contains(t); },
                  [this](const Json& body) {
                    calls.push_back("market " + common::dump(body));
                    return Json{{"market", true}};
                  }};
  }
};

class Run : public fixtures::DataDirTest {
 protected:
  // Ten minutes after the open plus a fraction, which shows that `updated` is cut to whole
  // seconds: 1736135700.9 becomes 1736135700.
  testing_support::ScopedFakeClock clock{kMondayOpen + 600.9};
};

TEST_F(Run, DispatchOrder) {
  Recorder r;
  const Routes routes = r.routes();
  EXPECT_TRUE(run(Json{{"tool", "status"}, {"symbol", "BANKNIFTY"}}, routes).contains("recorder"));
  // The symbol "x y" arrives uncleaned, since market tools are called before a context is made
  // from the body.
  EXPECT_EQ(run(Json{{"tool", "chain"}, {"symbol", "x y"}}, routes), (Json{{"market", true}}))
      << "a market tool wins over a handler";
  EXPECT_EQ(r.calls.back(), R"(market {"tool": "chain", "symbol": "x y"})") << "body unchanged";
  try {
    run(Json{{"tool", "Status"}}, routes);
    ADD_FAILURE() << "capital S is no service call";
  } catch (const common::DataError& e) {
    EXPECT_STREQ(e.what(), "Unknown tool Status");
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::DataError>(
      [&] { run(Json{{"tool", "broken"}, {"source", "mock"}}, routes); }, "No chain."));
  // The one entry is the market call: "status" is answered before the routes are consulted, and
  // "broken" throws without recording anything.
  EXPECT_EQ(r.calls.size(), 1u) << "no handler ran";
}

TEST_F(Run, ToolReplyGetsMetaWithoutInternalKeys) {
  Recorder r;
  const Json reply = run(Json{{"tool", "oi"}, {"source", "mock"}, {"symbol", " nifty"}, {"params", {{"k", 1}}}},
                         r.routes());
  EXPECT_EQ(r.calls.back(), R"(handler oi NIFTY {"k": 1})");
  const std::vector<std::string> keys = testing_support::keys_of(reply);
  EXPECT_EQ(keys, (std::vector<std::string>{"rows", "meta"}));
  // The count includes `times`, which is added after the rest of the header is made.
  EXPECT_EQ(reply["meta"].size(), 30u);
  EXPECT_TRUE(reply["meta"]["times"].is_null()) << "live mode";
}

TEST_F(Run, ReplayTimesCoverTheWholeDay) {
  Recorder r;
  // The replay stands at 10:15 on the Friday before, one hour into the day, yet the times run from
  // 09:15 through all 375 minutes.
  const Json reply = run(Json{{"tool", "oi"}, {"source", "mock"}, {"mode", "hist"}, {"day", "2025-01-03"},
                              {"ts", kMondayOpen - 3 * 86400 + 3600}},
                         r.routes());
  const Json& times = reply["meta"]["times"];
  ASSERT_EQ(times.size(), 375u) << "also the minutes after the replayed ts";
  EXPECT_EQ(times[0], static_cast<std::int64_t>(kMondayOpen) - 3 * 86400);

  DataLayer d;
  int reads = 0;
  // The handler's load makes the first read and gets an empty series; the second read, for the
  // replay times, fails. The reply must still arrive, with an empty list.
  d.day_series = [&](auto&&...) -> Series {
    if (reads++ == 0) return {};  // the handler's load
    throw common::DataError("gone");
  };
  d.chain_at = [](auto&&...) { return snap_at(kMondayOpen); };
  fixtures::ScopedDataLayer scoped(std::move(d));
  EXPECT_EQ(run(Json{{"tool", "oi"}, {"source", "mock"}, {"mode", "prev"}}, r.routes())["meta"]["times"],
            Json::array());
}

TEST_F(Run, NoDataReplyHasNineMetaKeys) {
  Recorder r;
  const Json reply = run(Json{{"tool", "empty"}, {"source", "mock"}}, r.routes());
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(common::dump(reply),
            R"({"noData": true, "meta": {"symbol": "NIFTY", "source": "mock", "mode": "live", "day": "2025-01-06", )"
            R"("days": [], "expiry": "2025-01-07", "expiries": )" +
                common::dump(Json(quendal::MOCK().expiries("NIFTY", "2025-01-06"))) +
                R"(, "mock": true, "updated": 1736135700}})");
}

TEST_F(Run, EmptyBodyIsTheChainTool) {
  Recorder r;
  // The handlers are still usable after the temporary routes are gone because they belong to `r`.
  // Without market functions, "chain" now reaches its handler, although the recorder's market set
  // lists it.
  run(Json::object(), Routes{r.routes().handlers, {}, {}});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"handler chain"}));
  EXPECT_THROW(run(Json{{"tool", nullptr}}, default_routes()), common::DataError) << "no handler is built yet";
}

// These calls need no routes of their own, as backfill is a service call. The fake layer resolves
// "auto" to "nse", so both sources in the first loop are refused with the same sentence.
TEST_F(Run, BackfillNeedsDhanAndClampsEach) {
  std::vector<std::string> started;
  DataLayer d;
  d.resolve_source = [](const std::string& s, const std::string&) { return s == "auto" ? "nse" : s; };
  d.expiries_for = [](auto&&...) { return std::vector<std::string>{"2025-01-09", "2025-01-16"}; };
  // Logs the arguments as one line, so a single comparison covers the symbol, expiry, day and
  // `each`.
  d.start_backfill = [&](const std::string& sym, const std::string& exp, const std::string& day, std::int64_t each) {
    started.push_back(sym + " " + exp + " " + day + " " + std::to_string(each));
    return Json{{"state", "running"}};
  };
  fixtures::ScopedDataLayer scoped(std::move(d));
  for (const char* source : {"mock", "auto"}) {
    try {
      run(Json{{"tool", "backfill"}, {"source", source}});
      ADD_FAILURE() << source;
    } catch (const common::DataError& e) {
      EXPECT_STREQ(e.what(), "Filling a past day works on Dhan data only (MOCK does not need it).");
    }
  }
  // `each` is held between 4 and 25, so 100 becomes 25 and 2 becomes 4. The number 7.9 is cut to
  // 7; text that is no number, or null, gives 12.
  const struct {
    Json each;
    std::string want;
  } rows[] = {{100, "25"}, {2, "4"}, {7.9, "7"}, {"many", "12"}, {nullptr, "12"}};
  for (const auto& row : rows) {
    const Json reply = run(Json{{"tool", "backfill"}, {"source", "dhan"}, {"day", "2025-01-03"},
                                {"params", {{"each", row.each}}}});
    EXPECT_EQ(reply, (Json{{"job", {{"state", "running"}}}}));
    EXPECT_EQ(started.back(), "NIFTY 2025-01-09 2025-01-03 " + row.want) << common::dump(row.each);
  }
  // A named expiry is passed on even though the layer does not list it; without one, the first
  // listed expiry is used, as the rows above show.
  run(Json{{"tool", "backfill"}, {"source", "dhan"}, {"day", "2025-01-03"}, {"expiry", "2025-02-27"}});
  EXPECT_EQ(started.back(), "NIFTY 2025-02-27 2025-01-03 12");
}

// Calling without parameters reads the settings. With parameters, a known name such as `rate` is
// changed, and an unknown one is dropped without an error.
TEST_F(Run, ConfigWithoutParamsReturnsTheSettings) {
  const Json reply = run(Json{{"tool", "config"}});
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply["config"], quendal::load_config());
  const Json changed = run(Json{{"tool", "config"}, {"params", {{"rate", 7.0}, {"nonsense", 1}}}});
  EXPECT_EQ(changed["config"]["rate"], 7.0);
  EXPECT_FALSE(changed["config"].contains("nonsense"));
}

}  // namespace
}  // namespace tolvex
