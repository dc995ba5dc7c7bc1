/*
 * Exercises the settings file through real files in a test data directory: what a load makes of
 * good, odd and broken contents, and what a save stores or refuses. Tests write raw text to the
 * settings path, load it, and compare the result with the defaults or with the file's exact text.
 * The refusal cases also check that the file on disk is left as it was.
 */
#include "option_data/store/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/test_fixtures.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

class Settings : public fixtures::DataDirTest {
 protected:
  // Bypasses save_config, so a test can plant contents that a save would refuse. The temporary
  // stream closes at the end of the statement, so the next load sees the whole text.
  void write(const std::string& text) {
    std::ofstream(config_path(), std::ios::binary) << text;
  }
  // Reads the raw bytes, as a load would hide how a value was really stored.
  std::string file_text() {
    std::ifstream in(config_path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Written out by hand rather than taken from DEFAULT_CONFIG, so that a change to the defaults
// shows up as a failure.
const Json DEFAULTS = {{"record", true},           {"recordMarket", true}, {"recordOiCross", false},
                       {"symbols", {"NIFTY", "BANKNIFTY", "SENSEX"}}, {"nextExpiry", {"NIFTY"}},
                       {"retentionDays", 60},      {"rate", 6.5}};

TEST_F(Settings, BrokenFilesGiveTheDefaults) {
  EXPECT_EQ(load_config(), DEFAULTS);  // no file
  EXPECT_EQ(rate(), 0.065);
  // In turn: an array, an empty file, a cut-off object, a byte order mark before a good object, a
  // byte that is not UTF-8, and a bare number.
  for (const std::string text : {"[1, 2]", "", "{\"rate\": ", "\xEF\xBB\xBF{\"rate\": 7}", "{\"a\": \"\xff\"}", "5"}) {
    write(text);
    EXPECT_EQ(load_config(), DEFAULTS) << text;
  }
  EXPECT_EQ(DEFAULT_CONFIG(), DEFAULTS);
}

// Zero or unreadable numbers take the default, while others are clamped: a retention of 0 gives
// 60, but 3 gives 5. The flag text "false" counts as true because it is not empty. In the long
// symbol list the empty text and the 5 are dropped before the limit of eight is counted, and the
// repeated NIFTY stays.
TEST_F(Settings, NormalisesEveryKey) {
  struct {
    const char* key;
    Json value;
    Json want;
  } cases[] = {
      {"retentionDays", 0, 60},    {"retentionDays", 3, 5},     {"retentionDays", -10, 5},
      {"retentionDays", 400, 365}, {"retentionDays", 7.9, 7},   {"retentionDays", "30", 30},
      {"retentionDays", "x", 60},  {"retentionDays", true, 5},  {"rate", 0, 6.5},
      {"rate", -1, 0.0},           {"rate", 25, 20.0},          {"rate", 7.25, 7.25},
      {"record", "false", true},   {"record", 0, false},        {"record", nullptr, false},
      {"symbols", Json::array(), Json::array()},                {"symbols", nullptr, Json::array()},
      {"symbols", {"nifty", "", 5, "NIFTY", "A", "B", "C", "D", "E", "F", "G"},
       {"NIFTY", "NIFTY", "A", "B", "C", "D", "E", "F"}},
      {"nextExpiry", {"A", "B", "C", "D", "E"}, {"A", "B", "C", "D"}},
      // A value of the wrong type reads as the default instead of failing every load.
      {"symbols", 5, {"NIFTY", "BANKNIFTY", "SENSEX"}},
      {"symbols", true, {"NIFTY", "BANKNIFTY", "SENSEX"}},
      {"symbols", "NIFTY", {"NIFTY", "BANKNIFTY", "SENSEX"}},
      {"nextExpiry", {{"a", 1}}, {"NIFTY"}},
  };
  for (const auto& c : cases) {
    write(common::dump(Json{{c.key, c.value}}));
    const Json got = load_config();
    EXPECT_EQ(got[c.key], c.want) << c.key << " = " << c.value.dump();
    // JSON numbers compare equal across integer and floating storage (60 and 60.0), so the stored
    // type is checked separately.
    if (got[c.key] == c.want) {
      EXPECT_EQ(got[c.key].type(), c.want.type()) << c.key << " = " << c.value.dump();
    }
  }
  write(R"({"rate": 7.25})");
  EXPECT_EQ(rate(), 0.0725);
}

TEST_F(Settings, OtherMembersFollowTheSettings) {
  write(R"({"theme": "dark", "rate": 7})");
  const Json got = load_config();
  // "theme" stands first in the file, yet comes after the seven settings keys in the loaded
  // record.
  EXPECT_EQ(std::prev(got.end()).key(), "theme");
  // A save without changes still rewrites the file, and must carry members it does not know along.
  save_config(Json::object());
  EXPECT_EQ(common::parse(file_text())["theme"], "dark");
}

TEST_F(Settings, SaveWritesIndentedAndReturnsTheLoad) {
  // With the folder gone, the save has to create it before it can write.
  std::filesystem::remove_all(dir());
  // Only exact settings keys are stored: "unknown" and the capitalised "Record" are passed over
  // without an error.
  const Json back = save_config(Json{{"rate", 50}, {"unknown", 1}, {"Record", false}});
  EXPECT_EQ(back["rate"], 20.0);
  EXPECT_FALSE(back.contains("unknown"));
  const std::string text = file_text();
  EXPECT_EQ(text.rfind("{\n  \"record\": true,\n  \"recordMarket\": true,", 0), 0u) << text;
  // The file holds the 50 as given; the clamp to 20 happens on load.
  EXPECT_NE(text.find("\"rate\": 50\n}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"nextExpiry\": [\n    \"NIFTY\"\n  ],"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  // This save starts from the loaded settings, where the rate is already clamped, so the file's 50
  // turns into 20.0.
  save_config(Json::object());
  EXPECT_NE(file_text().find("\"rate\": 20.0\n}"), std::string::npos);
}

TEST_F(Settings, SaveChecksTypes) {
  save_config(Json{{"retentionDays", 30}});
  const std::string before = file_text();
  const struct {
    Json changes;
    const char* sentence;
  } cases[] = {
      {{{"symbols", 5}}, "The setting \"symbols\" must be a list of symbol texts."},
      {{{"symbols", {"NIFTY", 5}}}, "The setting \"symbols\" must be a list of symbol texts."},
      {{{"record", "yes"}}, "The setting \"record\" must be true or false."},
      {{{"rate", "fast"}}, "The setting \"rate\" must be a number."},
      {{{"rate", true}}, "The setting \"rate\" must be a number."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { save_config(c.changes); }, c.sentence))
        << c.changes.dump();
    // The type check throws before anything is written, so the bytes must match exactly.
    EXPECT_EQ(file_text(), before) << c.changes.dump();
  }
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { save_config(Json::array()); }, "The settings changes must be a record."));
  // Numeric text passes the check and comes back from the load as a number.
  EXPECT_EQ(save_config(Json{{"rate", "7.5"}, {"record", false}})["rate"], 7.5);
}

// Each save loads, changes one key and writes under one lock. Without it, a save built on an older
// load would put the other thread's key back to its former value.
TEST_F(Settings, ConcurrentSavesKeepBothChangesAndLeaveNoPartFile) {
  std::thread a([] {
    for (int i = 0; i < 20; ++i) save_config(Json{{"retentionDays", 30}});
  });
  std::thread b([] {
    for (int i = 0; i < 20; ++i) save_config(Json{{"rate", 8}});
  });
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(load_config().is_object());
  a.join();
  b.join();
  const Json got = load_config();
  EXPECT_EQ(got["retentionDays"], 30);
  EXPECT_EQ(got["rate"], 8.0);
  // A temporary file left behind would appear here under its longer ".tmp-" name.
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename(), "varnholt.json");
  }
}


