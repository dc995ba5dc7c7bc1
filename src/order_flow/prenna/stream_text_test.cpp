/*
 * Checks that run_text either agrees with the general reader or declines. The first test compares
 * its reply with run on the parsed stream; the second feeds texts that must give no reply at all.
 * Both build their full entries with the same helper, so a case differs from a good entry in one
 * chosen part.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {
namespace {

// Asks 13..20 at 10 keep the median at 10, so bid sizes of 50 or more are walls.
std::string entry(const std::string& t, const std::string& bids, const std::string& trades = "[]") {
  return R"({"t": )" + t + R"(, "bids": )" + bids +
         R"(, "asks": [[13, 10], [14, 10.0], [15, 10], [16, 10], [17, 10], [18, 10], [19, 10], [20, 10]], "trades": )" +
         trades + R"(, "mid": 12.5})";
}

TEST(RunText, GivesTheReplyOfTheGeneralReader) {
  // These stay inside the fast form though they look odd: a repeated row 12, a time of 90.9, a
  // time that goes back from 11 to 9, the unknown side "buy" and the fractional row 12.7.
  const std::string streams[] = {
      "[]",
      "[" + entry("1", "[[12, 60], [10, 55], [12, 70]]") + "]",
      "[" + entry("90.9", "[[12, 55.5]]") + "]",
      "[" + entry("10", "[[12, 60]]") + ", " + entry("11", "[[12, 60]]") + ", " + entry("9", "[[12, 60]]") + "]",
      "[" + entry("1", "[[12, 60]]", R"([[12, 1, "bid"], [12, 1, "buy"], [12.7, 5, "ask"]])") + ", " +
          entry("2", "[[12, 1]]") + "]",
  };
  for (const std::string& stream : streams) {
    // run_text expects the list of arguments, so the stream gets one more pair of brackets than
    // the general reader is given.
    const std::string text = "[" + stream + "]";
    const auto fast = run_text(text);
    ASSERT_TRUE(fast) << stream;
    EXPECT_EQ(*fast, run(common::parse(stream))) << stream;
  }
}

TEST(RunText, LeavesAnythingElseToTheGeneralReader) {
  // An empty list and a second argument fail on the count, the later texts on a value, a pair or
  // triple of the wrong length, a key, or trailing text.
  const std::string cases[] = {
      "[]",
      "[[], 1]",
      "[{}]",
      "[[{}]]",
      "[[" + entry("\"1\"", "[]") + "]]",
      "[[" + entry("1", "[[\"12\", 5]]") + "]]",
      "[[" + entry("1", "[[12, -0.0]]") + "]]",
      "[[" + entry("1e30", "[]") + "]]",
      "[[" + entry("1", "[[12, 5, 1]]") + "]]",
      "[[" + entry("1", "[]", "[[12, 5]]") + "]]",
      "[[" + entry("1", "[]", "[[12, 5, 7]]") + "]]",
      R"([[{"t": 1, "bids": [], "asks": [], "trades": [], "mid": 1, "note": 2}]])",
      R"([[{"t": 1, "t": 2, "bids": [], "asks": [], "trades": [], "mid": 1}]])",
      R"([[{"t": 1, "bids": [], "asks": [], "trades": []}]])",
      R"([[{"t": 1, "bids": [], "asks": [], "trades": [], "m\u0069d": 1}]])",
      R"([[{"t": 1, "bids": [], "asks": [], "trades": [], "mid": 1}]] x)",
      R"([[{"t": 1, "bids": [], "asks": [], "trades": [], "mid": NaN}]])",
  };
  for (const std::string& text : cases) EXPECT_FALSE(run_text(text)) << text;
}

}  // namespace
}  // namespace prenna
