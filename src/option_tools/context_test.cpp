/*
 * Checks how a request body becomes a context: the defaults, the day for each mode, the choice of
 * expiry and the replay time. A fake clock fixes today, snapshots put into the store act as
 * recorded days, and context() is then called with small bodies. Since the store outlives a single
 * test, the expected day lists depend on which symbols other tests have stored.
 */
#include <gtest/gtest.h>

#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"

namespace tolvex {
namespace {

using fixtures::kMondayOpen;
using fixtures::snap_at;

// The store is the process's one store: each test keeps to underlyings no other test stores.
class Context : public fixtures::DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 7 * 86400 + 3600};  // Monday 2025-01-13 10:15
};

TEST_F(Context, EmptyBodyDefaults) {
  const ToolContext c = context(Json::object());
  EXPECT_EQ(c.symbol, "NIFTY");
  EXPECT_TRUE(c.automatic);
  EXPECT_EQ(c.mode, "live");
  EXPECT_EQ(c.day, "2025-01-13");
  EXPECT_EQ(c.expiry, "");
  EXPECT_TRUE(c.expiries.empty());
  EXPECT_FALSE(c.ts);
}

TEST_F(Context, ModesDaysAndExpiries) {
  // BANKEX is stored only here, on the Friday before with two expiries.
  const double friday = kMondayOpen + 4 * 86400;
  quendal::STORE().put(*snap_at(friday, {{"symbol", "BANKEX"}, {"expiry", "2025-01-14"}}));
  quendal::STORE().put(*snap_at(friday, {{"symbol", "BANKEX"}, {"expiry", "2025-01-28"}}));
  const Json base = {{"symbol", "bankex"}, {"source", "Dhan"}};
  // Each call starts from a fresh copy of base, so keys from one case do not carry over to the
  // next.
  const auto with = [&](Json extra) {
    Json b = base;
    for (auto& [k, v] : extra.items()) b[k] = v;
    return context(b);
  };
  // The body names no expiry, so the first of the two stored ones is expected.
  ToolContext c = with({{"mode", "prev"}});
  EXPECT_EQ(c.day, "2025-01-10") << "newest recorded day before today";
  EXPECT_FALSE(c.automatic);
  EXPECT_EQ(c.expiry, "2025-01-14");
  EXPECT_EQ(c.expiries, (std::vector<std::string>{"2025-01-14", "2025-01-28"}));
  EXPECT_EQ(c.days, (std::vector<std::string>{"2025-01-10"}));
  c = with({{"mode", "hist"}, {"day", "2025-01-10"}, {"expiry", "2025-01-28"}, {"ts", "1736480700"}});
  EXPECT_EQ(c.expiry, "2025-01-28");
  EXPECT_EQ(c.ts, 1736480700.0);
  // No stored day matches, so there is no list to check the expiry against and it stands. "soon"
  // is not a number, so ts stays unset.
  c = with({{"mode", "hist"}, {"day", "2025-01-02"}, {"expiry", "2025-02-27"}, {"ts", "soon"}});
  EXPECT_TRUE(c.expiries.empty()) << "a day not recorded";
  EXPECT_EQ(c.expiry, "2025-02-27");
  EXPECT_FALSE(c.ts);
  EXPECT_EQ(with({{"mode", "Hist"}}).mode, "live");
  EXPECT_EQ(with({{"mode", "hist"}}).day, "2025-01-13") << "hist without a day";
  EXPECT_EQ(context(Json{{"symbol", "MIDCPNIFTY"}, {"source", "dhan"}, {"mode", "prev"}}).day, "2025-01-10")
      << "nothing recorded: the weekday before";
}

TEST_F(Context, MockDaysAndCycle) {
  // One minute before the open, which moves the last session day back over the weekend to Friday.
  clock.clock().set(kMondayOpen + 7 * 86400 - 60);  // Monday 09:14
  const ToolContext c = context(Json{{"source", "MOCK"}, {"ts", 5}});
  EXPECT_EQ(c.source, "mock");
  EXPECT_EQ(c.day, "2025-01-10") << "before the open: the weekday before";
  EXPECT_TRUE(c.days.empty());
  EXPECT_EQ(c.expiries, quendal::MOCK().expiries("NIFTY", "2025-01-10"));
  EXPECT_EQ(c.expiry, c.expiries.front());
  EXPECT_FALSE(c.ts) << "dropped in live mode";
}

}  // namespace
}  // namespace tolvex
