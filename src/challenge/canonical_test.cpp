/*
 * Holds the record writer and the chain check to their rules in three ways: fixed texts and
 * digests, generated values compared with a slow second writer, and small ledgers broken in a
 * known place. The generator is seeded with a constant in each test, so a failing value comes up
 * again on the next run. The second writer lives in the namespace plain and shares no fast path
 * with the first; a change to the sealed text therefore has to be made in both. The ledger tests
 * start from a whole chain and compare the entire result object, its wording included.
 */
#include "challenge/canonical.hpp"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "challenge/kestrov.hpp"
#include "challenge/sealed_ledger.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "common/text/text.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8_check.hpp"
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
  // A string is refused even when it spells a number.
  EXPECT_THROW(_js_num("5"), common::ValueError);
}

// _js_json keeps a top-level "hash", while record_hash leaves it out. So the text is compared on a
// record without one, and the seal on a record whose "hash" is a placeholder that must not affect
// the digest.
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

// An integer-kind number keeps all its digits, 10^22 among them; a float of that value is
// written with its exponent.
TEST(JsJson, WholeNumbersBeyond64BitsKeepTheirDigits) {
  // "big" and "float" parse to the same double, so only the literals can tell them apart. "wide"
  // is 2^64, one more than an unsigned 64-bit integer holds.
  const std::string text = R"({"big": 10000000000000000000000, "neg": -10000000000000000000000,
      "wide": 18446744073709551616, "float": 1e22, "list": [123456789012345678901234567890, 5]})";
  Json rec;
  const common::NumberLiterals literals = common::parse_keeping_literals(text, rec);
  const std::string want =
      R"({"big":10000000000000000000000,"neg":-10000000000000000000000,"wide":18446744073709551616,"float":1e+22,)"
      R"("list":[123456789012345678901234567890,5]})";
  EXPECT_EQ(_js_json(rec, literals), want);
  EXPECT_EQ(record_hash(rec, literals), common::sha256_hex(want));
  // The tree alone holds the nearest doubles.
  EXPECT_EQ(_js_json(rec), R"({"big":1e+22,"neg":-1e+22,"wide":18446744073709552000,"float":1e+22,)"
                           R"("list":[1.2345678901234568e+29,5]})");
}

TEST(JsJson, RefusesWhatCannotBeSealed) {
  // No UTF-8 sequence begins with 0xFF. The value is built in code, so the writer's own check has
  // to catch it and not the parser's.
  EXPECT_THROW(_js_json(Json("\xff")), common::ValueError);
  Json deep = Json::array();
  // The outermost array is at depth 0 and the wrapping puts the innermost at kMaxJsonDepth + 2.
  // The writer throws on its way down, at the first level past the limit.
  for (int i = 0; i < common::kMaxJsonDepth + 2; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _js_json(deep); }),
            "A ledger record nests deeper than 1000 levels.");
  // The host's reader refuses an unpaired surrogate before it reaches a seal.
  EXPECT_THROW(common::parse(R"([{"note": "\ud800"}])"), common::ValueError);
}

// The entry is dropped by its key alone: here "hash" is the number 1, not a digest.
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

// The rules written the plain way, one character and one value at a time, for the
// writer's fast paths to be held against.
namespace plain {

// An unsigned value also counts as number_integer, so the kind is asked again: the largest one
// would print as -1 through int64_t. The cast of a double comes only after the 1e15 bound, where
// it fits, and it turns -0.0 into "0".
std::string number(const Json& x) {
  if (x.is_boolean()) return x.get<bool>() ? "true" : "false";
  if (x.is_number_integer()) return x.is_number_unsigned() ? std::to_string(x.get<std::uint64_t>()) : std::to_string(x.get<std::int64_t>());
  const double d = x.get<double>();
  if (!std::isfinite(d)) return "null";
  if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
  return common::ecma_number(d);
}

std::string text(const std::string& s) {
  // The whole text is checked before the loop, because the loop copies bytes from 0x80 up without
  // looking at them.
  if (!common::valid_utf8(s)) throw common::ValueError("not Unicode");
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass for a control character
    // in the test against 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// `top_record` is not handed on to the recursive calls, so "hash" is left out at the outermost
// level only, as in a seal.
std::string json(const Json& v, bool top_record = false) {
  if (v.is_null()) return "null";
  if (v.is_string()) return text(v.get<std::string>());
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i > 0 ? "," : "") + json(v[i]);
    return out + "]";
  }
  if (v.is_object()) {
    std::string out = "{";
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (top_record && it.key() == "hash") continue;
      // The comma depends on what has been written, not on the entry's position: {"hash":1,"a":2}
      // as a top record gives {"a":2}, with no comma left over from the skipped entry.
      out += (out.size() > 1 ? "," : "") + text(it.key()) + ":" + json(it.value());
    }
    return out + "}";
  }
  return number(v);
}

}  // namespace plain

