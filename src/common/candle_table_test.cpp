/*
 * Holds the readers that take candles and number lists straight from request text to the result of
 * the general path, parse followed by candle_table or number_list_arg. Where both read a text, the
 * values must agree, and the other arguments must match once the places read directly are set to
 * null; a text the direct reader declines must give nullopt. The texts are far below 256 KiB, so
 * read_candle_call reads each one whole, on the calling thread.
 */
#include "common/candle_table.hpp"

#include <bit>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/entry_args.hpp"
#include "common/json_text.hpp"

namespace common {
namespace {

// Row by row: the record mark and the seven fields, kinds included (1 and 1.0 differ).
std::string rows_of(const CandleTable& t) {
  std::string out;
  for (std::size_t row = 0; row < t.size(); ++row) {
    // `at` gives null both for a field the record lacks and for an entry that is no record, so
    // only the mark tells the row of `{}` from that of `7`.
    out += t.is_record(row) ? "R" : "-";
    for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
      const Json& v = t.at(row, static_cast<CandleKey>(k));
      out += " " + std::string(v.type_name()) + ":" + dump(v);
    }
    out += "\n";
  }
  return out;
}

TEST(CandleTable, TextReadingMatchesTheGeneralReader) {
  // NaN passes in the last text because it stands in the second argument, which is cut out as raw
  // text and given to parse; inside a candle the same token is declined.
  const char* texts[] = {
      R"([[], {}])",
      R"([[{"time": 1700000000, "open": 1, "high": 2.5, "low": 0.5, "close": "1.5", "volume": 10}], {"swing": 3}])",
      R"([[{"open": true, "close": null, "time": "12", "note": "caf\u00e9", "x": -0}], null, 7])",
      R"([[1, "bar", null, false, {"close": 1, "close": 2.0}]])",
      R"([[{"time": 18446744073709551615, "open": 9223372036854775807, "high": -9223372036854775808}]])",
      R"([[{"low": 1E2, "high": -0.0, "open": 1.7976931348623157e308, "flowVol": "\"q\""}]])",
      " [ [ { \"open\" : 1 } ] , { \"t1\" : NaN } ] ",
  };
  for (const char* text : texts) {
    auto call = read_candle_call(text);
    ASSERT_TRUE(call) << text;
    const Json general = parse(text);
    EXPECT_EQ(rows_of(call->candles), rows_of(candle_table(general[0]))) << text;
    Json rest = general;
    rest[0] = nullptr;
    EXPECT_EQ(dump(call->args), dump(rest)) << text;
  }
}

TEST(CandleTable, LeavesToTheGeneralReaderWhatItDoesNotRead) {
  // Declines come from different steps: `[]` reads without error but leaves the argument array
  // empty, ` x` after the array is caught by the end check, and `{"a": }` fails in parse, whose
  // ValueError becomes a decline.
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

TEST(CandleTable, AFieldSelectedReadKeepsOnlyItsFields) {
  // Kept fields get columns in enum order, not in the order given here: close 0, time 1, buy 2,
  // and -1 for the others, which `at` answers with null.
  const CandleFields fields{CandleKey::time, CandleKey::close, CandleKey::buy};
  const char* text = R"([[{"time": 7, "open": 1, "high": "x", "close": 2.5, "buy": true, "delta": null}, 3, {}]])";
  auto call = read_candle_call(text, fields);
  ASSERT_TRUE(call);
  const Json general = parse(text);
  // A view into `general`, which must outlive it.
  const CandleTable all = candle_table(general[0]);
  // `at` and is_record do no bounds check, so the loop may run only once the sizes agree.
  ASSERT_EQ(call->candles.size(), all.size());
  for (std::size_t row = 0; row < all.size(); ++row) {
    EXPECT_EQ(call->candles.is_record(row), all.is_record(row)) << row;
    for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
      const auto key = static_cast<CandleKey>(k);
      const Json& want = fields.has(key) ? all.at(row, key) : null_json();
      const Json& got = call->candles.at(row, key);
      EXPECT_EQ(std::string(got.type_name()) + dump(got), std::string(want.type_name()) + dump(want))
          << "row " << row << " field " << k;
    }
  }
}

// A dropped field still goes through scalar_value, which builds nothing for it but throws on a
// list or a malformed number.
TEST(CandleTable, AFieldSelectedReadStillChecksTheFieldsItDrops) {
  const CandleFields fields{CandleKey::time};
  const char* texts[] = {
      R"([[{"time": 1, "open": 1e400}]])",
      R"([[{"time": 1, "high": [1]}]])",
      R"([[{"time": 1, "low": tru}]])",
  };
  for (const char* text : texts) EXPECT_FALSE(read_candle_call(text, fields)) << text;
}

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
        // Bits are compared because == would fail for the NaN a null becomes and would let 0.0
        // pass for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(call->lists[i][k]), std::bit_cast<std::uint64_t>(want[k])) << text;
      }
    }
    Json rest = general;
    rest[0] = nullptr;
    rest[1] = nullptr;
    EXPECT_EQ(dump(call->args), dump(rest)) << text;
  }
  const char* declined[] = {"[[1]]", "[[1], 2]", R"([[1], ["2"]])", "[[true], [1]]", "[[NaN], [1]]",
                            "[[[1]], [1]]", "[[1e400], [1]]", "[[1], [1]] x", "[[1], [1]"};
  for (const char* text : declined) EXPECT_FALSE(read_number_lists_call(text, 2)) << text;
}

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
    // The shape is what separates an empty list from a record or a text, since none of them has
    // rows.
    EXPECT_EQ(t.shape(), c.want) << c.candles.dump();
    EXPECT_EQ(t.size(), 0u) << c.candles.dump();
  }
}

TEST(CandleTable, ListsRecordAndCandlesReadAsTheGeneralReaderDoes) {
  const std::string text =
      R"([{"t": [1, 2.5], "skip": [{"a": [1]}], "p": [null, -3e2], "t": [7, 8]}, [{"time": 60, "close": 5}], 9, "x"])";
  // The lists come back in the order of these keys, whatever the record's order; `skip` is not
  // asked for, so its nested record does no harm, and `q` stays empty.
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
  const char* declined[] = {
      R"([{"t": [true]}, []])",                  R"([{"t": [9007199254740993]}, []])",
      R"([{"t": [1]}])",                         R"([[1], []])",
      R"([{"t": [1]}, {}])",                     R"([{"t": "1"}, []])",
      R"([{"t": [1]}, [], 1] x)",
  };
  for (const char* d : declined) EXPECT_FALSE(read_lists_record_candle_call(d, {"t"})) << d;
  // 2^53 itself is still accepted; 2^53 + 1, in the list above, is the first integer a double
  // cannot hold.
  EXPECT_TRUE(read_lists_record_candle_call(R"([{"t": [9007199254740992]}, []])", {"t"}));
}

}  // namespace
}  // namespace common
