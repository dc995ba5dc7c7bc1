/*
 * These tests build MT5 folder layouts on disk and compare the discovery functions' whole results,
 * order included. The fixture supplies a home folder and a roaming folder, and each test adds Wine
 * roots, terminals or misleading files before it calls common_dirs(), experts_dirs(),
 * _wine_roots() or match_pattern(). Folders are often made in a different order from the expected
 * one, so that a result cannot pass by following the order of creation.
 */
#include <gtest/gtest.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane::test {
namespace {

using testing_support::Mt5Computer;
using testing_support::WineLayout;
using Folders = BridgeTest;
using Paths = std::vector<fs::path>;

TEST_F(Folders, NoMt5FindsNothing) {
  EXPECT_EQ(common_dirs(), Paths{});
  EXPECT_EQ(experts_dirs(), Paths{});
  EXPECT_EQ(_wine_roots(), Paths{});
  // The roaming folder is reported even on a computer without MT5, because it is taken straight
  // from APPDATA.
  EXPECT_EQ(_windows_roaming(), Paths{computer_.roaming()});
}

// The roots lie one, two and three folders deep in Application Support, one for each pattern, and
// are expected in that order although the bottle is made first.
TEST_F(Folders, WineRootsComeInPatternOrderWithThePlainPrefixLast) {
  const fs::path support = computer_.home() / "Library" / "Application Support";
  const fs::path bottle = Mt5Computer::make_dir(support / "CrossOver" / "Bottles" / "MT5" / "drive_c");
  const fs::path plain = Mt5Computer::make_dir(computer_.home() / ".wine" / "drive_c");
  const fs::path deep = computer_.wine_root("Wineskin/net.broker.mt5");
  const fs::path bundle = computer_.wine_root("net.metaquotes.wine.MetaTrader5");
  // A file named drive_c is no Wine root.
  Mt5Computer::make_file(support / "com.other.app" / "drive_c", "");
  EXPECT_EQ(_wine_roots(), (Paths{bundle, deep, bottle, plain}));
}

TEST_F(Folders, CommonFilesRoamingFirstThenEachRootInBothLayouts) {
  const fs::path a = computer_.wine_root("net.metaquotes.wine.MetaTrader5");
  const fs::path b = Mt5Computer::make_dir(computer_.home() / ".wine" / "drive_c");
  // Made in the opposite order, so the result's order is not the order of making.
  const fs::path b_roaming = Mt5Computer::wine_common(b, "user", WineLayout::kAppDataRoaming);
  const fs::path a_old = Mt5Computer::wine_common(a, "user", WineLayout::kApplicationData);
  const fs::path a_roaming = Mt5Computer::wine_common(a, "user", WineLayout::kAppDataRoaming);
  const fs::path roaming = computer_.roaming_common();
  // Within one root the AppData/Roaming layout precedes Application Data, and both of the first
  // root's folders precede the second root's.
  EXPECT_EQ(common_dirs(), (Paths{roaming, a_roaming, a_old, b_roaming}));
}

TEST_F(Folders, AppDataEmptyOrWithoutMetaQuotesAddsNothing) {
  ::setenv("APPDATA", "", 1);
  EXPECT_EQ(_windows_roaming(), Paths{});
  ::setenv("APPDATA", (computer_.root() / "elsewhere").c_str(), 1);
  // The folder itself now exists, so the empty result comes from the missing MetaQuotes part below
  // it.
  Mt5Computer::make_dir(computer_.root() / "elsewhere");
  EXPECT_EQ(common_dirs(), Paths{});
}

// Both files sit exactly where a folder is expected. Pattern matching accepts anything that
// exists, so the folder check at the end of each function has to remove them.
TEST_F(Folders, AFileNamedFilesOrExpertsIsDropped) {
  const fs::path terminal = computer_.roaming() / "MetaQuotes" / "Terminal";
  Mt5Computer::make_file(terminal / "Common" / "Files", "not a folder");
  Mt5Computer::make_file(terminal / "ABC" / "MQL5" / "Experts", "not a folder");
  EXPECT_EQ(common_dirs(), Paths{});
  EXPECT_EQ(experts_dirs(), Paths{});
}

// Covers each of the Wine patterns once, with the folders made in the reverse of the expected
// order.
TEST_F(Folders, ExpertsRoamingThenEachRootsFourPatterns) {
  const fs::path root = computer_.wine_root("net.metaquotes.wine.MetaTrader5");
  const fs::path old_layout = Mt5Computer::wine_experts(root, "user", WineLayout::kApplicationData, "T4");
  const fs::path roaming_layout = Mt5Computer::wine_experts(root, "user", WineLayout::kAppDataRoaming, "T3");
  const fs::path x86 = Mt5Computer::make_dir(root / "Program Files (x86)" / "Broker MT5" / "MQL5" / "Experts");
  const fs::path portable = Mt5Computer::make_dir(root / "Program Files" / "MetaTrader 5" / "MQL5" / "Experts");
  const fs::path installed = computer_.roaming_experts("D0E8209F77C8CF37AD8BF550E51FF075");
  EXPECT_EQ(experts_dirs(), (Paths{installed, portable, x86, roaming_layout, old_layout}));
}

TEST_F(Folders, ProgramFilesReadOnWindowsOnlyAndAFolderReachedTwiceIsListedOnce) {
  const fs::path programs = computer_.root() / "Program Files";
  const fs::path portable = Mt5Computer::make_dir(programs / "MT5 Portable" / "MQL5" / "Experts");
  ::setenv("ProgramFiles", programs.c_str(), 1);
  ::setenv("ProgramFiles(x86)", programs.c_str(), 1);
  // Both variables are already set here, so the empty list shows that they are not read until the
  // kind is Windows.
  EXPECT_EQ(experts_dirs(), Paths{});
  set_os_kind(OsKind::kWindows);
  // Both variables name the same folder, so the terminal is found twice and must be listed once.
  EXPECT_EQ(experts_dirs(), Paths{portable});
}

// Unlike a shell's wildcard, `*` also matches names that begin with a dot.
TEST_F(Folders, PatternsMatchDotNamesAndKeepTheListingOrder) {
  const fs::path base = Mt5Computer::make_dir(computer_.root() / "base");
  Mt5Computer::make_dir(base / ".hidden" / "x");
  Mt5Computer::make_dir(base / "plain" / "x");
  // A plain file matches `*` but cannot be descended into, so it adds no `file/x`.
  Mt5Computer::make_file(base / "file", "");
  // The order of a directory listing is unspecified, so the expected list is read from the same
  // folder instead of being written out.
  Paths listed;
  for (const auto& e : fs::directory_iterator(base)) {
    if (e.is_directory()) listed.push_back(e.path() / "x");
  }
  EXPECT_EQ(match_pattern(base, "*/x"), listed);
  // A base that does not exist gives no matches and throws nothing.
  EXPECT_EQ(match_pattern(computer_.root() / "missing", "*/x"), Paths{});
}

}  // namespace
}  // namespace trevane::test
