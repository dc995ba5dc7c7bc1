/*
 * Checks the replay of whole streams: how entry values are read, in what order they reach the
 * detector, and which sentence a malformed entry raises. Streams are built by entry or parsed from
 * literal text, and most results are read from the live walls in the reply, since a single entry
 * with a big bid is enough to make one. The detector's own rules are relied on here only as far as
 * they make such values visible.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/prenna/prenna.hpp"
#include "testing/sentences.hpp"

namespace prenna {
namespace {

// Asks 13..20 at 10 keep the median at 10, so bid sizes of 50 or more are walls.
constexpr const char* kAsks = "[[13, 10], [14, 10], [15, 10], [16, 10], [17, 10], [18, 10], [19, 10], [20, 10]]";

// The arguments are pasted in as JSON text, so a case can pass a fractional t or quoted numbers
// unchanged. The extra "note" key shows that run ignores keys it does not use.
Json entry(const std::string& t, const std::string& bids, const std::string& trades = "[]") {
  return common::parse(R"({"t": )" + t + R"(, "bids": )" + bids + R"(, "asks": )" + kAsks + R"(, "trades": )" +
                       trades + R"(, "mid": 12.5, "note": "ignored"})");
}

Json possible(const Json& reply, std::size_t k, const char* key) { return reply["live"].at(k).at(key); }

TEST(Run, EmptyStreamGivesNothing) {
  EXPECT_EQ(run(Json::array()), common::parse(R"({"events": [], "live": []})"));
}

// Walls are listed in the order of their rows, so 12 comes before 10 although its final size of 70
// was given last. Had the repeat moved the row, the two would be swapped.
TEST(Run, RepeatedRowKeepsItsFirstPlaceAndLastSize) {
  const Json reply = run(Json::array({entry("1", "[[12, 60], [10, 55], [12, 70]]")}));
  ASSERT_EQ(reply["live"].size(), 2u);
  EXPECT_EQ(possible(reply, 0, "row"), 12);
  EXPECT_EQ(possible(reply, 0, "size"), 70.0);
  EXPECT_EQ(possible(reply, 1, "row"), 10);
  EXPECT_EQ(possible(reply, 1, "size"), 55.0);
}

TEST(Run, TextRowsAndSizesAndFractionalSeconds) {
  // The quoted row and size are read as numbers, and t is cut to 90. The size of 55.5 is over the
  // wall limit of 50, so the converted values can be read back from the live record.
  const Json reply = run(Json::array({entry("90.9", R"([["12", "55.5"]])")}));
  ASSERT_EQ(reply["live"].size(), 1u);
  EXPECT_EQ(possible(reply, 0, "row"), 12);
  EXPECT_EQ(possible(reply, 0, "size"), 55.5);
  EXPECT_EQ(possible(reply, 0, "start"), 90);
  EXPECT_EQ(possible(reply, 0, "end"), 90);
  // Cut towards zero, -0.5 is a valid second, and an entry without bids leaves nothing to report.
  EXPECT_EQ(run(Json::array({entry("-0.5", "[]")})), common::parse(R"({"events": [], "live": []})"));
}

// The wall starts at 10 and is still standing when the clock steps back to 9. Its age is then 9 -
// 10 = -1, which is under the limit, so it is listed with one sample for each of the three
// entries.
TEST(Run, EntriesAreSteppedAsListedAndLiveAsksTheLastT) {
  const Json reply = run(Json::array({entry("10", "[[12, 60]]"), entry("11", "[[12, 60]]"), entry("9", "[[12, 60]]")}));
  ASSERT_EQ(reply["live"].size(), 1u);
  EXPECT_EQ(possible(reply, 0, "start"), 10);
  EXPECT_EQ(possible(reply, 0, "end"), 9);
  EXPECT_EQ(possible(reply, 0, "seconds"), -1);
  EXPECT_EQ(possible(reply, 0, "life").size(), 3u);
}

TEST(Run, TradesReachTheDetector) {
  // Only the trade marked "bid" counts, so filled is 1 and not 2 or 7. The second entry drops the
  // level from 60 to 1, which ends the wall, and the fill makes it "filled" instead of a spoof.
  const Json stream = Json::array({entry("1", "[[12, 60]]", R"([[12, 1, "bid"], [12, 1, "buy"], [12, 5, 7]])"),
                                   entry("2", "[[12, 1]]")});
  const Json reply = run(stream);
  ASSERT_EQ(reply["events"].size(), 1u);
  EXPECT_EQ(reply["events"][0]["type"], "filled");
  EXPECT_EQ(reply["events"][0]["filled"], 1.0);
}

// Each stream has one fault, so the sentence expected does not depend on which check runs first.
// The entry index counts from 0, as the case with a good first entry shows by naming entry 1.
// Values are quoted in Python's spelling: None for null, nan and inf for the special numbers, and
// single quotes around text.
TEST(Run, MalformedEntriesFailTheCall) {
  struct {
    const char* stream;
    const char* sentence;
  } cases[] = {
      {"{}", "The stream must be a list of entries, not {}."},
      {"[5]", "Stream entry 0 must be a map, not 5."},
      {R"([{"t": 1, "bids": [], "asks": [], "mid": 1}])", "Stream entry 0 has no \"trades\"."},
      {R"([{"t": 1, "bids": [], "asks": [], "trades": []}])", "Stream entry 0 has no \"mid\"."},
      {R"([{"t": 1, "bids": [], "asks": [], "trades": [], "mid": 1}, {"bids": []}])", "Stream entry 1 has no \"t\"."},
      {R"([{"t": 1, "bids": [[1, 2, 3]], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 a pair of \"bids\" must have 2 items, not 3."},
      {R"([{"t": 1, "bids": [], "asks": [7], "trades": [], "mid": 1}])",
       "Stream entry 0 a pair of \"asks\" must be a list of 2 items, not 7."},
      {R"([{"t": 1, "bids": {}, "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 \"bids\" must be a list, not {}."},
      {R"([{"t": 1, "bids": [], "asks": [], "trades": [[1, 2]], "mid": 1}])",
       "Stream entry 0 a trade must have 3 items, not 2."},
      {R"([{"t": "9.5", "bids": [], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 \"t\" must be a whole number, not '9.5'."},
      {R"([{"t": "1e3", "bids": [], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 \"t\" must be a whole number, not '1e3'."},
      {R"([{"t": NaN, "bids": [], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 \"t\" must be a whole number, not nan."},
      {R"([{"t": 1e30, "bids": [], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 \"t\" must be a whole number, not 1e+30."},
      {R"([{"t": 1, "bids": [[Infinity, 2]], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 a row of \"bids\" must be a whole number, not inf."},
      {R"([{"t": 1, "bids": [[1, "abc"]], "asks": [], "trades": [], "mid": 1}])",
       "Stream entry 0 a size of \"bids\" must be a number, not 'abc'."},
      {R"([{"t": 1, "bids": [], "asks": [], "trades": [[1, null, "bid"]], "mid": 1}])",
       "Stream entry 0 a trade's quantity must be a number, not None."},
      {R"([{"t": 1, "bids": [], "asks": [], "trades": [], "mid": "x"}])",
       "Stream entry 0 \"mid\" must be a number, not 'x'."},
  };
  for (const auto& c : cases) {
    // The text is parsed inside the checked call, but the sentences come from run, so NaN and
    // Infinity must get through the parser to be refused as whole numbers.
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { run(common::parse(c.stream)); },
                                                                     c.sentence))
        << c.stream;
  }
}

}  // namespace
}  // namespace prenna