// Generated values of every kind the writer has a path for.
class Values {
 public:
  explicit Values(std::uint32_t seed) : g_(seed) {}

  // Each case aims at a different route through the number writer, or at the border between two of
  // them.
  double number() {
    switch (g_.randint(0, 9)) {
      case 0:  // any bits: every exponent, subnormals, NaN and the infinities
        return std::bit_cast<double>(g_.getrandbits(64));
      case 1:  // a few decimals, as prices and amounts have
        return static_cast<double>(g_.randint(-10000000, 10000000)) / std::pow(10.0, static_cast<double>(g_.randint(0, 9)));
      case 2:  // sums of such, with their long tails
        return 20000.0 + static_cast<double>(g_.randint(-4000, 4000)) * 0.05 + static_cast<double>(g_.randint(0, 9)) * 0.1;
      case 3:  // whole values about the 1e15 bound and the 2^53 range
        // These run from about a million up towards 2^100, so they also cross 1e21, where the
        // layout changes to an exponent.
        return std::ldexp(static_cast<double>(g_.randint(1, 1 << 20)), static_cast<int>(g_.randint(20, 80))) *
               (g_.random() < 0.5 ? -1 : 1);
      case 4:
        return static_cast<double>(g_.randint(-1000000, 1000000)) * std::pow(10.0, static_cast<double>(g_.randint(-30, 30)));
      case 5:
        return (g_.random() - 0.5) * std::pow(10.0, static_cast<double>(g_.randint(-8, 22)));
      case 6:
        // Straddles the 1e-5 below which the short-decimal route gives up: a draw of 5 gives about
        // 0.000005 and goes to the shortest digits, one of 50000 gives about 0.05.
        return static_cast<double>(g_.randint(1, 99999)) * 1e-6;
      case 7:
        // Negative zero must lose its sign. The other value is below 1e15 but not whole, so it
        // must not be written as an integer.
        return g_.random() < 0.5 ? -0.0 : 999999999999999.5;
      default:
        return static_cast<double>(g_.randint(-100000, 100000));
    }
  }

  Json scalar() {
    switch (g_.randint(0, 7)) {
      case 0: return nullptr;
      case 1: return g_.random() < 0.5;
      // The shift spreads the sizes, since 64 random bits alone are nearly always huge: a shift of
      // 60 leaves -8 to 7.
      case 2: return static_cast<std::int64_t>(g_.getrandbits(64)) >> g_.randint(0, 63);
      case 3: return g_.getrandbits(64);
      case 4:
      case 5: return number();
      default: return text(static_cast<std::size_t>(g_.randint(0, 40)));
    }
  }

  // Valid UTF-8 of `n` characters: ASCII (quotes, backslashes and controls among them),
  // two-, three- and four-byte characters, U+2028, U+2029 and DEL.
  std::string text(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t cp = 0;
      switch (g_.randint(0, 9)) {
        case 0: cp = static_cast<std::uint32_t>(g_.randint(0, 0x1F)); break;
        case 1: cp = "\"\\/\x7f"[g_.randint(0, 3)]; break;
        case 2: cp = static_cast<std::uint32_t>(g_.randint(0x80, 0x7FF)); break;
        // Ends just before the surrogates, which begin at 0xD800 and which the writer refuses.
        case 3: cp = static_cast<std::uint32_t>(g_.randint(0x800, 0xD7FF)); break;
        case 4: cp = static_cast<std::uint32_t>(g_.randint(0x10000, 0x10FFFF)); break;
        case 5: cp = g_.random() < 0.5 ? 0x2028 : 0x2029; break;
        default: cp = static_cast<std::uint32_t>(g_.randint(0x20, 0x7E));
      }
      common::append_utf8(out, cp);
    }
    return out;
  }

  Json value(int depth) {
    const auto roll = g_.randint(0, 9);
    // The depth test ends the recursion and keeps generated records far from the nesting limit.
    if (depth > 3 || roll < 6) return scalar();
    if (roll < 8) {
      Json list = Json::array();
      for (auto k = g_.randint(0, 3); k > 0; --k) list.push_back(value(depth + 1));
      return list;
    }
    return record(depth + 1);
  }

  Json record(int depth) {
    Json rec = Json::object();
    for (auto k = g_.randint(0, depth == 0 ? 12 : 3); k > 0; --k) {
      const auto kind = g_.randint(0, 5);
      // "hash" and "prev" turn up at every level, so records test both the dropping of a top-level
      // "hash" and the keeping of a nested one. A key drawn twice overwrites its earlier value.
      const std::string key = kind == 0 ? "hash" : kind == 1 ? "prev" : text(static_cast<std::size_t>(g_.randint(0, 12)));
      rec[key] = value(depth);
    }
    return rec;
  }

  std::string bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(g_.randint(0, 255));
    return out;
  }

 private:
  common::Mt19937 g_;
};

