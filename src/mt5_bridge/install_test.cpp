/*
 * Runs install against Experts folders made in a temporary computer and checks both the reply and
 * what is left on disk. Failures are provoked by putting a non-empty folder where the EA should
 * go, so the copy itself works and the final rename is what fails. The Mac tests also watch
 * _awake_done, which shows whether install got as far as keep_mt5_awake.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"

namespace trevane::test {
namespace {

using common::Json;
using testing_support::Mt5Computer;
using testing_support::throws_sentence;

constexpr const char* kMissing = "The Ostrevane-Bridge EA file is missing from the app. Install Ostrevane again.";
// Starts after the number, so each test puts its own count in front.
constexpr const char* kCopied =
    " MT5 folder(s). Now in MT5: Navigator > Expert Advisors > right-click > Refresh, then drag \"Ostrevane-Bridge\" "
    "onto any chart and press OK.";
constexpr const char* kAppNap =
    " Then quit MT5 once and open it again (App Nap is now off for it, so it keeps running behind other windows).";

std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Install : public BridgeTest {
 protected:
  // A folder that refuses the copy: the EA's name is taken by a folder that is not empty.
  static void refuse(const fs::path& experts) { Mt5Computer::make_file(experts / EA_NAME / "keep", ""); }

  // Returns the list as experts_dirs gives it, so that an index in a test means the same folder as
  // in install's own loop.
  std::vector<fs::path> experts(int n) const {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.push_back(computer_.roaming_experts("T" + std::to_string(i)));
    return experts_dirs();
  }

  // Set up after the base class, whose computer_ it needs. Its parent folder "app" also serves as
  // a path that is not a regular file.
  fs::path ea_ = Mt5Computer::make_file(computer_.root() / "app" / "Ostrevane-Bridge.ex5", "EA bytes v2");
};

TEST_F(Install, TheSecondOfThreeFoldersRefuses) {
  const auto folders = experts(3);
  ASSERT_EQ(folders.size(), 3u);
  // The middle folder is chosen so that a success has to follow the failure, which shows that the
  // loop goes on.
  refuse(folders[1]);
  const Json reply = install(ea_);
  EXPECT_EQ(testing_support::keys_of(reply), (std::vector<std::string>{"ok", "installed", "failed", "message"}));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["installed"], Json::array({folders[0].string(), folders[2].string()}));
  ASSERT_EQ(reply["failed"].size(), 1u);
  // Only the start is fixed, as the rest is the system's own error text.
  EXPECT_EQ(reply["failed"][0].get<std::string>().rfind(folders[1].string() + ": ", 0), 0u);
  EXPECT_EQ(reply["message"], "The EA is in 2" + std::string(kCopied));
  EXPECT_EQ(content(folders[0] / EA_NAME), "EA bytes v2");
  // Nothing half-written is left behind.
  for (const auto& f : folders) {
    // Looks at the top level only: in the refusing folder the single entry is the blocking folder,
    // which bears the EA's name. A leftover .part file would fail here.
    for (const auto& e : fs::directory_iterator(f)) EXPECT_EQ(e.path().filename(), EA_NAME) << e.path();
  }
}

TEST_F(Install, OneFolderAndASecondRunReplacesTheCopy) {
  const auto folders = experts(1);
  // The old content is longer on purpose: if it were overwritten without being cut, its tail would
  // remain after "EA bytes v2".
  Mt5Computer::make_file(folders[0] / EA_NAME, "old EA, longer than the new one");
  EXPECT_EQ(install(ea_)["message"], "The EA is in 1" + std::string(kCopied));
  EXPECT_EQ(content(folders[0] / EA_NAME), "EA bytes v2");
  EXPECT_EQ(install(ea_)["installed"].size(), 1u);
}

TEST_F(Install, AllFailingNamesTheFirstTwo) {
  const auto folders = experts(4);
  for (const auto& f : folders) refuse(f);
  const Json reply = install(ea_);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["installed"], Json::array());
  ASSERT_EQ(reply["failed"].size(), 4u);
  // Four folders fail and four are listed, but the message stops after the second.
  EXPECT_EQ(reply["message"], "The EA could not be copied: " + reply["failed"][0].get<std::string>() + "; " +
                                  reply["failed"][1].get<std::string>());
}

TEST_F(Install, NoFolderOnAMacStillTurnsAppNapOff) {
  set_os_kind(OsKind::kMacOs);
  // A script that does nothing and succeeds takes the place of the Mac's defaults program, so the
  // test changes no real setting.
  const fs::path script = Mt5Computer::make_file(computer_.root() / "defaults", "#!/bin/sh\nexit 0\n");
  ::chmod(script.c_str(), 0755);
  set_defaults_program(script);
  const Json reply = install(ea_);
  EXPECT_EQ(reply, (Json{{"ok", false},
                         {"installed", Json::array()},
                         {"failed", Json::array()},
                         {"message",
                          "MT5 was not found on this computer. Install MT5, log in with your broker ID, close and "
                          "reopen it once, then press \"Put the EA in MT5\" again."}}));
  // The flag is set although there was no folder to copy to.
  EXPECT_TRUE(_awake_done.load());
  experts(1);
  // The second install still adds the App Nap sentence, so keep_mt5_awake must report its result
  // again after the flag is set.
  EXPECT_EQ(install(ea_)["message"], "The EA is in 1" + std::string(kCopied) + kAppNap);
}

TEST_F(Install, AMissingEaFileIsRefusedBeforeAnything) {
  set_os_kind(OsKind::kMacOs);
  const auto folders = experts(1);
  // The first path does not exist and the second is a folder; both must give the same sentence.
  for (const fs::path& p : {computer_.root() / "nothing.ex5", computer_.root() / "app"}) {
    EXPECT_TRUE(throws_sentence<BridgeError>([&] { install(p); }, kMissing)) << p;
  }
  // The Mac kind is set so that this flag means something: it stays false only because the file
  // check comes before keep_mt5_awake.
  EXPECT_FALSE(_awake_done.load());
  EXPECT_FALSE(fs::exists(folders[0] / EA_NAME));
}

}  // namespace
}  // namespace trevane::test
