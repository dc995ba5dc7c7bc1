/*
 * Checks the two live calculations on small hand-made summaries: live_stats, which judges prices
 * against stored levels, and mcclellan_now, which moves the stored averages one step. Most results
 * are compared as compact JSON text, so key order and number form count as well as values. Tables
 * of cases cover ordinary input, input that is quietly skipped and input that is refused with a
 * fixed sentence.
 */
#include <gtest/gtest.h>

#include <string>

#include "breadth/fendrel.hpp"
#include "common/json/json_text.hpp"
#include "testing/sentences.hpp"

namespace {

using common::Json;

// A summary whose stocks carry these levels ([high, low, mean20, mean50, mean200]).
Json base_of(const char* stock, const Json& ema = Json::array({10.0, 5.0, 100.0})) {
  // The default state is the 19-day average 10, the 39-day average 5 and the running sum 100,
  // which the McClellan cases below start from.
  return {{"v", 1}, {"stock", common::parse(stock)}, {"ema", ema}};
}

std::string live(const char* rows, const Json& base) {
  return common::dump(fendrel::live_stats(common::parse(rows), base), common::compact_text());
}

TEST(LiveStats, NoBaseOrNoRows) {
  EXPECT_EQ(live("[]", nullptr), "{}");
  EXPECT_EQ(live(R"([{"symbol": "A", "price": 1}])", Json::object()), "{}");
  // With levels but no rows the shares are null rather than 0, because nothing was counted to
  // divide by.
  EXPECT_EQ(live("[]", base_of(R"({"A": [1, 1, 1, 1, 1]})")),
            R"({"newHigh":0,"newLow":0,"highs":[],"lows":[],"above20":null,"above50":null,"above200":null,)"
            R"("base20":0,"base50":0,"base200":0})");
}

TEST(LiveStats, PricesAgainstTheStoredLevels) {
  // B has no 200-day mean, so it drops out of that share's divisor alone. S stops after high and
  // low, N holds only nulls and E is empty, which are the three ways a listed stock can add
  // nothing to the averages.
  const Json base = base_of(R"({"A": [100, 50, 80, 90, 70], "B": [100, 50, 120, 90, null], "C": [100, 50, 70, 95, 60],
                                "D": [200, 10, 91, 91, 91], "N": [null, null, null, null, null], "S": [100, 50], "E": []})");
  // In the first case the 200-day share is 100.0 with a base of 2: A and C are above 70 and 60,
  // and B is not counted. In the last case the symbol 7 is not a string, so it is never looked up
  // and its row is skipped instead of refused.
  struct {
    const char* rows;
    const char* want;
  } cases[] = {
      // Two of three above the 50-day average: 66.7.
      {R"([{"symbol": "A", "price": 91}, {"symbol": "B", "price": 91}, {"symbol": "C", "price": 91}])",
       R"({"newHigh":0,"newLow":0,"highs":[],"lows":[],"above20":66.7,"above50":66.7,"above200":100.0,)"
       R"("base20":3,"base50":3,"base200":2})"},
      // Equal to the high, the low or an average is none of them.
      {R"([{"symbol": "A", "price": 100}, {"symbol": "C", "price": 50}, {"symbol": "D", "price": 91}])",
       R"({"newHigh":0,"newLow":0,"highs":[],"lows":[],"above20":33.3,"above50":33.3,"above200":33.3,)"
       R"("base20":3,"base50":3,"base200":3})"},
      // Highs and lows in row order; a symbol twice counts twice; zero is a price.
      {R"([{"symbol": "C", "price": 101}, {"symbol": "A", "price": 0}, {"symbol": "C", "price": 101}])",
       R"({"newHigh":2,"newLow":1,"highs":["C","C"],"lows":["A"],"above20":66.7,"above50":66.7,"above200":66.7,)"
       R"("base20":3,"base50":3,"base200":3})"},
      // Unknown symbols, missing or null prices, all-null and empty levels change nothing;
      // levels of two items pair with no average.
      {R"([{"symbol": "Q", "price": 5}, {"symbol": "A"}, {"symbol": "A", "price": null}, {"symbol": "N", "price": 5},
          {"symbol": "E", "price": 5}, {"symbol": "S", "price": 101}, {"symbol": 7, "price": 1, "other": "x"}])",
       R"({"newHigh":1,"newLow":0,"highs":["S"],"lows":[],"above20":null,"above50":null,"above200":null,)"
       R"("base20":0,"base50":0,"base200":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(live(c.rows, base), c.want) << c.rows;
}

