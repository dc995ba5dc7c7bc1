#include "challenge/canonical.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "challenge/kestrov.hpp"
#include "challenge/sealed_ledger.hpp"
#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "testing/sentences.hpp"

namespace kestrov {
namespace {

using common::Json;

TEST(JsNum, WritesNumbersAsJsonStringify) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Json x;
    const char* want;
  } cases[] = {
      {0, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {5, "5"},
      {5.0, "5"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.234e-6, "-0.000001234"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
      {true, "true"},
      {false, "false"},
      // Integer-kind values keep every digit, past the range of exact doubles too.
      {Json(std::int64_t{-9223372036854775807} - 1), "-9223372036854775808"},
      {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Json(std::int64_t{9007199254740993}), "9007199254740993"},
  };
  for (const auto& c : cases) EXPECT_EQ(_js_num(c.x), c.want) << c.want;
  EXPECT_THROW(_js_num("5"), common::ValueError);
}

TEST(JsJson, StartRecordTextAndSeal) {
  const Json start = common::parse(R"({"type": "start", "t": 86400, "prev": ")" + std::string(GENESIS) +
                                   R"(", "plan": "classic", "size": 10000, "cur": "USD", "hash": "x"})");
  const std::string text = R"({"type":"start","t":86400,"prev":")" + std::string(GENESIS) +
                           R"(","plan":"classic","size":10000,"cur":"USD"})";
  EXPECT_EQ(_js_json(common::parse(R"({"type": "start", "t": 86400, "prev": ")" + std::string(GENESIS) +
                                   R"(", "plan": "classic", "size": 10000, "cur": "USD"})")),
            text);
  EXPECT_EQ(record_hash(start), "2a3ad8c414cd0bdd9a70d4cd9b52198a5cf39b3219ab2ab593f563027e6f3f41");
}

TEST(JsJson, TextsEscapeOnlyQuotesBackslashesAndControls) {
  const struct {
    const char* json;  // as the host reads it
    const char* want;
  } cases[] = {
      {R"(["a\tb\nc\u0001"])", R"(["a\tb\nc\u0001"])"},
      {R"(["\b\f\r\u001f\u001F"])", R"(["\b\f\r\u001f\u001f"])"},
      {R"(["q\"b\\s\/"])", R"(["q\"b\\s/"])"},
      {"[\"\\u007f\\u00e9\\u2028\\u2029\"]", "[\"\x7f\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9\"]"},
      {"[\"\xf0\x9f\x99\x82\"]", "[\"\xf0\x9f\x99\x82\"]"},
      {R"({"k\n": {"b": [1, 2.0, {"hash": null}], "a": {}}, "e": []})", R"({"k\n":{"b":[1,2,{"hash":null}],"a":{}},"e":[]})"},
      {R"([true, false, null, 1.0, -0.0, 1e2])", "[true,false,null,1,0,100]"},
  };
  for (const auto& c : cases) EXPECT_EQ(_js_json(common::parse(c.json)), c.want) << c.json;
}

TEST(JsJson, RefusesWhatCannotBeSealed) {
  EXPECT_THROW(_js_json(Json("\xff")), common::ValueError);
  Json deep = Json::array();
  for (int i = 0; i < common::kMaxJsonDepth + 2; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _js_json(deep); }),
            "A ledger record nests deeper than 1000 levels.");
  // The host's reader refuses an unpaired surrogate before it reaches a seal.
  EXPECT_THROW(common::parse(R"([{"note": "\ud800"}])"), common::ValueError);
}

TEST(RecordHash, SealsTheTextWithoutTopLevelHash) {
  // Non-ASCII enters as its UTF-8 bytes: sha256 of {"note":"é<U+2028>"}.
  EXPECT_EQ(record_hash(common::parse(R"({"note": "\u00e9\u2028", "hash": 1})")),
            "ab27c8229f12f3281c32d64488caeed8be392ccf6d49410cef33ce318b559cbc");
  // The same entries in another order are another text.
  EXPECT_NE(record_hash(common::parse(R"({"a": 1, "b": 2})")), record_hash(common::parse(R"({"b": 2, "a": 1})")));
  // Integer and float kinds of one value write the same text.
  EXPECT_EQ(record_hash(common::parse(R"({"a": 1})")), record_hash(common::parse(R"({"a": 1.0})")));
  EXPECT_THROW(record_hash(Json::array()), common::ValueError);
}

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_.add({{"type", "start"}, {"t", 86400}, {"plan", "classic"}, {"size", 10000}, {"cur", "USD"}});
    for (int i = 1; i <= 4; ++i) ledger_.add({{"type", "mark"}, {"t", 86400 + i}, {"equity", 10000 + i}});
  }
  Json records() const { return ledger_.records(); }
  testing_support::SealedLedger ledger_;
};

const char* const kLink = "the record does not point to the one before it";
const char* const kSeal = "the record was changed after it was sealed";

Json broken(int at, const char* why) { return Json{{"ok", false}, {"brokenAt", at}, {"why", why}}; }

TEST_F(Chain, WholeAndEmptyChains) {
  const Json whole = records();
  EXPECT_EQ(check_chain(whole), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", whole.back()["hash"]}}));
  EXPECT_EQ(check_chain(Json::array()), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", GENESIS}}));
  Json cut = whole;
  cut.erase(cut.end() - 2, cut.end());  // removing records from the end leaves a whole chain
  EXPECT_EQ(check_chain(cut)["last"], whole[2]["hash"]);
}

TEST_F(Chain, BrokenChains) {
  const Json whole = records();
  const struct {
    const char* name;
    void (*edit)(Json&);
    Json want;
  } cases[] = {
      {"first prev missing", [](Json& l) { l[0].erase("prev"); }, broken(0, kLink)},
      {"first prev null", [](Json& l) { l[0]["prev"] = nullptr; }, broken(0, kLink)},
      {"first prev 0", [](Json& l) { l[0]["prev"] = 0; }, broken(0, kLink)},
      {"swap", [](Json& l) { std::swap(l[1], l[2]); }, broken(1, kLink)},
      {"edit", [](Json& l) { l[2]["equity"] = 1; }, broken(2, kSeal)},
      {"edit prev", [](Json& l) { l[3]["prev"] = l[1]["hash"]; }, broken(3, kLink)},
      {"middle removal", [](Json& l) { l.erase(l.begin() + 2); }, broken(2, kLink)},
      {"upper-case seal",
       [](Json& l) {
         std::string h = l[4]["hash"];
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         l[4]["hash"] = h;
       },
       broken(4, kSeal)},
      {"seal missing", [](Json& l) { l[1].erase("hash"); }, broken(1, kSeal)},
      {"link before seal", [](Json& l) {
         l[1]["prev"] = "x";
         l[1]["hash"] = "y";
       }, broken(1, kLink)},
  };
  for (const auto& c : cases) {
    Json ledger = whole;
    c.edit(ledger);
    EXPECT_EQ(check_chain(ledger), c.want) << c.name;
  }
}

TEST_F(Chain, AnItemThatIsNoRecordFails) {
  Json ledger = records();
  ledger[2] = 5;
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { check_chain(ledger); }),
            "Ledger record 3 is not a record.");
}

}  // namespace
}  // namespace kestrov
