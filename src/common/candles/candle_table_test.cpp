/*
 * Holds the direct text readers to the general route, which parses the whole text and then builds
 * a table or lists from the value. Where a direct reader takes a text, its result must equal the
 * general one down to the kind of each value and the arguments left over. Where it does not, it
 * must return nothing, so that a caller can turn to the general reader. The long texts, built by
 * long_call and altered at the places likely_cuts finds, put the same demands on a list read in
 * several parts.
 */
#include "common/candles/candle_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/entries/entry_args.hpp"
#include "common/json/json_text.hpp"

namespace common {
namespace {

// Row by row: the record mark and the seven fields, kinds included (1 and 1.0 differ).
std::string rows_of(const CandleTable& t) {
  std::string out;
  for (std::size_t row = 0; row < t.size(); ++row) {
    out += t.is_record(row) ? "R" : "-";
    for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
      const Json& v = t.at(row, static_cast<CandleKey>(k));
      out += " " + std::string(v.type_name()) + ":" + dump(v);
    }
    out += "\n";
  }
  return out;
}

// Reads one text both ways and compares first the rows, then the other arguments. The direct
// reader leaves null where the candle list stood, so element 0 of the general value is set to null
// before the two are compared.
void expect_read_as_general(const std::string& text, const std::string& name) {
  auto call = read_candle_call(text);
  // A failed ASSERT returns from this helper only, so a caller's loop still goes on to its next
  // text.
  ASSERT_TRUE(call) << name;
  const Json general = parse(text);
  EXPECT_EQ(rows_of(call->candles), rows_of(candle_table(general[0]))) << name;
  Json rest = general;
  rest[0] = nullptr;
  EXPECT_EQ(dump(call->args), dump(rest)) << name;
}

TEST(CandleTable, TextReadingMatchesTheGeneralReader) {
  const char* texts[] = {
      R"([[], {}])",
      R"([[{"time": 1700000000, "open": 1, "high": 2.5, "low": 0.5, "close": "1.5", "volume": 10}], {"swing": 3}])",
      R"([[{"open": true, "close": null, "time": "12", "note": "caf\u00e9", "x": -0}], null, 7])",
      R"([[1, "bar", null, false, {"close": 1, "close": 2.0}]])",
      R"([[{"time": 18446744073709551615, "open": 9223372036854775807, "high": -9223372036854775808}]])",
      R"([[{"low": 1E2, "high": -0.0, "open": 1.7976931348623157e308, "flowVol": "\"q\""}]])",
      " [ [ { \"open\" : 1 } ] , { \"t1\" : NaN } ] ",
  };
  for (const char* text : texts) expect_read_as_general(text, text);
}

TEST(CandleTable, LeavesToTheGeneralReaderWhatItDoesNotRead) {
  const char* texts[] = {
      "",
      "[]",
      "{}",
      R"([{"open": 1}])",               // candles that are no list
      R"([[{"open": NaN}]])",           // NaN tokens
      R"([[{"open": [1]}]])",           // a field holding a list
      R"([[{"note": {"a": 1}}]])",      // even one no engine reads
      R"([[[1, 2]]])",                  // an entry that is a list
      R"([[{"op\u0065n": 1}]])",        // an escape in a key
      R"([[{"open": 123456789012345678901234}]])",
      R"([[{"open": 1e400}]])",
      R"([[{"open": tru}]])",
      R"([[{"open": 01}]])",
      R"([[{"open": 1}], {}] x)",
      R"([[{"open": 1}], {}]])",
      R"([[{"open": 1}], {"a": }])",
      R"([[{"open": 1}])",
      "[[{\"open\": \"\xff\"}]]",
      R"([["\ud800"]])",
  };
  for (const char* text : texts) EXPECT_FALSE(read_candle_call(text)) << text;
}

// Fields left out of the selection must read as null even where the text gives a value: in row 0,
// open is 1 in the full table and null here, while close stays 2.5. Rows are not dropped, so the
// entry 3 still counts as a row that is no record.
TEST(CandleTable, AFieldSelectedReadKeepsOnlyItsFields) {
  const CandleFields fields{CandleKey::time, CandleKey::close, CandleKey::buy};
  const char* text = R"([[{"time": 7, "open": 1, "high": "x", "close": 2.5, "buy": true, "delta": null}, 3, {}]])";
  auto call = read_candle_call(text, fields);
  ASSERT_TRUE(call);
  const Json general = parse(text);
  const CandleTable all = candle_table(general[0]);
  ASSERT_EQ(call->candles.size(), all.size());
  for (std::size_t row = 0; row < all.size(); ++row) {
    EXPECT_EQ(call->candles.is_record(row), all.is_record(row)) << row;
    for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
      const auto key = static_cast<CandleKey>(k);
      // The full table is the measure for a selected field, null for the others.
      const Json& want = fields.has(key) ? all.at(row, key) : null_json();
      const Json& got = call->candles.at(row, key);
      EXPECT_EQ(std::string(got.type_name()) + dump(got), std::string(want.type_name()) + dump(want))
          << "row " << row << " field " << k;
    }
  }
}

