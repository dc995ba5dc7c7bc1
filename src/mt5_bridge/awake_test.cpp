/*
 * These tests drive keep_mt5_awake() and status() against a shell script standing in for
 * `defaults`. The fixture writes the script, marks it executable and registers it; a test then
 * lays out Wine folders and app bundles and makes the call. The script appends its arguments to a
 * log, so a test can compare two views of one run: the identifiers returned as done, and those the
 * program was really started for. The two differ when a run fails or hangs.
 */
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/waiting.hpp"

namespace trevane::test {
namespace {

using testing_support::FakeEa;
using testing_support::Mt5Computer;
using Ids = std::vector<std::string>;

// Spelled out here instead of using MT5_BUNDLE_ID, so changing that constant makes these tests
// fail.
constexpr const char* kVendor = "net.metaquotes.wine.MetaTrader5";

// The identifier goes into the XML unescaped, so it must hold no `&` or `<`.
std::string xml_info(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>MT5</string>"
         "<key>CFBundleIdentifier</key><string>" +
         id + "</string></dict></plist>\n";
}

// The dictionary takes ownership of the string node, so freeing the dictionary frees both. The
// bytes are copied into `out` before libplist's buffer is released.
std::string binary_info(const std::string& id) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(dict);
  return out;
}

// Keeping MT5 awake on a Mac, with a stand-in `defaults` that logs its arguments, fails for
// identifiers ending in ".fail" and hangs for those ending in ".hang".
class Awake : public BridgeTest {
 protected:
  Awake() {
    set_os_kind(OsKind::kMacOs);
    const fs::path script = computer_.root() / "defaults";
    // `$2` is the identifier, because the arguments are `write <id> ...`. The log line comes
    // first, so failing and hanging runs are recorded too. `exec` lets sleep take over the shell's
    // process id, so the kill sent to that id ends the sleep itself.
    Mt5Computer::make_file(script,
                           "#!/bin/sh\n"
                           "echo \"$*\" >> '" + log_.string() + "'\n"
                           "case \"$2\" in\n"
                           "  *.fail) exit 3 ;;\n"
                           "  *.hang) touch '" + hung_.string() + "'; exec sleep 30 ;;\n"
                           "esac\n"
                           "exit 0\n");
    ::chmod(script.c_str(), 0755);
    set_defaults_program(script);
  }

  // The identifiers `defaults` was run for, in order.
  Ids runs() const {
    // A log that was never created reads as an empty list, which is how tests show that nothing
    // ran.
    Ids out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      // For `write com.a.b NSAppSleepDisabled -bool YES`, 42 characters, dropping the 6 of the
      // head and the 29 of the tail leaves the 7 of `com.a.b`.
      const std::string head = "write ", tail = " NSAppSleepDisabled -bool YES";
      EXPECT_EQ(line.rfind(head, 0), 0u) << line;
      EXPECT_GE(line.size(), head.size() + tail.size()) << line;
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      out.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return out;
  }

  void app(const std::string& name, const std::string& info) const {
    Mt5Computer::make_file(computer_.home() / "Applications" / name / "Contents" / "Info.plist", info);
  }