TEST_F(Settings, AnUnreadableFileIsNeverOverwritten) {
  // The brackets balance, so it is the depth of 100,000 levels alone that stops the reader.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string texts[] = {
      "{\"retentionDays\": 200, \"nextExpiry\": [\"\xED\xAF\xAF!\"]}",  // not UTF-8
      "{\"retentionDays\": 200, \"nextExpiry\": [\"\\udbef!\"]}",        // a lone surrogate
      "{\"retentionDays\": 200, \"x\": " + deep + "}",                   // too deep to read
      "[200]",
  };
  for (const std::string& text : texts) {
    write(text);
    const LoadedSettings loaded = load_settings();
    EXPECT_EQ(loaded.source, SettingsSource::kUnreadableFile) << text.substr(0, 60);
    EXPECT_EQ(loaded.settings, DEFAULTS) << text.substr(0, 60);
    try {
      save_config(Json{{"rate", 7}});
      ADD_FAILURE() << "saved over " << text.substr(0, 60);
    } catch (const common::ValueError& e) {
      EXPECT_EQ(e.what(), "The settings file " + config_path().string() +
                              " cannot be read, so it is left as it is: mend or remove it, then save again.");
    }
    // The user's text, with its retention of 200, must survive the refused save byte for byte.
    EXPECT_EQ(file_text(), text);
  }
  std::filesystem::remove(config_path());
  EXPECT_EQ(load_settings().source, SettingsSource::kNoFile);
  // A folder in the file's place counts as no file, so the save gets past the source check and
  // fails only when it renames its temporary file over the folder.
  std::filesystem::create_directories(config_path());
  EXPECT_EQ(load_settings().source, SettingsSource::kNoFile);
  EXPECT_THROW(save_config(Json::object()), common::ValueError);
  EXPECT_TRUE(std::filesystem::is_directory(config_path()));
}

TEST_F(Settings, TextsThatAreNoUtf8AreSavedReadably) {
  save_config(Json{{"retentionDays", 200}});
  save_config(Json{{"nextExpiry", {"\xED\xAF\xAF!"}}});
  const LoadedSettings loaded = load_settings();
  EXPECT_EQ(loaded.source, SettingsSource::kFile);
  EXPECT_EQ(loaded.settings["retentionDays"], 200);
  EXPECT_NE(file_text().find(R"("\ufffd\ufffd\ufffd!")"), std::string::npos) << file_text();
}

// The file is large enough for a key lookup per member to show up as a very slow test.
TEST_F(Settings, ManyOtherMembersLoadInTheFileOrder) {
  std::string text = "{\"rate\": 7";
  for (int i = 0; i < 80'000; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  write(text + "}");
  const Json got = load_config();
  ASSERT_EQ(got.size(), 7u + 80'000u);
  EXPECT_EQ(got["rate"], 7.0);
  // Index 7 is the first place behind the seven settings keys.
  EXPECT_EQ(std::next(got.begin(), 7).key(), "k0");
  EXPECT_EQ(std::prev(got.end()).key(), "k79999");
}

}  // namespace
}  // namespace quendal