// Only time is asked for, and the bad value sits in another field. Selecting fields must not widen
// the set of texts that are accepted.
TEST(CandleTable, AFieldSelectedReadStillChecksTheFieldsItDrops) {
  const CandleFields fields{CandleKey::time};
  const char* texts[] = {
      R"([[{"time": 1, "open": 1e400}]])",
      R"([[{"time": 1, "high": [1]}]])",
      R"([[{"time": 1, "low": tru}]])",
  };
  for (const char* text : texts) EXPECT_FALSE(read_candle_call(text, fields)) << text;
}

// The 2 passed to the reader is how many leading arguments are lists of numbers. Those come back
// as doubles and leave null in the arguments, while later ones, lists inside them included, stay
// as parsed.
TEST(NumberLists, TextReadingMatchesTheGeneralReader) {
  const char* texts[] = {
      R"([[], [], 60])",
      R"([[1, 2.5, null, -0.0, 1e-7, 18446744073709551615, -9223372036854775808], [3], {"a": [1]}, null, "x"])",
      " [ [ 1 ] , [ 2 ] ] ",
  };
  for (const char* text : texts) {
    auto call = read_number_lists_call(text, 2);
    ASSERT_TRUE(call) << text;
    const Json general = parse(text);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::vector<double> want = number_list_arg(general, i, "xs");
      ASSERT_EQ(call->lists[i].size(), want.size()) << text;
      for (std::size_t k = 0; k < want.size(); ++k) {
        // Comparing bits tells -0.0 from 0.0, which == does not, and lets the NaN read from a null
        // element match itself, which == never does.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(call->lists[i][k]), std::bit_cast<std::uint64_t>(want[k])) << text;
      }
    }
    Json rest = general;
    rest[0] = nullptr;
    rest[1] = nullptr;
    EXPECT_EQ(dump(call->args), dump(rest)) << text;
  }
  // A null element is taken as NaN, but the token NaN is declined, as are bools, texts, nested
  // lists, a missing second list and anything after the closing bracket.
  const char* declined[] = {"[[1]]", "[[1], 2]", R"([[1], ["2"]])", "[[true], [1]]", "[[NaN], [1]]",
                            "[[[1]], [1]]", "[[1e400], [1]]", "[[1], [1]] x", "[[1], [1]"};
  for (const char* text : declined) EXPECT_FALSE(read_number_lists_call(text, 2)) << text;
}

