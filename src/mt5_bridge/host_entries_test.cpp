/*
 * Calls the registered entries by name through a fresh registry in each test, against a made-up
 * computer and a FakeEa that plays the terminal's side. What matters here is the layer between
 * JSON and the bridge: argument positions, defaults, conversions, and the switch made by the serve
 * hook. The rules of the bridge functions themselves are covered only as far as a call passes
 * through them.
 */
#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/shipped_ea.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"

namespace trevane {
// Declared by hand, so its parameter must match the definition or the test will not link.
void register_host_entries(common::Registry& r);

namespace test {
namespace {

using common::Json;
using testing_support::call_entry;
using testing_support::FakeEa;
using testing_support::Mt5Computer;
using testing_support::Pace;
using HostEntries = BridgeTest;

TEST_F(HostEntries, StatusRequireAndTheFolderLists) {
  common::Registry r;
  register_host_entries(r);
  // With no MT5 at all, require throws out of the entry while status answers with ok false.
  EXPECT_THROW(call_entry(r, "trevane.require", Json::array()), BridgeError);
  EXPECT_EQ(call_entry(r, "trevane.status", Json::array())["ok"], false);
  const fs::path experts = computer_.roaming_experts("ABC");
  FakeEa ea(computer_.roaming_common());
  ea.beat();
  EXPECT_EQ(call_entry(r, "trevane.require", Json::array()), ea.folder().string());
  EXPECT_EQ(call_entry(r, "trevane.status", Json::array())["ok"], true);
  EXPECT_EQ(call_entry(r, "trevane.common_dirs", Json::array()),
            Json::array({computer_.roaming_common().string()}));
  EXPECT_EQ(call_entry(r, "trevane.experts_dirs", Json::array()), Json::array({experts.string()}));
}

TEST_F(HostEntries, CandlesQuotesAndSymbolsByPosition) {
  common::Registry r;
  register_host_entries(r);
  FakeEa ea(computer_.roaming_common());
  ea.beat();
  ea.start(Pace::kClock);
  // The count 12.9 is cut to 12, and "eurusd" comes back under the broker's name in capitals.
  const Json candles = call_entry(r, "trevane.rates", Json::array({"eurusd", "M5", 12.9}));
  EXPECT_EQ(candles["candles"].size(), 12u);
  EXPECT_EQ(candles["brokerSymbol"], "EURUSD");
  EXPECT_EQ(ea.requests().back().timeframe, "M5");
  // Two arguments are one short, and the entry must refuse them before it reads a count.
  EXPECT_THROW(call_entry(r, "trevane.rates", Json::array({"eurusd", "M5"})), common::ValueError);
  EXPECT_EQ(call_entry(r, "trevane.watch", Json::array({"gbpusd"})), Json(nullptr));
  ea.set_ticks_text("GBPUSD|GBPUSD|1.25|1.26|0|1800000000|3\n");
  // The price is the first of the line's two prices, 1.25, and the wait is accepted as a whole
  // number.
  EXPECT_EQ(call_entry(r, "trevane.quote", Json::array({"gbpusd", 1}))["price"], 1.25);
  ea.write_symbols("50ABC|Fifty\nXYZ|Other\n");
  // The number 50 has to become the text "50" to find 50ABC, and XYZ must stay out.
  EXPECT_EQ(call_entry(r, "trevane.symbols", Json::array({50})).size(), 1u);
  // A null query matches both symbols, so the single result comes from the limit of 1.
  EXPECT_EQ(call_entry(r, "trevane.symbols", Json::array({nullptr, 1})).size(), 1u);
}

TEST_F(HostEntries, AServedHostInstallsOnlyTheShippedEa) {
  const fs::path experts = computer_.roaming_experts("T0");
  const fs::path shipped = Mt5Computer::make_file(computer_.root() / "data" / "Ostrevane-Bridge.ex5", "shipped");
  const fs::path own = Mt5Computer::make_file(computer_.root() / "mine.ex5", "my own build");
  // Kept to be put back at the end, because the setting lives outside this test.
  const fs::path before = shipped_ea_setting().get();
  shipped_ea_setting().set(shipped);
  common::Registry r;
  register_host_entries(r);
  // Before the hook the caller is the command line, so the named file is the one installed.
  call_entry(r, "trevane.install", Json::array({own.string()}));
  EXPECT_EQ(read_capped(experts / EA_NAME, 100), "my own build");
  r.run_serve_hooks();
  // The same argument as before now gives the shipped file, which shows that only the hook made
  // the difference.
  call_entry(r, "trevane.install", Json::array({own.string()}));
  EXPECT_EQ(read_capped(experts / EA_NAME, 100), "shipped");
  shipped_ea_setting().set(before);
}

}  // namespace
}  // namespace test
}  // namespace trevane