  // Both paths are set before the constructor's body runs, which needs them for the script's text.
  fs::path log_ = computer_.root() / "defaults.log";
  fs::path hung_ = computer_.root() / "hung";
};

TEST_F(Awake, AMacWithoutMt5WritesTheVendorsIdentifierAlone) {
  EXPECT_EQ(_mt5_bundle_ids(), Ids{kVendor});
  EXPECT_EQ(keep_mt5_awake(), Ids{kVendor});
  EXPECT_EQ(runs(), Ids{kVendor});
  EXPECT_TRUE(_awake_done.load());
}

TEST_F(Awake, IdentifiersFromWineFoldersAndAppsOnceEachInSortedOrder) {
  computer_.wine_root("com.broker.mt5");
  computer_.wine_root(kVendor);              // the vendor's, found twice
  computer_.wine_root("NoDots");             // not an identifier
  computer_.wine_root("com.CrossOver.app");  // CrossOver's own
  // The folder above this drive_c is `MT5`, with no dots, and the one below is `.wine`, with one.
  // An identifier needs at least two, so neither Wine root adds anything.
  Mt5Computer::make_dir(computer_.home() / "Library" / "Application Support" / "CrossOver" / "Bottles" /
                        "MT5" / "drive_c");
  Mt5Computer::make_dir(computer_.home() / ".wine" / "drive_c");
  app("MetaTrader 5.app", xml_info("com.xml.metatrader"));
  app("Broker MT5.app", binary_info("com.binary.id"));
  // Already found as a Wine folder; the set keeps it once.
  app("Again mt5.app", xml_info("com.broker.mt5"));
  // The bundle's name holds neither `metatrader` nor `mt5`, so its identifier must not appear.
  app("Calculator.app", xml_info("com.not.mt"));
  app("mt5 broken.app", "not a property list");
  app("mt5 without id.app", "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>");
  const Ids want = {"com.binary.id", "com.broker.mt5", "com.xml.metatrader", kVendor};
  EXPECT_EQ(_mt5_bundle_ids(), want);
  EXPECT_EQ(keep_mt5_awake(), want);
  EXPECT_EQ(runs(), want);
}

// The name has two dots, so discovery lists it; the leading dash is refused later, in
// keep_mt5_awake(), before any program starts.
TEST_F(Awake, AnIdentifierThatReadsAsAnOptionIsNeverRun) {
  computer_.wine_root("-write.evil.id");
  EXPECT_EQ(_mt5_bundle_ids(), (Ids{"-write.evil.id", kVendor}));
  EXPECT_EQ(keep_mt5_awake(), Ids{kVendor});
  EXPECT_EQ(runs(), Ids{kVendor});
}

TEST_F(Awake, AFailedRunIsSkippedAndAMissingProgramWritesNothing) {
  computer_.wine_root("com.broker.fail");
  EXPECT_EQ(keep_mt5_awake(), Ids{kVendor});
  // The failing identifier sorts before the vendor's, so this also shows that a failure does not
  // end the loop.
  EXPECT_EQ(runs(), (Ids{"com.broker.fail", kVendor}));
  // Clears the flag raised by the first call, so the last check tells about the second call: the
  // flag means tried, not succeeded.
  reset_state_for_tests();
  set_defaults_program(computer_.root() / "missing" / "defaults");
  EXPECT_EQ(keep_mt5_awake(), Ids{});
  EXPECT_TRUE(_awake_done.load());
}

TEST_F(Awake, AHangingRunIsStoppedAfterTenSecondsAndTheNextIsTried) {
  computer_.wine_root("com.broker.hang");
  auto result = std::async(std::launch::async, [] { return keep_mt5_awake(); });
  // The script makes this file after it has started, and write_default() fixes its deadline before
  // the spawn. Once the file exists, moving the clock can no longer shift the deadline.
  ASSERT_TRUE(testing_support::wait_until([&] { return fs::exists(hung_); }));
  // Still waiting for it just before the limit.
  clock().advance(DEFAULTS_SECONDS - 0.5);
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // 9.5 seconds plus 1.0 makes 10.5, past the limit of 10.
  clock().advance(1.0);
  // The 20 real seconds are shorter than the script's sleep of 30, so a result in time means the
  // process was killed and not that it finished.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), Ids{kVendor});
  EXPECT_EQ(runs(), (Ids{"com.broker.hang", kVendor}));
}

TEST_F(Awake, OffAMacNothingRunsAndTheFlagStaysDown) {
  set_os_kind(OsKind::kOther);
  EXPECT_EQ(keep_mt5_awake(), Ids{});
  EXPECT_FALSE(_awake_done.load());
  EXPECT_EQ(status()["ok"], false);
  EXPECT_EQ(runs(), Ids{});
}

TEST_F(Awake, StatusRunsItOnceWhileNoBridgeIsLiveAndNeverWhileOneIs) {
  FakeEa ea(computer_.roaming_common());
  ea.beat(1.0);
  EXPECT_EQ(status()["ok"], true);
  EXPECT_EQ(runs(), Ids{});
  ea.beat(500.0);
  EXPECT_EQ(status()["ok"], false);
  EXPECT_EQ(runs(), Ids{kVendor});
  // The log is only appended to, so a second run would show here as a second entry.
  EXPECT_EQ(status()["ok"], false);
  EXPECT_EQ(runs(), Ids{kVendor});
}

}  // namespace
}  // namespace trevane::test
