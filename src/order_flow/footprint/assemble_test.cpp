/*
 * Checks _assemble by handing it small hand-made entry lists and comparing the bars, turned to
 * JSON by bar_json, with literal texts. Prices and Entries own the arrays, and their view methods
 * lend them out as the spans that _assemble reads. The helper assembled joins these steps for both
 * tests: one runs a table of cases through it, the other expects it to throw when the rows lie too
 * far apart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"
#include "testing/sentences.hpp"

namespace footprint {
namespace {

using common::Json;

// The per-bar prices of n bars: bar i starts at 60 i, opens at 10, spans 9..11, closes at 10.5.
struct Prices {
  explicit Prices(std::size_t n) : times(n), opens(n, 10.0), highs(n, 11.0), lows(n, 9.0), closes(n, 10.5) {
    for (std::size_t i = 0; i < n; ++i) times[i] = static_cast<std::int64_t>(60 * i);
  }
  // The spans point into this object's vectors, so the object must outlive their use.
  BarPrices view() const { return {times, opens, highs, lows, closes}; }
  std::vector<std::int64_t> times;
  std::vector<double> opens, highs, lows, closes;
};

// Parallel columns, one element per entry. The braced lists in the cases fill them in the order
// bar, level, buy, sell, while a level in the wanted text reads price, sell, buy.
struct Entries {
  std::vector<std::int32_t> bar;
  std::vector<std::int64_t> level;
  std::vector<double> buy, sell;
  CellEntries view() const { return {bar, level, buy, sell}; }
};

Json assembled(std::size_t bars, const Entries& e, double row) {
  Json out = Json::array();
  // The temporary Prices lives until _assemble has returned, and the returned bars hold their own
  // values, so the loop body needs none of the spans.
  for (const Bar& b : _assemble(Prices(bars).view(), e.view(), row)) out.push_back(bar_json(b));
  return out;
}

TEST(Assemble, CasesOfTheCells) {
  // The volumes and rows are picked to tell code paths apart. Buys of 100.0004 and sells of 0.0004
  // total 100.0008, which rounds to 100.001; adding the rounded 100.0 and 0.0004 would give 100.0
  // instead. Rows -3 and 4000000000 span 4000000004 rows, above the dense limit of 4 * 3 + 64 =
  // 76, so they take the sorting path, yet stay under 2^32.
  struct {
    const char* name;
    std::size_t bars;
    Entries entries;
    double row;
    const char* want;
  } cases[] = {
      {"no cells: poc is the close", 1, {}, 0.5,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 0.0, "buy": 0.0,
            "sell": 0.0, "delta": 0.0, "poc": 10.5, "levels": []}])"},
      {"lower row wins a tie; buy-only row reads [price, 0, buy]", 1, {{0, 0}, {20, 21}, {3, 0}, {0, 3}}, 0.5,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 6.0, "buy": 3.0,
            "sell": 3.0, "delta": 0.0, "poc": 10.0, "levels": [[10.0, 0.0, 3.0], [10.5, 3.0, 0.0]]}])"},
      {"entries of one cell add up; a zero-volume row is listed", 1, {{0, 0, 0}, {2001, 2001, 2002}, {1, 2, 0},
                                                                         {0.5, 0, 0}}, 0.05,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 3.5, "buy": 3.0,
            "sell": 0.5, "delta": 2.5, "poc": 100.05, "levels": [[100.05, 0.5, 3.0], [100.1, 0.0, 0.0]]}])"},
      {"delta from the unrounded totals", 1, {{0, 0}, {5, 6}, {100.0004, 0}, {0, 0.0004}}, 1,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 100.001, "buy": 100.0,
            "sell": 0.0004, "delta": 100.0, "poc": 5.0, "levels": [[5.0, 0.0, 100.0], [6.0, 0.0004, 0.0]]}])"},
      {"rows of 2500 have no decimals; bars apart; an empty bar between", 3, {{0, 2, 2}, {1, 3, 3}, {1, 1, 1},
                                                                             {0, 0, 0}}, 2500,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 1.0, "buy": 1.0,
            "sell": 0.0, "delta": 1.0, "poc": 2500.0, "levels": [[2500.0, 0.0, 1.0]]},
           {"time": 60, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 0.0, "buy": 0.0,
            "sell": 0.0, "delta": 0.0, "poc": 10.5, "levels": []},
           {"time": 120, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 2.0, "buy": 2.0,
            "sell": 0.0, "delta": 2.0, "poc": 7500.0, "levels": [[7500.0, 0.0, 2.0]]}])"},
      {"entries out of bar order; bars outside 0..n-1 left out", 2, {{1, -1, 0, 2, 1}, {5, 5, 5, 5, 5}, {1, 9, 2, 9, 3},
                                                                      {0, 0, 0, 0, 0}}, 1,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 2.0, "buy": 2.0,
            "sell": 0.0, "delta": 2.0, "poc": 5.0, "levels": [[5.0, 0.0, 2.0]]},
           {"time": 60, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 4.0, "buy": 4.0,
            "sell": 0.0, "delta": 4.0, "poc": 5.0, "levels": [[5.0, 0.0, 4.0]]}])"},
      {"rows spread far apart stay in order", 1, {{0, 0, 0}, {4000000000LL, -3, 4000000000LL}, {1, 2, 3}, {0, 0, 0}}, 1,
       R"([{"time": 0, "open": 10.0, "high": 11.0, "low": 9.0, "close": 10.5, "volume": 6.0, "buy": 6.0,
            "sell": 0.0, "delta": 6.0, "poc": 4000000000.0, "levels": [[-3.0, 0.0, 2.0], [4000000000.0, 0.0, 4.0]]}])"},
  };
  for (const auto& c : cases) {
    const Json got = assembled(c.bars, c.entries, c.row);
    // Parsing the wanted text keeps its spacing and line breaks out of the comparison.
    EXPECT_EQ(got, common::parse(c.want)) << c.name << "\n" << common::dump(got);
  }
}

TEST(Assemble, RowsSpanning2To32AreRefused) {
  // The rows are 2^32 apart, one more than the largest distance 32 bits can hold, 4294967295.
  // _assemble checks this over the entries of all bars before it groups them.
  const Entries e{{0, 0}, {0, 4294967296LL}, {1, 1}, {0, 0}};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { assembled(1, e, 1.0); }, kRowTooSmall));
}

}  // namespace
}  // namespace footprint