// The near misses differ by case, by one letter more or less, or by the last letter alone:
// "tradez" is as long as "trades" and shares five letters with it, so a match on length and first
// letters would not do.
TEST(CandleTable, KeysNameTheirFieldsExactly) {
  const struct {
    const char* name;
    std::optional<CandleKey> want;
  } rows[] = {
      {"open", CandleKey::open},   {"high", CandleKey::high},      {"low", CandleKey::low},
      {"close", CandleKey::close}, {"time", CandleKey::time},      {"volume", CandleKey::volume},
      {"flowVol", CandleKey::flowVol}, {"buy", CandleKey::buy},    {"trades", CandleKey::trades},
      {"delta", CandleKey::delta}, {"real", CandleKey::real},      {"", std::nullopt},
      {"Open", std::nullopt},      {"lows", std::nullopt},         {"lo", std::nullopt},
      {"flowvol", std::nullopt},   {"volumes", std::nullopt},      {"t", std::nullopt},
      {"clos", std::nullopt},      {"tradez", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(candle_key(r.name), r.want) << "'" << r.name << "'";
  // Only the name's own characters count: a view into a longer text stops where it ends.
  const std::string_view inside("highest", 4);
  EXPECT_EQ(candle_key(inside), CandleKey::high);
}

// Each of these tables is empty, the one from an empty list too, so shape() is what tells a caller
// which kind of argument was given.
TEST(CandleTable, ShapesOfAnArgumentThatIsNoList) {
  struct {
    Json candles;
    CandleTable::Shape want;
  } cases[] = {
      {Json::object(), CandleTable::Shape::record},
      {"x", CandleTable::Shape::text},
      {nullptr, CandleTable::Shape::other},
      {5, CandleTable::Shape::other},
      {Json::array(), CandleTable::Shape::list},
  };
  for (const auto& c : cases) {
    const CandleTable t = candle_table(c.candles);
    EXPECT_EQ(t.shape(), c.want) << c.candles.dump();
    EXPECT_EQ(t.size(), 0u) << c.candles.dump();
  }
}

// Lists come back in the order of the names asked for, not the order in the text. A field not
// asked for, like "skip", may hold anything nested, and a name the record lacks, like "q", gives
// an empty entry. Both the record and the candles leave null in the arguments.
TEST(CandleTable, ListsRecordAndCandlesReadAsTheGeneralReaderDoes) {
  const std::string text =
      R"([{"t": [1, 2.5], "skip": [{"a": [1]}], "p": [null, -3e2], "t": [7, 8]}, [{"time": 60, "close": 5}], 9, "x"])";
  const auto call = read_lists_record_candle_call(text, {"t", "p", "q"});
  ASSERT_TRUE(call);
  ASSERT_EQ(call->lists.size(), 3U);
  EXPECT_EQ(*call->lists[0], (std::vector<double>{7, 8}));  // the later field wins
  ASSERT_EQ(call->lists[1]->size(), 2U);
  EXPECT_TRUE(std::isnan((*call->lists[1])[0]));
  EXPECT_EQ((*call->lists[1])[1], -300.0);
  EXPECT_FALSE(call->lists[2]);
  ASSERT_EQ(call->candles.size(), 1U);
  EXPECT_EQ(call->candles.at(0, CandleKey::close), Json(5));
  EXPECT_EQ(call->args, parse(R"([null, null, 9, "x"])"));
  // A whole number that a double cannot hold exactly is declined here: 9007199254740993 is 2^53 +
  // 1, while 2^53 itself is taken below. read_number_lists_call differs, since it takes
  // 18446744073709551615 rounded.
  const char* declined[] = {
      R"([{"t": [true]}, []])",                  R"([{"t": [9007199254740993]}, []])",
      R"([{"t": [1]}])",                         R"([[1], []])",
      R"([{"t": [1]}, {}])",                     R"([{"t": "1"}, []])",
      R"([{"t": [1]}, [], 1] x)",
  };
  for (const char* d : declined) EXPECT_FALSE(read_lists_record_candle_call(d, {"t"})) << d;
  EXPECT_TRUE(read_lists_record_candle_call(R"([{"t": [9007199254740992]}, []])", {"t"}));
}

// A candle list of `n` records long enough to be read in parts, with `extra(k)` after the
// fields of record k, and `settings` after the list.
std::string long_call(int n, const std::function<std::string(int)>& extra, const std::string& settings = "{}") {
  std::string out = "[[";
  for (int k = 0; k < n; ++k) {
    if (k) out += ',';
    // Record 96 has time 1700086400, open 1.10096, close 1.096 and volume 46. The time is summed
    // as an int, so n has to stay under about 497,000. The text from extra lands right before the
    // closing brace and must bring its own leading comma.
    out += R"({"time":)" + std::to_string(1'700'000'000 + 900 * k) + R"(,"open":1.)" + std::to_string(10000 + k) +
           R"(,"high":1.2,"low":0.9,"close":1.0)" + std::to_string(k % 97) + R"(,"volume":)" + std::to_string(k % 50) +
           extra(k) + "}";
  }
  return out + "]," + settings + "]";
}

// The places a reader in parts is likely to cut, last first: the comma of the first `},{`
// after each of a few even steps through the text.
std::vector<std::size_t> likely_cuts(const std::string& text) {
  std::vector<std::size_t> out;
  for (std::size_t steps = 2; steps <= 8; ++steps) {
    for (std::size_t k = 1; k < steps; ++k) {
      const std::size_t at = text.find("},{", k * text.size() / steps);
      // The match starts at the closing brace, so one further on is the comma, the single
      // character the tests replace.
      if (at != std::string::npos) out.push_back(at + 1);
    }
  }
  // Going from the last cut to the first lets a caller replace text in place without shifting the
  // cuts still to come. Different steps can find the same comma, 1/2 and 2/4 for one, and unique
  // drops only neighbours, so the sort has to come first.
  std::sort(out.begin(), out.end(), std::greater<>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The notes hold a brace, comma and brace inside a quoted text, where no record ends. A reader
// that cut there would split a record in two, so the rows would differ or the call would be
// declined.
TEST(CandleTable, ALongListReadsAsTheGeneralReaderReadsIt) {
  const int n = 6000;  // some 600 kB of text
  struct {
    const char* name;
    std::function<std::string(int)> extra;
    std::string settings;
  } cases[] = {
      {"plain", [](int) { return std::string(); }, "{}"},
      {"texts that look like a cut", [](int) { return std::string(R"(,"note":"a},{b")"); }, "{}"},
      {"texts that look like a spaced cut", [](int) { return std::string(R"(,"note":"a} ,\t{b")"); }, "{}"},
      {"escaped quotes around a cut", [](int) { return std::string(R"(,"note":"q\"},{\"r")"); }, "{}"},
      {"odd values", [](int k) { return k % 3 ? std::string(R"(,"buy":true)") : std::string(R"(,"real":"1.5","x":null)"); },
       R"({"swing":3})"},
      {"repeated keys", [](int k) { return R"(,"close":)" + std::to_string(k) + ".5"; }, "[1, 2]"},
      {"records after the list", [](int) { return std::string(); },
       R"({"many":[{"a":1},{"a":2},{"a":3}]}, [{"b":1},{"b":2}])"},
  };
  for (const auto& c : cases) expect_read_as_general(long_call(n, c.extra, c.settings), c.name);
  // A short candle list before a long list of records.
  std::string many = "[";
  // With ten candles before 6000 other records, nearly all even steps through the text fall
  // outside the candle list.
  for (int k = 0; k < n; ++k) many += (k ? ",{\"a\":" : "{\"a\":") + std::to_string(k) + ",\"b\":[1,2.5]}";
  expect_read_as_general(long_call(10, [](int) { return std::string(); }, many + "]"), "records after the candles");
  // Entries that are no records, and spaces between records, wherever they fall.
  std::string mixed = long_call(n, [](int) { return std::string(); });
  // Each replaced comma becomes three entries that are no records, with commas on both sides to
  // keep the list well formed.
  for (std::size_t at : likely_cuts(mixed)) mixed.replace(at, 1, ", 7 , \"bar\" ,null,");
  expect_read_as_general(mixed, "stray entries at the cuts");
  // The candle list ending where a cut is likely, the rest of the records a later argument.
  const std::string plain = long_call(n, [](int) { return std::string(); });
  const std::vector<std::size_t> cuts = likely_cuts(plain);
  for (std::size_t k = 0; k < cuts.size(); k += 5) {
    // A fresh copy for each cut keeps the offsets taken from plain valid. The "],[" closes the
    // candles there and makes the remaining records the next argument.
    std::string text = plain;
    expect_read_as_general(text.replace(cuts[k], 1, "],["), "a list ending at " + std::to_string(cuts[k]));
  }
}

// The blanks JSON allows between tokens, as writers put them: a list in any of these forms
// is read in parts, as the compact one is, and gives the rows the general reader gives.
TEST(CandleTable, ALongListWithBlanksBetweenTokensIsReadInParts) {
  const Json compact = parse(long_call(6000, [](int k) { return ",\"buy\":" + std::to_string(k % 3); }, R"({"swing":3})"));
  WriteOptions indented = default_text();
  indented.indent = 4;
  WriteOptions odd_blanks = default_text();
  // Blanks on both sides of the comma mean that a record's closing brace and the next one's
  // opening brace never stand in the compact form.
  odd_blanks.item_sep = "\t ,\r\n\t";
  odd_blanks.key_sep = " :\t";
  struct {
    const char* name;
    WriteOptions form;
  } cases[] = {
      {"compact", compact_text()},
      {"spaced", default_text()},
      {"indented", indented},
      {"tabs and line ends", odd_blanks},
  };
  for (const auto& c : cases) {
    const std::string text = dump(compact, c.form);
    expect_read_as_general(text, c.name);
    const auto call = read_candle_call(text);
    ASSERT_TRUE(call) << c.name;
    // Equal rows alone would also pass if the text had been read in one piece, so the count of
    // parts is checked as well.
    EXPECT_GT(call->candles.parts(), 1U) << c.name;
  }
}

// One bad spot must decline the whole call whichever part it falls in, hence the try at each
// likely cut. The unclosed text is the subtle case: its lone quote swaps inside and outside for
// the quotes that follow.
TEST(CandleTable, ALongListThatDoesNotReadIsLeftToTheGeneralReader) {
  const std::string clean = long_call(6000, [](int) { return std::string(); });
  struct {
    const char* name;
    const char* put;  // in place of the comma of a likely cut
  } cases[] = {
      {"a doubled comma", ",,"},   {"a missing comma", ""},         {"a NaN entry", ",NaN,"},
      {"a list entry", ",[1],"},   {"a field holding a list", ",{\"open\":[1]},"},
      {"an unclosed text", ",\"open,"},
  };
  for (const auto& c : cases) {
    for (std::size_t at : likely_cuts(clean)) {
      std::string text = clean;
      text.replace(at, 1, c.put);
      EXPECT_FALSE(read_candle_call(text)) << c.name << " at " << at;
    }
  }
  EXPECT_FALSE(read_candle_call(clean.substr(0, clean.size() / 2))) << "cut short";
  EXPECT_FALSE(read_candle_call(clean + " x")) << "text after the list";
}

}  // namespace
}  // namespace common
