/*
 * Feeds small hand-written pages to _chunk and checks the five columns it returns, or the exact
 * sentence of the error it throws. The row helper varies only the id and the side flag; the other
 * values are fixed, with prices as text, so a test that needs another fault edits the finished
 * row.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/sentences.hpp"

namespace {

using common::Json;

// The keys f, l and M are there to be ignored; M differs from m in case alone, so the lookup has
// to respect case.
Json row(Json a, Json m) {
  return Json{{"a", std::move(a)}, {"p", "0.01633000"}, {"q", "4.70000000"}, {"f", 1}, {"l", 2},
              {"T", 500}, {"m", std::move(m)}, {"M", true}};
}

TEST(Chunk, TheWorkedRow) {
  const pellum::TradeArrays c = pellum::_chunk(Json::array({row(42, true), row(43, false)}));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.id[0], 42);
  EXPECT_EQ(c.t[0], 500);
  EXPECT_EQ(c.p[0], 0.01633);
  EXPECT_EQ(c.q[0], 4.7);
  EXPECT_EQ(c.side[0], -1);
  EXPECT_EQ(c.side[1], 1);
}

TEST(Chunk, IdsAsTextAndAsNumbersAgree) {
  const pellum::TradeArrays c = pellum::_chunk(Json::array({row(42, false), row("42", false), row(42.9, false)}));
  EXPECT_EQ(c.id[0], 42);
  EXPECT_EQ(c.id[1], 42);
  EXPECT_EQ(c.id[2], 42);  // a fraction is cut toward zero
}

TEST(Chunk, RowsKeepPageOrderAndRepeats) {
  // The page is neither sorted nor freed of repeats: the ids 7, 5, 5 come out as they went in.
  const pellum::TradeArrays c = pellum::_chunk(Json::array({row(7, false), row(5, false), row(5, true)}));
  EXPECT_EQ(std::vector<std::int64_t>(c.id.begin(), c.id.end()), (std::vector<std::int64_t>{7, 5, 5}));
}

TEST(Chunk, SideFollowsTheTruthOfM) {
  // The flag need not be a boolean. A null counts as present but false, unlike a missing key,
  // which is an error.
  const pellum::TradeArrays c =
      pellum::_chunk(Json::array({row(1, 1), row(2, 0), row(3, "x"), row(4, ""), row(5, nullptr)}));
  EXPECT_EQ(std::vector<int>(c.side.begin(), c.side.end()), (std::vector<int>{-1, 1, -1, 1, 1}));
}

TEST(Chunk, EmptyPageGivesFiveEmptyTypedArrays) {
  const pellum::TradeArrays c = pellum::_chunk(Json::array());
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.types, pellum::TradeTypes::kTrade);
}

TEST(Chunk, BadRowsFailTheWholePage) {
  Json without_m = row(2, false);
  without_m.erase("m");
  Json text_price = row(3, false);
  text_price["p"] = "abc";
  // A number such as 42.9 is cut to 42, but the text "4.5" is refused as an id. 1e19 fails because
  // the largest 64-bit integer is about 9.22e18.
  struct {
    const char* name;
    Json rows;
    const char* sentence;
  } cases[] = {
      {"a row without m", Json::array({row(1, false), without_m}), "Trade row 1 has no \"m\"."},
      {"null id", Json::array({row(nullptr, false)}), "Trade row 0 has a \"a\" that is not a whole number in range."},
      {"text id with a fraction", Json::array({row("4.5", false)}),
       "Trade row 0 has a \"a\" that is not a whole number in range."},
      {"id past 64 bits", Json::array({row(1e19, false)}),
       "Trade row 0 has a \"a\" that is not a whole number in range."},
      {"price that is no number", Json::array({text_price}), "Trade row 0 has a \"p\" that is not a number."},
      {"not a list", Json::object(), "A trade page must be a list of rows."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { pellum::_chunk(c.rows); }, c.sentence))
        << c.name;
  }
}

}  // namespace