TEST(JsNum, GeneratedNumbersAsThePlainRules) {
  Values values(11);
  for (int i = 0; i < 200000; ++i) {
    const Json x = values.number();
    // The message gives the raw bits, from which the exact double can be rebuilt, a NaN included.
    ASSERT_EQ(_js_num(x), plain::number(x)) << std::bit_cast<std::uint64_t>(x.get<double>());
  }
}

TEST(JsJson, GeneratedRecordsAsThePlainRules) {
  Values values(12);
  for (int i = 0; i < 5000; ++i) {
    const Json rec = values.record(0);
    ASSERT_EQ(_js_json(rec), plain::json(rec)) << plain::json(rec);
    // The text above keeps a top-level "hash" and the seal drops it, hence the second plain text
    // with `top_record` set.
    ASSERT_EQ(record_hash(rec), common::sha256_hex(plain::json(rec, true))) << plain::json(rec);
  }
}

// Texts of every length about the eight-byte steps, with one byte to escape or to check at
// every place.
TEST(JsJson, EveryPlaceOfAByteToEscapeOrCheck) {
  for (std::size_t n = 0; n < 40; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (const char* odd : {"\"", "\\", "\n", "\x01", "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x99\x82", "\x7f"}) {
        std::string s(n, 'a');
        // With n = 10 and at = 7, the three bytes of U+2028 take places 7 to 9 and cross the first
        // eight-byte step. Of these insertions only \x7f is copied as a plain byte.
        s.insert(at, odd);
        ASSERT_EQ(_js_json(Json(s)), plain::text(s)) << n << " " << at;
        // Keys are tried as well as values because a short key is written together with its colon,
        // by a call of its own.
        ASSERT_EQ(_js_json(Json{{s, 1}}), "{" + plain::text(s) + ":1}") << n << " " << at;
      }
    }
  }
}

TEST(JsJson, GeneratedBytesAreRefusedWhereNotUnicode) {
  Values values(13);
  int refused = 0;
  for (int i = 0; i < 8000; ++i) {
    // Lengths go from 0 to 23, so empty and very short texts, which are often valid, keep the
    // accepting branch in use.
    const std::string s = values.bytes(static_cast<std::size_t>(i % 24));
    const bool valid = common::valid_utf8(s);
    refused += valid ? 0 : 1;
    if (valid) {
      ASSERT_EQ(_js_json(Json(s)), plain::text(s));
      ASSERT_EQ(_js_json(Json{{s, 1}}), "{" + plain::text(s) + ":1}");
    } else {
      ASSERT_EQ(testing_support::error_of<common::ValueError>([&] { _js_json(Json(s)); }),
                "A text of the ledger is not valid Unicode, so it cannot be sealed.");
      ASSERT_THROW(_js_json(Json{{s, 1}}), common::ValueError);
    }
  }
  EXPECT_GT(refused, 6000);  // random bytes are mostly no UTF-8, and the rest are tried too
}