// One stock in 400 is 0.25 percent, a value binary floating point holds exactly, so these are true
// ties: 0.25 goes to 0.2, 0.75 to 0.8 and 1.25 to 1.2. Rounding half up would give 0.3 and 1.3.
TEST(LiveStats, SharesRoundHalfToEvenOnTheExactValue) {
  Json stock = Json::object();
  Json rows = Json::array();
  for (int i = 0; i < 400; ++i) {
    // Only the 20-day mean is set. The names go in by number, so "S10" follows "S9", which is not
    // ascending text order; lookups therefore take the hash index instead of the binary search.
    stock["S" + std::to_string(i)] = {nullptr, nullptr, 10.0, nullptr, nullptr};
    rows.push_back({{"symbol", "S" + std::to_string(i)}, {"price", 9.0}});
  }
  const Json base = {{"stock", stock}};
  struct {
    int above;
    double want;
  } cases[] = {{1, 0.2}, {3, 0.8}, {5, 1.2}, {0, 0.0}, {400, 100.0}};
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the prices raised for one count from leaking into the next.
    Json r = rows;
    for (int i = 0; i < c.above; ++i) r[i]["price"] = 11.0;
    const Json got = fendrel::live_stats(r, base);
    EXPECT_EQ(got["above20"], c.want) << c.above;
    EXPECT_EQ(got["base20"], 400) << c.above;
  }
}

// The first case has no rows at all: the "stock" levels are checked before any row is read. A
// price of "1" is refused although its text reads as a number, while a missing price would only
// skip the row.
TEST(LiveStats, RefusedInputs) {
  struct {
    const char* rows;
    Json base;
    const char* want;
  } cases[] = {
      {"[]", {{"v", 1}}, "The breadth summary has no \"stock\" levels."},
      {R"([{"price": 1}])", base_of(R"({"A": [1, 1]})"), "Each live breadth row needs a \"symbol\"."},
      {R"([{"symbol": "A", "price": 1}])", base_of(R"({"A": [1]})"),
       "The breadth levels of a stock need at least a high and a low."},
      {R"([{"symbol": "A", "price": "1"}])", base_of(R"({"A": [1, 1]})"), "A live price must be a number."},
      {R"([{"symbol": "A", "price": 1}])", base_of(R"({"A": ["1", 1]})"), "A breadth level must be a number."},
      {R"({"symbol": "A"})", base_of(R"({"A": [1, 1]})"), "Live breadth rows must be a list."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { fendrel::live_stats(common::parse(c.rows), c.base); }, c.want))
        << c.rows;
  }
}

// For 300 up and 100 down the ratio is 200 / 400 * 1000 = 500. The averages move to 10 + 0.1 * 490
// = 59 and 5 + 0.05 * 495 = 29.75, so the oscillator is 29.25 and the sum 100 + 29.25 = 129.25.
// With no advances or declines there is nothing to divide by, and the result is null.
TEST(McClellanNow, OneStepFromTheStoredState) {
  struct {
    Json base;
    double adv, dec;
    const char* want;
  } cases[] = {
      {base_of("{}"), 300, 100, R"({"osc":29.25,"sum":129.2})"},  // 129.25: the tie goes to the even digit
      {base_of("{}"), 100, 300, R"({"osc":-20.75,"sum":79.2})"},
      {base_of("{}"), 0, 0, "null"},
      {nullptr, 300, 100, "null"},
      {Json::object(), 300, 100, "null"},
      {{{"stock", Json::object()}}, 300, 100, "null"},
      {base_of("{}", nullptr), 300, 100, "null"},
      {base_of("{}", Json::array()), 300, 100, "null"},
      {base_of("{}", Json::array({0.0, 0.0, 0.0})), 5, 0, R"({"osc":50.0,"sum":50.0})"},
  };
  for (const auto& c : cases) {
    const std::string got = common::dump(fendrel::mcclellan_now(c.base, c.adv, c.dec), common::compact_text());
    EXPECT_EQ(got, c.want) << c.base.dump() << " " << c.adv << " " << c.dec;
    EXPECT_EQ(common::dump(fendrel::mcclellan_now(c.base, c.adv, c.dec), common::compact_text()), got);  // nothing kept
  }
  // The counts must not add up to 0 here, since that returns null before the state's shape is
  // checked. An empty state also gives null; a state of the wrong length or with an item that is
  // not a number is an error.
  for (const Json& ema : {Json::array({1.0, 2.0}), Json::array({1.0, 2.0, 3.0, 4.0}), Json::array({1.0, "2", 3.0}), Json::array({1.0, nullptr, 3.0})}) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { fendrel::mcclellan_now(base_of("{}", ema), 1, 1); },
        "The breadth summary's McClellan state must hold three numbers."))
        << ema.dump();
  }
}

}  // namespace
