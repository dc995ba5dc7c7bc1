/*
 * Checks how status.txt is parsed, how its age is worked out, and what status and require answer
 * from it. The ParseStatus tests pass text straight to the parser, while the Heartbeat tests let a
 * FakeEa write files into the folders of a made-up computer and then ask the real functions. Ages
 * are given to beat in seconds before the test clock, and the expected numbers rest on that clock
 * standing at 1800000000.25. User-facing sentences are compared word for word, so a change of
 * wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/sentences.hpp"

namespace trevane::test {
namespace {

using common::Json;
using testing_support::EaStatus;
using testing_support::FakeEa;
using testing_support::keys_of;
using testing_support::Mt5Computer;
using testing_support::WineLayout;

// Spelled out in full instead of built from the constants of the code, so a change to either side
// shows up as a failure.
constexpr const char* kNotFound =
    "MT5 was not found on this computer. Install MT5 (https://www.metatrader5.com or your broker's site), log "
    "in with your broker ID, close and reopen it once, then press \"Put the EA in MT5\".";
constexpr const char* kNotRunning =
    "MT5 Bridge is not running. Open MT5, log in and attach the Ostrevane-Bridge EA to any chart (Algo "
    "Trading on).";

// The age comes in as text, which lets a test fix the exact digits shown and not just the number.
std::string stale(const std::string& n) {
  return "The Ostrevane-Bridge EA was running but has not written for " + n +
         " seconds. Keep MT5 open (not closed or quit), check that the EA is still on a chart with Algo "
         "Trading on, then try again.";
}

// Adds a second place to look, which the tests need to compare two bridge folders in one search.
class Heartbeat : public BridgeTest {
 protected:
  // A second terminal's Common Files folder, listed after the roaming one.
  fs::path wine_common() {
    return Mt5Computer::wine_common(computer_.wine_root("net.metaquotes.wine.MetaTrader5"), "user",
                                    WineLayout::kAppDataRoaming);
  }
};

TEST(ParseStatus, LinesKeysAndValues) {
  struct {
    std::string_view text;
    std::string key;
    // None and "" are different wants: "server=" must leave the key present with an empty value,
    // while "no equals sign" must leave no key.
    std::optional<std::string> want;  // none: the key is missing
  } cases[] = {
      {"ea=1\na=b=c\n", "a", "b=c"},
      {"ea=1\n server=X\n", "server", std::nullopt},
      {"ea=1\n server=X\n", " server", "X"},
      {"ea=1\r\nserver=X\r\n", "server", "X"},
      {"ea=1\rserver=X\r", "server", "X"},
      {"ea=1\xE2\x80\xA8server=X", "server", "X"},
      {"ea=1\nserver=X\nserver=Y\n", "server", "Y"},
      {"ea=1\nno equals sign\n", "no equals sign", std::nullopt},
      {"ea=1\nname=caf\xFF\n", "name", "caf\xEF\xBF\xBD"},
      {"ea=1\nserver=\n", "server", ""},
  };
  for (const auto& c : cases) {
    auto status = parse_status(c.text);
    ASSERT_TRUE(status) << c.text;
    auto it = status->find(c.key);
    // A missing key is checked through find, as operator[] would insert it and hide the
    // difference.
    if (!c.want) {
      EXPECT_EQ(it, status->end()) << c.text;
    } else {
      ASSERT_NE(it, status->end()) << c.text;
      EXPECT_EQ(it->second, *c.want) << c.text;
    }
  }
}

TEST(ParseStatus, AnEmptyOrMissingEaIsNoStatus) {
  // In the last text the mark joins the key, so no plain "ea" is found. The literal is split
  // before "ea" because e and a are hex digits and would otherwise be read as part of the \xBF
  // escape.
  for (std::string_view text : {"ea=\nutc=1\n", "utc=1\n", "", "\xEF\xBB\xBF" "ea=1\n"}) {
    EXPECT_FALSE(parse_status(text)) << text;
  }
  // A byte-order mark stays in the first key.
  auto status = parse_status("\xEF\xBB\xBF" "x=1\nea=1\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->count("\xEF\xBB\xBF" "x"), 1u);
}

TEST_F(Heartbeat, NoMt5AnswersNotFoundWithEmptyLists) {
  const Json reply = status();
  // The order of the keys is compared too, not only their presence.
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"ok", "experts", "common", "message"}));
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["experts"], Json::array());
  EXPECT_EQ(reply["common"], Json::array());
  EXPECT_EQ(reply["message"], kNotFound);
  // require must refuse with the very sentence that status puts into its message.
  EXPECT_TRUE(testing_support::throws_sentence<BridgeError>([] { require(); }, kNotFound));
}

TEST_F(Heartbeat, AnExpertsFolderOnlyMeansTheBridgeIsNotRunning) {
  const fs::path experts = computer_.roaming_experts("ABC");
  // The Common folder exists but holds no status.txt, so nothing is stale and the Experts folder
  // alone decides the sentence.
  const fs::path common = computer_.roaming_common();
  const Json reply = status();
  EXPECT_EQ(reply["experts"], Json::array({experts.string()}));
  EXPECT_EQ(reply["common"], Json::array({common.string()}));
  EXPECT_EQ(reply["message"], kNotRunning);
  try {
    require();
    FAIL() << "require passed";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "LOGIN");
    EXPECT_STREQ(e.what(), kNotRunning);
  }
}

// The Experts folder is there too, which shows that an old heartbeat is reported ahead of the "not
// running" sentence.
TEST_F(Heartbeat, AStaleBridgeSaysForHowLongWithTheAgeCut) {
  computer_.roaming_experts("ABC");
  FakeEa ea(computer_.roaming_common());
  ea.beat(125.9);
  EXPECT_EQ(status()["message"], stale("125"));
  // 90.4 is past the limit, yet its text is "90", because the comparison uses the full age and
  // only the text is cut.
  ea.beat(90.4);
  EXPECT_EQ(status()["message"], stale("90"));
  set_os_kind(OsKind::kMacOs);
  // Asks for the sentence directly, which leaves out the keep_mt5_awake step that status could
  // take on a Mac.
  EXPECT_EQ(_not_running(), stale("90") +
                                " On a Mac, quit MT5 once and open it again: Ostrevane has turned off App Nap "
                                "for it, so it keeps running behind other windows.");
}

TEST_F(Heartbeat, ALiveBridgeAnswersItsAccountInOrder) {
  FakeEa ea(computer_.roaming_common());
  ea.beat(3.0);
  const Json reply = status();
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"ok", "server", "company", "login", "currency",
                                                      "connected", "folder", "message"}));
  EXPECT_EQ(reply, (Json{{"ok", true},
                         {"server", "Demo-Server"},
                         {"company", "Demo Broker Ltd"},
                         {"login", "5012345"},
                         {"currency", "USD"},
                         {"connected", true},
                         {"folder", ea.folder().string()},
                         {"message", "MT5 Bridge is running: Demo Broker Ltd \xC2\xB7 Demo-Server"}}));
  // Both calls must point to the same folder, the bridge folder inside Common Files.
  EXPECT_EQ(require(), ea.folder());
}

TEST_F(Heartbeat, NotConnectedIsLiveForStatusAndOfflineForRequire) {
  FakeEa ea(computer_.roaming_common());
  // Near misses of "1", with the blank in "1 " kept by the parser. Each must stay live for status
  // and be refused by require.
  for (std::string connected : {"0", "true", "1 ", ""}) {
    EaStatus s;
    s.connected = connected;
    ea.beat(1.0, s);
    const Json reply = status();
    EXPECT_EQ(reply["connected"], false) << connected;
    EXPECT_EQ(reply["message"],
              "MT5 Bridge is running: Demo Broker Ltd \xC2\xB7 Demo-Server (MT5 is not connected to its broker)");
    try {
      require();
      FAIL() << "require passed with connected=" << connected;
    } catch (const BridgeError& e) {
      EXPECT_EQ(e.code(), "OFFLINE");
      EXPECT_STREQ(e.what(), "MT5 is open but not connected to its broker (Demo-Server). Check the login / "
                             "internet in MT5.");
    }
  }
}

TEST_F(Heartbeat, TheFreshestFolderWinsAndTheFirstListedAmongEquals) {
  FakeEa roaming(computer_.roaming_common());
  FakeEa wine(wine_common());
  roaming.beat(40.0);
  wine.beat(5.0);
  // Wine is listed second but wins with 5 s against 40 s.
  EXPECT_EQ(require(), wine.folder());
  roaming.beat(5.0);
  // Now both are 5 s old, and the folder listed first is kept.
  EXPECT_EQ(require(), roaming.folder());
  ASSERT_TRUE(_freshest());
  EXPECT_DOUBLE_EQ(_freshest()->age, 5.0);
}

// Each row sets the utc text and the file age apart from each other. For "1800000002" the
// heartbeat is 1.75 s away and the file 200 s, so 1.75 wins; for "abc" even a file age of 0 does
// not save the folder.
TEST_F(Heartbeat, AgeIsTheNearerOfHeartbeatAndFileTime) {
  FakeEa ea(computer_.roaming_common());
  struct {
    const char* name;
    std::optional<std::string> utc;
    double file_age;
    std::optional<double> want_age;  // none: the folder is skipped
  } cases[] = {
      {"no utc, file 3 s old", "", 3.0, 3.0},
      {"utc 0, file 3 s old", "0", 3.0, 3.0},
      {"utc 2 s ahead, file 200 s old", "1800000002", 200.0, 1.75},
      {"utc with blanks and a sign", " +1800000000 ", 200.0, 0.25},
      {"utc abc, file fresh", "abc", 0.0, std::nullopt},
      {"utc with a point, file fresh", "1800000000.0", 0.0, std::nullopt},
      {"utc far in the past, file exactly 90 s old", "1", 90.0, 90.0},
  };
  for (const auto& c : cases) {
    EaStatus s;
    s.utc = c.utc;
    ea.beat(c.file_age, s);
    auto best = _freshest();
    if (!c.want_age) {
      EXPECT_FALSE(best) << c.name;
      continue;
    }
    ASSERT_TRUE(best) << c.name;
    // Doubles near 1.8e9 lie about 2.4e-7 apart, so the tolerance spans only a few steps.
    EXPECT_NEAR(best->age, *c.want_age, 1e-6) << c.name;
    // The largest wanted age is exactly 90, so this also pins that the limit is included.
    EXPECT_TRUE(live_dir()) << c.name;
  }
}

TEST_F(Heartbeat, AHugeOrBinaryStatusFileIsNoStatus) {
  FakeEa ea(computer_.roaming_common());
  // The text opens with valid lines, so it is the size past the cap that must turn it away, not
  // its content.
  ea.write_status_text("ea=1\nutc=1800000000\nconnected=1\n" + std::string(STATUS_CAP_BYTES, 'x'), kNow);
  EXPECT_FALSE(_freshest());
  // The length is passed because the text starts with a zero byte, which would otherwise end it at
  // once. Its one '=' follows bytes that do not spell "ea", so no status comes out.
  ea.write_status_text(std::string("\0\xFF\xFE=\x01\x02\x80" "ea", 10), kNow);
  EXPECT_FALSE(_freshest());
  fs::remove(ea.folder() / "status.txt");
  // A folder in the file's place must read as no status instead of raising an error.
  fs::create_directory(ea.folder() / "status.txt");
  EXPECT_FALSE(_freshest());
  EXPECT_EQ(status()["ok"], false);
}

}  // namespace
}  // namespace trevane::test