TEST(CheckChain, GeneratedLedgersAsThePlainRules) {
  Values values(14);
  for (int round = 0; round < 200; ++round) {
    Json ledger = Json::array();
    std::string prev(GENESIS);
    for (int i = 0; i < 10; ++i) {
      Json rec = values.record(0);
      // The link is part of the sealed text, so it is set before the digest is taken. The digest
      // comes from the plain rules, so check_chain is not compared with a seal of its own making,
      // and it becomes the link of the next record.
      rec["prev"] = prev;
      rec.erase("hash");
      rec["hash"] = prev = common::sha256_hex(plain::json(rec, true));
      ledger.push_back(std::move(rec));
    }
    ASSERT_EQ(check_chain(ledger), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", prev}}));
  }
}

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_.add({{"type", "start"}, {"t", 86400}, {"plan", "classic"}, {"size", 10000}, {"cur", "USD"}});
    for (int i = 1; i <= 4; ++i) ledger_.add({{"type", "mark"}, {"t", 86400 + i}, {"equity", 10000 + i}});
  }
  // Returns a copy, which a test may edit while the fixture's ledger stays whole.
  Json records() const { return ledger_.records(); }
  testing_support::SealedLedger ledger_;
};

// These two must match the "why" texts of check_chain word for word.
const char* const kLink = "the record does not point to the one before it";
const char* const kSeal = "the record was changed after it was sealed";

Json broken(int at, const char* why) { return Json{{"ok", false}, {"brokenAt", at}, {"why", why}}; }

TEST_F(Chain, WholeAndEmptyChains) {
  const Json whole = records();
  EXPECT_EQ(check_chain(whole), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", whole.back()["hash"]}}));
  // With no record to move it on, the last seal is still the genesis value.
  EXPECT_EQ(check_chain(Json::array()), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", GENESIS}}));
  Json cut = whole;
  cut.erase(cut.end() - 2, cut.end());  // removing records from the end leaves a whole chain
  EXPECT_EQ(check_chain(cut)["last"], whole[2]["hash"]);
}

// check_chain stops at the first bad record and tests its link before its seal. After the swap,
// place 1 holds a record that points to the seal of the one now behind it, so the link fails
// there. An edited amount leaves the link intact and fails on the seal. An edited "prev" spoils
// both, and the link is reported.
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
    // A fresh copy for each case, so that edits do not add up.
    Json ledger = whole;
    c.edit(ledger);
    EXPECT_EQ(check_chain(ledger), c.want) << c.name;
  }
}

// A ledger read from text, one of its amounts 10^22 and sealed over those digits.
TEST(CheckChain, SealsOverTheDigitsOfWholeNumbersBeyond64Bits) {
  const std::string start = R"({"type":"start","t":86400,"prev":")" + std::string(GENESIS) + R"(","size":10000})";
  const std::string start_hash = common::sha256_hex(start);
  const std::string mark = R"({"type":"mark","t":86401,"prev":")" + start_hash + R"(","equity":10000000000000000000000})";
  const std::string mark_hash = common::sha256_hex(mark);
  const auto sealed = [](const std::string& rec, const std::string& hash) {
    // Puts the seal in before the closing brace, so the text without it is exactly what was
    // hashed.
    return rec.substr(0, rec.size() - 1) + R"(,"hash":")" + hash + "\"}";
  };
  // The blank between the records does not matter: each record's text is written anew from the
  // parsed tree.
  const std::string text = "[" + sealed(start, start_hash) + ", " + sealed(mark, mark_hash) + "]";
  Json ledger;
  const common::NumberLiterals literals = common::parse_keeping_literals(text, ledger);
  EXPECT_EQ(check_chain(ledger, literals), (Json{{"ok", true}, {"brokenAt", nullptr}, {"last", mark_hash}}));
  EXPECT_EQ(record_hash(ledger[1], literals), mark_hash);
  Json body;
  // The same ledger inside a request body is parsed again, and verify gets the literals that
  // belong to that tree.
  const common::NumberLiterals body_literals = common::parse_keeping_literals("{\"ledger\": " + text + "}", body);
  EXPECT_EQ(verify(body, body_literals)["chain"], check_chain(ledger, literals));
  EXPECT_EQ(verify(body)["verdict"], "tampered");
  // Without the literals the amount reads as 1e+22, a text the page did not seal.
  EXPECT_EQ(check_chain(ledger), broken(1, kSeal));
}

// An item that is no object raises an error in place of a "brokenAt" result. The message counts
// from 1, so index 2 is record 3.
TEST_F(Chain, AnItemThatIsNoRecordFails) {
  Json ledger = records();
  ledger[2] = 5;
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { check_chain(ledger); }),
            "Ledger record 3 is not a record.");
}

}  // namespace
}  // namespace kestrov
